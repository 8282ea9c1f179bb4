/*
 * Turns a device into a list of drive numbers, marks those drives in a maintenance record and
 * sends the record to the controller. The visits for controllers, arrays, logical drives and
 * physical drives differ only in how they collect the list; Blink then checks the duration, builds
 * the record and writes it. With "Concatenate" the controller's present record is read first and
 * altered, otherwise a new one is sent. A fibre switch takes a separate path, in which its
 * settings block is read, changed in one field and written back.
 */
#include "operations/config/MaintenanceBlink.h"

#include "access/BmicCatalogue.h"
#include "access/BmicCommand.h"
#include "access/BmicPayloads.h"
#include "access/ScsiCommands.h"
#include "core/Filters.h"
#include "core/Settings.h"
#include "core/TextFormat.h"
#include "operations/config/FibreSwitchSettings.h"
#include "operations/discovery/ReadFibreSwitchInfo.h"

namespace Operations {
namespace {

constexpr std::size_t kFlags = _MAINTENANCE_OPERATION::kDriveFlags;

// A drive number of a list: decimal digits of 0 to 255 only, so that a number out of range
// never lands on another drive's byte.
bool DriveNumber(const std::string& text, uint8_t& number) {
    // Length and digits are checked before the conversion, so std::stoul gets no sign, blank or
    // oversized text and cannot throw. "256" passes this line and is refused by the range test.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned n = static_cast<unsigned>(std::stoul(text));
    if (n > 255) return false;
    number = static_cast<uint8_t>(n);
    return true;
}

// A duration: decimal digits, at most `max`.
bool Duration(const std::string& text, uint32_t max, uint32_t& duration) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // Ten digits fit the 64-bit type, so the limit is tested before narrowing: "4294967296" is
    // refused and does not wrap to 0.
    const unsigned long long n = std::stoull(text);
    if (n > max) return false;
    duration = static_cast<uint32_t>(n);
    return true;
}

Core::StatusPtr NoDuration(const std::string& text) {
    return Core::MakeStatus(Core::Status::Failure, "Duration is not a decimal number in range: " + text);
}

// Changes bit 0 of each listed drive's flag byte and keeps the other seven: 0x06 becomes 0x07 when
// on and 0x06 again when off. Items that are not drive numbers are skipped without an error.
void Mark(_MAINTENANCE_OPERATION& record, const StringList& drives, bool on) {
    for (const std::string& item : drives) {
        uint8_t n = 0;
        if (!DriveNumber(item, n)) continue;
        const uint8_t b = record.U8(kFlags + n);
        record.SetU8(kFlags + n, static_cast<uint8_t>(on ? b | 1 : b & ~1));
    }
}

bool UsesBigDriveMap(Core::Device& device) {
    Core::DevicePtr c = Core::NearestOfType(device, "arraycontroller");
    return c && c->getValueFor("UsingBigDriveMap") == "True";
}

void AddItems(StringList& list, const Core::Device& device, const std::string& attribute) {
    list.Merge(StringList(device.getValueFor(attribute), true));
}

}  // namespace

bool MaintenanceBlink::MaintenanceBlinkFilter::Accept(Core::Device& device) {
    // A switch is accepted before the controller lookup, since its visit works on the switch
    // alone.
    if (device.hasAttributeValue("Type", "fibreswitch")) return true;
    Core::DevicePtr c = Core::NearestController(device);
    if (!c) return false;
    // A name that is not empty is there: one search tells both.
    const std::string name = c->getValueFor("ControllerName");
    if ((name.empty() && !c->hasAttribute("ControllerName")) || !c->hasAttribute("FirmwareVersion")) return false;
    const Core::ControllerModels& m = Core::Settings::Get().Models();
    // Two controller models need firmware 1.5 or later; for the others it is enough that a version
    // is present.
    if ((name == m.eisaControllerModel || name == m.sharedPciIdModel) &&
        FromString<float>(c->getValueFor("FirmwareVersion")) < 1.5f)
        return false;
    return true;
}

Core::StatusPtr MaintenanceBlink::Blink(Core::Device& device, BmicDevice& transport, const StringList& drives) {
    if (!hasArgument("Duration")) return Core::MakeStatus(Core::Status::Failure, "Missing argument Duration");
    std::string d = getArgument("Duration");
    // "0" is treated as "1", so both stop the blinking.
    if (d == "0") d = "1";
    uint32_t duration = 0;
    if (!Duration(d, 0xFFFFFFFFu, duration)) return NoDuration(d);
    const bool stop = d == "1";
    const bool concatenate = hasArgument("Concatenate") && getArgument("Concatenate") == "true";

    _MAINTENANCE_OPERATION record;
    if (concatenate) {
        // The current state is merged into: a state that was not read is never written back.
        SenseControllerCommand<SenseMaint, _MAINTENANCE_OPERATION> sense;
        if (!sense.Execute(transport)->isGood())
            return Core::MakeStatus(Core::Status::Failure, "The controller's blink state could not be read; nothing was written");
        record = sense.GetPayload();
        if (stop) {
            // With the big drive map the first 128 flag bytes are cleared whole, whatever drives
            // were listed. That includes the byte of drive 0, which the controller visit adds for
            // remote controllers.
            if (UsesBigDriveMap(device))
                for (std::size_t n = 0; n < 128; ++n) record.SetU8(kFlags + n, 0);
            Mark(record, drives, false);
        } else {
            // The record came from the controller, so the word at offset 4 may hold a value and is
            // reset along with the new duration. When stopping, both words go back as they were
            // read.
            record.SetU32(0, duration);
            record.SetU32(4, 0);
            Mark(record, drives, true);
        }
    } else if (!stop) {
        record.SetU32(0, duration);
        Mark(record, drives, true);
    }
    // A stop without "Concatenate" arrives here with the record as constructed: no duration set
    // and no drive marked.
    SetControllerCommand<SetMaint, _MAINTENANCE_OPERATION> set(record);
    if (!set.Execute(transport)->isGood()) return Core::MakeStatus(Core::Status::Failure, "The controller refused the blink");
    return Core::MakeStatus(Core::Status::Good);
}

Core::StatusPtr MaintenanceBlink::Visit(Schema::ArrayController& controller) {
    // A controller without attached drives counts as success, and nothing is sent, not even a
    // complaint about a missing duration.
    if (!controller.hasAttribute("PhysicalDrivesAttached")) return Core::MakeStatus(Core::Status::Good);
    StringList drives(false);
    AddItems(drives, controller, "PhysicalDrivesAttached");
    if (controller.getValueFor("Location") == "remote" && controller.getValueFor("UsingBigDriveMap") == "True")
        drives.Add("0");
    return Blink(controller, controller, drives);
}

Core::StatusPtr MaintenanceBlink::Visit(Schema::Array& array) {
    StringList drives(false);
    AddItems(drives, array, "DataDriveList");
    if (array.hasAttribute("SpareDriveList")) AddItems(drives, array, "SpareDriveList");
    return Blink(array, array, drives);
}

Core::StatusPtr MaintenanceBlink::Visit(Schema::FibreSwitch& fibreSwitch) {
    if (!hasArgument("Duration")) return Core::MakeStatus(Core::Status::Failure, "Missing argument Duration");
    uint32_t duration = 0;
    if (!Duration(getArgument("Duration"), 0xFFFF, duration)) return NoDuration(getArgument("Duration"));
    Access::SwitchSettings block;
    if (!UpdateFibreSwitchSettings::ReadSettings(fibreSwitch, block))
        return Core::MakeStatus(Core::Status::Failure, "The switch settings could not be read; nothing was written");
    // The switch field holds a tenth of the argument in 16 bits: 600 is stored as 60, the largest
    // accepted value 65535 as 6553, and anything below 10 as 0.
    block.SetU16(SwitchSettingsLayout::kBlinkTime, static_cast<uint16_t>(duration / 10));
    WriteSwitchConfiguration write(block);
    if (!write.Execute(fibreSwitch)) return Core::MakeStatus(Core::Status::Failure, "The switch refused its settings");
    return Core::MakeStatus(Core::Status::Good);
}

Core::StatusPtr MaintenanceBlink::Visit(Schema::LogicalDrive& drive) {
    StringList drives(false);
    if (Core::DevicePtr array = drive.parent()) {
        AddItems(drives, *array, "DataDriveList");
        // A raid0 drive leaves the array's spares dark, as spares are assigned only to drives of
        // the other levels.
        if (array->hasAttribute("SpareDriveList") && drive.getValueFor("RaidLevel") != "raid0")
            AddItems(drives, *array, "SpareDriveList");
    }
    return Blink(drive, drive, drives);
}

Core::StatusPtr MaintenanceBlink::Visit(Schema::PhysicalDrive& drive) {
    StringList drives(false);
    drives.Add(std::to_string(drive.DriveNumber()));
    return Blink(drive, drive, drives);
}

}  // namespace Operations
