/*
 * Fills the operation registry, binding operation classes to the device types they apply to.
 * InitializeModule is the entry: it runs the main list and then the additional one, a single time
 * per process. Each call names a device type, the operation, and sometimes further operations. The
 * lists keep one rule throughout: such a further operation has already been registered for the
 * same device type by an earlier call, so moving or removing a line means checking the lines that
 * name it.
 */
#include "module/Registration.h"

#include "core/OperationRegistry.h"
#include "operations/config/CacheSettings.h"
#include "operations/config/ConfigurationMutex.h"
#include "operations/config/ControllerLock.h"
#include "operations/config/ControllerParameters.h"
#include "operations/config/CreateArray.h"
#include "operations/config/CreateLogicalDrive.h"
#include "operations/config/DeleteLogicalDrive.h"
#include "operations/config/ExpandArray.h"
#include "operations/config/ExtendLogicalDrive.h"
#include "operations/config/FibreSwitchSettings.h"
#include "operations/config/MaintenanceBlink.h"
#include "operations/config/ManageHostModes.h"
#include "operations/config/ManageSpareDrive.h"
#include "operations/config/MigrateLogicalDrive.h"
#include "operations/config/ReenableLogicalDrive.h"
#include "operations/config/SetAllowedControllerDiscovery.h"
#include "operations/config/SetConnectionNames.h"
#include "operations/config/SetLMK1ACL.h"
#include "operations/config/SetLMK1State.h"
#include "operations/config/SetLMK2ACL.h"
#include "operations/config/SetLMK2State.h"
#include "operations/discovery/ArrayDiscovery.h"
#include "operations/discovery/ExternalArrayControllerDiscovery.h"
#include "operations/discovery/FibreSwitchDiscovery.h"
#include "operations/discovery/HostBusAdapterDiscovery.h"
#include "operations/discovery/InitiatorDiscovery.h"
#include "operations/discovery/InternalArrayControllerDiscovery.h"
#include "operations/discovery/LogicalDriveDiscoveryA.h"
#include "operations/discovery/PhysicalDriveDiscovery.h"
#include "operations/discovery/ReadArrayInfo.h"
#include "operations/discovery/ReadControllerInfo.h"
#include "operations/discovery/ReadControllerStatusPost.h"
#include "operations/discovery/ReadExpansionAbility.h"
#include "operations/discovery/ReadExtraControllerInfo.h"
#include "operations/discovery/ReadExtraControllerInfoPost.h"
#include "operations/discovery/ReadFibreSwitchInfo.h"
#include "operations/discovery/ReadLMK1Info.h"
#include "operations/discovery/ReadLMK2Info.h"
#include "operations/discovery/ReadLogicalDriveInfo.h"
#include "operations/discovery/ReadOSDriveInfo.h"
#include "operations/discovery/ReadPartitionSignatures.h"
#include "operations/discovery/ReadPhysicalDriveInfo.h"
#include "operations/discovery/ReadRedundancyInfo.h"
#include "operations/discovery/ReadSubsystemInfo.h"
#include "operations/discovery/ReadSurfaceStatusInfo.h"
#include "operations/discovery/ReadSystemInfo.h"
#include "operations/discovery/SubsystemDiscovery.h"
#include "operations/discovery/TapeDriveDiscovery.h"
#include "operations/generic/GenericOperations.h"
#include "schema/Array.h"
#include "schema/ArrayController.h"
#include "schema/Drives.h"
#include "schema/ExternalDevices.h"
#include "schema/ModRoot.h"
#include "schema/RootDiscovery.h"
#include "schema/System.h"

#include <mutex>

namespace Core {

// The order of calls within one device type is deliberate, since the additional list continues the
// numbering begun here. A new line in the middle shifts the position of those after it for that
// type.
void RegisterOperations() {
    using namespace Operations;
    // Generic operations, on every device.
    RegisterOperation<Device, ReenumerateDevice>();
    RegisterOperation<Device, RefreshDevice>();
    // This class is registered again under System and ArrayController below, beside the
    // registration for the general Device type.
    RegisterOperation<Device, DiscoverChildren>();
    // Root.
    RegisterOperation<Schema::ModRoot, RootDiscovery>();
    // Host system.
    RegisterOperation<Schema::System, SetAllowedControllerDiscovery>();
    RegisterOperation<Schema::System, ReadSystemInfo>();
    RegisterOperation<Schema::System, CaptureConfigurationMutex>();
    RegisterOperation<Schema::System, ReleaseConfigurationMutex>();
    RegisterOperation<Schema::System, HBADiscovery>();
    RegisterOperation<Schema::System, NonFibreHBADiscovery>();
    RegisterOperation<Schema::System, InternalArrayControllerDiscovery>();
    RegisterOperation<Schema::System, DiscoverChildren>();
    // Host bus adapter.
    RegisterOperation<Schema::HostBusAdapter, RemoteFibreSwitchDiscovery>();
    // Names the discovery registered just above, so the two lines must keep their order.
    RegisterOperation<Schema::HostBusAdapter, SubsystemDiscovery, RemoteFibreSwitchDiscovery>();
    // Fibre switch.
    RegisterOperation<Schema::FibreSwitch, ReadFibreSwitchInfo>();
    RegisterOperation<Schema::FibreSwitch, MaintenanceBlink>();
    // This call and the next both name ReadFibreSwitchInfo, registered first for this type.
    RegisterOperation<Schema::FibreSwitch, UpdateFibreSwitchSettings, ReadFibreSwitchInfo>();
    RegisterOperation<Schema::FibreSwitch, SpawnFibreSwitchConfiguration, ReadFibreSwitchInfo>();
    // Subsystem.
    RegisterOperation<Schema::Subsystem, ReadSubsystemInfo>();
    RegisterOperation<Schema::Subsystem, ExternalArrayControllerDiscovery>();
    // Array controller.
    RegisterOperation<Schema::ArrayController, ReadControllerInfo>();
    RegisterOperation<Schema::ArrayController, ReadRedundancyInfo, ReadControllerInfo>();
    RegisterOperation<Schema::ArrayController, ReadExtraControllerInfo, ReadControllerInfo>();
    RegisterOperation<Schema::ArrayController, LockController, ReadControllerInfo>();
    RegisterOperation<Schema::ArrayController, ArrayDiscovery, ReadControllerInfo>();
    // Names two operations, the controller read and ArrayDiscovery, and so has to stay below both.
    RegisterOperation<Schema::ArrayController, UnassignedPhysicalDriveDiscovery, ReadControllerInfo, ArrayDiscovery>();
    // Unlike LockController, this names no further operation.
    RegisterOperation<Schema::ArrayController, UnlockController>();
    RegisterOperation<Schema::ArrayController, MaintenanceBlink, ReadControllerInfo>();
    // Seven later controller calls name DiscoverChildren, starting with CreateArray, so this line
    // has to precede them.
    RegisterOperation<Schema::ArrayController, DiscoverChildren>();
    RegisterOperation<Schema::ArrayController, CreateArray, DiscoverChildren, UnassignedPhysicalDriveDiscovery,
                      ArrayDiscovery>();
    RegisterOperation<Schema::ArrayController, ReadLMK2Info, DiscoverChildren, ReadControllerInfo>();
    // A call names only its nearest link, and the rest follows from the chain: ManageHostModes
    // names InitiatorDiscovery, which names ReadLMK2Info, which in turn names DiscoverChildren and
    // ReadControllerInfo.
    RegisterOperation<Schema::ArrayController, InitiatorDiscovery, ReadLMK2Info>();
    RegisterOperation<Schema::ArrayController, ManageHostModes, InitiatorDiscovery>();
    RegisterOperation<Schema::ArrayController, SetLMK2ACL, ReadLMK2Info>();
    RegisterOperation<Schema::ArrayController, SetLMK2State, ReadLMK2Info>();
    RegisterOperation<Schema::ArrayController, ReadSurfaceStatusInfo, DiscoverChildren>();
    RegisterOperation<Schema::ArrayController, ReadControllerStatusPost, DiscoverChildren>();
    RegisterOperation<Schema::ArrayController, ReadExtraControllerInfoPost, DiscoverChildren>();
    RegisterOperation<Schema::ArrayController, ReadExpansionAbility, DiscoverChildren>();
    // This is the 20th ArrayController call, counted from 1 at ReadControllerInfo. A controller
    // operation added to this function moves the start of the additional list.
    RegisterOperation<Schema::ArrayController, ReadOSDriveInfo, DiscoverChildren>();
    // Array.
    RegisterOperation<Schema::Array, ReadArrayInfo>();
    // The three discoveries of the array name no further operation, while the three changing
    // operations after them each name ReadArrayInfo.
    RegisterOperation<Schema::Array, LogicalDriveDiscoveryA>();
    RegisterOperation<Schema::Array, DataPhysicalDriveDiscovery>();
    RegisterOperation<Schema::Array, SparePhysicalDriveDiscovery>();
    RegisterOperation<Schema::Array, ExpandArray, ReadArrayInfo>();
    RegisterOperation<Schema::Array, CreateLogicalDrive, ReadArrayInfo>();
    RegisterOperation<Schema::Array, ManageSpareDrive, ReadArrayInfo>();
    // Logical drive.
    RegisterOperation<Schema::LogicalDrive, ReadLogicalDriveInfo>();
    RegisterOperation<Schema::LogicalDrive, ReadLMK1Info>();
    RegisterOperation<Schema::LogicalDrive, ReadPartitionSignatures, ReadLogicalDriveInfo>();
    RegisterOperation<Schema::LogicalDrive, DeleteLogicalDrive>();
    RegisterOperation<Schema::LogicalDrive, ExtendLogicalDrive, ReadLogicalDriveInfo>();
    // MaintenanceBlink is registered for five device types across both lists; only the
    // controller's registration names a further operation.
    RegisterOperation<Schema::LogicalDrive, MaintenanceBlink>();
    RegisterOperation<Schema::LogicalDrive, MigrateLogicalDrive, ReadLogicalDriveInfo>();
    RegisterOperation<Schema::LogicalDrive, SetLMK1ACL, ReadLMK1Info>();
    // The same class is registered for controllers, where it names ReadLMK2Info. That read is not
    // registered for logical drives, so no further operation is named here.
    RegisterOperation<Schema::LogicalDrive, SetLMK2ACL>();
    RegisterOperation<Schema::LogicalDrive, SetLMK1State>();
    // Physical drive.
    RegisterOperation<Schema::PhysicalDrive, ReadPhysicalDriveInfo>();
    RegisterOperation<Schema::PhysicalDrive, MaintenanceBlink>();
}

// Must run after RegisterOperations. That function makes 20 calls for ArrayController, so the nine
// here take positions 21 to 29. In the same way the two for Array follow seven earlier ones as 8
// and 9, and the one for LogicalDrive follows ten as 11.
void RegisterAdditionalOperations() {
    using namespace Operations;
    // Array controller, from position 21.
    RegisterOperation<Schema::ArrayController, TapeDriveDiscovery, ReadControllerInfo>();
    RegisterOperation<Schema::ArrayController, ClearConfiguration, ReadControllerInfo>();
    RegisterOperation<Schema::ArrayController, ManageArrayAccelerator, ReadControllerInfo>();
    RegisterOperation<Schema::ArrayController, SetCacheRatio, ReadControllerInfo>();
    RegisterOperation<Schema::ArrayController, SetConnectionNames, ReadControllerInfo>();
    // The other eight controller calls here name ReadControllerInfo; this one names
    // ReadExpansionAbility, which the main list registers as the controller's 19th operation.
    RegisterOperation<Schema::ArrayController, SetExpandPriority, ReadExpansionAbility>();
    RegisterOperation<Schema::ArrayController, SetHardwareName, ReadControllerInfo>();
    RegisterOperation<Schema::ArrayController, SetRebuildPriority, ReadControllerInfo>();
    RegisterOperation<Schema::ArrayController, SetSurfaceDelay, ReadControllerInfo>();
    // Array.
    RegisterOperation<Schema::Array, MaintenanceBlink>();
    // ReadArrayInfo comes from the main list, another reason for that list to run first.
    RegisterOperation<Schema::Array, DeleteArray, ReadArrayInfo>();
    // Logical drive.
    RegisterOperation<Schema::LogicalDrive, ReenableLogicalDrive>();
}

// May be called repeatedly and from several threads: the first caller does the work, and others
// arriving meanwhile wait until it is done, so no caller returns to a half-filled registry. Should
// a registration throw, the flag stays unset and the next call starts again from the first line of
// the main list.
void InitializeModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterOperations();
        RegisterAdditionalOperations();
    });
}

}  // namespace Core
