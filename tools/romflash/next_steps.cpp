// The next step after each failure (see next_steps.h).
#include "tools/romflash/next_steps.h"

namespace romflash {

std::string QuotedArgument(const std::string& text) {
  bool plain = !text.empty();
  for (char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string("/._-+=:,@%").find(c) != std::string::npos;
    plain = plain && safe;
  }
  if (plain) return text;
#if defined(_WIN32)
  // cmd.exe and PowerShell both take a double-quoted argument.
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  return quoted + "\"";
#else
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

std::string RestoreCommand(const std::string& state, const std::string& backup) {
  return "boardtune --board " + QuotedArgument(state) + " board flash write " + QuotedArgument(backup);
}

std::string RestoreStep(const FailureContext& context) {
  const std::string again = "then run romflash update " + QuotedArgument(context.capsule) + " again";
  if (!context.restoreFrom.empty())
    return "restore the last good backup with `" + RestoreCommand(context.state, context.restoreFrom) + "`, " + again;
  return "no good backup is kept in " + context.state + "/backups: restore the board from an image of its "
         "firmware of your own with `" + RestoreCommand(context.state, "IMAGE") + "`, " + again;
}

std::string NextStep(uint32_t status, const FailureContext& context) {
  switch (status) {
    case 0x00000000: return "";
    case 0x80000001:
    case 0x80000002:
    case 0x80000004:
    case 0x80000005:
      return "the installed firmware (" + context.installed + ") is not the one this library's board carries; if "
             "this is the right board, run again with --skip-identity";
    case 0x80000009:
      return "an installed main volume is damaged: run a full update (without --partial), or skip this test with "
             "--no-volume-check";
    case 0x80000010:
      if (context.command == "precheck") return "the flash holds no ME manifest: restore the ME region with the external programmer";
      return "the flash holds no identity block (an update cut off?): " + RestoreStep(context);
    case 0x80000020:
      return "the firmware's flash access did not open: make sure no other flashing tool is running, then try "
             "again (romflash precheck shows whether the firmware answers)";
    case 0x80000021: return "give the read-back a buffer of 16 MiB";
    case 0x80000022:
      return "the check accepts caller IDs 0x01xx (direct programming), 0x0200, 0x0202, 0x0300 and 0x2101: run "
             "again with one of them in --caller";
    case 0x80000030:
      return "the flash is half-programmed: " + RestoreStep(context);
    case 0x80001000:
      return "this is not a capsule of this board's format: make one with romflash mkcapsule IMAGE OUT --key "
             "PRIVATE.pem (romflash inspect shows what this file holds)";
    case 0x80001001:
      return "the capsule's size field is wrong, or the firmware refused a part of it: make the capsule again with "
             "romflash mkcapsule and check it with romflash inspect";
    case 0x80001002:
      if (!context.keyNote.empty()) return context.keyNote;
      return "the firmware's secure-flash interface did not answer: this board takes no capsule until its "
             "firmware is restored with the external programmer";
    case 0xFFFFFFFF: return "the pre-check types are 1, 2 and 3";
  }
  return "see the library's message above";
}

}  // namespace romflash
