#pragma once
// The settings of the system: values the rules compare with or send, held once per role.
// Defaults are built in; a protected settings file can override them. The access-control
// keys are secrets: no function here prints them and no error text contains them.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Core {

namespace SettingDefaults {
// Made-up defaults; the simulated hardware's default host starts with the same keys.
inline constexpr char kProbeKey[] = "Pb7Tq2Lm";
inline constexpr char kManagementKey[] = "Mk4Wz9Rc";
inline constexpr uint32_t kNonFibreAdapterMinimumSubsystemId = 0x5A3C4000;
}  // namespace SettingDefaults

// An 8-byte access-control key: the bytes of an 8-character text, zero-padded; the empty
// key is 8 zero bytes.
class AccessKey {
public:
    static constexpr std::size_t kSize = 8;

    AccessKey() : bytes_{} {}
    // False (key unchanged) for a text longer than 8 bytes.
    bool SetText(const std::string& text);
    static AccessKey FromText(const char* text);

    const std::array<uint8_t, kSize>& Bytes() const { return bytes_; }
    bool IsEmpty() const;
    bool operator==(const AccessKey& other) const { return bytes_ == other.bytes_; }
    bool operator!=(const AccessKey& other) const { return !(*this == other); }

private:
    std::array<uint8_t, kSize> bytes_;
};

// Controller model names and board ids that the discovery and configuration rules compare
// with, one value per role. The names are made up; the simulated hosts use the same ones.
struct ControllerModels {
    ControllerModels();

    // "0x" + eight upper-case hex digits of the board id -> model name.
    std::map<std::string, std::string> pciControllerModels;   // PCI subsystem id (vendor high)
    std::map<std::string, std::string> eisaControllerModels;  // EISA board id

    std::string sharedPciIdModel;         // the model of the PCI subsystem id two models share
    std::string sharedPciIdVariantModel;  // the other model of that id (hardware revision B)
    std::string sharedSlotControllerModel;
    std::string eisaControllerModel;
    std::string integratedControllerModel;
    std::string redundancyFirmwareModel;
    uint32_t xdpMinimumSubsystemId;

    // Enclosure controllers.
    std::string legacyBoxModel;
    std::string refinedFibreBoxModel;
    std::string wideStripeBoxModel;
    std::string wideStripeXdpBoxModel;
    std::string hostModeControllerModel;
    std::string lmk2FirmwareGatedModel;

    std::vector<std::string> raid4Models;
    std::vector<std::string> noBigLogicalDriveModels;
    std::vector<std::string> wideStripeControllerModels;
    std::vector<std::string> expansionAbilityModels;
    std::vector<std::string> expansionExcludedModels;       // no array expansion
    std::vector<std::string> transformationExcludedModels;  // no extension or migration

    // External enclosures: controller models by the 16-character product identification a
    // target reports (blank-padded), per transport; the redundancy-capable models; and the
    // switch display names by product identification.
    std::map<std::string, std::string> fibreBoxModels;
    std::map<std::string, std::string> scsiBoxModels;
    std::vector<std::string> redundantControllerModels;
    std::string managedSwitchModel;
    std::map<std::string, std::string> fibreSwitchModelNames;

    static bool IsIn(const std::vector<std::string>& models, const std::string& name);
    // The model table key of a board id: "0x" and eight upper-case hexadecimal digits.
    static std::string Key(uint32_t boardId);
    // The board id of a model in the PCI table (0 when it is not there).
    uint32_t PciIdOf(const std::string& model) const;
};

class Settings {
public:
    // The process-wide settings: the defaults, overridden once by the file that the
    // environment variable KILN_SETTINGS names, when set and acceptable.
    static const Settings& Get();

    Settings();

    // Reads "Name = value" lines ('#' starts a comment). The file must be a regular file
    // owned by this user or by root with no permission bits for group or others. On any
    // error nothing is changed and `error` says which file and line, never a value.
    bool LoadFile(const std::string& path, std::string& error);
    // The same rules for text already read; `source` names it in errors.
    bool LoadText(const std::string& text, const std::string& source, std::string& error);

    const AccessKey& ProbeKey() const { return probeKey_; }
    const AccessKey& ManagementKey() const { return managementKey_; }
    uint32_t NonFibreAdapterMinimumSubsystemId() const { return nonFibreAdapterMinimumSubsystemId_; }
    const ControllerModels& Models() const { return models_; }

private:
    AccessKey probeKey_;
    AccessKey managementKey_;
    uint32_t nonFibreAdapterMinimumSubsystemId_;
    ControllerModels models_;
};

}  // namespace Core
