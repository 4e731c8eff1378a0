// The processor's power-control unit behind the overclocking mailbox
// (MSR 0x150). Software writes a command with run/busy set; the unit runs
// it at once but keeps run/busy set for a number of reads (the busy time,
// default one read), then shows the completion code and the result. It
// holds per domain the capabilities of the part and the voltage/frequency
// settings written to it, and the FIVR and AVX offset words.
//
// Its faults are declared below, before the code that reads them.
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/devices/processor_board.h"
#include "sim/devices/processor_layout.h"
#include "sim/devices/shared_use.h"
#include "sim/faults.h"

namespace boardsim {
namespace processor {
namespace {

constexpr const char* DeviceName = "processor-mailbox";

// --- faults ----------------------------------------------------------------------

const FaultFamily StuckBusy({"mailbox.stuck_busy", nullptr, "switch",
                             "The overclocking mailbox (MSR 0x150) reads run/busy for ever and ignores writes.",
                             nullptr, nullptr});
const FaultFamily Unstable({"mailbox.unstable", nullptr, "`1` or `2`",
                            "From the second read of a result on, every other read has both halves changed (`1`) or "
                            "only the data half (`2`).",
                            nullptr, nullptr});

// The numbers of a refusal: the command, and for one domain only a mark
// and the domain.
uint64_t Refusal(uint8_t command) { return command; }
uint64_t Refusal(uint8_t command, uint8_t domain) { return uint64_t(domain) << 16 | 1u << 8 | command; }

// mailbox.refuse.CMD, mailbox.refuse.CMD.domainN (numbers with C prefixes).
bool ReadRefusal(const std::string& key, uint64_t* numbers) {
  const std::vector<std::string> words = fault_text::Words(key);
  uint64_t command = 0, domain = 0;
  if (words.size() < 3 || words.size() > 4 || words[0] != "mailbox" || words[1] != "refuse" ||
      !fault_text::Number(words[2], &command) || command > 0xFF)
    return false;
  if (words.size() == 3) return *numbers = Refusal(static_cast<uint8_t>(command)), true;
  if (words[3].compare(0, 6, "domain") != 0 || !fault_text::Number(words[3].substr(6), &domain) || domain > 0xFF)
    return false;
  *numbers = Refusal(static_cast<uint8_t>(command), static_cast<uint8_t>(domain));
  return true;
}

const FaultFamily Refusals({"mailbox.refuse.CMD, mailbox.refuse.CMD.domainN", ReadRefusal, "completion code",
                            "Every mailbox command CMD (e.g. `0x10`), or only that for domain N, completes with this "
                            "code and changes nothing.",
                            nullptr, nullptr});

// The highest voltage target the unit accepts.
constexpr uint32_t TargetLimitMillivolts = 2000;

struct MailboxState {
  MachineU64 reg = 0;      // what software reads when the unit is idle
  bool running = false;    // a command is in flight (run/busy set)
  uint32_t pollsLeft = 0;  // reads that still see run/busy
  uint32_t busyPolls = 1;
  MachineU64 result = 0;   // the register once the command is done
  bool hasResult = false;
  uint32_t readsSinceDone = 0;
  DomainState domains[DomainSlots];
  uint32_t fivr = 0;
  uint8_t avxOffset = 0;
  // Sharing: the sender of the command in flight and whether it has read
  // the result yet; per domain the number of settings writes, and the
  // last parties' reads of them (which write they saw).
  MachineU64 sender = 0;
  bool collected = true;
  uint32_t senderReads = 0;  // the sender's reads since completion
  bool counted = false;
  MachineU64 domainWrites[DomainSlots] = {};
  struct SettingsRead {
    MachineU64 party;
    MachineU64 writesSeen;
    uint32_t domain;
    uint32_t used;
  } reads[16] = {};
  uint32_t nextRead = 0;
  MachineU64 interleaved = 0;
  MachineU64 lostUpdates = 0;
};

// Another party's access to a command in flight or to its uncollected result.
void CheckSender(MailboxState& state, uint64_t party) {
  if (state.collected || state.counted || party == state.sender) return;
  state.counted = true;
  ++state.interleaved;
}

void NoteSettingsRead(MailboxState& state, uint64_t party, uint8_t domain) {
  for (auto& read : state.reads) {
    if (read.used && read.party == party && read.domain == domain) {
      read.writesSeen = state.domainWrites[domain];
      return;
    }
  }
  auto& read = state.reads[state.nextRead++ % 16];
  read.used = 1;
  read.party = party;
  read.domain = domain;
  read.writesSeen = state.domainWrites[domain];
}

// A write of settings by a party whose last read of them predates another
// write: it writes back what it read, undoing that write.
void NoteSettingsWrite(MailboxState& state, uint64_t party, uint8_t domain) {
  for (const auto& read : state.reads) {
    if (read.used && read.party == party && read.domain == domain && read.writesSeen != state.domainWrites[domain]) {
      ++state.lostUpdates;
      break;
    }
  }
  ++state.domainWrites[domain];
  NoteSettingsRead(state, party, domain);
}

// The commands this process saw the unit run (for tests; not hardware).
struct CommandLog {
  std::vector<MailboxCommandRecord> commands;
};

MailboxState& State(DeviceContext& board) { return board.Hardware<MailboxState>(DeviceName); }
CommandLog& Log(DeviceContext& board) { return board.Device<CommandLog>(DeviceName); }

bool ValidDomain(const MailboxState& state, uint8_t domain) {
  return domain < DomainSlots && state.domains[domain].present;
}

uint32_t SettingsWord(const DomainState& domain) {
  uint64_t word = VfMaxRatio.Set(0, domain.maxRatio);
  word = VfVoltageTarget.Set(word, domain.voltageTarget);
  word = VfVoltageTargetMode.Set(word, domain.overrideMode ? 1 : 0);
  word = VfVoltageOffset.Set(word, domain.voltageOffset);
  return static_cast<uint32_t>(word);
}

// Checks a voltage/frequency write against what the domain offers.
uint8_t WriteSettings(DomainState& domain, uint32_t data) {
  const uint8_t ratio = static_cast<uint8_t>(VfMaxRatio.Get(data));
  const uint16_t target = static_cast<uint16_t>(VfVoltageTarget.Get(data));
  const bool overrideMode = VfVoltageTargetMode.Get(data) != 0;
  const uint16_t offset = static_cast<uint16_t>(VfVoltageOffset.Get(data));
  if (ratio != domain.maxRatio && !domain.offersRatio) return CompletionLocked;
  if (ratio != domain.maxRatio && ratio > domain.maxRatioLimit) return CompletionRatioAboveLimit;
  if (target > TargetCode(TargetLimitMillivolts)) return CompletionVoltageAboveLimit;
  if ((overrideMode != domain.overrideMode || target != domain.voltageTarget) && !domain.offersOverride) {
    return CompletionNotSupported;
  }
  if (offset != domain.voltageOffset && !domain.offersOffset) return CompletionNotSupported;
  domain.maxRatio = ratio;
  domain.voltageTarget = target;
  domain.overrideMode = overrideMode;
  domain.voltageOffset = offset;
  return CompletionSuccess;
}

// Runs one command; returns the completion code and sets the result data.
uint8_t Execute(DeviceContext& board, MailboxState& state, uint8_t command, uint8_t param1, uint8_t param2,
                uint32_t data, uint32_t* result) {
  *result = data;
  uint64_t refusal = board.Fault(Refusals.Key(Refusal(command, param1)));
  if (refusal == 0) refusal = board.Fault(Refusals.Key(Refusal(command)));
  if (refusal != 0) return static_cast<uint8_t>(refusal);

  switch (command) {
    case CommandReadCapabilities: {
      if (!ValidDomain(state, param1) || param2 != 0) return CompletionInvalidDomain;
      const DomainState& domain = state.domains[param1];
      uint64_t word = CapabilitiesMaxRatio.Set(0, domain.maxRatioLimit);
      word = CapabilitiesRatioOverclocking.Set(word, domain.offersRatio ? 1 : 0);
      word = CapabilitiesVoltageOverride.Set(word, domain.offersOverride ? 1 : 0);
      word = CapabilitiesVoltageOffset.Set(word, domain.offersOffset ? 1 : 0);
      *result = static_cast<uint32_t>(word);
      return CompletionSuccess;
    }
    case CommandReadVoltageFrequency:
      if (!ValidDomain(state, param1) || param2 != 0) return CompletionInvalidDomain;
      *result = SettingsWord(state.domains[param1]);
      return CompletionSuccess;
    case CommandWriteVoltageFrequency:
      if (!ValidDomain(state, param1) || param2 != 0) return CompletionInvalidDomain;
      return WriteSettings(state.domains[param1], data);
    case CommandReadFivr:
      *result = state.fivr;
      return CompletionSuccess;
    case CommandWriteFivr:
      state.fivr = static_cast<uint32_t>(FivrFirstFlag.Mask() | FivrSecondFlag.Mask()) & data;
      return CompletionSuccess;
    case CommandAvxRatioOffset:
      if (AvxWrite.Get(data)) {
        state.avxOffset = static_cast<uint8_t>(AvxOffset.Get(data));
      } else {
        *result = static_cast<uint32_t>(AvxWrite.Set(AvxOffset.Set(0, state.avxOffset), 1));
      }
      return CompletionSuccess;
    default:
      board.RecordUnmodelled(MsrOcMailbox, command, "mailbox command " + Hex(command));
      return CompletionUnknownCommand;
  }
}

uint64_t Read(DeviceContext& board, MailboxState& state) {
  if (board.Fault(StuckBusy.Key())) return MailboxRunBusy.Set(state.reg, 1);
  const uint64_t party = CallingParty();
  CheckSender(state, party);
  if (state.running) {
    if (state.pollsLeft > 0) {
      --state.pollsLeft;
      return state.reg;
    }
    state.running = false;
    state.reg = state.result;
    state.readsSinceDone = 0;
  }
  // The poll that sees the command done and the two reads of the result.
  if (party == state.sender && ++state.senderReads >= 3) state.collected = true;
  uint64_t value = state.reg;
  // From the second read after completion on, every other read is changed.
  const uint32_t read = state.readsSinceDone++;
  const uint64_t unstable = board.Fault(Unstable.Key());
  if (unstable != 0 && state.hasResult && read >= 2 && read % 2 == 0) {
    value ^= MailboxData.Mask();
    if (unstable == 1) value ^= MailboxParam2.Mask();
  }
  return value;
}

void Write(DeviceContext& board, MailboxState& state, uint64_t value) {
  const uint64_t party = CallingParty();
  CheckSender(state, party);
  if (board.Fault(StuckBusy.Key()) || state.running) return;  // the unit is not listening
  state.reg = value;
  if (!MailboxRunBusy.Get(value)) return;
  state.sender = party;
  state.senderReads = 0;
  state.collected = false;
  state.counted = false;

  const uint8_t command = static_cast<uint8_t>(MailboxCommand.Get(value));
  const uint8_t param1 = static_cast<uint8_t>(MailboxParam1.Get(value));
  const uint8_t param2 = static_cast<uint8_t>(MailboxParam2.Get(value));
  const uint32_t data = static_cast<uint32_t>(MailboxData.Get(value));
  uint32_t resultData = 0;
  const uint8_t completion = Execute(board, state, command, param1, param2, data, &resultData);
  if (completion == CompletionSuccess && param1 < DomainSlots) {
    if (command == CommandReadVoltageFrequency) NoteSettingsRead(state, party, param1);
    if (command == CommandWriteVoltageFrequency) NoteSettingsWrite(state, party, param1);
  }
  Log(board).commands.push_back(MailboxCommandRecord{command, param1, param2, data, completion, resultData});

  uint64_t result = MailboxRunBusy.Set(value, 0);
  result = MailboxCommand.Set(result, completion);
  state.result = MailboxData.Set(result, resultData);
  state.hasResult = true;
  state.running = true;
  state.pollsLeft = state.busyPolls;
}

void Wire(DeviceContext& board, const BoardOptions&) {
  MailboxState* state = &State(board);
  DeviceContext* owner = &board;
  board.AddMsr(
      MsrOcMailbox, [owner, state](uint32_t) { return Read(*owner, *state); },
      [owner, state](uint32_t, uint64_t value) { Write(*owner, *state, value); });
}

void Reset(DeviceContext& board, const BoardOptions& options) {
  const Profile part = ReadProfile(options);
  MailboxState* state = &State(board);
  // Both FIVR flags set, as the firmware leaves them.
  state->fivr = static_cast<uint32_t>(FivrFirstFlag.Mask() | FivrSecondFlag.Mask());

  DomainState& cores = state->domains[DomainCores];
  cores = DomainState{true, static_cast<uint8_t>(part.unlocked ? 85 : FusedTurbo[0]), part.unlocked,
                      part.unlocked, true};
  DomainState& graphics = state->domains[DomainGraphics];
  graphics = DomainState{part.graphics, static_cast<uint8_t>(part.unlocked ? 50 : GraphicsRp0), part.unlocked,
                         part.unlocked, true};
  DomainState& ring = state->domains[DomainRing];
  ring = DomainState{true, static_cast<uint8_t>(part.unlocked ? 70 : RingMaximumRatio),
                     part.unlocked && part.ringOverclocking, part.unlocked, true};
  state->domains[DomainSystemAgent] = DomainState{true, 0, false, part.unlocked, true};
  state->domains[DomainL2] = DomainState{part.efficientCores != 0, 0, false, part.unlocked, true};
  board.ResetMsr(MsrOcMailbox, 0);
}

DeviceRegistration registration{"processor-mailbox", {}, Wire, Reset};

}  // namespace

DomainState Domain(DeviceContext& board, uint8_t domain) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return domain < DomainSlots ? State(board).domains[domain] : DomainState();
}

void SetDomain(DeviceContext& board, uint8_t domain, const DomainState& settings) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  if (domain < DomainSlots) State(board).domains[domain] = settings;
}

uint32_t FivrConfiguration(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return State(board).fivr;
}

void SetFivrConfiguration(DeviceContext& board, uint32_t word) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  State(board).fivr = word;
}

uint8_t AvxRatioOffset(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return State(board).avxOffset;
}

void SetAvxRatioOffset(DeviceContext& board, uint8_t offset) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  State(board).avxOffset = offset;
}

std::vector<MailboxCommandRecord> MailboxCommands(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return Log(board).commands;
}

void ClearMailboxCommands(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  Log(board).commands.clear();
}

void SetMailboxBusyPolls(DeviceContext& board, uint32_t polls) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  State(board).busyPolls = polls;
}

uint16_t TargetCode(uint32_t millivolts) {
  const uint32_t code = (millivolts * 1024 + 500) / 1000;
  return static_cast<uint16_t>(code > 0xFFF ? 0xFFF : code);
}

uint32_t TargetMillivolts(uint16_t code) { return (uint32_t(code) * 1000 + 512) / 1024; }

uint16_t OffsetCode(int32_t millivolts) {
  const int32_t magnitude = millivolts < 0 ? -millivolts : millivolts;
  int32_t code = (magnitude * 1024 + 500) / 1000;
  if (millivolts < 0) code = -code;
  if (code > 1023) code = 1023;
  if (code < -1024) code = -1024;
  return static_cast<uint16_t>(code & 0x7FF);
}

int32_t OffsetMillivolts(uint16_t code) {
  int32_t value = code & 0x7FF;
  if (value & 0x400) value -= 0x800;
  const int32_t magnitude = value < 0 ? -value : value;
  const int32_t millivolts = (magnitude * 1000 + 512) / 1024;
  return value < 0 ? -millivolts : millivolts;
}

MailboxInterleavings MailboxSharing(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const MailboxState& state = State(board);
  MailboxInterleavings counts;
  counts.interleaved = state.interleaved;
  counts.lostUpdates = state.lostUpdates;
  return counts;
}

void ClearMailboxSharing(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  State(board).interleaved = 0;
  State(board).lostUpdates = 0;
}

}  // namespace processor
}  // namespace boardsim
