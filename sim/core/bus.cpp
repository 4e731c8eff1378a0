// The bus of the process's board: each step handed to the board that
// Current() gives at the time of the call (an open may replace its model).
#include "sim/bus.h"

#include <mutex>

#include "sim/board.h"
#include "sim/faults.h"

namespace boardsim {
namespace {

// Implements the Bus interface by forwarding to the process's board, and keeps no state of its
// own, so one instance serves every caller. Most methods are a single call whose result goes back
// unchanged. The exceptions put a fault check before an MSR read, charge board time for a tick
// count or a library lookup, or reduce the firmware table mode to a yes or no. For mutexes, the
// reference from OpenMutex and the owner from CallingThread are what the later steps take.
class BoardBus final : public Bus {
 public:
  uint32_t PortRead(uint16_t port, uint32_t size) override { return Current().PortRead(port, size); }
  void PortWrite(uint16_t port, uint32_t value, uint32_t size, uint32_t* registers) override {
    Current().PortWrite(port, value, size, registers);
  }
  bool MsrRead(uint32_t index, uint64_t* value) override {
    Board& board = Current();
    // The driver catches the processor's fault on the read and reports it.
    if (board.Fault(MsrReadFails(index)) != 0) return false;
    *value = board.MsrRead(index);
    return true;
  }
  void MsrWrite(uint32_t index, uint64_t value) override { Current().MsrWrite(index, value); }
  void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers) override {
    Current().Cpuid(leaf, subleaf, registers);
  }

  void* Map(uint64_t physical, uint64_t size, uint64_t* handle) override {
    return Current().Map(physical, size, handle);
  }
  bool Unmap(uint64_t handle, void* linear) override { return Current().Unmap(handle, linear); }
  uint64_t Allocate(uint32_t size, uint64_t* handle) override { return Current().Allocate(size, handle); }
  bool Free(uint64_t handle) override { return Current().Free(handle); }
  void ToolCallbackReturned() override { Current().ToolCallbackReturned(); }

  uint64_t NowUs() override { return Current().NowUs(); }
  void AdvanceUs(uint64_t microseconds) override { Current().AdvanceUs(microseconds); }
  void SleepMs(uint32_t milliseconds) override { Current().SleepMs(milliseconds); }
  uint32_t TickCount() override {
    Board& board = Current();
    // Held across both steps so that no other thread can move the clock between the charge and the
    // read. The lock counts its depth, so the board's methods may take it again inside.
    std::lock_guard<BoardLock> hold(board.Lock());
    // Charged before the read, so the count returned already includes the call's own cost.
    board.AdvanceUs(board.Costs().tickCountUs);
    return board.TickCount();
  }
  void LibraryLookup() override {
    Board& board = Current();
    // Both kinds of lookup cost the same loadLibraryUs. Nothing is read afterwards, so no outer
    // lock is needed.
    board.AdvanceUs(board.Costs().loadLibraryUs);
  }

  // True for any mode but Absent, so it does not promise that FirmwareTable will succeed.
  bool HasFirmwareTables() override { return Current().FirmwareTables() != FirmwareTableMode::Absent; }
  uint32_t FirmwareTable(uint32_t provider, uint32_t id, void* buffer, uint32_t size) override {
    return Current().FirmwareTable(provider, id, buffer, size);
  }
  void DebugString(const char* text) override { Current().DebugString(text); }

  MutexOwner CallingThread() override { return Board::CallingThread(); }
  MutexRef OpenMutex(const std::string& name, bool create, uint32_t worldAccess, bool* existed) override {
    return Current().OpenMutex(name, create, worldAccess, existed);
  }
  uint32_t MutexWorldAccess(MutexRef mutex) override { return Current().MutexWorldAccess(mutex); }
  MutexTake TakeMutex(MutexRef mutex, const MutexOwner& owner, bool checkOwner) override {
    return Current().TakeMutex(mutex, owner, checkOwner);
  }
  void MutexWaitContended(MutexRef mutex) override { Current().MutexWaitContended(mutex); }
  void MutexWaitTimedOut(MutexRef mutex) override { Current().MutexWaitTimedOut(mutex); }
  bool ReleaseMutex(MutexRef mutex, const MutexOwner& owner) override {
    return Current().ReleaseMutex(mutex, owner);
  }
  void CloseMutex(MutexRef mutex) override { Current().CloseMutex(mutex); }
};

}  // namespace

Bus& CurrentBus() {
  // Built on the first call, which the language makes thread-safe. Construction does not touch
  // Current(), so fetching the bus does not itself open the board.
  static BoardBus bus;
  return bus;
}

}  // namespace boardsim
