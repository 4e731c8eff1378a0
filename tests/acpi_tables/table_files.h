// Raw ACPI tables written into a directory of their own, as acpixtract or
// Linux's sysfs leave them, for boards made with "acpi.tables = DIR".
#ifndef TESTS_ACPI_TABLES_TABLE_FILES_H
#define TESTS_ACPI_TABLES_TABLE_FILES_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace table_files {

inline void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  memcpy(bytes.data() + offset, &value, 4);
}
inline void Put64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) {
  memcpy(bytes.data() + offset, &value, 8);
}
inline uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) memcpy(&value, bytes.data() + offset, 4);
  return value;
}
inline uint64_t Get64(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t value = 0;
  if (offset + 8 <= bytes.size()) memcpy(&value, bytes.data() + offset, 8);
  return value;
}

inline uint8_t Sum(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

// Makes the table's bytes sum to 0 (its checksum at offset 9).
inline void Seal(std::vector<uint8_t>& table) {
  table[9] = 0;
  table[9] = static_cast<uint8_t>(0x100 - Sum(table.data(), table.size()));
}

// A sealed table: header, then zeros.
inline std::vector<uint8_t> Table(const char* signature, uint32_t length, uint8_t revision) {
  std::vector<uint8_t> table(length, 0);
  memcpy(table.data(), signature, 4);
  Put32(table, 4, length);
  table[8] = revision;
  memcpy(table.data() + 10, "TSTOEM", 6);
  memcpy(table.data() + 16, "TABLES  ", 8);
  Seal(table);
  return table;
}

// A revision-6 FADT (276 bytes) naming a FACS and a DSDT at the firmware's
// addresses in both the 32- and 64-bit fields, SMI port 0xB2 and the PM1a
// event block `pm1a`.
inline std::vector<uint8_t> Fadt(uint16_t pm1a) {
  std::vector<uint8_t> fadt = Table("FACP", 276, 6);
  Put32(fadt, 36, 0x9CF3E000);
  Put32(fadt, 40, 0x9CF10000);
  Put32(fadt, 48, 0xB2);
  Put32(fadt, 56, pm1a);
  fadt[88] = 4;
  Put64(fadt, 132, 0x9CF3E000);
  Put64(fadt, 140, 0x9CF10000);
  Seal(fadt);
  return fadt;
}

inline std::vector<uint8_t> Facs() {
  std::vector<uint8_t> facs(64, 0);
  memcpy(facs.data(), "FACS", 4);
  Put32(facs, 4, 64);
  return facs;
}

// A DSDT holding `aml` after its header.
inline std::vector<uint8_t> Dsdt(const std::vector<uint8_t>& aml) {
  std::vector<uint8_t> dsdt = Table("DSDT", static_cast<uint32_t>(36 + aml.size()), 2);
  if (!aml.empty()) memcpy(dsdt.data() + 36, aml.data(), aml.size());
  Seal(dsdt);
  return dsdt;
}

// AML: Name (NAME, 0xVALUE) with a 32-bit constant.
inline std::vector<uint8_t> NameObject(const char* name, uint32_t value) {
  std::vector<uint8_t> aml = {0x08, uint8_t(name[0]), uint8_t(name[1]), uint8_t(name[2]), uint8_t(name[3]), 0x0C,
                              0, 0, 0, 0};
  Put32(aml, 6, value);
  return aml;
}

// A fresh directory under the test's temporary directory, removed with it.
class Directory {
 public:
  Directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "acpi-tables-XXXXXX").string();
    path_ = mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
  }
  ~Directory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  const std::string& Path() const { return path_; }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(std::filesystem::path(path_) / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string path_;
};

}  // namespace table_files

#endif  // TESTS_ACPI_TABLES_TABLE_FILES_H
