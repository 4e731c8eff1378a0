// What a user does next after a failure, in one line: the backup to
// restore and the command that restores it, the key to sign with, the
// option that skips a test whose cause is the installed firmware.
#ifndef TOOLS_ROMFLASH_NEXT_STEPS_H
#define TOOLS_ROMFLASH_NEXT_STEPS_H

#include <stdint.h>

#include <string>

namespace romflash {

// What the step may name.
struct FailureContext {
  std::string command;      // "check", "update", "backup", "precheck"
  std::string capsule;      // as the user named it
  std::string state;        // the board's state directory
  std::string restoreFrom;  // the good backup to restore; empty: there is none
  std::string keyNote;      // for a refused signature: which key signed, which the board trusts
  std::string installed;    // the installed identity in words, for the identity tests
};

// The step after the library's `status` (0: none, empty).
std::string NextStep(uint32_t status, const FailureContext& context);

// "boardtune --board STATE board flash write BACKUP", quoted for a shell
// where a path needs it.
std::string RestoreCommand(const std::string& state, const std::string& backup);
// The restore step for a board the last update left damaged, naming the
// backup or, when there is none, an image of the user's own.
std::string RestoreStep(const FailureContext& context);

// `text` as one argument of a command line.
std::string QuotedArgument(const std::string& text);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_NEXT_STEPS_H
