// Model-specific registers read and written whole (64 bits) through hwac.
#ifndef PLATFORM_MSR_H
#define PLATFORM_MSR_H

#include <stdint.h>

#include "seam/seam.h"

// Reads MSR `index` into *value. False when the driver reports the read
// failed; *value is then 0, never a stale or partial value.
[[nodiscard]] inline bool ReadMsr(uint32_t index, uint64_t* value) {
  uint32_t halves[2] = {0, 0};
  const bool read = HWAC_ReadMSR(index, halves) != 0;
  *value = read ? static_cast<uint64_t>(halves[1]) << 32 | halves[0] : 0;
  return read;
}

// Reads MSR `index`, 0 when the read fails (for registers only looked at).
inline uint64_t ReadMsrOrZero(uint32_t index) {
  uint64_t value = 0;
  if (!ReadMsr(index, &value)) return 0;
  return value;
}

inline void WriteMsr(uint32_t index, uint64_t value) {
  uint32_t halves[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  HWAC_WriteMSR(index, halves);
}

#endif  // PLATFORM_MSR_H
