#pragma once
// The command tags of the controller command set: each fixes the opcode, the form it is
// used with and its data length; and the rules for parameter and location words.
#include "access/BmicCommand.h"
#include "access/BmicPayloads.h"

#include <cstdint>

#define KILN_BMIC_TAG(name, form, opcode, length)                 \
    struct name {                                                 \
        static constexpr BmicForm kForm = BmicForm::form;         \
        static constexpr uint8_t kOpcode = opcode;                \
        static constexpr std::size_t kDataLength = length;        \
    }

KILN_BMIC_TAG(IdentifyLogDrv, SenseLogicalDrive, 0x10, 512);
KILN_BMIC_TAG(IdentifyCtrl, SenseController, 0x11, 512);
KILN_BMIC_TAG(SenseLogDrvStatus, SenseLogicalDrive, 0x12, 1024);
KILN_BMIC_TAG(IdentifyPhyDrv, SenseController, 0x15, 512);
KILN_BMIC_TAG(SetMaint, SetController, 0x16, 512);
KILN_BMIC_TAG(SenseMaint, SenseController, 0x17, 512);
KILN_BMIC_TAG(ReadLogDrv, SenseLogicalDrive, 0x20, 512);
KILN_BMIC_TAG(WriteLogDrv, SetLogicalDrive, 0x30, 512);
KILN_BMIC_TAG(SenseLogDrvConfiguration, SenseLogicalDrive, 0x50, 512);
KILN_BMIC_TAG(SetLogDrvConfiguration, SetLogicalDrive, 0x51, 512);
KILN_BMIC_TAG(BypassVolState, SetLogicalDrive, 0x52, 512);
KILN_BMIC_TAG(ChangeLogDrvConfiguration, SetLogicalDrive, 0x54, 512);
KILN_BMIC_TAG(SenseExpAbility, SenseController, 0x59, 512);
KILN_BMIC_TAG(SetSurfDelay, SetController, 0x60, 512);
KILN_BMIC_TAG(SetCtrlParameters, SetController, 0x63, 512);
KILN_BMIC_TAG(SenseCtrlParameters, SenseController, 0x64, 512);
KILN_BMIC_TAG(SenseSubsystemInfo, SenseController, 0x66, 512);
KILN_BMIC_TAG(SenseExtrnBoxParam, SenseController, 0x67, 512);
KILN_BMIC_TAG(SenseSurfStatus, SenseController, 0x70, 1536);
KILN_BMIC_TAG(SenseRedundantParam, SenseController, 0x82, 512);
KILN_BMIC_TAG(PassThroughSpecInq, SenseController, 0x92, 802);
KILN_BMIC_TAG(SetCtrlCacheConfigStatus, SetController, 0xC0, 512);
KILN_BMIC_TAG(SenseCtrlCacheConfigStatus, SenseController, 0xC1, 512);
KILN_BMIC_TAG(LockMngnt, SenseController, 0xD4, 4);
KILN_BMIC_TAG(ServerNameWrite, SetController, 0xD6, 2048);
KILN_BMIC_TAG(ServerNameRead, SenseController, 0xD7, 2048);
KILN_BMIC_TAG(GetLoggedInDvces, SenseController, 0xD8, 2040);
KILN_BMIC_TAG(AcceptMedExchange, SetLogicalDrive, 0xE0, 512);

#undef KILN_BMIC_TAG

namespace Access {

// Parameter word of a drive-addressed command (IdentifyPhyDrv, PassThroughSpecInq): the drive
// number as is for a "remote" controller, in the top byte otherwise.
constexpr uint32_t DriveParameterWord(uint32_t drive, bool remoteController) {
    return remoteController ? drive : (drive << 24);
}

// Location word of the block read and write commands: 1 on a controller that is not "remote".
constexpr uint32_t BlockLocationWord(bool remoteController) { return remoteController ? 0 : 1; }

// Parameter words of LockMngnt.
constexpr uint32_t kLockRequest = 0x80002400u;
constexpr uint32_t kLockRelease = 0x80000000u;

}  // namespace Access
