// Feeds arbitrary device answers to every SCSI answer parser. Each must stay inside the
// bytes it was given (the sanitizers catch any read past them) and keep its entry bounds.
#include "access/ScsiRecords.h"

#include <cstdlib>
#include <vector>

using namespace Access;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that a read past the answer is a heap overflow.
    std::vector<uint8_t> answer(data, data + size);
    const uint8_t* a = answer.empty() ? nullptr : answer.data();

    bool enabled = false;
    std::vector<AccessEntry> entries;
    ParseLMK1ReportACL(a, size, enabled, entries);
    if (entries.size() > kLMK1MaxEntries) std::abort();

    std::vector<AccessControlEntry> acl;
    uint32_t generation = 0;
    ParseLMK2ReportACL(a, size, acl, generation);
    if (acl.size() > kLMK2MaxPages) std::abort();
    // What was read back can always be written again.
    std::vector<uint8_t> page;
    uint32_t listLength = 0;
    if (!BuildLMK2ManageACL(Core::AccessKey(), Core::AccessKey(), generation, acl, page, listLength)) std::abort();
    if (listLength > page.size()) std::abort();

    HostModeTable modes;
    uint32_t word = 0;
    ParseHostModes(a, size, modes, word);
    if (modes.size() > kMaxHostModes) std::abort();
    for (const auto& m : modes)
        if (m.second.size() > 16) std::abort();

    std::vector<HostAttributeRecord> records;
    ParseHostAttributes(a, size, records, generation);
    if (records.size() > kMaxHostAttributes) std::abort();

    std::array<uint8_t, 20> identity{};
    ParseVolumeIdentification(a, size, identity);
    return 0;
}
