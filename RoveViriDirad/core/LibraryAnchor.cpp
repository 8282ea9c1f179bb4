// Keeps kilnjni linkable while it has no JNI natives of its own.
extern "C" int kiln_library_anchor() { return 0; }
