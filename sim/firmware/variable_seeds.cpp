// The default contents of the board's firmware variables: every variable the
// items read, sized for every field they use, with the values the firmware of
// an unlocked desktop processor with integrated graphics (8 performance and
// 16 efficient cores, 125 W) leaves after a first boot. Persisted values are
// loaded over these.
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "sim/device.h"

namespace boardsim {
namespace {

constexpr const char* SetupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
constexpr const char* CpuSetupGuid = "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32";
constexpr const char* PchSetupGuid = "4570B7F1-ADE8-4943-8DC3-406472842384";
constexpr const char* SaSetupGuid = "72C5E28C-7783-43A1-8767-FAD73FCCAFA4";
constexpr const char* OcmrGuid = "A3A3B874-7636-4182-BA1E-F52C584494E3";
constexpr const char* PlatformGuid = "4034591C-48EA-4CDC-864F-E7CB61CFD0F2";
constexpr const char* GlobalVariableGuid = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";

// A field: offset and its little-endian bytes.
using Field = std::pair<uint32_t, std::vector<uint8_t>>;

std::vector<uint8_t> Word(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
std::vector<uint8_t> Dword(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

void Seed(DeviceContext& board, const char* guid, const char* name, size_t size,
          std::initializer_list<Field> fields, uint32_t attributes = 7) {
  Variable variable;
  variable.attributes = attributes;
  variable.data.assign(size, 0);
  for (const Field& field : fields) {
    for (size_t i = 0; i < field.second.size() && field.first + i < size; ++i) {
      variable.data[field.first + i] = field.second[i];
    }
  }
  board.SetVariable(guid, name, variable);
}

void Wire(DeviceContext& board, const BoardOptions&) {
  Seed(board, SetupGuid, "Setup", 0x1000,
       {
           {0x002, {0}},      // Fast Boot: Disabled
           {0x053, {1}},      // PCI Express Native Power Management
           {0x054, {0}},      // Native ASPM
           {0xD2C, {0}},      // Boot mode after G3: normal boot
       });
  Seed(board, CpuSetupGuid, "CpuSetup", 0x400,
       {
           {0x00A, {1}},      // SpeedStep
           {0x015, {1}},      // C states
           {0x04C, {0xFF}},   // package C-state limit: auto
           {0x382, {1}},
       });
  Seed(board, PchSetupGuid, "PchSetup", 0x600,
       {
           {0x053, {0, 0, 0, 0, 0, 0}},  // hot plug of root ports 1..6
           {0x11C, {4}},      // ASPM: auto
           {0x518, {2}},      // DMI link ASPM: L1
       });
  Seed(board, SaSetupGuid, "SaSetup", 0x400,
       {
           {0x0AD, {2}},      // DMI Gen3 ASPM
           {0x0AE, {2}},      // DMI ASPM
           {0x276, {1}},
           {0x37B, {0}},      // PEG ASPM: disabled
       });
  Seed(board, OcmrGuid, "VARSTORE_OCMR_SETTINGS_NAME", 0x500,
       {
           {0x000, {0}},          // overclocking profile: auto
           {0x001, Dword(6000)},  // base clock index: 100.00 MHz
           {0x032, {0}},
           {0x033, {0}},
           {0x035, {0}},          // graphics ratio: not stored
           {0x037, {0}},          // performance-core ratio mode: auto
           {0x049, {0}},          // efficient-core ratio mode: auto
           {0x162, {0}},
           {0x174, {0}},
           {0x3F4, Word(0)},
           {0x3F6, Word(0)},
           {0x405, Word(0)},      // power limit 1: not set
           {0x409, Word(0)},      // power limit 2: not set
           {0x4B7, {0}},          // load-line level: never set
           {0x4C0, {0}},
           {0x4C4, {0}},
       });
  Seed(board, OcmrGuid, "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", 0x20,
       {
           {0x00, {8}},                                // performance-core buckets
           {0x01, {16}},                               // efficient-core buckets
           {0x02, {58, 58, 55, 55, 55}},               // default ratios, buckets 0..4
           {0x07, {55, 55, 55}},                       // buckets 5..7
           {0x0A, {0}},
           {0x0B, {22}},                               // efficient-core base ratio
           {0x0C, Word(125)},                          // cTDP power limit 1 (W)
           {0x0E, Word(253)},                          // cTDP power limit 2 (W)
           {0x10, {1}},                                // processor generation
           {0x11, {8}},                                // supported performance cores
           {0x12, {16}},                               // supported efficient cores
           {0x13, {0}},                                // power saving mode
           {0x14, {1}},                                // refresh part
       });
  Seed(board, SetupGuid, "OrloVentraSetupData", 0x54,
       {
           {0x00, {0}}, {0x07, {2}},  // CPU fan: follow detection, lower limit code 2
           {0x1C, {0}}, {0x23, {1}},  // SYS fan
           {0x38, {0}}, {0x3F, {1}},  // AUX1 fan
       });
  Seed(board, SetupGuid, "OrloFanSetupFeatures", 0x04,
       {
           {0x00, {1}},  // CPU fan detected PWM
           {0x01, {1}},  // SYS fan detected PWM
           {0x03, {2}},  // AUX1 fan detected DC
       });
  Seed(board, SetupGuid, "OrloHwmDeviceStatus", 0x20,
       {
           {0x0E, {2}},  // chassis fan 1 connected
           {0x16, {0}},
       });
  Seed(board, SetupGuid, "SetupLedData", 0x08,
       {
           {0x03, {1}},  // GLIMT WDL
           {0x04, {2}},  // S0 lighting on
           {0x05, {2}},  // S5 lighting on
       });
  Seed(board, PlatformGuid, "CpuTempMaxLimit", 0x01, {{0x00, {100}}});
  Seed(board, PlatformGuid, "FTMActiveFlag", 0x01, {{0x00, {0}}});
  Seed(board, GlobalVariableGuid, "OsIndications", 0x08, {{0x00, {0}}});
}

DeviceRegistration registration{"variable-seeds", {}, Wire, nullptr};

}  // namespace
}  // namespace boardsim
