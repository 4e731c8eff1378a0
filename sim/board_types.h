// The virtual board's shared types: what devices, the stand-ins of the
// libraries' outside world, the tools and the tests all speak (options, the
// access trace, handler signatures, firmware variables, the lock). The
// board itself is sim/board.h; what a device sees of it is sim/device.h.
#ifndef SIM_BOARD_TYPES_H
#define SIM_BOARD_TYPES_H

#include <stdint.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/bus.h"  // BOARDSIM_API and the named mutexes' types

namespace boardsim {

class Board;
class MachineStore;
struct FaultKey;  // sim/faults.h

// ---------------------------------------------------------------------------
// The board's lock. Recursive for the threads of one process; the outermost
// lock() of a process whose board lives in a state directory also takes the
// machine's lock, which serialises every process on that machine (see
// docs/board-state.md, "The lock").
class BOARDSIM_API BoardLock {
 public:
  void lock();
  void unlock();
  bool try_lock();

 private:
  friend class Board;
  std::recursive_mutex mutex_;
  int depth_ = 0;
  void* machine_ = nullptr;  // the MachineStore of the owning board
};

// 64-bit fields of machine state: 8-aligned in i386 and x86-64 processes
// alike, so one state layout serves both.
typedef uint64_t MachineU64 __attribute__((aligned(8)));
typedef int64_t MachineI64 __attribute__((aligned(8)));
typedef double MachineF64 __attribute__((aligned(8)));

// The 16 MiB flash image, mapped from STATE/flash.bin (or private memory for
// an ephemeral board). Byte access like a vector; a copy is a vector.
class BOARDSIM_API FlashImage {
 public:
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }
  operator std::vector<uint8_t>() const { return std::vector<uint8_t>(data_, data_ + size_); }
  bool operator==(const std::vector<uint8_t>& other) const;
  bool operator!=(const std::vector<uint8_t>& other) const { return !(*this == other); }

 private:
  friend class MachineStore;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
inline bool operator==(const std::vector<uint8_t>& a, const FlashImage& b) { return b == a; }

// ---------------------------------------------------------------------------
// Options: key/value settings that pick a board variant. Read from
// STATE/board.conf ("key = value" lines, '#' comments); tests set them in code.
// Keys are documented in docs/board-state.md next to the device that reads
// them.
class BOARDSIM_API BoardOptions {
 public:
  void Set(const std::string& key, const std::string& value);
  bool Has(const std::string& key) const;
  std::string Get(const std::string& key, const std::string& fallback) const;
  uint64_t GetNumber(const std::string& key, uint64_t fallback) const;
  bool GetBool(const std::string& key, bool fallback) const;
  // The items of a comma-separated value ("1, 0x20,3"), each without the
  // blanks around it; empty items are skipped.
  static std::vector<std::string> Items(const std::string& text);
  const std::map<std::string, std::string>& All() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

// ---------------------------------------------------------------------------
// Access trace.
enum class AccessKind : uint8_t {
  PortRead,     // address = port, size = 1/2/4, value = value read
  PortWrite,    // address = port, size, value
  MsrRead,      // address = MSR index, value
  MsrWrite,     // address = MSR index, value
  Map,          // address = physical, size = bytes, handle
  Unmap,        // address = physical, size, handle
  MapRefused,   // address, size: a MapPhysToLin that returned null
  Allocate,     // address = physical (0 when refused), size, handle
  Free,         // address, size, handle
  Smi,          // address = port, value = SMI command byte, registers
  Cpuid,        // address = leaf, value = EAX answered, handle = sub-leaf
  Unmodelled,   // address, value: an access the board does not model; text says what
};

struct Access {
  AccessKind kind;
  uint32_t size;
  uint64_t address;
  uint64_t value;
  uint64_t handle;
  uint32_t registers[7];  // Smi only
  uint64_t timeUs;        // board time when the access happened
  std::string text;       // Unmodelled only
};

// ---------------------------------------------------------------------------
// Devices.
using PortReadHandler = std::function<uint32_t(uint16_t port, uint32_t size)>;
using PortWriteHandler = std::function<void(uint16_t port, uint32_t value, uint32_t size)>;
using MsrReadHandler = std::function<uint64_t(uint32_t index)>;
using MsrWriteHandler = std::function<void(uint32_t index, uint64_t value)>;

// MMIO regions are reached through mappings like RAM. A mapping of an MMIO
// range is a snapshot: `read` fills the mapped bytes when the mapping is made
// and `write` receives each byte that differs from the snapshot when it is
// unmapped (ascending addresses). Product code maps, accesses and unmaps per
// register, so this is the same as handling each access.
using MmioReadHandler = std::function<void(uint64_t address, uint8_t* data, uint32_t length)>;
using MmioWriteHandler = std::function<void(uint64_t address, uint8_t value)>;

// Context of a software SMI, handed to the firmware's handler. The handler
// runs before the port write that raised it returns.
struct SmiContext {
  uint16_t port;
  uint8_t command;
  uint32_t registers[7];  // EAX, EBX, ECX, EDX, ESI, EDI, EBP as loaded by SetPortValReg
};
using SmiHandler = std::function<void(SmiContext& context)>;

// GetSystemFirmwareTable as the board's operating system answers it.
enum class FirmwareTableMode { Absent, Working, Failing };
using FirmwareTableHandler =
    std::function<uint32_t(uint32_t provider, uint32_t id, void* buffer, uint32_t size)>;

// Persistent firmware variables: (GUID text upper case, name) -> attributes + bytes.
struct Variable {
  uint32_t attributes = 7;
  std::vector<uint8_t> data;
};
struct VariableKey {
  std::string guid;  // "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"
  std::string name;  // ASCII
  bool operator<(const VariableKey& other) const {
    return guid != other.guid ? guid < other.guid : name < other.name;
  }
};

// Cost of each kind of access in board microseconds (the clock advances by it).
struct AccessCosts {
  uint32_t portUs = 1;
  uint32_t msrUs = 2;
  uint32_t mapUs = 5;
  uint32_t unmapUs = 1;
  uint32_t allocateUs = 20;
  uint32_t smiUs = 50;
  uint32_t tickCountUs = 10;
  uint32_t debugStringUs = 5;
  uint32_t loadLibraryUs = 100;   // LoadLibraryA and GetProcAddress
  uint32_t cpuidUs = 1;
  uint32_t firmwareTableUs = 50;  // one GetSystemFirmwareTable call
  uint32_t sleepUs = 1;           // Sleep: this on top of the time slept
  uint32_t mutexUs = 1;           // one step of a named mutex (open, take, release, close)
};


// GUID helpers: text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" <-> the 16 bytes
// of the UEFI in-memory layout (first three fields little-endian).
// "0x" and upper-case hex digits: the board's messages name addresses so.
BOARDSIM_API std::string Hex(uint64_t value);

BOARDSIM_API bool GuidFromText(const std::string& text, uint8_t bytes[16]);
BOARDSIM_API std::string GuidToText(const uint8_t bytes[16]);

}  // namespace boardsim

#endif  // SIM_BOARD_TYPES_H
