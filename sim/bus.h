// The virtual board as the stand-in hwac library and the kernel32 shim see
// it: the processor's side of the board (ports, MSRs, CPUID, physical
// memory, a tool's callbacks), the clock, and what the board's operating
// system answers (firmware tables, the debug channel, named mutexes).
// Nothing else of the board is reachable from here; the devices, the
// tests and the tools use sim/board.h.
//
// Every member takes the board's lock, costs board time as the access it
// stands for and is traced as one (sim/board.h says how).
#ifndef SIM_BUS_H
#define SIM_BUS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#if defined(_WIN32)
#  if defined(BOARDSIM_BUILDING)
#    define BOARDSIM_API __declspec(dllexport)
#  else
#    define BOARDSIM_API __declspec(dllimport)
#  endif
#else
#  define BOARDSIM_API __attribute__((visibility("default")))
#endif

namespace boardsim {

// Who holds a named mutex: a thread of a process on the machine, or a
// program the board models.
struct MutexOwner {
  static constexpr uint32_t Thread = 1;
  static constexpr uint32_t BoardItself = 2;
  uint32_t kind = 0;  // Thread or BoardItself
  uint32_t process = 0, thread = 0;
  uint64_t processStart = 0, threadStart = 0;  // tell a reused id from its first holder
};
// An open mutex: its entry in the machine's table and the entry's generation.
struct MutexRef {
  int32_t entry = -1;
  uint32_t generation = 0;
  bool valid() const { return entry >= 0; }
};
enum class MutexTake : uint8_t { Taken, Abandoned, Owned, Invalid };
constexpr size_t MutexNameCapacity = 48;  // the terminator included

class Bus {
 public:
  // --- the processor ----------------------------------------------------------
  // Sizes 1, 2 and 4; any other is unmodelled (a read gives all ones).
  virtual uint32_t PortRead(uint16_t port, uint32_t size) = 0;
  // With the processor registers loaded (7 words, EAX..EBP) when
  // `registers` is not null: an SMI the write raises sees them, and what
  // its handler leaves is stored back.
  virtual void PortWrite(uint16_t port, uint32_t value, uint32_t size, uint32_t* registers) = 0;
  // False, with nothing read, when the processor refuses the read (the
  // board's fault "msr.read_fails.<index>").
  virtual bool MsrRead(uint32_t index, uint64_t* value) = 0;
  virtual void MsrWrite(uint32_t index, uint64_t value) = 0;
  virtual void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers) = 0;

  // --- physical memory ----------------------------------------------------------
  virtual void* Map(uint64_t physical, uint64_t size, uint64_t* handle) = 0;
  virtual bool Unmap(uint64_t handle, void* linear) = 0;
  virtual uint64_t Allocate(uint32_t size, uint64_t* handle) = 0;  // 0 on failure
  virtual bool Free(uint64_t handle) = 0;
  // The driver ran a tool's callback: a step of the tool's work went by.
  virtual void ToolCallbackReturned() = 0;

  // --- the clock ------------------------------------------------------------------
  virtual uint64_t NowUs() = 0;
  virtual void AdvanceUs(uint64_t microseconds) = 0;
  virtual void SleepMs(uint32_t milliseconds) = 0;
  // GetTickCount: its cost passes, then the count is read (one step).
  virtual uint32_t TickCount() = 0;
  // One LoadLibraryA or GetProcAddress: its cost passes.
  virtual void LibraryLookup() = 0;

  // --- the operating system ---------------------------------------------------------
  // False when the system offers no GetSystemFirmwareTable at all.
  virtual bool HasFirmwareTables() = 0;
  virtual uint32_t FirmwareTable(uint32_t provider, uint32_t id, void* buffer, uint32_t size) = 0;
  virtual void DebugString(const char* text) = 0;

  // --- named mutexes: the single steps (the waits are the caller's) ------------------
  virtual MutexOwner CallingThread() = 0;
  // Invalid when absent (and not created), the name is empty or too long,
  // or the table is full; *existed tells whether it was there.
  virtual MutexRef OpenMutex(const std::string& name, bool create, uint32_t worldAccess, bool* existed) = 0;
  // What the creator's DACL grants everyone (0: made without a DACL).
  virtual uint32_t MutexWorldAccess(MutexRef mutex) = 0;
  virtual MutexTake TakeMutex(MutexRef mutex, const MutexOwner& owner, bool checkOwner) = 0;
  virtual void MutexWaitContended(MutexRef mutex) = 0;
  virtual void MutexWaitTimedOut(MutexRef mutex) = 0;
  virtual bool ReleaseMutex(MutexRef mutex, const MutexOwner& owner) = 0;
  virtual void CloseMutex(MutexRef mutex) = 0;

 protected:
  ~Bus() = default;
};

// The bus of the process's board (opened on first use as boardsim::Current()).
BOARDSIM_API Bus& CurrentBus();

}  // namespace boardsim

#endif  // SIM_BUS_H
