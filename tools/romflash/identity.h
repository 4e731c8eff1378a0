// The identity block of a firmware image as the flashing tool reads it:
// the board it is made for (model, customer, project code), the release and
// its date. The tool reads it from the installed firmware (read back through
// the library) and from a capsule's image, so that a capsule for another
// board, or an older release, is refused before the library is given it.
#ifndef TOOLS_ROMFLASH_IDENTITY_H
#define TOOLS_ROMFLASH_IDENTITY_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace romflash {

struct FirmwareIdentity {
  bool found = false;    // false: none of the fields below means anything
  uint32_t offset = 0;   // of the block in the image
  uint8_t guardByte = 0;
  std::string model;     // +0x0E, zero-terminated
  std::string release;   // +0x2E, up to 16 bytes
  std::string date;      // +0x3E, up to 12 bytes
  std::string customer;  // +0x4A, zero-terminated
  std::string project;   // +0x6A, 5 bytes, no terminator
};

// Finds the block as the update library finds it in the installed flash:
// the first "$BOOTEFI$" at or after the last 8-byte-aligned identity GUID
// (not at offset 0), the whole 157-byte block inside the image. Every text
// is read within its field, whatever the image holds there.
FirmwareIdentity ReadIdentity(const uint8_t* image, size_t size);

// The board's identity as the capsule and the installed firmware must
// share it: the first field in which `a` and `b` differ ("model",
// "customer", "project code"), or null when they agree on all three.
const char* IdentityDifference(const FirmwareIdentity& a, const FirmwareIdentity& b);
// The value of that field in `identity`.
std::string IdentityField(const FirmwareIdentity& identity, const char* field);

// Release order: the dot-separated parts compared one by one, numbers as
// numbers, other parts as text, a missing part before any present one
// ("90.9" < "90.10" < "90.10.1"). Negative, zero or positive.
int CompareReleases(const std::string& a, const std::string& b);

// `text` fit for one line of a terminal: bytes outside printable ASCII as
// \xNN, a backslash doubled. Firmware texts are outside bytes.
std::string Printable(const std::string& text);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_IDENTITY_H
