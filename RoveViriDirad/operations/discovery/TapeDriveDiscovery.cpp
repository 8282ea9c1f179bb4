/*
 * Walks the controller's list of non-disk devices, sends each one an inquiry through the
 * controller and adds a tape drive child for each that answers as one. The new child is refreshed
 * at once, since it joins the tree late.
 */
#include "operations/discovery/TapeDriveDiscovery.h"

#include "access/BmicCatalogue.h"
#include "core/StringList.h"
#include "core/TextFormat.h"
#include "schema/Drives.h"

namespace Operations {

Core::StatusPtr TapeDriveDiscovery::Visit(Schema::ArrayController& c) {
    if (!c.hasAttribute("NonDiskMap")) return Core::MakeStatus(Core::Status::Good);
    const bool remote = c.getValueFor("Location") == "remote";
    for (const std::string& item : StringList(c.getValueFor("NonDiskMap"), true)) {
        const uint32_t i = FromString<uint32_t>(item);
        const auto n = static_cast<uint8_t>(i);
        // For a remote controller only the low byte of the number goes into the drive parameter,
        // so 261 is sent as 5.
        SenseControllerCommand<PassThroughSpecInq, PASS_THROUGH_SPECIAL_INQUIRY> inquiry(
            Access::DriveParameterWord(remote ? (i & 0xFF) : i, remote));
        // A device that does not answer is passed over and the rest of the list is still tried.
        if (!inquiry.Execute(c)->isGood()) continue;
        const PASS_THROUGH_SPECIAL_INQUIRY& r = inquiry.GetPayload();
        // The low seven bits must equal 1, the sequential-access type. The top bit is ignored, so
        // 0x01 and 0x81 both count as tape.
        if ((r.U8(280) & 0x7F) != 1) continue;

        unsigned bus = 0, id = 0;
        Schema::DrivePlaceFromNumber(n, bus, id);
        auto tape = boost::make_shared<Schema::TapeDrive>(n);
        tape->SetAttribute("Type", "tapedrive");
        tape->SetAttribute("DriveNumber", item);
        tape->SetAttribute("SCSIBus", std::to_string(bus));
        tape->SetAttribute("SCSIID", std::to_string(id));
        tape->SetAttribute("TorvikProductID", r.Text(562, 16));
        tape->SetAttribute("TorvikVendorID", r.Text(554, 8));
        tape->SetAttribute("RevisionLevel", r.Text(578, 4));
        tape->SetAttribute("SerialNumber", r.Text(284, 64));
        tape->SetAttribute("Status", "Ok");
        // Added only once its attributes are set, as the drive may be merged into a twin already
        // present.
        c.AddChild(tape);
        // Found after the controller's children were enumerated: the drive (or the twin it merged
        // into) gets its operations here, as every other device does.
        for (const Core::DevicePtr& child : c.Children())
            if (child->IsSame(*tape)) child->Refresh(Core::Device::RefreshRebuild);
    }
    return Core::MakeStatus(Core::Status::Good);
}

}  // namespace Operations
