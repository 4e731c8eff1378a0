// Model-specific registers read and written whole (64 bits) through hwac,
// each as a register type of the MSR space (platform/register_field.h)
// that carries its index:
//   struct FlexRatio : RegisterAt<FlexRatio, MsrSpace, 0x194> { using RegisterAt::RegisterAt; };
// Registers of one layout at several indexes (the turbo ratio limits of the
// two core types) are one type read and written at an index the caller
// gives.
#ifndef PLATFORM_MSR_H
#define PLATFORM_MSR_H

#include <stdint.h>

#include "platform/register_field.h"
#include "platform/status.h"
#include "seam/seam.h"

// The driver refused an MSR access. Internal: no caller hands it to a host.
constexpr uint32_t PlatformErrorMsrRefused = 0x80000003;

// The model-specific registers, by index.
struct MsrSpace {
  using Word = uint64_t;
};

// Reads MSR `index` into *value. False when the driver reports the read
// failed; *value is then 0, never a stale or partial value.
[[nodiscard]] inline bool ReadMsr(uint32_t index, uint64_t* value) {
  uint32_t halves[2] = {0, 0};
  const bool read = HWAC_ReadMSR(index, halves) != 0;
  *value = read ? static_cast<uint64_t>(halves[1]) << 32 | halves[0] : 0;
  return read;
}

// Writes MSR `index`; PlatformErrorMsrRefused when the driver reports the
// write failed.
inline Status WriteMsr(uint32_t index, uint64_t value) {
  uint32_t halves[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  return HWAC_WriteMSR(index, halves) != 0 ? Status::Ok() : Status(PlatformErrorMsrRefused);
}

// The typed forms: the register at its own index, or (the *At forms) a
// register of that layout at `index`.
template <class Register>
[[nodiscard]] bool ReadMsrAt(uint32_t index, Register* value) {
  uint64_t word = 0;
  const bool read = ReadMsr(index, &word);
  *value = Register(word);
  return read;
}
template <class Register>
[[nodiscard]] bool ReadMsr(Register* value) {
  static_assert(RegisterInSpace<Register, MsrSpace>, "an MSR");
  return ReadMsrAt(Register::Index, value);
}

// The register, or 0 when the read fails (for registers only looked at).
template <class Register>
Register ReadMsrAtOrZero(uint32_t index) {
  Register value;
  if (!ReadMsrAt(index, &value)) return Register();
  return value;
}
template <class Register>
Register ReadMsrOrZero() {
  static_assert(RegisterInSpace<Register, MsrSpace>, "an MSR");
  return ReadMsrAtOrZero<Register>(Register::Index);
}

template <class Register>
Status WriteMsrAt(uint32_t index, Register value) {
  return WriteMsr(index, value.value());
}
template <class Register>
Status WriteMsr(Register value) {
  static_assert(RegisterInSpace<Register, MsrSpace>, "an MSR");
  return WriteMsrAt(Register::Index, value);
}

#endif  // PLATFORM_MSR_H
