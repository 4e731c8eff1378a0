// The processor's identification (CPUID) as the board's part answers it: a
// desktop processor of family 6 with turbo, a digital thermal sensor and
// hardware P-states. Leaves the profile does not set are unmodelled.
#include <string.h>

#include "sim/device.h"

namespace boardsim {
namespace processor {
namespace {

uint32_t Chars(const char* four) {
  uint32_t value;
  memcpy(&value, four, 4);
  return value;
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  // Leaf 0: highest leaf and the vendor "GenuineIntel" in EBX, EDX, ECX.
  board.SetCpuid(0, 0x20, Chars("Genu"), Chars("ntel"), Chars("ineI"));
  // Leaf 1: family 6, model 0xB7 (extended model 0xB), stepping 1; SSE2,
  // MSR, TSC, APIC; ECX with SSE3..AVX and hypervisor clear.
  uint32_t signature = static_cast<uint32_t>(options.GetNumber("cpu.signature", 0x000B0671));
  board.SetCpuid(1, signature, 0x00800800 | (32u << 16), 0x7FFAFBFF, 0xBFEBFBFF);
  // Leaf 6: digital thermal sensor (EAX bit 0), turbo boost (bit 1), ARAT, HWP.
  board.SetCpuid(6, 0x00DFCFF7, 0x00000002, 0x00000409, 0x00000003);
  // Leaf 7: structured extended features (AVX2, BMI, ...).
  board.SetCpuid(7, 0x00000002, 0x239CA7EB, 0x98C027AC, 0xFC1CC410);
  // Leaf 0x16: base 3000 MHz, maximum 5800 MHz, bus 100 MHz.
  board.SetCpuid(0x16, 3000, 5800, 100, 0);
}

DeviceRegistration registration{"processor-identity", {}, Wire, nullptr};

}  // namespace
}  // namespace processor
}  // namespace boardsim
