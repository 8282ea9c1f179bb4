// The Windows calls and the plug-in's system queries that the description readers reach, for
// their native fuzz build: files from an in-memory table, Shift_JIS through the C library's
// converter, and the plug-in's folder fixed at C:\pkg.
#include <iconv.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "StandinFiles.h"
#include "system/SystemQueries.h"

namespace {

// The name is kept as it was put; case is ignored only when names are compared.
struct File {
    std::wstring name;
    std::vector<uint8_t> bytes;
};

// The one table behind every call here. Open handles hold pointers into this vector, so files may
// be added or cleared only while no file handle is open.
std::vector<File>& Files() {
    static std::vector<File> files;
    return files;
}

wchar_t Lower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

bool SameName(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    // Both names must end together, so "C:\pkg" does not equal "C:\pkg\a".
    return i == a.size() && !b[i];
}

// Windows' wildcards as the readers use them: '*' for any run, '?' for one character.
bool Matches(const wchar_t* pattern, const wchar_t* name) {
    if (!*pattern) return !*name;
    // The star either ends here or takes one more character and stays: for "tv*.xml" and
    // "tvfuzz.xml" it takes "fuzz", then ".xml" matches. This comes before the empty-name test so
    // that a last star can match nothing.
    if (*pattern == L'*') return Matches(pattern + 1, name) || (*name && Matches(pattern, name + 1));
    if (!*name) return false;
    if (*pattern != L'?' && Lower(*pattern) != Lower(*name)) return false;
    return Matches(pattern + 1, name + 1);
}

const File* Find(const wchar_t* name) {
    if (!name) return nullptr;
    for (const File& f : Files())
        if (SameName(f.name, name)) return &f;
    return nullptr;
}

// What a file handle points to. Each open has its own offset, so two handles on one file read
// independently.
struct OpenFile {
    const File* file;
    size_t offset = 0;
};

// What a search handle points to; `next` is the table index where the following call resumes.
struct Search {
    std::wstring folder;  // with its last backslash
    std::wstring pattern;
    size_t next = 0;
};

bool NextMatch(Search* search, WIN32_FIND_DATAW* found) {
    const std::vector<File>& files = Files();
    for (; search->next < files.size(); ++search->next) {
        const std::wstring& name = files[search->next].name;
        // A name must be longer than the folder, so the leaf is never empty.
        if (name.size() <= search->folder.size() ||
            !SameName(name.substr(0, search->folder.size()), search->folder.c_str()))
            continue;
        std::wstring leaf = name.substr(search->folder.size());
        // A further backslash means the file lies in a subfolder. The length limit leaves room in
        // cFileName for the terminator.
        if (leaf.find(L'\\') != std::wstring::npos || leaf.size() >= MAX_PATH ||
            !Matches(search->pattern.c_str(), leaf.c_str()))
            continue;
        *found = WIN32_FIND_DATAW{};
        found->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
        // copy() writes no terminator; the zeroed structure supplies it.
        leaf.copy(found->cFileName, leaf.size());
        // The return skips the loop's own increment; without this step the next call would find
        // the same file again.
        ++search->next;
        return true;
    }
    return false;
}

}  // namespace

void StandinPutFile(const wchar_t* fullName, const uint8_t* bytes, size_t size) {
    for (File& f : Files()) {
        if (SameName(f.name, fullName)) {
            f.bytes.assign(bytes, bytes + size);
            return;
        }
    }
    Files().push_back(File{fullName, std::vector<uint8_t>(bytes, bytes + size)});
}

void StandinClearFiles() { Files().clear(); }

HANDLE CreateFileW(LPCWSTR name, DWORD, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    const File* file = Find(name);
    if (!file || disposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
    // The caller owns this object through the handle until CloseHandle deletes it.
    return new OpenFile{file};
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
    if (!handle || handle == INVALID_HANDLE_VALUE || !size) return FALSE;
    size->QuadPart = static_cast<int64_t>(static_cast<OpenFile*>(handle)->file->bytes.size());
    return TRUE;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, void*) {
    if (!handle || handle == INVALID_HANDLE_VALUE || !read) return FALSE;
    auto* open = static_cast<OpenFile*>(handle);
    const std::vector<uint8_t>& bytes = open->file->bytes;
    // The offset never passes the end, since each read is cut to what is left. A 10-byte file read
    // 8 bytes at a time gives 8, 2, then 0, still with TRUE, which marks the end.
    size_t n = bytes.size() - open->offset;
    if (n > toRead) n = toRead;
    if (n) std::copy(bytes.begin() + static_cast<long>(open->offset),
                     bytes.begin() + static_cast<long>(open->offset + n),
                     static_cast<uint8_t*>(buffer));
    open->offset += n;
    *read = static_cast<DWORD>(n);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<OpenFile*>(handle);
    return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* found) {
    if (!pattern || !found) return INVALID_HANDLE_VALUE;
    std::wstring full(pattern);
    size_t slash = full.rfind(L'\\');
    auto search = std::make_unique<Search>();
    // "C:\pkg\tv*.xml" splits into "C:\pkg\" and "tv*.xml"; without a backslash the folder is
    // empty and the whole text is the pattern.
    search->folder = slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
    search->pattern = full.substr(slash == std::wstring::npos ? 0 : slash + 1);
    if (!NextMatch(search.get(), found)) return INVALID_HANDLE_VALUE;
    // Ownership passes to the handle, which must go to FindClose: CloseHandle would delete it as
    // another type.
    return search.release();
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* found) {
    if (!handle || handle == INVALID_HANDLE_VALUE || !found) return FALSE;
    return NextMatch(static_cast<Search*>(handle), found) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<Search*>(handle);
    return TRUE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* bytes, int count, wchar_t* out,
                        int size) {
    // Opened once and kept for the process; if that fails, every call returns 0.
    static iconv_t shiftJis = iconv_open("UTF-16LE", "CP932");
    if (codePage != 932 || !(flags & MB_ERR_INVALID_CHARS) || shiftJis == reinterpret_cast<iconv_t>(-1) ||
        !bytes || count <= 0 || !out || size <= 0)
        return 0;
    char units[16];
    char* in = const_cast<char*>(bytes);
    size_t inLeft = static_cast<size_t>(count);
    char* to = units;
    size_t toLeft = sizeof units;
    // Returns the shared converter to its initial state, so an earlier failed call cannot affect
    // this one.
    iconv(shiftJis, nullptr, nullptr, nullptr, nullptr);
    // Invalid or cut-off input fails, as does a result over the 8 units that fit in `units`.
    if (iconv(shiftJis, &in, &inLeft, &to, &toLeft) == static_cast<size_t>(-1) || inLeft) return 0;
    int n = static_cast<int>((sizeof units - toLeft) / 2);
    if (n > size) return 0;
    // Joins the bytes low first: E5 65 becomes 0x65E5. The unsigned casts keep a byte above 0x7F
    // from spreading its sign into the high half.
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<wchar_t>(static_cast<uint8_t>(units[2 * i]) |
                                      (static_cast<uint8_t>(units[2 * i + 1]) << 8));
    return n;
}

// The plug-in's system queries, as the readers use them.
WideString PackageFilePath(const wchar_t* name) {
    WideString path(name);
    const wchar_t* p = path.c_str();
    // The empty test comes first, so p[1] is read only when p[0] is a character.
    if (p[0] == L'\0' || p[0] == L'\\' || p[1] == L':') return path;
    WideString full(L"C:\\pkg\\");
    full += path;
    return full;
}

// No variables are set in the fuzz build: a text expands to itself.
int ExpandText(const wchar_t* text, wchar_t* out, size_t size) {
    if (!out || size == 0) return 0;
    size_t n = text ? std::char_traits<wchar_t>::length(text) : 0;
    // The terminator must fit too: 259 characters fit a size of 260, 260 do not.
    if (!text || n + 1 > size) {
        out[0] = L'\0';
        return 0;
    }
    std::char_traits<wchar_t>::copy(out, text, n + 1);
    return 1;
}

int FileExists(const wchar_t* path) { return Find(path) ? 1 : 0; }
