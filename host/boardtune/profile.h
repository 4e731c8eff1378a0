// Profiles: the board's settings as a run script of set commands, by name
// and in their units, and the differences between such a file and the
// board. A profile is loaded as the set commands of one run (the command
// line reads it like a script and checks every line before the first runs),
// so this file only writes profiles and compares them.
#ifndef HOST_BOARDTUNE_PROFILE_H
#define HOST_BOARDTUNE_PROFILE_H

#include <string>
#include <vector>

#include "host/boardtune/command_line.h"
#include "host/boardtune/json_text.h"
#include "host/boardtune/set_item.h"

namespace boardtune {

// The profile of the board as `editor`'s items read now: a header (what
// wrote it, the board directory, how to load it), then one set line per
// setting in an order that loads: plain settings, "PPT Ctrl" before "PPT
// Limit[W]", each core type's turbo buckets selected and set, then
// committed. Every line is checked as a load would check it; a setting that
// cannot be saved is a comment that says why. Selects buckets through the
// editor to read them (the library's selection, for this load only).
std::string SaveProfile(ItemEditor* editor, const std::string& boardDirectory);

struct ProfileDifference {
  std::string item;     // the item's name
  std::string board;    // the value on the board, in its unit
  std::string profile;  // the value the profile sets
};

// What loading the set steps of a profile would change, setting by
// setting; turbo buckets are read through `editor` as the steps select
// them. False with the reason (a line naming no item, a value the item does
// not take).
bool DiffProfile(ItemEditor* editor, const std::vector<Step>& steps, std::vector<ProfileDifference>* differences,
                 std::string* error);

// {"differences": [{"item", "board", "profile"}]}
Json DifferencesJson(const std::vector<ProfileDifference>& differences);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_PROFILE_H
