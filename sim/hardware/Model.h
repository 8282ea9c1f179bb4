#pragma once
// The simulated hardware of one host: the library's object tree (roots, adapters,
// controllers, targets, switches, logical-drive objects) and the state of the devices behind
// it. Devices answer from this state and change it on writes.
#include "sim/hardware/BlockStore.h"
#include "sim/hardware/Bytes.h"
#include "sim/hardware/HostVolumes.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Sim {

using Key8 = std::array<uint8_t, 8>;
using Id8 = std::array<uint8_t, 8>;
using Id16 = std::array<uint8_t, 16>;

constexpr uint32_t kRootHostBusAdapters = 0x4001;
constexpr uint32_t kRootArrayControllers = 0x4002;
constexpr uint32_t kRelationObjects = 0x8000;
constexpr uint32_t kRelationBehindAdapter = 0x8001;
constexpr uint32_t kRelationLogicalDrives = 0x8003;

constexpr uint32_t kInfoController = 1;
constexpr uint32_t kInfoPort = 2;
constexpr uint32_t kInfoLogicalDrive = 4;
constexpr uint32_t kInfoTarget = 6;

constexpr uint8_t kMaxLogicalDrives = 32;

// First-generation access entry of one logical drive.
struct AccessEntry1 {
    Id8 first{};
    Id8 second{};
    bool flag = false;
};

// Second-generation access control entry of a controller.
struct AccessEntry2 {
    bool grantedAll = false;
    uint8_t kind = 1;  // 1: 8-byte port name, otherwise a 16-byte access identifier
    Id16 id{};         // kind 1 uses the first 8 bytes
    std::vector<uint8_t> luns;
};

struct HostAttribute {
    uint8_t mode = 0;
    uint8_t flags = 0;
    Id8 id{};
    std::array<uint8_t, 16> name{};
    uint32_t word = 0;
};

// One entry of a controller's connection-name table: a name the hosts gave an initiator.
struct ConnectionName {
    std::array<uint8_t, 16> name{};
    Id16 id{};  // a port name in the first 8 bytes, or an access identifier text
};

struct LogicalDrive {
    uint8_t number = 0;
    uint32_t handle = 0;  // its library object; 0 until a bus rescan attaches one
    BlockStore blocks;
    Id16 identity{};  // NAA 6 identity of the volume
    uint32_t shortIdentity = 0;
    // First-generation access control of this drive.
    bool aclEnabled = false;
    Key8 aclKey{};
    std::vector<AccessEntry1> acl;

    // Its configuration record as the controller holds it. `configured` drives were made
    // from a configuration (written or described); a rescan drops them once it is cleared.
    Bytes config = Bytes(512, 0);
    bool configured = false;
    // Status the controller reports: an explicit code, or kDerivedStatus to derive it from
    // the states of the data drives.
    static constexpr int kDerivedStatus = -1;
    int status = kDerivedStatus;
    uint64_t blocksLeft = 0;
    int rebuildingDrive = -1;
    std::vector<uint8_t> activeSpares;
    bool mediaExchangeReady = false;
    bool expandFailed = false;
    uint8_t replicaStatus = 0;
    // Surface analysis: parity-initialisation flags (0xFF no information, bit 0 completed,
    // bit 1 failed, bit 2 not started) and the scan statistics.
    uint8_t parityFlags = 0x01;
    uint32_t surfacePassTime = 0;
    uint32_t surfacePasses = 0;
    uint32_t blocksReassigned = 0;
};

struct PhysicalDrive {
    uint8_t number = 0;
    uint32_t blocks = 0;
    uint32_t risBlocks = 0;
    uint16_t blockSize = 512;
    uint8_t bus = 0;
    uint8_t target = 0;
    std::string vendor;
    std::string product;
    std::string serial;
    std::string firmware;
    uint8_t interfaceCode = 2;  // 0 parallel SCSI, 1 SATA, 2 SAS
    uint32_t rpm = 0;
    bool failed = false;  // a failed drive does not answer its identify
    bool stamped = true;
    uint8_t box = 0xFF;
    uint8_t bay = 0xFF;
    uint8_t transferLow = 0;   // identify byte 103
    uint8_t transferHigh = 0;  // identify byte 106
    uint32_t surfaceBlock = 0;  // the block surface analysis is scanning
};

// A device on the controller's buses that is not a disk, answering a passed-through inquiry.
struct NonDiskDevice {
    uint8_t number = 0;
    uint8_t peripheralType = 1;  // 1 sequential access (tape), 5 CD
    std::string vendor;
    std::string product;
    std::string revision;
    std::string serial;
};

// The cache board and the array accelerator settings.
struct CacheState {
    bool boardPresent = false;
    uint16_t totalUnits = 0;
    uint16_t readUnits = 0;
    uint16_t writeUnits = 0;
    uint16_t unbackedUnits = 0;
    uint8_t unitShift = 0;
    uint32_t flags = 0;  // bit 0 configured, bits 1-2 disabled (see reason), 3 valid data, 4 batteries low
    uint16_t reason = 0;
    uint16_t batteryPacks = 0;
    bool batteryFailed = false;
    uint32_t acceleratorOffMap = 0;  // bit j: the accelerator is off for logical drive j
    bool acceleratorOff = false;     // off for the whole controller
};

// What a controller says about itself: identify, subsystem, surface and expansion records.
struct ControllerIdentity {
    std::string model;  // a model name of the settings, or empty
    std::string firmware = "1.00";
    char hardwareRevision = 'A';
    uint8_t ports = 2;
    uint8_t drivesPerPort = 8;
    uint8_t fibreChips = 0;
    uint8_t doubleParityCode = 0;  // identify byte 117: 0xC0-0xC9 when double parity is supported
    bool snapshots = false;
    bool bigLogicalDrives = true;  // accepts configurations of big logical drives
    uint8_t keepByte106 = 0;
    uint8_t keepByte107 = 0;
    bool identifyCarriesVolumeId = true;  // identify logical drive reports the volume identity
    std::string chassisSerial;
    std::string serial;
    std::string cacheSerial;
    Id8 partnerPortName{};
    std::string partnerSerial;
    Id8 nodeName{};
    std::string powerSupplySerial[2];
    uint16_t surfaceDelayTenths = 0;
    uint32_t transformationCacheKb = 0;
    // The enclosure's own product identification (external box parameters, bytes 60 to 75).
    std::string boxProduct;
};

// A controller's half of a redundant pair, as its redundant-controller record reports it.
struct Redundancy {
    uint8_t mode = 0;  // 0 no pair, 1 active/standby, 2 primary/secondary
    bool active = false;
    uint8_t failure = 0;  // why the pair failed, 0 none
};

struct Controller {
    std::string id;
    uint32_t handle = 0;  // the object that carries its controller requests
    bool remote = false;
    int accessGeneration = 2;  // 1: per logical drive, 2: per controller
    Key8 accessKey{};          // the key manage commands must present
    Key8 probeKey{};           // accepted by the access-control reports while access control is off
    bool aclEnabled = false;
    uint32_t aclGeneration = 0;
    std::vector<AccessEntry2> acl;
    std::map<uint8_t, std::string> hostModes;
    uint32_t hostModesWord = 0;
    std::vector<HostAttribute> hostAttributes;
    uint32_t attributesGeneration = 0;
    // The connection-name table as the hosts wrote it, and the ports logged in to the
    // controller (a port name in the first 8 bytes, or an access identifier text).
    std::vector<ConnectionName> connectionNames;
    std::vector<Id16> loggedIn;
    // Logical drives by number: every configured number, and the drives a description gave
    // as library objects only.
    std::map<uint8_t, LogicalDrive> drives;
    std::map<uint8_t, PhysicalDrive> physicalDrives;
    std::map<uint8_t, NonDiskDevice> nonDiskDevices;
    ControllerIdentity identity;
    CacheState cache;
    Redundancy redundancy;
    // Stored records (controller parameters) and fixed answers that stand in for a record the
    // controller would build from its state, by name.
    std::map<std::string, Bytes> records;
    // Field writes of a host description laid over a record every time it is built.
    std::map<std::string, std::vector<std::pair<std::size_t, Bytes>>> patches;
    // Why the last refused configuration write was refused.
    std::string lastRejection;

    // A stored record, or the fixed answer of a built one: created on first use (zero-filled
    // when stored, as the controller would answer now when built) and answered from then on.
    Bytes& Record(const std::string& name);
    LogicalDrive* Drive(uint8_t number);
    PhysicalDrive* Physical(uint8_t number);
    // Drive sets use 16-byte maps when the drive numbers are 128 and above.
    bool UsesBigDriveMap() const;
};

struct FibreSwitch {
    static constexpr std::size_t kSettingsSize = 352;
    std::string id;
    uint32_t handle = 0;
    Bytes settings = Bytes(kSettingsSize, 0);
    uint32_t readyDelay = 0;    // unit-ready polls that fail after a settings write
    uint32_t notReadyPolls = 0;
};

enum class ObjectRole { Root, Adapter, Controller, Target, Switch, LogicalDrive };

struct HostObject {
    uint32_t handle = 0;
    ObjectRole role = ObjectRole::Root;
    std::string id;
    std::map<uint32_t, Bytes> info;                      // information kind -> record
    std::map<uint32_t, std::vector<uint32_t>> children;  // relation -> handles in order
    Controller* controller = nullptr;                    // controller behind the object
    FibreSwitch* fibreSwitch = nullptr;
    int logicalDrive = -1;  // logical-drive objects: the drive's number
};

// Fields of an information record of kind 1.
struct ControllerInfo {
    uint32_t bus = 2;  // 0 ISA, 1 EISA, 2 PCI
    // Location form 1 gives the slot alone (255: no slot number); form 0 the cabinet, cell,
    // I/O cabinet, I/O bay and I/O chassis, then the slot.
    bool cabinetForm = false;
    std::array<uint16_t, 5> cabinet{};
    uint16_t slot = 255;
    uint32_t eisaId = 0;
    uint32_t pciSubsystemId = 0;
};

// Fields of an information record of kind 6.
struct TargetInfo {
    uint16_t type = 12;     // 12 external target, 13 fibre switch
    uint8_t transport = 4;  // 3 SCSI, 4 fibre
    std::string vendor;
    std::string product;
    std::string serial;  // SCSI transport
    Id8 wwn{};           // fibre transport
};

Bytes ControllerInfoRecord(const ControllerInfo& info);
Bytes PortRecord(const Id8& wwn);
Bytes TargetRecord(const TargetInfo& info);

class Host {
public:
    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Root objects: a root that was never added is absent.
    uint32_t AddRoot(uint32_t rootId);
    HostObject& AddObject(uint32_t parent, uint32_t relation, ObjectRole role, const std::string& id);

    // Convenience builders over AddObject.
    Controller& AddController(uint32_t parent, uint32_t relation, const std::string& id, const ControllerInfo& info);
    HostObject& AddAdapter(const std::string& id, const ControllerInfo& info, const Id8& wwn);
    Controller& AddExternalTarget(uint32_t adapter, const std::string& id, const TargetInfo& info);
    // Another target object, behind `adapter`, through which the same controller answers.
    HostObject& AddTargetPath(uint32_t adapter, const std::string& id, const TargetInfo& info, Controller& controller);
    FibreSwitch& AddSwitch(uint32_t adapter, const std::string& id, const TargetInfo& info, const Id8& portWwn);
    LogicalDrive& AddLogicalDrive(Controller& controller, uint8_t number, uint64_t blocks);
    // A bus rescan of the controller: configured logical drives without a library object get
    // one, and drives whose configuration was cleared lose theirs.
    void Rescan(Controller& controller);

    HostObject* Find(uint32_t handle);
    const HostObject* Find(uint32_t handle) const;
    // Handle of a present root, 0 when absent.
    uint32_t RootHandle(uint32_t rootId) const;
    Controller* FindController(const std::string& id);
    FibreSwitch* FindSwitch(const std::string& id);

    std::deque<Controller>& Controllers() { return controllers_; }
    const std::deque<Controller>& Controllers() const { return controllers_; }
    const std::deque<FibreSwitch>& Switches() const { return switches_; }
    std::map<uint32_t, uint32_t>& Rescans() { return rescans_; }

    // The operating system's volumes on the host's disks.
    SystemVolumes system;
    // Who this host is to the enclosures it shares with other hosts (the owner of their locks).
    std::string name = "host";

private:
    Controller& AttachController(HostObject& object, bool remote);
    void AttachLogicalDriveObject(Controller& controller, LogicalDrive& drive);
    void RemoveObject(uint32_t handle);

    uint32_t nextHandle_ = 0x1000;
    std::map<uint32_t, HostObject> objects_;
    std::map<uint32_t, uint32_t> roots_;
    std::deque<Controller> controllers_;
    std::deque<FibreSwitch> switches_;
    std::map<uint32_t, uint32_t> rescans_;  // handle -> bus rescans asked for
};

// The controller locks of enclosures shared by hosts: the lock name of a controller (its serial
// number, else its id) to the name of the host holding it. Process-wide, so that hosts served
// one after the other see each other's locks; the library's reset clears it.
std::map<std::string, std::string>& SharedControllerLocks();
std::string LockName(const Controller& controller);

// Sizes of the named controller records; 0 for a name the model does not know.
std::size_t RecordSize(const std::string& name);
std::vector<std::string> RecordNames();
// True for the records the controller keeps as written; the others it builds from its state.
bool IsStoredRecord(const std::string& name);
// A record as the controller answers it now: the stored or fixed bytes, or built from its
// state with the description's patches laid over it.
Bytes AnswerRecord(Controller& controller, const std::string& name);

}  // namespace Sim
