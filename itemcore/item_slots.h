// The item slots: one static pointer per item of boardtune32. The callbacks
// of an item and every item that uses another read the slot at each call.
// A slot stays null until its item's initialiser has run (or when the pool
// could not give the object).
//
// Each slot is named after its item (Slot::FastBoot) and ItemSlotIds gives
// the item ID it holds. The order is the creation order of each group's
// chain, the groups in the order the entry point runs them: it is the
// order of the objects in the pool and of the registrations.
#ifndef ITEMCORE_ITEM_SLOTS_H
#define ITEMCORE_ITEM_SLOTS_H

#include <stdint.h>

class C_ITEM;

namespace Slot {

// Item ID and name (or, for an internal item, what it holds) beside each.
enum Index : uint32_t {
  // Group 0x00 general (6 items).
  GeneralHeader,           // 000600A0 the group header
  ItemFlag,                // 00060001 "Item flag"
  ItemCapability,          // 00060008 "Item capability"
  ItemControl,             // 00060009 "Item control"
  NewCpuInstalled,         // 00070005 "New CPU Installed"
  GeneralUnnamedConstant,  // 0006000C a constant item without a name
  // Group 0x03 CPU ratios and voltages (71 items).
  CpuHeader,                       // 030600A0 the group header
  DefaultPerformanceRatioBucket0,  // 0300FF13 internal: AP data 0x02: default performance-core ratio, bucket 0.
  DefaultPerformanceRatioBucket1,  // 0300FF14 internal: AP data 0x03: bucket 1.
  DefaultPerformanceRatioBucket2,  // 0300FF15 internal: AP data 0x04: bucket 2.
  DefaultPerformanceRatioBucket3,  // 0300FF16 internal: AP data 0x05: bucket 3.
  DefaultPerformanceRatioBucket4,  // 0300FF17 internal: AP data 0x06: bucket 4.
  DefaultPerformanceRatioBucket5,  // 0300FF19 internal: AP data 0x07: bucket 5.
  DefaultPerformanceRatioBucket6,  // 0300FF1A internal: AP data 0x08: bucket 6.
  DefaultPerformanceRatioBucket7,  // 0300FF1B internal: AP data 0x09: bucket 7.
  PerformanceCoreBuckets,          // 0300FF20 internal: AP data 0x00: number of performance-core buckets.
  EfficientCoreBuckets,            // 0300FF21 internal: AP data 0x01: number of efficient-core buckets.
  ApDataUnused0A,                  // 0300FF22 internal: AP data 0x0a: not used.
  EfficientCoreBaseRatio,          // 0300FF23 internal: AP data 0x0b: efficient-core base ratio.
  PerformanceRatioMode,            // 03FF0001 internal: OCMR 0x37: performance-core ratio mode.
  StoredPerformanceRatioBucket0,   // 03FF0002 internal: OCMR 0x38: stored performance-core ratio, bucket 0.
  StoredPerformanceRatioBucket1,   // 03FF0003 internal: OCMR 0x39: stored performance-core ratio, bucket 1.
  StoredPerformanceRatioBucket2,   // 03FF0004 internal: OCMR 0x3a: stored performance-core ratio, bucket 2.
  StoredPerformanceRatioBucket3,   // 03FF0005 internal: OCMR 0x3b: stored performance-core ratio, bucket 3.
  StoredPerformanceRatioBucket4,   // 03FF0006 internal: OCMR 0x3c: stored performance-core ratio, bucket 4.
  StoredPerformanceRatioBucket5,   // 03FF0007 internal: OCMR 0x3d: stored performance-core ratio, bucket 5.
  StoredPerformanceRatioBucket6,   // 03FF0008 internal: OCMR 0x3e: stored performance-core ratio, bucket 6.
  StoredPerformanceRatioBucket7,   // 03FF0009 internal: OCMR 0x3f: stored performance-core ratio, bucket 7.
  EfficientRatioMode,              // 03FF0011 internal: OCMR 0x49: efficient-core ratio mode.
  StoredEfficientRatioBucket0,     // 03FF0012 internal: OCMR 0x4a: stored efficient-core ratio, bucket 0.
  StoredEfficientRatioBucket1,     // 03FF0013 internal: OCMR 0x4b: stored efficient-core ratio, bucket 1.
  StoredEfficientRatioBucket2,     // 03FF0014 internal: OCMR 0x4c: stored efficient-core ratio, bucket 2.
  StoredEfficientRatioBucket3,     // 03FF0015 internal: OCMR 0x4d: stored efficient-core ratio, bucket 3.
  StoredEfficientRatioBucket4,     // 03FF0016 internal: OCMR 0x4e: stored efficient-core ratio, bucket 4.
  StoredEfficientRatioBucket5,     // 03FF0017 internal: OCMR 0x4f: stored efficient-core ratio, bucket 5.
  StoredEfficientRatioBucket6,     // 03FF0018 internal: OCMR 0x50: stored efficient-core ratio, bucket 6.
  StoredEfficientRatioBucket7,     // 03FF0019 internal: OCMR 0x51: stored efficient-core ratio, bucket 7.
  StoredGraphicsRatio,             // 03FF0050 internal: OCMR 0x35: stored graphics ratio.
  HeldOcmr162,                     // 03FF0090 internal: OCMR 0x162: held, not used by the library.
  HeldOcmr1B2,                     // 03FF0020 internal: OCMR 0x1b2: held, not used by the library.
  HeldOcmr15C,                     // 03FF0062 internal: OCMR 0x15c: held, not used by the library.
  HeldOcmr063,                     // 03FF0063 internal: OCMR 0x63: held, not used by the library.
  HeldOcmr061,                     // 03FF0064 internal: OCMR 0x61: held, not used by the library.
  HeldOcmr227,                     // 03FF0065 internal: OCMR 0x227: held, not used by the library.
  HeldOcmr40D,                     // 03FF0066 internal: OCMR 0x40d: held, not used by the library.
  HeldOcmr40E,                     // 03FF0067 internal: OCMR 0x40e: held, not used by the library.
  HeldOcmr40F,                     // 03FF0068 internal: OCMR 0x40f: held, not used by the library.
  HeldOcmr02E,                     // 03FF0069 internal: OCMR 0x2e: held, not used by the library.
  HeldOcmr02D,                     // 03FF006A internal: OCMR 0x2d: held, not used by the library.
  HeldOcmr157,                     // 03FF006B internal: OCMR 0x157: held, not used by the library.
  HeldOcmr158,                     // 03FF006C internal: OCMR 0x158: held, not used by the library.
  HeldOcmr3F4,                     // 03FF006D internal: OCMR 0x3f4, 2 bytes: held, not used by the library.
  HeldOcmr3F6,                     // 03FF006E internal: OCMR 0x3f6, 2 bytes: held, not used by the library.
  HeldOcmr4B7,                     // 03FF006F internal: OCMR 0x4b7: held, not used by the library.
  HeldOcmr4B6,                     // 03FF0070 internal: OCMR 0x4b6: held, not used by the library.
  BclkFrequency,                   // 03010011 "BCLK Frequency"
  CpuGraphicsFrequency,            // 03010060 "CPU Graphics Frequency"
  PerformanceCoreSelect,           // 030600F0 "Physical performance core select"
  EfficientCoreSelect,             // 030600F5 "Physical efficient core select"
  DefaultPerformanceCoreRatio,     // 030600F9 "Default Performance Core Ratio"
  PerformanceCoreRatio,            // 03060013 "Performance Core Ratio"
  EfficientCoreRatio,              // 03060015 "Efficient Core Ratio"
  CpuCacheRatio,                   // 030600FD "CPU Cache Ratio"
  AvxOffset,                       // 03060F0A "AVX Offset"
  GlobalCoreSvidVoltage,           // 030D0012 "Global Core SVID Voltage"
  CpuSystemAgentVoltage,           // 030D0022 "CPU System Agent Voltage"
  CpuL2Voltage,                    // 030D0026 "CPU L2 Voltage"
  CacheSvidVoltage,                // 030D0028 "Cache SVID Voltage"
  ActualVrmCoreVoltage,            // 03020027 "Actual VRM Core Voltage"
  CpuDramVoltage,                  // 0302001B "DRAM Voltage"
  CpuInputVoltage,                 // 03020034 "CPU Input Voltage"
  Cpu1V8SmallRail,                 // 03020035 "CPU 1.8V Small Rail"
  PllTerminationVoltage,           // 03020036 "PLL Termination Voltage"
  PchCoreVoltage,                  // 03020037 "PCH Core Voltage"
  Pch1V05PrimaryVoltage,           // 03020038 "PCH 1.05V Primary Voltage"
  Pch1V8PrimaryVoltage,            // 03020039 "PCH 1.8V Primary Voltage"
  CpuGraphicsVoltage,              // 03020061 "CPU Graphics Voltage"
  // Group 0x04 fan control (12 items).
  FanHeader,              // 040600A0 the group header
  CpuFanSetting,          // 04070010 "CPU Fan"
  SysFanSetting,          // 04070070 "SYS Fan"
  Aux1FanSetting,         // 04070060 "AUX1 Fan"
  CpuFanPwmDc,            // 04060018 "CPU fan PWM-DC"
  SysFanPwmDc,            // 04070078 "SYS fan PWM-DC"
  Aux1FanPwmDc,           // 04070068 "AUX1 fan PWM-DC"
  SysFanLowSpeedSwitch,   // 040D007D "SYS Fan Low Speed Control Switch"
  Aux1FanLowSpeedSwitch,  // 040D006D "AUX1 Fan Low Speed Control Switch"
  SioFanSource,           // 04060022 "SIO Fan Source"
  MultiSourceSwitch,      // 040D002B "VENTRA Multi Source Switch"
  GpuTemperature,         // 0406002C "GPU Temperature"
  // Group 0x06 sensors (13 items).
  SensorHeader,            // 060600A0 the group header
  CpuTemperature,          // 06030012 "CPU"
  CpuPackageTemperature,   // 06030015 "CPU Package"
  MotherboardTemperature,  // 06030020 "Motherboard"
  CpuFanSpeed,             // 06040013 "CPU Fan"
  CpuOptFanSpeed,          // 06040050 "CPU OPT Fan"
  ChassisFan1Speed,        // 06040051 "Chassis Fan 1"
  ChassisFan2Speed,        // 06040059 "Chassis Fan 2"
  CpuCoreVoltageReading,   // 06020011 "CPU Core Voltage"
  Rail12VReading,          // 06020080 "+12V"
  Rail5VReading,           // 06020081 "+5V"
  Rail3V3Reading,          // 06020082 "+3.3V"
  DramVoltageReading,      // 06020083 "DRAM Voltage"
  // Group 0x09 overclocking profile (3 items).
  OcProfileHeader,         // 090600A0 the group header
  CustomizedRatioSetting,  // 09060001 "Customized ratio setting"
  VantaOverclocking,       // 09080000 "Vanta Overclocking"
  // Group 0x0B power (37 items).
  PowerHeader,                      // 0B0600A0 the group header
  TurboProfileNumber,               // 0B24FF00 internal: OCMR 0x32.
  TurboProfileIsZero,               // 0B24FF16 internal: OCMR 0x33.
  SystemPerformance,                // 0B060001 "System Performance"
  SetTurboProfile,                  // 0B060024 "Set Turbo Profile"
  SpeedStep,                        // 0B070060 "Intel(R) SpeedStep(tm)"
  CpuCStates,                       // 0B070061 "CPU C states"
  PackageCStateLimit,               // 0B070062 "Package C State Limit"
  PciExpressNativePowerManagement,  // 0B070063 "PCI Express Native Power Management"
  NativeAspm,                       // 0B070064 "Native ASPM"
  DmiLinkAspmControl,               // 0B070065 "DMI Link ASPM Control"
  PchAspm,                          // 0B070066 "ASPM"
  DmiAspm,                          // 0B070067 "DMI ASPM"
  DmiGen3Aspm,                      // 0B070068 "DMI Gen3 ASPM"
  PegAspm,                          // 0B070069 "PEG - ASPM"
  HotPlug1,                         // 0B070070 "Hot Plug 1"
  HotPlug2,                         // 0B070071 "Hot Plug 2"
  HotPlug3,                         // 0B070072 "Hot Plug 3"
  HotPlug4,                         // 0B070073 "Hot Plug 4"
  HotPlug5,                         // 0B070074 "Hot Plug 5"
  HotPlug6,                         // 0B070075 "Hot Plug 6"
  SetPowerSaveCState,               // 0B060055 "Set Power Save C-state"
  UserPowerLimit2,                  // 0B24FF84 internal: OCMR 0x409, 2 bytes.
  CtdpPowerLimit2,                  // 0B24FF85 internal: AP data 0xe, 2 bytes.
  CpuGeneration,                    // 0B24FF86 internal: AP data 0x10.
  PerformanceCoreCount,             // 0B24FF87 internal: AP data 0x11.
  EfficientCoreCount,               // 0B24FF88 internal: AP data 0x12.
  UserPowerLimit1,                  // 0B24FF89 internal: OCMR 0x405, 2 bytes.
  CtdpPowerLimit1,                  // 0B24FF8A internal: AP data 0xc, 2 bytes.
  PowerSavingMode,                  // 0B24FF8B internal: AP data 0x13.
  IsRplRefresh,                     // 0B24FF8C internal: AP data 0x14.
  PptControl,                       // 0B060080 "PPT Ctrl"
  PptLimit,                         // 0B060081 "PPT Limit[W]"
  PptValue,                         // 0B060082 "PPT Value[W]"
  PptPowerSaveFlag,                 // 0B060083 "PPT PS Flag"
  HeldCpuSetup382,                  // 0B24FF8D internal: CpuSetup 0x382: held, not used.
  HeldSaSetup276,                   // 0B24FF8E internal: SaSetup 0x276: held, not used.
  // Group 0x0E load-line (4 items).
  LoadLineHeader,                  // 0E0600A0 the group header
  CpuLoadLineCalibration,          // 0E080020 "CPU Load-line Calibration"
  CpuPowerPhaseControl,            // 0E080026 "CPU Power Phase Control"
  CpuGraphicsLoadLineCalibration,  // 0E08002A "CPU Graphics Load-line Calibration"
  // Group 0x10 boot (4 items).
  BootHeader,        // 100600A0 the group header
  EnterBiosSetting,  // 10070002 "Enter Bios Setting"
  FastBoot,          // 10080003 "Fast Boot"
  BootModeAfterG3,   // 10080004 "Boot mode afer G3"
  // Group 0x11 watchdog (2 items).
  WatchdogHeader,  // 110600A0 the group header
  WatchDogTimer,   // 11060007 "Watch Dog Timer"
  // Group 0x13 lighting (3 items).
  GlimtWdl,        // 13060056 "GLIMT WDL"
  RgbLedS0Switch,  // 13060040 "RGB LED S0 Switch"
  RgbLedS5Switch,  // 13060044 "RGB LED S5 Switch"
  Count
};

}  // namespace Slot

using ItemSlotIndex = Slot::Index;
constexpr uint32_t ITEM_SLOT_COUNT = Slot::Count;
static_assert(ITEM_SLOT_COUNT == 155, "one slot per item of the library");

// The item ID whose object each slot holds.
constexpr uint32_t ItemSlotIds[ITEM_SLOT_COUNT] = {
    0x000600A0,  // GeneralHeader
    0x00060001,  // ItemFlag
    0x00060008,  // ItemCapability
    0x00060009,  // ItemControl
    0x00070005,  // NewCpuInstalled
    0x0006000C,  // GeneralUnnamedConstant
    0x030600A0,  // CpuHeader
    0x0300FF13,  // DefaultPerformanceRatioBucket0
    0x0300FF14,  // DefaultPerformanceRatioBucket1
    0x0300FF15,  // DefaultPerformanceRatioBucket2
    0x0300FF16,  // DefaultPerformanceRatioBucket3
    0x0300FF17,  // DefaultPerformanceRatioBucket4
    0x0300FF19,  // DefaultPerformanceRatioBucket5
    0x0300FF1A,  // DefaultPerformanceRatioBucket6
    0x0300FF1B,  // DefaultPerformanceRatioBucket7
    0x0300FF20,  // PerformanceCoreBuckets
    0x0300FF21,  // EfficientCoreBuckets
    0x0300FF22,  // ApDataUnused0A
    0x0300FF23,  // EfficientCoreBaseRatio
    0x03FF0001,  // PerformanceRatioMode
    0x03FF0002,  // StoredPerformanceRatioBucket0
    0x03FF0003,  // StoredPerformanceRatioBucket1
    0x03FF0004,  // StoredPerformanceRatioBucket2
    0x03FF0005,  // StoredPerformanceRatioBucket3
    0x03FF0006,  // StoredPerformanceRatioBucket4
    0x03FF0007,  // StoredPerformanceRatioBucket5
    0x03FF0008,  // StoredPerformanceRatioBucket6
    0x03FF0009,  // StoredPerformanceRatioBucket7
    0x03FF0011,  // EfficientRatioMode
    0x03FF0012,  // StoredEfficientRatioBucket0
    0x03FF0013,  // StoredEfficientRatioBucket1
    0x03FF0014,  // StoredEfficientRatioBucket2
    0x03FF0015,  // StoredEfficientRatioBucket3
    0x03FF0016,  // StoredEfficientRatioBucket4
    0x03FF0017,  // StoredEfficientRatioBucket5
    0x03FF0018,  // StoredEfficientRatioBucket6
    0x03FF0019,  // StoredEfficientRatioBucket7
    0x03FF0050,  // StoredGraphicsRatio
    0x03FF0090,  // HeldOcmr162
    0x03FF0020,  // HeldOcmr1B2
    0x03FF0062,  // HeldOcmr15C
    0x03FF0063,  // HeldOcmr063
    0x03FF0064,  // HeldOcmr061
    0x03FF0065,  // HeldOcmr227
    0x03FF0066,  // HeldOcmr40D
    0x03FF0067,  // HeldOcmr40E
    0x03FF0068,  // HeldOcmr40F
    0x03FF0069,  // HeldOcmr02E
    0x03FF006A,  // HeldOcmr02D
    0x03FF006B,  // HeldOcmr157
    0x03FF006C,  // HeldOcmr158
    0x03FF006D,  // HeldOcmr3F4
    0x03FF006E,  // HeldOcmr3F6
    0x03FF006F,  // HeldOcmr4B7
    0x03FF0070,  // HeldOcmr4B6
    0x03010011,  // BclkFrequency
    0x03010060,  // CpuGraphicsFrequency
    0x030600F0,  // PerformanceCoreSelect
    0x030600F5,  // EfficientCoreSelect
    0x030600F9,  // DefaultPerformanceCoreRatio
    0x03060013,  // PerformanceCoreRatio
    0x03060015,  // EfficientCoreRatio
    0x030600FD,  // CpuCacheRatio
    0x03060F0A,  // AvxOffset
    0x030D0012,  // GlobalCoreSvidVoltage
    0x030D0022,  // CpuSystemAgentVoltage
    0x030D0026,  // CpuL2Voltage
    0x030D0028,  // CacheSvidVoltage
    0x03020027,  // ActualVrmCoreVoltage
    0x0302001B,  // CpuDramVoltage
    0x03020034,  // CpuInputVoltage
    0x03020035,  // Cpu1V8SmallRail
    0x03020036,  // PllTerminationVoltage
    0x03020037,  // PchCoreVoltage
    0x03020038,  // Pch1V05PrimaryVoltage
    0x03020039,  // Pch1V8PrimaryVoltage
    0x03020061,  // CpuGraphicsVoltage
    0x040600A0,  // FanHeader
    0x04070010,  // CpuFanSetting
    0x04070070,  // SysFanSetting
    0x04070060,  // Aux1FanSetting
    0x04060018,  // CpuFanPwmDc
    0x04070078,  // SysFanPwmDc
    0x04070068,  // Aux1FanPwmDc
    0x040D007D,  // SysFanLowSpeedSwitch
    0x040D006D,  // Aux1FanLowSpeedSwitch
    0x04060022,  // SioFanSource
    0x040D002B,  // MultiSourceSwitch
    0x0406002C,  // GpuTemperature
    0x060600A0,  // SensorHeader
    0x06030012,  // CpuTemperature
    0x06030015,  // CpuPackageTemperature
    0x06030020,  // MotherboardTemperature
    0x06040013,  // CpuFanSpeed
    0x06040050,  // CpuOptFanSpeed
    0x06040051,  // ChassisFan1Speed
    0x06040059,  // ChassisFan2Speed
    0x06020011,  // CpuCoreVoltageReading
    0x06020080,  // Rail12VReading
    0x06020081,  // Rail5VReading
    0x06020082,  // Rail3V3Reading
    0x06020083,  // DramVoltageReading
    0x090600A0,  // OcProfileHeader
    0x09060001,  // CustomizedRatioSetting
    0x09080000,  // VantaOverclocking
    0x0B0600A0,  // PowerHeader
    0x0B24FF00,  // TurboProfileNumber
    0x0B24FF16,  // TurboProfileIsZero
    0x0B060001,  // SystemPerformance
    0x0B060024,  // SetTurboProfile
    0x0B070060,  // SpeedStep
    0x0B070061,  // CpuCStates
    0x0B070062,  // PackageCStateLimit
    0x0B070063,  // PciExpressNativePowerManagement
    0x0B070064,  // NativeAspm
    0x0B070065,  // DmiLinkAspmControl
    0x0B070066,  // PchAspm
    0x0B070067,  // DmiAspm
    0x0B070068,  // DmiGen3Aspm
    0x0B070069,  // PegAspm
    0x0B070070,  // HotPlug1
    0x0B070071,  // HotPlug2
    0x0B070072,  // HotPlug3
    0x0B070073,  // HotPlug4
    0x0B070074,  // HotPlug5
    0x0B070075,  // HotPlug6
    0x0B060055,  // SetPowerSaveCState
    0x0B24FF84,  // UserPowerLimit2
    0x0B24FF85,  // CtdpPowerLimit2
    0x0B24FF86,  // CpuGeneration
    0x0B24FF87,  // PerformanceCoreCount
    0x0B24FF88,  // EfficientCoreCount
    0x0B24FF89,  // UserPowerLimit1
    0x0B24FF8A,  // CtdpPowerLimit1
    0x0B24FF8B,  // PowerSavingMode
    0x0B24FF8C,  // IsRplRefresh
    0x0B060080,  // PptControl
    0x0B060081,  // PptLimit
    0x0B060082,  // PptValue
    0x0B060083,  // PptPowerSaveFlag
    0x0B24FF8D,  // HeldCpuSetup382
    0x0B24FF8E,  // HeldSaSetup276
    0x0E0600A0,  // LoadLineHeader
    0x0E080020,  // CpuLoadLineCalibration
    0x0E080026,  // CpuPowerPhaseControl
    0x0E08002A,  // CpuGraphicsLoadLineCalibration
    0x100600A0,  // BootHeader
    0x10070002,  // EnterBiosSetting
    0x10080003,  // FastBoot
    0x10080004,  // BootModeAfterG3
    0x110600A0,  // WatchdogHeader
    0x11060007,  // WatchDogTimer
    0x13060056,  // GlimtWdl
    0x13060040,  // RgbLedS0Switch
    0x13060044,  // RgbLedS5Switch
};

extern C_ITEM* ItemSlots[ITEM_SLOT_COUNT];

#endif  // ITEMCORE_ITEM_SLOTS_H
