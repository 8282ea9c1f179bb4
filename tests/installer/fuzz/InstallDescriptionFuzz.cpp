// The install description reader over arbitrary install.xml bytes, for each system
// generation: a code and what the document gives, every text bounded.
#include <cstdint>

#include "FuzzChecks.h"
#include "StandinFiles.h"
#include "package/PackageDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StandinClearFiles();
    StandinPutFile(L"C:\\pkg\\install.xml", data, size);
    for (unsigned major : {4u, 5u, 6u}) {
        InstallDescription install;
        int code = ReadInstallDescriptionFile(L"install.xml", major, &install);
        FUZZ_CHECK(code == 0 || code == XmlDocument::ParseFailed);
        FUZZ_CHECK(install.infType == InfTypeUnset || install.infType == InfTypeLegacy ||
                   install.infType == InfTypePnp);
        BoundedLength(install.shellExecuteFile, 260);
        BoundedLength(install.shellExecuteDirectory, 260);
        if (code != 0) FUZZ_CHECK(install.infFileName.IsEmpty() && install.infSection.IsEmpty());
    }
    return 0;
}
