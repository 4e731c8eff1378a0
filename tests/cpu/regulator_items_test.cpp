// The voltage items outside the processor on the board's devices: the
// regulator items in offset and VID mode (codes, mode bits, read-back, log
// lines), the trim items' sign-magnitude steps and stores, the rail pads;
// and what happens when an SMBus access fails or a value does not fit its
// register.
#include <stdio.h>

#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "sim/devices/pch_pads_board.h"
#include "sim/devices/smbus_board.h"
#include "sim/firmware/variable_service.h"

namespace {

namespace smbus = boardsim::smbus;

// The two operation bits a set carries, which tests may combine with |. Apply drives the device
// and Store goes to the variable service, though the regulator items accept Store without doing
// anything for it.
constexpr uint32_t Apply = ItemOpApply;
constexpr uint32_t Store = ItemOpStore;

// Builds one expected log line. The format must consume exactly one unsigned value, and snprintf
// cuts anything longer than 95 characters, so a longer expected line would no longer match.
std::string Line(const char* format, uint32_t value) {
  char text[96];
  snprintf(text, sizeof text, format, value);
  return text;
}

// Register helpers reach into the board model directly and leave no entry in the bus log, so a
// test can prepare or inspect registers without disturbing what Written reports.
class RegulatorItemsTest : public CpuTest {
 protected:
  static uint8_t Regulator(uint8_t index) { return smbus::RegulatorRegister(Board(), index); }
  static void SetRegulator(uint8_t index, uint8_t value) { smbus::SetRegulatorRegister(Board(), index, value); }
  static uint8_t Trim(uint8_t index) { return smbus::TrimRegister(Board(), index); }

  // The registers written on the bus since the last ClearTransactions (the
  // writes the device took).
  static std::vector<uint8_t> Written(uint8_t address) {
    std::vector<uint8_t> written;
    for (const smbus::Transaction& t : smbus::Transactions(Board())) {
      // Status 0x02 alone counts as taken, so a write that ended in an error is left out. Order
      // and repeats are kept, which lets tests check the sequence as well as the set of registers.
      if (t.address == address && !t.read && t.status == 0x02) written.push_back(t.command);
    }
    return written;
  }
  // Clears the bus log and the log lines together but leaves the registers and faults as they are,
  // so the next expectations cover one operation.
  static void ClearBus() {
    smbus::ClearTransactions(Board());
    Board().ClearDebug();
  }
  // The regulator's core rail in VID mode, as the firmware may leave it.
  void LoadInVidMode(uint8_t mode2) {
    // Bit 0x10 of 0x1D selects VID mode for the core rail, and bit 0x20 of 0x1E, passed in mode2,
    // makes the offsets count as well.
    SetRegulator(0x1D, 0x10);
    SetRegulator(0x1E, mode2);
    // 0x39 and 0x3A are the graphics rail's counterparts of 0x1D and 0x1E, so both rails start in
    // the same mode.
    SetRegulator(0x39, 0x10);
    SetRegulator(0x3A, mode2);
    // Loading comes last because the items read their mode registers at load and shape their
    // descriptors from them.
    LoadCpuGroup();
  }
};

TEST_F(RegulatorItemsTest, OffsetModeWritesStepCountsToTheOffsetRegistersAndReadsThemBack) {
  SetRegulator(0x1E, 0x00);
  // Bit 0x10 is clear, which means offset mode. Bit 0x04 is set so the test can see that the set
  // preserves bits it does not own.
  SetRegulator(0x1D, 0x04);
  LoadCpuGroup();
  const ItemDescriptor d = Info(Slot::ActualVrmCoreVoltage);
  // This is -635 in 24-bit two's complement: 127 steps of 5 mV below zero. With 255 indices the
  // scale runs from -635 to +635 mV, and index 127 is no offset.
  EXPECT_EQ(d.minimum, 0xFFFD85u);
  EXPECT_EQ(d.step, 5u);
  EXPECT_EQ(d.count, 0xFFu);
  EXPECT_EQ(d.defaultValue, 0x7Fu);
  // The code is index - 127 as a signed byte: index 0 gives -127, or 0x81, index 126 gives -1, or
  // 0xFF, and index 254 gives +127, or 0x7F.
  const struct {
    uint32_t index;
    uint8_t code;
  } cases[] = {{0, 0x81}, {1, 0x82}, {126, 0xFF}, {127, 0x00}, {128, 0x01}, {254, 0x7F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    ClearBus();
    EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, c.index, Apply).status, ItemStatusOk);
    // One set writes the same step count into the four core offset registers.
    for (uint8_t index : {0x07, 0x08, 0x09, 0x0A}) EXPECT_EQ(Regulator(index), c.code);
    EXPECT_EQ(Regulator(0x1D), 0x04) << "VID select cleared, other bits kept";
    EXPECT_EQ(Regulator(0x1E) & 0x20, 0x20);
    // The mode registers are settled before the first offset goes out. The exact list also proves
    // that 0x14, the VID register, is not touched.
    EXPECT_EQ(Written(0x20), (std::vector<uint8_t>{0x1D, 0x1E, 0x07, 0x08, 0x09, 0x0A})) << "not the VID register";
    EXPECT_EQ(Lines(), (std::vector<std::string>{Line("tarnC0+ dCurrentIndex  : 0x%X", c.index),
                                                 Line("tarnC2+ nVolIndex  : 0x%X", c.code)}));
    // Drops the set's log lines so that the exact comparison below sees the read's lines alone.
    Board().ClearDebug();
    const ItemStatus read = Get(Slot::ActualVrmCoreVoltage);
    EXPECT_EQ(read.status, ItemStatusOk);
    EXPECT_EQ(read.value, c.index);
    // The read logs the raw register code first and the index derived from it second. For index 0
    // these are 0x81 and 0x0.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"tarnD0+ dCurrentIndex  : 0x" + Line("%X", c.code) +
                                                     ", dID  : 0x3020027, ModeValue1  : 0x4",
                                                 Line("tarnD1+ dOutValue  : 0x%X", c.index)}));
  }
  // No set can produce 0x80, since index 0 is already 0x81. Converted like other codes it would
  // give -128 + 127 = -1, which is no index, so the read has to treat it as no offset.
  SetRegulator(0x07, 0x80);
  EXPECT_EQ(Get(Slot::ActualVrmCoreVoltage).value, 127u) << "-128 steps reads as 0 mV";
}

TEST_F(RegulatorItemsTest, VidModeWritesTheCodeAndSpillsWhatDoesNotFitIntoTheOffsets) {
  LoadInVidMode(0x00);
  const ItemDescriptor d = Info(Slot::ActualVrmCoreVoltage);
  // In VID mode the scale is absolute: 600 mV plus 5 mV per index, so the last of the 221 indices
  // is 600 + 220 * 5 = 1700 mV.
  EXPECT_EQ(d.minimum, 600u);
  EXPECT_EQ(d.step, 5u);
  EXPECT_EQ(d.count, 221u);
  EXPECT_EQ(d.defaultValue, 0u);

  ClearBus();
  EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, 0, Apply).status, ItemStatusOk);
  // The VID code is index + 71, so index 0 is 71, or 0x47.
  EXPECT_EQ(Regulator(0x14), 71);
  EXPECT_EQ(Regulator(0x1D) & 0x10, 0x10);
  // Code 71 fits the VID register, so the offsets stay disabled and, as the write list shows, are
  // not written.
  EXPECT_EQ(Regulator(0x1E) & 0x20, 0);
  EXPECT_EQ(Written(0x20), (std::vector<uint8_t>{0x1D, 0x1E, 0x14}));
  EXPECT_TRUE(Logged("tarnC1+ nVolIndex  : 0x47"));
  EXPECT_EQ(Get(Slot::ActualVrmCoreVoltage).value, 0u);

  // Code 271: 255 in the VID register, 16 in each offset register.
  ClearBus();
  EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, 200, Apply).status, ItemStatusOk);
  EXPECT_EQ(Regulator(0x14), 0xFF);
  for (uint8_t index : {0x07, 0x08, 0x09, 0x0A}) EXPECT_EQ(Regulator(index), 16);
  // Without this bit the 16 steps in the offset registers would not count, and the rail would sit
  // at code 255 instead of 271.
  EXPECT_EQ(Regulator(0x1E) & 0x20, 0x20);
  EXPECT_TRUE(Logged("tarnC1+ nVolIndex  : 0xFF"));
  // The item read bit 5 clear at load; it adds the offsets it just enabled.
  EXPECT_EQ(Get(Slot::ActualVrmCoreVoltage).value, 200u);
  // And stops adding them once a set clears the bit again.
  EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, 100, Apply).status, ItemStatusOk);
  // Index 100 is code 171, which fits the VID register alone, so the set merely disables the
  // offsets.
  EXPECT_EQ(Regulator(0x07), 16) << "the offsets are left as they were";
  // If the stale 16 steps were still added, code 171 would read as 187 and the index as 116.
  EXPECT_EQ(Get(Slot::ActualVrmCoreVoltage).value, 100u);
}

TEST_F(RegulatorItemsTest, GraphicsRailUsesItsOwnRegistersAndLines) {
  LoadInVidMode(0x00);
  ClearBus();
  // Index 220 is code 220 + 71 = 291, split into 255 for the VID register and 36 for each offset
  // register.
  EXPECT_EQ(Set(Slot::CpuGraphicsVoltage, 220, Apply).status, ItemStatusOk);
  EXPECT_EQ(Regulator(0x32), 0xFF);
  EXPECT_EQ(Regulator(0x2B), 36);
  EXPECT_EQ(Regulator(0x2C), 36);
  EXPECT_EQ(Regulator(0x3A) & 0x20, 0x20);
  // The graphics rail has two offset registers where the core has four. 0x3A is written both
  // before and after them, and the VID code goes out last.
  EXPECT_EQ(Written(0x20), (std::vector<uint8_t>{0x39, 0x3A, 0x2B, 0x2C, 0x3A, 0x32}));
  EXPECT_TRUE(Logged("tarnC3+ nVolIndex  : 0xFF"));
  // 191 is the board's starting code in the core VID register. The graphics set must leave it
  // alone although both rails sit on the same device.
  EXPECT_EQ(Regulator(0x14), 71 + 120) << "the core rail is untouched";
  Board().ClearDebug();
  EXPECT_EQ(Get(Slot::CpuGraphicsVoltage).value, 220u);
  EXPECT_TRUE(Logged("tarnD2+ dOutValue  : 0xDC"));

  TearDown();
  // A fresh board drops the VID mode set up above, so loading now finds offset mode, where index
  // 10 is 10 - 127 = -117, or 0x8B.
  Build({});
  LoadCpuGroup();
  EXPECT_EQ(Set(Slot::CpuGraphicsVoltage, 10, Apply).status, ItemStatusOk);
  EXPECT_EQ(Regulator(0x2B), 0x8B) << "-117 steps";
  EXPECT_TRUE(Logged("tarnC4+ nVolIndex  : 0x8B"));
}

TEST_F(RegulatorItemsTest, WithoutApplyNothingIsWrittenAndTheVariableIsNeverUsed) {
  LoadCpuGroup();
  ClearBus();
  boardsim::ClearVariableServiceRequests();
  // A store without apply is answered OK even though this item keeps nothing.
  EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, 130, Store).status, ItemStatusOk);
  EXPECT_TRUE(smbus::Transactions(Board()).empty());
  EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, 130, Store | Apply).status, ItemStatusOk);
  // The value read does not matter here. The call is made so that the check below also covers
  // reads.
  Get(Slot::ActualVrmCoreVoltage);
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
}

TEST_F(RegulatorItemsTest, CodesThatDoNotFitAnswerZeroAndWriteNothing) {
  LoadCpuGroup();  // offset mode
  // 255 would need +128 steps, one more than a signed byte holds. 0xFFFFFFFF taken as -1 would
  // give -128, which does fit a signed byte, so the range must be checked on the unsigned index.
  for (uint32_t value : {255u, 256u, 0xFFFFFFFFu}) {
    ClearBus();
    EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, value, Apply).status, ItemStatusFailed) << value;
    EXPECT_TRUE(Written(0x20).empty()) << value;
  }
  TearDown();
  Build({});
  LoadInVidMode(0x00);
  // Code 71 + 311 = 382 is 255 plus the largest positive offset (127).
  EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, 311, Apply).status, ItemStatusOk);
  // Index 311 lies beyond the descriptor's 221 entries and is still accepted: the limit a set
  // enforces is what the registers can hold.
  EXPECT_EQ(Regulator(0x07), 0x7F);
  // 312 needs an offset of 383 - 255 = 128. 0xFFFFFFFF + 71 wraps to 70 in 32 bits, which would
  // pass for a valid code if the sum were not guarded.
  for (uint32_t value : {312u, 0xFFFFFFFFu}) {
    ClearBus();
    EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, value, Apply).status, ItemStatusFailed) << value;
    EXPECT_TRUE(Written(0x20).empty()) << value;
  }
  // A VID code below that of index 0 reads as index 0, not a wrapped index.
  SetRegulator(0x1E, 0x00);
  // This set leaves the offsets disabled, so the 0x7F still in them from the earlier set does not
  // enter the read.
  Set(Slot::ActualVrmCoreVoltage, 0, Apply);
  // Code 10 is 61 below the code of index 0. An unsigned 10 - 71 would wrap to a huge index.
  SetRegulator(0x14, 10);
  const ItemStatus low = Get(Slot::ActualVrmCoreVoltage);
  EXPECT_EQ(low.status, ItemStatusOk);
  EXPECT_EQ(low.value, 0u);
  // A negative offset (the firmware's) lowers the index.
  Set(Slot::ActualVrmCoreVoltage, 300, Apply);  // bit 5 on
  // Index 300 left 116 in the four offset registers, and one of them is now overwritten. The
  // expected 100 - 71 - 10 = 19 therefore holds only if the read takes its offset from 0x07.
  SetRegulator(0x14, 100);
  SetRegulator(0x07, 0xF6);  // -10 steps
  EXPECT_EQ(Get(Slot::ActualVrmCoreVoltage).value, 100u - 71 - 10);
}

TEST_F(RegulatorItemsTest, FailedSmbusAccessesAnswerZeroAndWriteNothingFurther) {
  // Each fault names the device address, the direction and the register in hex. Together the rows
  // show the order of a set: read and write 0x1D, read and write 0x1E, then the offsets. A failure
  // stops it there, with earlier writes left in place.
  struct Case {
    const char* fault;
    std::vector<uint8_t> written;  // what the set still wrote before it
  } cases[] = {
      {"smbus.20.read.1d", {}},
      {"smbus.20.write.1d", {}},
      {"smbus.20.read.1e", {0x1D}},
      {"smbus.20.write.1e", {0x1D}},
      {"smbus.20.write.08", {0x1D, 0x1E, 0x07}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Build({});
    LoadCpuGroup();
    ClearBus();
    // The fault is armed after loading because loading reads the mode registers too. Armed
    // earlier, it would test an unknown mode instead of a failing set.
    Board().SetFault(c.fault, 1);
    EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, 140, Apply).status, ItemStatusFailed);
    EXPECT_EQ(Written(0x20), c.written);
    // Index 140 is code 13, or 0xD. This line must not appear for a set that failed before
    // completing.
    EXPECT_FALSE(Logged("tarnC2+ nVolIndex  : 0xD"));
    TearDown();
  }
  // A read that fails is not index 127.
  Build({});
  LoadCpuGroup();
  // A failed SmbusReadByte answers 0, and code 0 is a valid reading, index 127. The item therefore
  // has to tell failure apart by more than the value.
  Board().SetFault("smbus.20.read.07", 1);
  EXPECT_EQ(Get(Slot::ActualVrmCoreVoltage).status, ItemStatusFailed);
  TearDown();
  Build({});
  // Bit 0x20 is already on at load, so a read must add the offset from 0x07 to the VID code and
  // depends on both accesses.
  LoadInVidMode(0x20);
  Board().SetFault("smbus.20.read.07", 1);
  EXPECT_EQ(Get(Slot::ActualVrmCoreVoltage).status, ItemStatusFailed) << "the offset it adds could not be read";
}

TEST_F(RegulatorItemsTest, ModeUnreadableAtLoadStaysUnknownUntilARead) {
  SetRegulator(0x1D, 0x10);  // VID mode
  // Armed before loading, and it stays armed, so later attempts to learn the mode fail as well
  // until ClearFaults.
  Board().SetFault("smbus.20.read.1d", 1);
  LoadCpuGroup();
  // 0xEA60 is 60000, where a successful mode read would have put 600.
  EXPECT_EQ(Info(Slot::ActualVrmCoreVoltage).minimum, 0xEA60u) << "the build-time descriptor stays";
  EXPECT_EQ(Info(Slot::ActualVrmCoreVoltage).count, 0xDDu);
  ClearBus();
  EXPECT_EQ(Get(Slot::ActualVrmCoreVoltage).status, ItemStatusFailed);
  // With the mode unknown a set must not guess. Taking offset mode would clear the VID select of a
  // rail that the firmware runs in VID mode.
  EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, 127, Apply).status, ItemStatusFailed);
  EXPECT_TRUE(Written(0x20).empty()) << "never switched to offset mode";
  EXPECT_EQ(Regulator(0x1D) & 0x10, 0x10);

  Board().ClearFaults();
  // The set finds out the mode by itself once the register answers, with no reload. Index 20
  // becomes code 20 + 71 = 91.
  EXPECT_EQ(Set(Slot::ActualVrmCoreVoltage, 20, Apply).status, ItemStatusOk);
  EXPECT_EQ(Regulator(0x14), 91) << "programmed in VID mode";
  EXPECT_EQ(Regulator(0x1D) & 0x10, 0x10);
  // Learning the mode late also replaces the descriptor, so hosts that ask again get the VID
  // scale.
  EXPECT_EQ(Info(Slot::ActualVrmCoreVoltage).minimum, 600u);
  EXPECT_EQ(Get(Slot::ActualVrmCoreVoltage).value, 20u);
}

// --- trim device ---------------------------------------------------------------

TEST_F(RegulatorItemsTest, TrimItemsWriteSignMagnitudeStepsFromTheirDefault) {
  LoadCpuGroup();
  // Trim register and default index of each item. The default is the index at which the register
  // holds 0.
  const struct {
    ItemSlotIndex slot;
    uint8_t trim;
    uint32_t defaultIndex;
  } items[] = {{Slot::CpuDramVoltage, 3, 40}, {Slot::CpuInputVoltage, 1, 30}, {Slot::PllTerminationVoltage, 2, 25}};
  for (const auto& item : items) {
    SCOPED_TRACE(item.trim);
    EXPECT_EQ(Info(item.slot).defaultValue, item.defaultIndex);
    EXPECT_EQ(Get(item.slot).value, item.defaultIndex) << "register 0 is the default";
    // Bit 7 is the sign and bits 6:0 the distance from the default. With default 40, index 30 is
    // 10 below, or 0x8A, index 0 is 0x80 | 40 = 0xA8, and index 167 is 127 above, or 0x7F.
    const struct {
      uint32_t index;
      uint8_t code;
    } cases[] = {{item.defaultIndex - 10, 0x8A}, {item.defaultIndex, 0x00}, {item.defaultIndex + 5, 0x05},
                 {0, static_cast<uint8_t>(0x80 | item.defaultIndex)}, {item.defaultIndex + 127, 0x7F}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.index);
      Board().ClearDebug();
      const ItemStatus set = Set(item.slot, c.index, Apply);
      EXPECT_EQ(set.status, ItemStatusOk);
      EXPECT_EQ(Trim(item.trim), c.code);
      EXPECT_EQ(Lines(), (std::vector<std::string>{"C_MISC_VOLTAGE::SetItem Start...",
                                                   Line("C_MISC_VOLTAGE::SetItem nVolIndex = %X", c.code)}));
      Board().ClearDebug();
      EXPECT_EQ(Get(item.slot).value, c.index);
      EXPECT_EQ(Lines(), (std::vector<std::string>{"C_MISC_VOLTAGE::GetItem Start...",
                                                   Line("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%X", c.index)}));
    }
  }
  smbus::SetTrimRegister(Board(), 3, 0x05);
  EXPECT_EQ(Get(Slot::CpuDramVoltage).value, 45u);
  // 40 - 69 is -29, which the read clamps to 0. No set produces this code, since the lowest index,
  // 0, is only 40 steps down.
  smbus::SetTrimRegister(Board(), 3, 0xC5);  // 69 below a default of 40
  EXPECT_EQ(Get(Slot::CpuDramVoltage).value, 0u) << "no index below 0";
}

TEST_F(RegulatorItemsTest, TrimItemsStoreValuePlusOneAndRefuseStepsBeyondSevenBits) {
  LoadCpuGroup();
  boardsim::ClearVariableServiceRequests();
  EXPECT_EQ(Set(Slot::CpuDramVoltage, 30, Store).status, ItemStatusOk);
  EXPECT_EQ(Trim(3), 0) << "store only";
  auto requests = boardsim::VariableServiceRequests();
  // A fatal check, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, VariableCommandSet);
  EXPECT_EQ(requests[0].name, "VARSTORE_OCMR_SETTINGS_NAME");
  EXPECT_EQ(requests[0].offset, 0x1A6u);
  EXPECT_EQ(requests[0].size, 2u);
  // The variable holds the index plus one, so index 30 is stored as 31.
  EXPECT_EQ(requests[0].value, 31u);
  Get(Slot::CpuDramVoltage);
  EXPECT_EQ(boardsim::VariableServiceRequests().size(), 1u) << "never read";

  boardsim::ClearVariableServiceRequests();
  smbus::ClearTransactions(Board());
  // 168 is 128 steps above the default and seven bits end at 127. The step is checked before the
  // store, so a refused value reaches neither the variable nor the device.
  EXPECT_EQ(Set(Slot::CpuDramVoltage, 40 + 128, Store | Apply).status, ItemStatusFailed);
  // Taken as -1 this would be 41 steps below the default, a distance that fits seven bits, so the
  // index must not be treated as signed.
  EXPECT_EQ(Set(Slot::CpuDramVoltage, 0xFFFFFFFF, Store | Apply).status, ItemStatusFailed);
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
  EXPECT_TRUE(Written(0x10).empty());
}

TEST_F(RegulatorItemsTest, TrimItemsAnswerZeroWhenTheDeviceDoesNotAnswer) {
  LoadCpuGroup();
  // A value other than 0, so that neither a failed read nor a failed write can be mistaken for the
  // register's real content.
  smbus::SetTrimRegister(Board(), 3, 0x85);
  Board().SetFault("smbus.10.read.03", 1);
  EXPECT_EQ(Get(Slot::CpuDramVoltage).status, ItemStatusFailed) << "not the default index";
  EXPECT_EQ(Get(Slot::CpuInputVoltage).status, ItemStatusOk) << "another register still answers";
  Board().SetFault("smbus.10.write.03", 1);
  // Index 41 would need code 0x01. The register keeping 0x85 shows that the failed write changed
  // nothing.
  EXPECT_EQ(Set(Slot::CpuDramVoltage, 41, Apply).status, ItemStatusFailed);
  EXPECT_EQ(Trim(3), 0x85);
}

// --- rail pads --------------------------------------------------------------------

TEST_F(RegulatorItemsTest, RailItemsDriveTheirPadHighForOddValuesElseMakeItAnInput) {
  LoadCpuGroup();
  // Each row gives the pad that switches the rail and the offset at which the item's value is
  // stored.
  const struct {
    ItemSlotIndex slot;
    uint32_t group, pad, offset;
  } rails[] = {{Slot::Cpu1V8SmallRail, 0, 0x14, 0x19C},
               {Slot::PchCoreVoltage, 0, 0x13, 0x21D},
               {Slot::Pch1V05PrimaryVoltage, 0, 0x15, 0x21B},
               {Slot::Pch1V8PrimaryVoltage, 17, 0x15, 0x21F}};
  for (const auto& rail : rails) {
    SCOPED_TRACE(rail.offset);
    EXPECT_EQ(Get(rail.slot).value, 0u);
    EXPECT_EQ(Set(rail.slot, 1, Apply).status, ItemStatusOk);
    // The driven-high word is 0x0201 and the input word 0x0101. Bit 0 is set in both, so a read
    // cannot decide from that bit alone.
    EXPECT_EQ(boardsim::pads::PadWord(Board(), rail.group, rail.pad), 0x0201);
    EXPECT_EQ(Get(rail.slot).value, 1u);
    EXPECT_EQ(Set(rail.slot, 2, Apply).status, ItemStatusOk);
    EXPECT_EQ(boardsim::pads::PadWord(Board(), rail.group, rail.pad), 0x0101) << "2 is an input, like 0";
    EXPECT_EQ(Get(rail.slot).value, 0u);
    // Brings the pad back to driven high with another odd value, so the 0 that follows has
    // something to change.
    Set(rail.slot, 3, Apply);
    EXPECT_EQ(Set(rail.slot, 0, Apply).status, ItemStatusOk);
    EXPECT_EQ(boardsim::pads::PadWord(Board(), rail.group, rail.pad), 0x0101);
    // A driven-low pad is not the boosted setting either.
    boardsim::pads::SetPadWord(Board(), rail.group, rail.pad, 0x0200);
    // 0x0200 has the output setting without bit 0. The read answers 1 only for an output that is
    // driven high.
    EXPECT_EQ(Get(rail.slot).value, 0u);

    boardsim::ClearVariableServiceRequests();
    EXPECT_EQ(Set(rail.slot, 1, Store).status, ItemStatusOk);
    EXPECT_EQ(boardsim::pads::PadWord(Board(), rail.group, rail.pad), 0x0200) << "store only";
    const auto requests = boardsim::VariableServiceRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].offset, rail.offset);
    EXPECT_EQ(requests[0].size, 2u);
    // Stored as value plus one, like the trim items: 1 becomes 2.
    EXPECT_EQ(requests[0].value, 2u);
  }
}

TEST_F(RegulatorItemsTest, RailPadThatCannotBeMappedIsNotWrittenAndReadsAsNominal) {
  LoadCpuGroup();
  // The pad is really driven high, which would read as 1. The 0 expected below therefore comes
  // from the refused mapping, not from the pad.
  boardsim::pads::SetPadWord(Board(), 0, 0x14, 0x0201);
  Board().RefuseMappings(0xE06E0840, 16);
  EXPECT_EQ(Get(Slot::Cpu1V8SmallRail).value, 0u);
  // Unlike a failed SMBus access, a pad that cannot be mapped still gives status OK, so the status
  // does not tell whether the pad changed.
  EXPECT_EQ(Set(Slot::Cpu1V8SmallRail, 0, Apply).status, ItemStatusOk);
  Board().ClearFaults();
  EXPECT_EQ(boardsim::pads::PadWord(Board(), 0, 0x14), 0x0201) << "nothing written";
}

}  // namespace
