#pragma once
#include "core/Status.h"

namespace Core {
class Device;
}

namespace Schema {

class ModRoot;
class System;
class HostBusAdapter;
class ArrayController;
class Subsystem;
class FibreSwitch;
class Array;
class LogicalDrive;
class PhysicalDrive;
class Initiator;
class TapeDrive;

// One visitor interface per device class; an operation declares the classes it works on by the
// interfaces it implements. GenericDeviceVisitor is the fallback for every class.
#define KILN_DECLARE_VISITOR(VisitorName, DeviceClass)                       \
    class VisitorName {                                                        \
    public:                                                                    \
        virtual ~VisitorName() = default;                                      \
        virtual Core::StatusPtr Visit(DeviceClass& device) = 0;                \
    };

KILN_DECLARE_VISITOR(ModRootVisitor, ModRoot)
KILN_DECLARE_VISITOR(SystemVisitor, System)
KILN_DECLARE_VISITOR(HostBusAdapterVisitor, HostBusAdapter)
KILN_DECLARE_VISITOR(ArrayControllerVisitor, ArrayController)
KILN_DECLARE_VISITOR(SubsystemVisitor, Subsystem)
KILN_DECLARE_VISITOR(FibreSwitchVisitor, FibreSwitch)
KILN_DECLARE_VISITOR(ArrayVisitor, Array)
KILN_DECLARE_VISITOR(LogicalDriveVisitor, LogicalDrive)
KILN_DECLARE_VISITOR(PhysicalDriveVisitor, PhysicalDrive)
KILN_DECLARE_VISITOR(InitiatorVisitor, Initiator)
KILN_DECLARE_VISITOR(TapeDriveVisitor, TapeDrive)
KILN_DECLARE_VISITOR(GenericDeviceVisitor, Core::Device)

#undef KILN_DECLARE_VISITOR

}  // namespace Schema
