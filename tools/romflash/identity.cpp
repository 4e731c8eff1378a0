// Reading and comparing firmware identity blocks (see identity.h).
#include "tools/romflash/identity.h"

#include <stdio.h>
#include <string.h>

#include <vector>

namespace romflash {
namespace {

constexpr uint8_t IdentityGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                      0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
constexpr char Marker[] = "$BOOTEFI$";
constexpr size_t MarkerBytes = sizeof(Marker) - 1;
constexpr size_t BlockBytes = 157;

// A text field: up to its first zero, never past `length` bytes.
std::string Text(const uint8_t* block, size_t offset, size_t length) {
  const char* text = reinterpret_cast<const char*>(block + offset);
  return std::string(text, strnlen(text, length));
}

std::vector<std::string> Parts(const std::string& release) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = release.find('.', start);
    parts.push_back(release.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

FirmwareIdentity ReadIdentity(const uint8_t* image, size_t size) {
  FirmwareIdentity identity;
  if (image == nullptr || size < sizeof IdentityGuid + 8) return identity;
  size_t guid = 0;
  for (size_t at = (size & ~size_t(7)) - sizeof IdentityGuid;; at -= 8) {
    if (memcmp(image + at, IdentityGuid, sizeof IdentityGuid) == 0) {
      guid = at;
      break;
    }
    if (at < 8) return identity;
  }
  // A GUID at offset 0 does not count.
  if (guid == 0) return identity;
  for (size_t at = guid; at + MarkerBytes < size; ++at) {
    if (memcmp(image + at, Marker, MarkerBytes) != 0) continue;
    if (at + BlockBytes > size) return identity;
    const uint8_t* block = image + at;
    identity.found = true;
    identity.offset = static_cast<uint32_t>(at);
    identity.guardByte = block[0x0B];
    identity.model = Text(block, 0x0E, 0x2E - 0x0E);
    identity.release = Text(block, 0x2E, 16);
    identity.date = Text(block, 0x3E, 12);
    identity.customer = Text(block, 0x4A, 0x6A - 0x4A);
    identity.project = std::string(reinterpret_cast<const char*>(block + 0x6A), 5);
    return identity;
  }
  return identity;
}

const char* IdentityDifference(const FirmwareIdentity& a, const FirmwareIdentity& b) {
  if (a.model != b.model) return "model";
  if (a.customer != b.customer) return "customer";
  if (a.project != b.project) return "project code";
  return nullptr;
}

std::string IdentityField(const FirmwareIdentity& identity, const char* field) {
  const std::string name = field;
  if (name == "model") return identity.model;
  if (name == "customer") return identity.customer;
  return identity.project;
}

int CompareReleases(const std::string& a, const std::string& b) {
  const std::vector<std::string> left = Parts(a), right = Parts(b);
  for (size_t index = 0; index < left.size() || index < right.size(); ++index) {
    if (index >= left.size()) return -1;
    if (index >= right.size()) return 1;
    const std::string &x = left[index], &y = right[index];
    if (AllDigits(x) && AllDigits(y)) {
      // Numbers of any length: leading zeros off, then the longer is larger.
      const size_t xs = x.find_first_not_of('0'), ys = y.find_first_not_of('0');
      const std::string xn = xs == std::string::npos ? "" : x.substr(xs);
      const std::string yn = ys == std::string::npos ? "" : y.substr(ys);
      if (xn.size() != yn.size()) return xn.size() < yn.size() ? -1 : 1;
      if (xn != yn) return xn < yn ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

}  // namespace romflash
