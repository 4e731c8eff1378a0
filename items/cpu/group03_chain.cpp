// Group 0x03: the CPU ratios and voltages items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"
#include "itemcore/variable_item.h"
#include "items/cpu/internal_voltage.h"
#include "items/cpu/load_line_items.h"
#include "items/cpu/ratio_items.h"
#include "items/cpu/regulator_items.h"
#include "seam/item_catalogue.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init030600A0();
ItemLink Init0300FF13();
ItemLink Init0300FF14();
ItemLink Init0300FF15();
ItemLink Init0300FF16();
ItemLink Init0300FF17();
ItemLink Init0300FF19();
ItemLink Init0300FF1A();
ItemLink Init0300FF1B();
ItemLink Init0300FF20();
ItemLink Init0300FF21();
ItemLink Init0300FF22();
ItemLink Init0300FF23();
ItemLink Init03FF0001();
ItemLink Init03FF0002();
ItemLink Init03FF0003();
ItemLink Init03FF0004();
ItemLink Init03FF0005();
ItemLink Init03FF0006();
ItemLink Init03FF0007();
ItemLink Init03FF0008();
ItemLink Init03FF0009();
ItemLink Init03FF0011();
ItemLink Init03FF0012();
ItemLink Init03FF0013();
ItemLink Init03FF0014();
ItemLink Init03FF0015();
ItemLink Init03FF0016();
ItemLink Init03FF0017();
ItemLink Init03FF0018();
ItemLink Init03FF0019();
ItemLink Init03FF0050();
ItemLink Init03FF0090();
ItemLink Init03FF0020();
ItemLink Init03FF0062();
ItemLink Init03FF0063();
ItemLink Init03FF0064();
ItemLink Init03FF0065();
ItemLink Init03FF0066();
ItemLink Init03FF0067();
ItemLink Init03FF0068();
ItemLink Init03FF0069();
ItemLink Init03FF006A();
ItemLink Init03FF006B();
ItemLink Init03FF006C();
ItemLink Init03FF006D();
ItemLink Init03FF006E();
ItemLink Init03FF006F();
ItemLink Init03FF0070();
ItemLink Init03010011();
ItemLink Init03010060();
ItemLink Init030600F0();
ItemLink Init030600F5();
ItemLink Init030600F9();
ItemLink Init03060013();
ItemLink Init03060015();
ItemLink Init030600FD();
ItemLink Init03060F0A();
ItemLink Init030D0012();
ItemLink Init030D0022();
ItemLink Init030D0026();
ItemLink Init030D0028();
ItemLink Init03020027();
ItemLink Init0302001B();
ItemLink Init03020034();
ItemLink Init03020035();
ItemLink Init03020036();
ItemLink Init03020037();
ItemLink Init03020038();
ItemLink Init03020039();
ItemLink Init03020061();

// The group's header.
ItemLink Init030600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x030600A0, 0);
  InitializeItem<Slot::CpuHeader, C_CONST_ITEM>(descriptor);
  return LinkTo(Init0300FF13);
}

// Internal: AP data 0x02: default performance-core ratio, bucket 0.
ItemLink Init0300FF13() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF13);
  InitializeInternalItem<Slot::DefaultPerformanceRatioBucket0, C_OCMR_AP_ITEM>(descriptor, 1u, 0x2u);
  return LinkTo(Init0300FF14);
}

// Internal: AP data 0x03: bucket 1.
ItemLink Init0300FF14() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF14);
  InitializeInternalItem<Slot::DefaultPerformanceRatioBucket1, C_OCMR_AP_ITEM>(descriptor, 1u, 0x3u);
  return LinkTo(Init0300FF15);
}

// Internal: AP data 0x04: bucket 2.
ItemLink Init0300FF15() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF15);
  InitializeInternalItem<Slot::DefaultPerformanceRatioBucket2, C_OCMR_AP_ITEM>(descriptor, 1u, 0x4u);
  return LinkTo(Init0300FF16);
}

// Internal: AP data 0x05: bucket 3.
ItemLink Init0300FF16() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF16);
  InitializeInternalItem<Slot::DefaultPerformanceRatioBucket3, C_OCMR_AP_ITEM>(descriptor, 1u, 0x5u);
  return LinkTo(Init0300FF17);
}

// Internal: AP data 0x06: bucket 4.
ItemLink Init0300FF17() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF17);
  InitializeInternalItem<Slot::DefaultPerformanceRatioBucket4, C_OCMR_AP_ITEM>(descriptor, 1u, 0x6u);
  return LinkTo(Init0300FF19);
}

// Internal: AP data 0x07: bucket 5.
ItemLink Init0300FF19() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF19);
  InitializeInternalItem<Slot::DefaultPerformanceRatioBucket5, C_OCMR_AP_ITEM>(descriptor, 1u, 0x7u);
  return LinkTo(Init0300FF1A);
}

// Internal: AP data 0x08: bucket 6.
ItemLink Init0300FF1A() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF1A);
  InitializeInternalItem<Slot::DefaultPerformanceRatioBucket6, C_OCMR_AP_ITEM>(descriptor, 1u, 0x8u);
  return LinkTo(Init0300FF1B);
}

// Internal: AP data 0x09: bucket 7.
ItemLink Init0300FF1B() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF1B);
  InitializeInternalItem<Slot::DefaultPerformanceRatioBucket7, C_OCMR_AP_ITEM>(descriptor, 1u, 0x9u);
  return LinkTo(Init0300FF20);
}

// Internal: AP data 0x00: number of performance-core buckets.
ItemLink Init0300FF20() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF20);
  InitializeInternalItem<Slot::PerformanceCoreBuckets, C_OCMR_AP_ITEM>(descriptor, 1u, 0x0u);
  return LinkTo(Init0300FF21);
}

// Internal: AP data 0x01: number of efficient-core buckets.
ItemLink Init0300FF21() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF21);
  InitializeInternalItem<Slot::EfficientCoreBuckets, C_OCMR_AP_ITEM>(descriptor, 1u, 0x1u);
  return LinkTo(Init0300FF22);
}

// Internal: AP data 0x0a: not used.
ItemLink Init0300FF22() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF22);
  InitializeInternalItem<Slot::ApDataUnused0A, C_OCMR_AP_ITEM>(descriptor, 1u, 0xAu);
  return LinkTo(Init0300FF23);
}

// Internal: AP data 0x0b: efficient-core base ratio.
ItemLink Init0300FF23() {
  const ItemDescriptor descriptor = InternalItem(0x0300FF23);
  InitializeInternalItem<Slot::EfficientCoreBaseRatio, C_OCMR_AP_ITEM>(descriptor, 1u, 0xBu);
  return LinkTo(Init03FF0001);
}

// Internal: OCMR 0x37: performance-core ratio mode.
ItemLink Init03FF0001() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0001);
  InitializeInternalItem<Slot::PerformanceRatioMode, C_OCMR_ITEM>(descriptor, 1u, 0x37u);
  return LinkTo(Init03FF0002);
}

// Internal: OCMR 0x38: stored performance-core ratio, bucket 0.
ItemLink Init03FF0002() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0002);
  InitializeInternalItem<Slot::StoredPerformanceRatioBucket0, C_OCMR_ITEM>(descriptor, 1u, 0x38u);
  return LinkTo(Init03FF0003);
}

// Internal: OCMR 0x39: stored performance-core ratio, bucket 1.
ItemLink Init03FF0003() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0003);
  InitializeInternalItem<Slot::StoredPerformanceRatioBucket1, C_OCMR_ITEM>(descriptor, 1u, 0x39u);
  return LinkTo(Init03FF0004);
}

// Internal: OCMR 0x3a: stored performance-core ratio, bucket 2.
ItemLink Init03FF0004() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0004);
  InitializeInternalItem<Slot::StoredPerformanceRatioBucket2, C_OCMR_ITEM>(descriptor, 1u, 0x3Au);
  return LinkTo(Init03FF0005);
}

// Internal: OCMR 0x3b: stored performance-core ratio, bucket 3.
ItemLink Init03FF0005() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0005);
  InitializeInternalItem<Slot::StoredPerformanceRatioBucket3, C_OCMR_ITEM>(descriptor, 1u, 0x3Bu);
  return LinkTo(Init03FF0006);
}

// Internal: OCMR 0x3c: stored performance-core ratio, bucket 4.
ItemLink Init03FF0006() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0006);
  InitializeInternalItem<Slot::StoredPerformanceRatioBucket4, C_OCMR_ITEM>(descriptor, 1u, 0x3Cu);
  return LinkTo(Init03FF0007);
}

// Internal: OCMR 0x3d: stored performance-core ratio, bucket 5.
ItemLink Init03FF0007() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0007);
  InitializeInternalItem<Slot::StoredPerformanceRatioBucket5, C_OCMR_ITEM>(descriptor, 1u, 0x3Du);
  return LinkTo(Init03FF0008);
}

// Internal: OCMR 0x3e: stored performance-core ratio, bucket 6.
ItemLink Init03FF0008() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0008);
  InitializeInternalItem<Slot::StoredPerformanceRatioBucket6, C_OCMR_ITEM>(descriptor, 1u, 0x3Eu);
  return LinkTo(Init03FF0009);
}

// Internal: OCMR 0x3f: stored performance-core ratio, bucket 7.
ItemLink Init03FF0009() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0009);
  InitializeInternalItem<Slot::StoredPerformanceRatioBucket7, C_OCMR_ITEM>(descriptor, 1u, 0x3Fu);
  return LinkTo(Init03FF0011);
}

// Internal: OCMR 0x49: efficient-core ratio mode.
ItemLink Init03FF0011() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0011);
  InitializeInternalItem<Slot::EfficientRatioMode, C_OCMR_ITEM>(descriptor, 1u, 0x49u);
  return LinkTo(Init03FF0012);
}

// Internal: OCMR 0x4a: stored efficient-core ratio, bucket 0.
ItemLink Init03FF0012() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0012);
  InitializeInternalItem<Slot::StoredEfficientRatioBucket0, C_OCMR_ITEM>(descriptor, 1u, 0x4Au);
  return LinkTo(Init03FF0013);
}

// Internal: OCMR 0x4b: stored efficient-core ratio, bucket 1.
ItemLink Init03FF0013() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0013);
  InitializeInternalItem<Slot::StoredEfficientRatioBucket1, C_OCMR_ITEM>(descriptor, 1u, 0x4Bu);
  return LinkTo(Init03FF0014);
}

// Internal: OCMR 0x4c: stored efficient-core ratio, bucket 2.
ItemLink Init03FF0014() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0014);
  InitializeInternalItem<Slot::StoredEfficientRatioBucket2, C_OCMR_ITEM>(descriptor, 1u, 0x4Cu);
  return LinkTo(Init03FF0015);
}

// Internal: OCMR 0x4d: stored efficient-core ratio, bucket 3.
ItemLink Init03FF0015() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0015);
  InitializeInternalItem<Slot::StoredEfficientRatioBucket3, C_OCMR_ITEM>(descriptor, 1u, 0x4Du);
  return LinkTo(Init03FF0016);
}

// Internal: OCMR 0x4e: stored efficient-core ratio, bucket 4.
ItemLink Init03FF0016() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0016);
  InitializeInternalItem<Slot::StoredEfficientRatioBucket4, C_OCMR_ITEM>(descriptor, 1u, 0x4Eu);
  return LinkTo(Init03FF0017);
}

// Internal: OCMR 0x4f: stored efficient-core ratio, bucket 5.
ItemLink Init03FF0017() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0017);
  InitializeInternalItem<Slot::StoredEfficientRatioBucket5, C_OCMR_ITEM>(descriptor, 1u, 0x4Fu);
  return LinkTo(Init03FF0018);
}

// Internal: OCMR 0x50: stored efficient-core ratio, bucket 6.
ItemLink Init03FF0018() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0018);
  InitializeInternalItem<Slot::StoredEfficientRatioBucket6, C_OCMR_ITEM>(descriptor, 1u, 0x50u);
  return LinkTo(Init03FF0019);
}

// Internal: OCMR 0x51: stored efficient-core ratio, bucket 7.
ItemLink Init03FF0019() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0019);
  InitializeInternalItem<Slot::StoredEfficientRatioBucket7, C_OCMR_ITEM>(descriptor, 1u, 0x51u);
  return LinkTo(Init03FF0050);
}

// Internal: OCMR 0x35: stored graphics ratio.
ItemLink Init03FF0050() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0050);
  InitializeInternalItem<Slot::StoredGraphicsRatio, C_OCMR_ITEM>(descriptor, 1u, 0x35u);
  return LinkTo(Init03FF0090);
}

// Internal: OCMR 0x162: held, not used by the library.
ItemLink Init03FF0090() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0090);
  InitializeInternalItem<Slot::HeldOcmr162, C_OCMR_ITEM>(descriptor, 1u, 0x162u);
  return LinkTo(Init03FF0020);
}

// Internal: OCMR 0x1b2: held, not used by the library.
ItemLink Init03FF0020() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0020);
  InitializeInternalItem<Slot::HeldOcmr1B2, C_OCMR_ITEM>(descriptor, 1u, 0x1B2u);
  return LinkTo(Init03FF0062);
}

// Internal: OCMR 0x15c: held, not used by the library.
ItemLink Init03FF0062() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0062);
  InitializeInternalItem<Slot::HeldOcmr15C, C_OCMR_ITEM>(descriptor, 1u, 0x15Cu);
  return LinkTo(Init03FF0063);
}

// Internal: OCMR 0x63: held, not used by the library.
ItemLink Init03FF0063() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0063);
  InitializeInternalItem<Slot::HeldOcmr063, C_OCMR_ITEM>(descriptor, 1u, 0x63u);
  return LinkTo(Init03FF0064);
}

// Internal: OCMR 0x61: held, not used by the library.
ItemLink Init03FF0064() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0064);
  InitializeInternalItem<Slot::HeldOcmr061, C_OCMR_ITEM>(descriptor, 1u, 0x61u);
  return LinkTo(Init03FF0065);
}

// Internal: OCMR 0x227: held, not used by the library.
ItemLink Init03FF0065() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0065);
  InitializeInternalItem<Slot::HeldOcmr227, C_OCMR_ITEM>(descriptor, 1u, 0x227u);
  return LinkTo(Init03FF0066);
}

// Internal: OCMR 0x40d: held, not used by the library.
ItemLink Init03FF0066() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0066);
  InitializeInternalItem<Slot::HeldOcmr40D, C_OCMR_ITEM>(descriptor, 1u, 0x40Du);
  return LinkTo(Init03FF0067);
}

// Internal: OCMR 0x40e: held, not used by the library.
ItemLink Init03FF0067() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0067);
  InitializeInternalItem<Slot::HeldOcmr40E, C_OCMR_ITEM>(descriptor, 1u, 0x40Eu);
  return LinkTo(Init03FF0068);
}

// Internal: OCMR 0x40f: held, not used by the library.
ItemLink Init03FF0068() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0068);
  InitializeInternalItem<Slot::HeldOcmr40F, C_OCMR_ITEM>(descriptor, 1u, 0x40Fu);
  return LinkTo(Init03FF0069);
}

// Internal: OCMR 0x2e: held, not used by the library.
ItemLink Init03FF0069() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0069);
  InitializeInternalItem<Slot::HeldOcmr02E, C_OCMR_ITEM>(descriptor, 1u, 0x2Eu);
  return LinkTo(Init03FF006A);
}

// Internal: OCMR 0x2d: held, not used by the library.
ItemLink Init03FF006A() {
  const ItemDescriptor descriptor = InternalItem(0x03FF006A);
  InitializeInternalItem<Slot::HeldOcmr02D, C_OCMR_ITEM>(descriptor, 1u, 0x2Du);
  return LinkTo(Init03FF006B);
}

// Internal: OCMR 0x157: held, not used by the library.
ItemLink Init03FF006B() {
  const ItemDescriptor descriptor = InternalItem(0x03FF006B);
  InitializeInternalItem<Slot::HeldOcmr157, C_OCMR_ITEM>(descriptor, 1u, 0x157u);
  return LinkTo(Init03FF006C);
}

// Internal: OCMR 0x158: held, not used by the library.
ItemLink Init03FF006C() {
  const ItemDescriptor descriptor = InternalItem(0x03FF006C);
  InitializeInternalItem<Slot::HeldOcmr158, C_OCMR_ITEM>(descriptor, 1u, 0x158u);
  return LinkTo(Init03FF006D);
}

// Internal: OCMR 0x3f4, 2 bytes: held, not used by the library.
ItemLink Init03FF006D() {
  const ItemDescriptor descriptor = InternalItem(0x03FF006D);
  InitializeInternalItem<Slot::HeldOcmr3F4, C_OCMR_ITEM>(descriptor, 2u, 0x3F4u);
  return LinkTo(Init03FF006E);
}

// Internal: OCMR 0x3f6, 2 bytes: held, not used by the library.
ItemLink Init03FF006E() {
  const ItemDescriptor descriptor = InternalItem(0x03FF006E);
  InitializeInternalItem<Slot::HeldOcmr3F6, C_OCMR_ITEM>(descriptor, 2u, 0x3F6u);
  return LinkTo(Init03FF006F);
}

// Internal: OCMR 0x4b7: held, not used by the library.
ItemLink Init03FF006F() {
  const ItemDescriptor descriptor = InternalItem(0x03FF006F);
  InitializeInternalItem<Slot::HeldOcmr4B7, C_OCMR_ITEM>(descriptor, 1u, 0x4B7u);
  return LinkTo(Init03FF0070);
}

// Internal: OCMR 0x4b6: held, not used by the library.
ItemLink Init03FF0070() {
  const ItemDescriptor descriptor = InternalItem(0x03FF0070);
  InitializeInternalItem<Slot::HeldOcmr4B6, C_OCMR_ITEM>(descriptor, 1u, 0x4B6u);
  // The registered items follow: their constructors read the internal
  // fields above.
  return LinkTo(Init03010011);
}

// The base clock: a field of the overclocking variable that the item
// neither reads nor stores.
ItemLink Init03010011() {
  const ItemDescriptor descriptor = RangeItem(0x03010011, "BCLK Frequency", 0xFF009C40, 0x0A, 0xC289)
                                        .WithFlags(0x40000000)
                                        .WithDefault(0x1770);
  InitializeItem<Slot::BclkFrequency, C_OCMR_ITEM_BCLK>(descriptor, 4u, 0x1u);
  return LinkTo(Init03010060);
}

// The ratio items (0x03010060 to 0x03060F0A), in this order: the core
// selects read the bucket counts, the efficient-core ratio reads its base.
ItemLink Init03010060() {
  const ItemDescriptor descriptor =
      RangeItem(0x03010060, "CPU Graphics Frequency", 0x02000001, 1, 60).WithFlags(0x08000000);
  InitializeItem<Slot::CpuGraphicsFrequency, GT_RATIO_ITEM>(descriptor);
  return LinkTo(Init030600F0);
}

ItemLink Init030600F0() {
  const ItemDescriptor descriptor =
      SettingItem(0x030600F0, "Physical performance core select").WithFlags(0x40000000);
  InitializeItem<Slot::PerformanceCoreSelect, C_CORE_SELECT_ITEM>(descriptor);
  return LinkTo(Init030600F5);
}

ItemLink Init030600F5() {
  const ItemDescriptor descriptor = SettingItem(0x030600F5, "Physical efficient core select").WithFlags(0x40000000);
  InitializeItem<Slot::EfficientCoreSelect, C_CORE_SELECT_ITEM>(descriptor);
  return LinkTo(Init030600F9);
}

ItemLink Init030600F9() {
  const ItemDescriptor descriptor =
      RangeItem(ItemIdDefaultPerformanceRatio, "Default Performance Core Ratio", 8, 1, 0x4C)
          .WithFlags(ItemFlagSensor);
  InitializeItem<Slot::DefaultPerformanceCoreRatio, C_TURBO_RATIO_ITEM>(descriptor);
  return LinkTo(Init03060013);
}

ItemLink Init03060013() {
  const ItemDescriptor descriptor = RangeItem(0x03060013, "Performance Core Ratio", 0, 1, 0x54).WithFlags(0x40000000);
  InitializeItem<Slot::PerformanceCoreRatio, C_TURBO_RATIO_ITEM>(descriptor);
  return LinkTo(Init03060015);
}

ItemLink Init03060015() {
  const ItemDescriptor descriptor = RangeItem(0x03060015, "Efficient Core Ratio", 0, 1, 0x54).WithFlags(0x40000000);
  InitializeItem<Slot::EfficientCoreRatio, C_TURBO_RATIO_ITEM>(descriptor);
  return LinkTo(Init030600FD);
}

ItemLink Init030600FD() {
  const ItemDescriptor descriptor = RangeItem(0x030600FD, "CPU Cache Ratio", 8, 1, 0x4C);
  InitializeItem<Slot::CpuCacheRatio, C_RING_RATIO_ITEM>(descriptor);
  return LinkTo(Init03060F0A);
}

ItemLink Init03060F0A() {
  const ItemDescriptor descriptor = RangeItem(0x03060F0A, "AVX Offset", 0, 1, 0x1F).WithFlags(0x08000000);
  InitializeItem<Slot::AvxOffset, C_AVX_OFFSET_ITEM>(descriptor);
  return LinkTo(Init030D0012);
}

// The internal voltages of the cores, system agent, L2 and ring domains.
ItemLink Init030D0012() {
  const ItemDescriptor descriptor = SettingItem(0x030D0012, "Global Core SVID Voltage").WithFlags(0x08000000);
  InitializeItem<Slot::GlobalCoreSvidVoltage, C_GROUP3_CPU_INTERNAL_VOLTAGE>(descriptor);
  return LinkTo(Init030D0022);
}

ItemLink Init030D0022() {
  const ItemDescriptor descriptor = SettingItem(0x030D0022, "CPU System Agent Voltage").WithFlags(0x08000000);
  InitializeItem<Slot::CpuSystemAgentVoltage, C_GROUP3_CPU_INTERNAL_VOLTAGE>(descriptor);
  return LinkTo(Init030D0026);
}

ItemLink Init030D0026() {
  const ItemDescriptor descriptor = SettingItem(0x030D0026, "CPU L2 Voltage").WithFlags(0x08000000);
  InitializeItem<Slot::CpuL2Voltage, C_GROUP3_CPU_INTERNAL_VOLTAGE>(descriptor);
  return LinkTo(Init030D0028);
}

ItemLink Init030D0028() {
  const ItemDescriptor descriptor = SettingItem(0x030D0028, "Cache SVID Voltage").WithFlags(0x08000000);
  InitializeItem<Slot::CacheSvidVoltage, C_GROUP3_CPU_INTERNAL_VOLTAGE>(descriptor);
  return LinkTo(Init03020027);
}

// The voltages outside the processor: the regulator's core rail, the trim
// device's rails and the pad-switched rails, then the regulator's graphics
// rail. Each also names its field of the overclocking variable.
constexpr uint32_t ExternalVoltageFlags = 0x08000000;

// Regulator mode registers 0x1D, 0x1E; VID register 0x14.
ItemLink Init03020027() {
  const ItemDescriptor descriptor =
      RangeItem(0x03020027, "Actual VRM Core Voltage", 0xEA60, 0x1F4, 0xDD).WithFlags(ExternalVoltageFlags);
  InitializeItem<Slot::ActualVrmCoreVoltage, C_VRM_VOLTAGE_ITEM>(descriptor, 1u, 0x162u, uint8_t{0x1D}, uint8_t{0x1E},
                                                                 uint8_t{0x14});
  return LinkTo(Init0302001B);
}

// Trim register 3 (the device's address in 8-bit form).
ItemLink Init0302001B() {
  const ItemDescriptor descriptor = RangeItem(0x0302001B, "DRAM Voltage", 0xFE0186A0, 0x1F4, 0xA1)
                                        .WithFlags(ExternalVoltageFlags)
                                        .WithDefault(0x28);
  InitializeItem<Slot::CpuDramVoltage, C_MISC_VOLTAGE>(descriptor, 2u, 0x1A6u, uint8_t{0x20}, uint8_t{3});
  return LinkTo(Init03020034);
}

// Trim register 1.
ItemLink Init03020034() {
  const ItemDescriptor descriptor = RangeItem(0x03020034, "CPU Input Voltage", 0xFE0249F0, 0x3E8, 0x3D)
                                        .WithFlags(ExternalVoltageFlags)
                                        .WithDefault(0x1E);
  InitializeItem<Slot::CpuInputVoltage, C_MISC_VOLTAGE>(descriptor, 2u, 0x192u, uint8_t{0x20}, uint8_t{1});
  return LinkTo(Init03020035);
}

// Pad 0x08000014.
ItemLink Init03020035() {
  const ItemDescriptor descriptor =
      RangeItem(0x03020035, "CPU 1.8V Small Rail", 0xFE02BF20, 0x2710, 2).WithFlags(ExternalVoltageFlags);
  InitializeItem<Slot::Cpu1V8SmallRail, C_RAIL_BOOST_ITEM>(descriptor, 2u, 0x19Cu);
  return LinkTo(Init03020036);
}

// Trim register 2.
ItemLink Init03020036() {
  const ItemDescriptor descriptor = RangeItem(0x03020036, "PLL Termination Voltage", 0xFE013880, 0x3E8, 0x65)
                                        .WithFlags(ExternalVoltageFlags)
                                        .WithDefault(0x19);
  InitializeItem<Slot::PllTerminationVoltage, C_MISC_VOLTAGE>(descriptor, 2u, 0x19Eu, uint8_t{0x20}, uint8_t{2});
  return LinkTo(Init03020037);
}

// Pad 0x08000013.
ItemLink Init03020037() {
  const ItemDescriptor descriptor =
      RangeItem(0x03020037, "PCH Core Voltage", 0xFE014050, 0x2710, 2).WithFlags(ExternalVoltageFlags);
  InitializeItem<Slot::PchCoreVoltage, C_RAIL_BOOST_ITEM>(descriptor, 2u, 0x21Du);
  return LinkTo(Init03020038);
}

// Pad 0x08000015.
ItemLink Init03020038() {
  const ItemDescriptor descriptor =
      RangeItem(0x03020038, "PCH 1.05V Primary Voltage", 0xFE019A28, 0x2710, 2).WithFlags(ExternalVoltageFlags);
  InitializeItem<Slot::Pch1V05PrimaryVoltage, C_RAIL_BOOST_ITEM>(descriptor, 2u, 0x21Bu);
  return LinkTo(Init03020039);
}

// Pad 0x08110015.
ItemLink Init03020039() {
  const ItemDescriptor descriptor =
      RangeItem(0x03020039, "PCH 1.8V Primary Voltage", 0xFE02BF20, 0x2710, 2).WithFlags(ExternalVoltageFlags);
  InitializeItem<Slot::Pch1V8PrimaryVoltage, C_RAIL_BOOST_ITEM>(descriptor, 2u, 0x21Fu);
  return LinkTo(Init03020061);
}

// Regulator mode registers 0x39, 0x3A; VID register 0x32. Internal without
// integrated graphics.
ItemLink Init03020061() {
  const ItemDescriptor descriptor =
      RangeItem(0x03020061, "CPU Graphics Voltage", 0xEA60, 0x1F4, 0xDD).WithFlags(ExternalVoltageFlags);
  InitializeItem<Slot::CpuGraphicsVoltage, C_VRM_VOLTAGE_ITEM>(descriptor, 1u, 0x174u, uint8_t{0x39}, uint8_t{0x3A},
                                                               uint8_t{0x32});
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkCpu() { return LinkTo(Init030600A0); }
