// Walks the library's objects over arbitrary library answers: a fake library, linked in place
// of the simulated one, answers every call from the fuzzer's bytes. Each walk must end within
// its bounds, keep only handles it read, and never read past an information record.
#include "access/ObjectSnapshot.h"
#include "access/quillon.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

using namespace Access;

namespace {

// The answers still to give; once used up every call answers "no more".
const uint8_t* g_data = nullptr;
size_t g_left = 0;
uint64_t g_calls = 0;

uint8_t Byte() {
    if (g_left == 0) return 0;
    --g_left;
    return *g_data++;
}

uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t(Byte()) << (8 * i);
    return w;
}

// Mostly 0 and 3, the codes a walk acts on, and now and then anything else.
QuillonCode Code() {
    if (g_left == 0) return QuillonNoMore;
    const uint8_t b = Byte();
    if (b < 160) return QuillonOk;
    if (b < 200) return QuillonNoMore;
    return b;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckSnapshot(const ObjectSnapshot& s) {
    Check(s.handles.size() <= kMaxEnumIndex);
    Check(std::set<uint32_t>(s.handles.begin(), s.handles.end()).size() == s.handles.size());
}

}  // namespace

extern "C" {

QuillonCode QUILLON_CALL QuillonInitStatus(void) {
    ++g_calls;
    return Byte() < 240 ? QuillonOk : 1;
}

QuillonCode QUILLON_CALL QuillonOpenObject(uint32_t, uint32_t, QuillonHandle* handle, uint32_t, uint32_t) {
    ++g_calls;
    const QuillonCode code = Code();
    *handle = Word();
    return code;
}

QuillonCode QUILLON_CALL QuillonEnumObject(QuillonHandle, uint32_t, uint32_t, QuillonHandle* child, uint32_t,
                                           uint32_t) {
    ++g_calls;
    const QuillonCode code = Code();
    // Small handles, so that the same child comes back now and then.
    *child = Byte() % 32;
    return code;
}

QuillonCode QUILLON_CALL QuillonGetObjectInfo(QuillonHandle, uint32_t, uint32_t, void* buffer, uint32_t* length) {
    ++g_calls;
    const QuillonCode code = Code();
    // The library writes at most the length it was given; a sanitizer-visible copy of exactly
    // that length catches a record that claims more than it has.
    const uint32_t given = *length;
    std::vector<uint8_t> answer(given);
    for (auto& b : answer) b = Byte();
    if (given) std::memcpy(buffer, answer.data(), given);
    *length = given;
    return code;
}

QuillonCode QUILLON_CALL QuillonCloseObject(QuillonHandle) {
    ++g_calls;
    return QuillonOk;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_data = data;
    g_left = size;
    g_calls = 0;
    CheckSnapshot(SnapshotHostBusAdapterObjects());
    CheckSnapshot(SnapshotInternalControllerObjects());
    CheckSnapshot(SnapshotFibreSwitchObjects(Word()));
    CheckSnapshot(SnapshotExternalTargetObjects(Word()));
    const ObjectSnapshot drives = EnumerateLogicalDriveObjects(Word());
    CheckSnapshot(drives);
    for (std::size_t i = 1; i < drives.handles.size(); ++i)
        Check(drives.logicalDrives.at(drives.handles[i - 1]) <= drives.logicalDrives.at(drives.handles[i]));
    uint32_t handle = 0;
    FindLogicalDriveObject(Word(), Byte(), handle);
    // Every walk is bounded by its index limit, whatever the library answers.
    Check(g_calls <= 6 * (3 * kMaxEnumIndex + 8));
    return 0;
}

}  // extern "C"
