// The item IDs and descriptor flag bits that both the item library and its
// host name: the items whose buffers or readings the host must understand,
// and the flag that marks a reading. The library builds its descriptors and
// tables from these; the host tool decodes with the same constants, so the
// two cannot drift apart. Everything else about an item travels in its
// descriptor.
#ifndef SEAM_ITEM_CATALOGUE_H
#define SEAM_ITEM_CATALOGUE_H

#include <stdint.h>

// Descriptor flag: the item is a reading of the board (its value is the
// measure itself, not an index). Also set on "Default Performance Core
// Ratio", whose value is still an index.
constexpr uint32_t ItemFlagSensor = 0x20000000;

// Items whose value is not a plain index.
constexpr uint32_t ItemIdBclkFrequency = 0x03010011;             // answers the value it is given
constexpr uint32_t ItemIdGraphicsFrequency = 0x03010060;         // "CPU Graphics Frequency"
constexpr uint32_t ItemIdPerformanceCoreSelect = 0x030600F0;     // bucket 0..count-1, 0xFF commits
constexpr uint32_t ItemIdEfficientCoreSelect = 0x030600F5;
constexpr uint32_t ItemIdDefaultPerformanceRatio = 0x030600F9;
constexpr uint32_t ItemIdPerformanceCoreRatio = 0x03060013;
constexpr uint32_t ItemIdEfficientCoreRatio = 0x03060015;
constexpr uint32_t ItemIdCacheRatio = 0x030600FD;
constexpr uint32_t ItemIdCustomizedRatioSetting = 0x09060001;    // 0xFF leaves the variable alone
constexpr uint32_t ItemIdPptLimit = 0x0B060081;                  // watts; 0 restores the firmware's
constexpr uint32_t ItemIdPptValue = 0x0B060082;                  // package power in 0.1 W
constexpr uint32_t ItemIdCpuTemperature = 0x06030012;            // defaultValue: the CPU limit
constexpr uint32_t ItemIdCpuPackageTemperature = 0x06030015;
constexpr uint32_t ItemIdMotherboardTemperature = 0x06030020;

// The commit marker of the core select items.
constexpr uint32_t CoreSelectCommit = 0xFF;

// Fan items with buffers of their own shape.
constexpr uint32_t ItemIdSioFanSource = 0x04060022;              // (fan, temperature) pairs
constexpr uint32_t ItemIdMultiSourceSwitch = 0x040D002B;         // fan, up to three sources
constexpr uint32_t ItemIdSysLowSpeedSwitch = 0x040D007D;         // switch, mode bytes
constexpr uint32_t ItemIdAux1LowSpeedSwitch = 0x040D006D;
constexpr uint32_t ItemIdGpuTemperature = 0x0406002C;            // a value the host stores
constexpr uint32_t ItemIdSecondSoftwareTemperature = 0x0406002D; // a source without an item

// The write-only items: their GetItem is the base one (status 2).
constexpr uint32_t ItemIdEnterBiosSetting = 0x10070002;
constexpr uint32_t ItemIdWatchdogTimer = 0x11060007;

#endif  // SEAM_ITEM_CATALOGUE_H
