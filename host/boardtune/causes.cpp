// The causes of failed answers (see causes.h).
#include "host/boardtune/causes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/boardtune/item_format.h"
#include "host/boardtune/item_host.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/smbus_board.h"

namespace boardtune {

CallMark Mark() {
  return CallMark{CapturedDebugTexts().size(), boardsim::smbus::Transactions(boardsim::Current()).size()};
}

std::vector<std::string> CausesSince(const CallMark& mark, const ItemStatus& status) {
  std::vector<std::string> causes;
  const std::vector<std::string> texts = CapturedDebugTexts();
  for (size_t at = mark.debugTexts; at < texts.size(); ++at) {
    std::string line = texts[at];
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const size_t code = line.find("error code:0x");
    if (code != std::string::npos) {
      const unsigned long value = std::strtoul(line.c_str() + code + std::strlen("error code:0x"), nullptr, 16);
      char text[96];
      std::snprintf(text, sizeof text, "the mailbox answered completion code 0x%02lX", value);
      causes.push_back(std::string(text) + " (\"" + line + "\")");
    } else if (line.find(" is held by another program") != std::string::npos) {
      // "the Super I/O is held by another program (wait for ... failed)"
      causes.push_back(line.substr(0, line.find(" (wait for")));
    } else if (line.find("error") != std::string::npos || line.find("fail") != std::string::npos) {
      causes.push_back("the library logged \"" + line + "\"");
    }
  }
  const std::vector<boardsim::smbus::Transaction> transactions = boardsim::smbus::Transactions(boardsim::Current());
  for (size_t at = mark.transactions; at < transactions.size(); ++at) {
    const boardsim::smbus::Transaction& t = transactions[at];
    if ((t.status & 0x1C) == 0) continue;
    char text[128];
    std::snprintf(text, sizeof text, "SMBus %s of device 0x%02X command 0x%02X ended with status 0x%02X (%s)",
                  t.read ? "read" : "write", t.address, t.command, t.status,
                  (t.status & 0x04) ? "device error" : (t.status & 0x08) ? "bus error" : "failed");
    causes.push_back(text);
  }
  if (status.status == ItemStatusInvalid && boardsim::acpi::GlobalLock().firmwareOwns) {
    causes.push_back("the ACPI global lock was not had after 3000 attempts (the firmware holds it)");
  } else if (status.status == ItemStatusInvalid && (boardsim::acpi::GlobalLockWord(boardsim::Current()) & 0x2) != 0) {
    causes.push_back("the ACPI global lock is held by another program");
  }
  // Another firmware's tables (acpi.tables = DIR) may give no lock at all.
  if (status.status == ItemStatusInvalid && causes.empty() && boardsim::acpi::GivenTables().given) {
    const std::string lock = boardsim::acpi::Interfaces(boardsim::Current()).globalLock;
    if (!lock.empty()) causes.push_back("the board's ACPI tables give no global lock: " + lock);
  }
  return causes;
}

std::string FailureText(const ItemDescriptor& d, const ItemStatus& status, bool get) {
  if (status.status == ItemStatusUnsupported) {
    return get && ScaleOf(d).writeOnly ? "the item is write-only" : get ? "the item cannot be read"
                                                                        : "the item is read-only";
  }
  if (status.status == ItemStatusInvalid) return "the item did not answer (status -1)";
  if (status.status == ItemStatusBufferTooSmall) return "the buffer is too small for the item's data";
  return "the item answered status " + StatusText(status.status);
}

}  // namespace boardtune
