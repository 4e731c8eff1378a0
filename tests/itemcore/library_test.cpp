// The shipped libboardtune32.so as a host loads it: process attach runs the
// group chains in order and registers the general group with its exact log;
// each board profile registers the complete item set less what its part
// hides; the entry point's other reasons and the three exports do nothing; and no
// heap is used by the library from load through callbacks (not in the
// sanitizer flavours, see HEAP_WATCH).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "host/itemhub/itemhub_registry.h"
#include "tests/support/heap_watch.h"
#include "seam/itemhub.h"
#include "sim/board.h"


namespace {


// The reason argument selects the action: the tests below pass 1 for attach and 0, 2 and 3 for the
// reasons that do nothing. The result is 1 for each of them.
typedef int (*EntryFunction)(void* module, uint32_t reason, void* reserved);
typedef uint32_t (*ExportFunction)(uint32_t, uint32_t, uint32_t, uint32_t);

// The format must take exactly one 32-bit conversion for the id. The longest one used here, "to
// initialize item %08X\r\n", gives 29 characters, so the 64-byte buffer never cuts a line short.
std::string Line(const char* format, uint32_t id) {
  char text[64];
  snprintf(text, sizeof text, format, id);
  return text;
}

// Loading the library is what fills the debug log and the item registry, so the board has to be
// open and the registry empty before Load runs. That is why SetUp does both, while Load stays a
// separate step that a test can put after its own preparation. Log and Descriptors then read back
// what the attach left behind.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    ItemhubClear();
  }
  void TearDown() override {
    // The handle is null when the load failed or the test has already closed the library itself.
    // The registry is emptied after the unload because its callbacks point into the image that has
    // just gone.
    if (library_ != nullptr) dlclose(library_);
    ItemhubClear();
  }
  // The handle goes into the member rather than being returned, because ASSERT_NE can only be used
  // in a function returning void. RTLD_NOW makes an unresolved symbol fail here instead of at a
  // later call, and RTLD_LOCAL keeps exports such as "main" out of the global symbol scope.
  void Load() {
    library_ = dlopen(BOARDTUNE32_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  // The entry point, found as the loader finds it: the ELF entry address.
  EntryFunction Entry() {
    Dl_info info{};
    // Any symbol inside the library would do, since dladdr only uses its address to find the base
    // of the image that contains it.
    void* anyExport = dlsym(library_, "main");
    if (anyExport == nullptr || dladdr(anyExport, &info) == 0) return nullptr;
    auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    if (header->e_entry == 0) return nullptr;
    // In a shared object e_entry is an offset from the load base, so the two are added: a base of
    // 0xF7000000 and an e_entry of 0x1200 would give 0xF7001200.
    return reinterpret_cast<EntryFunction>(static_cast<const char*>(info.dli_fbase) + header->e_entry);
  }
  std::vector<std::string> Log() { return boardsim::Current().DebugStrings(); }
  // Asks each registered item to describe itself, in registration order. This calls into the
  // library, so it must run before dlclose; the ids, flags and numbers it returns remain usable
  // afterwards, but name and options are pointers.
  std::vector<ItemDescriptor> Descriptors() {
    std::vector<ItemDescriptor> descriptors;
    for (uint32_t index = 0; index < ItemhubCount(); ++index) {
      ItemhubCallbacks entry{};
      EXPECT_TRUE(ItemhubEntry(index, &entry));
      ItemDescriptor descriptor{};
      entry.info(&descriptor);
      descriptors.push_back(descriptor);
    }
    return descriptors;
  }
  void* library_ = nullptr;
};

TEST_F(LibraryTest, AttachLogsAndRegistersTheGeneralGroupFirst) {
  Load();
  // The order matters here: it is both the order of the log lines and the order of the first six
  // registry entries.
  const uint32_t general[] = {0x000600A0, 0x00060001, 0x00060008, 0x00060009, 0x00070005, 0x0006000C};
  std::vector<std::string> expected;
  for (uint32_t id : general) {
    // Each item logs its two lines next to each other before the following item starts, so six
    // items make a prefix of 12 lines.
    expected.push_back(Line("to initialize item %08X\r\n", id));
    expected.push_back(Line("register item %08X\r\n", id));
  }
  std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), expected.size());
  // Only the start of the log is compared, as the other groups log after it. The size assertion
  // above keeps the end iterator within the log.
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);

  std::vector<ItemDescriptor> descriptors = Descriptors();
  ASSERT_GE(descriptors.size(), 6u);
  for (size_t index = 0; index < 6; ++index) EXPECT_EQ(descriptors[index].id, general[index]);
  size_t registerLines = 0;
  // Searching backwards from position 0 can only match at the start of the line, so this is a
  // prefix test that adds 0 or 1. Lines starting "to initialize item" or "register internal item"
  // are not counted.
  for (const std::string& line : log) registerLines += line.rfind("register item ", 0) == 0;
  EXPECT_EQ(registerLines, descriptors.size()) << "one registration per logged \"register item\"";
}

TEST_F(LibraryTest, GroupsAreCreatedInTheirFixedOrder) {
  Load();
  const uint32_t groupOrder[] = {0x00, 0x03, 0x04, 0x06, 0x09, 0x0B, 0x0E, 0x10, 0x11, 0x13};
  // The top byte of an id is its group, so 0x040600A0 belongs to group 0x04 and has rank 2. An id
  // from an unlisted group gets -1, which is below the starting rank of 0 and so fails the order
  // check.
  auto rank = [&](uint32_t id) {
    for (size_t index = 0; index < sizeof groupOrder / sizeof groupOrder[0]; ++index) {
      if (groupOrder[index] == id >> 24) return static_cast<int>(index);
    }
    return -1;
  };
  std::vector<uint32_t> headers;
  int previous = 0;
  for (const std::string& line : Log()) {
    unsigned id = 0;
    // The literal text has to match before the number is read, so "register item" lines convert
    // nothing and are skipped.
    if (sscanf(line.c_str(), "to initialize item %08X", &id) != 1) continue;
    int group = rank(id);
    // Equal ranks pass because a group logs several items in a row. A drop in rank means that a
    // group started too early or was split up.
    EXPECT_GE(group, previous) << line;
    previous = group;
    // Dropping the group byte leaves the same low part for each header: 0x0B0600A0 becomes
    // 0x000600A0.
    if ((id & 0x00FFFFFF) == 0x000600A0) headers.push_back(id);
  }
  // Nine headers for the ten groups above: group 0x13 takes part in the order but is expected to
  // have no header.
  std::vector<uint32_t> expectedHeaders = {0x000600A0, 0x030600A0, 0x040600A0, 0x060600A0, 0x090600A0,
                                           0x0B0600A0, 0x0E0600A0, 0x100600A0, 0x110600A0};
  EXPECT_EQ(headers, expectedHeaders);
}

TEST_F(LibraryTest, BuildTimeInternalItemsAreNeitherLoggedNorRegistered) {
  Load();
  // Covers three id ranges: 0x0300FF00 to 0x0300FFFF, 0x03FF0000 to 0x03FFFFFF, and 0x0B24FF00 to
  // 0x0B24FFFF.
  auto buildTimeInternal = [](uint32_t id) {
    return (id & 0xFFFFFF00) == 0x0300FF00 || (id & 0xFFFF0000) == 0x03FF0000 ||
           (id & 0xFFFFFF00) == 0x0B24FF00;
  };
  for (const std::string& line : Log()) {
    for (const char* prefix : {"to initialize item ", "register item ", "register internal item "}) {
      if (line.rfind(prefix, 0) != 0) continue;
      // The number starts right after the prefix, and strtoul stops at the line ending.
      uint32_t id = static_cast<uint32_t>(strtoul(line.c_str() + strlen(prefix), nullptr, 16));
      EXPECT_FALSE(buildTimeInternal(id)) << line;
    }
  }
  for (const ItemDescriptor& descriptor : Descriptors()) {
    EXPECT_FALSE(buildTimeInternal(descriptor.id)) << Line("%08X", descriptor.id);
    EXPECT_EQ(descriptor.flags & ItemFlagInternal, 0u) << Line("%08X", descriptor.id);
  }
}

TEST_F(LibraryTest, GeneralAndHeaderItemsAnswerThroughTheirCallbacks) {
  Load();
  // The default and the current value are listed separately because they can differ: 0x00060001
  // has default 0 but answers 0x40, while a group header answers the same number for both.
  struct Expected {
    uint32_t id;
    const char* name;
    uint32_t step, count, defaultValue, value;
  } items[] = {
      // General items: constant values, all descriptor words 0 but step/count.
      {0x000600A0, nullptr, 0, 0, 0, 0},
      {0x00060001, "Item flag", 0, 0, 0, 0x40},
      {0x00060008, "Item capability", 0, 0, 0, 0},
      {0x00060009, "Item control", 0, 0, 0, 0},
      {0x00070005, "New CPU Installed", 1, 2, 0, 0},
      {0x0006000C, nullptr, 0, 0, 0, 0},
      // Group headers answer their defaultValue.
      {0x030600A0, nullptr, 0, 0, 0, 0},
      {0x040600A0, nullptr, 0, 0, 0x17, 0x17},
      {0x060600A0, nullptr, 0, 0, 3, 3},
      {0x090600A0, nullptr, 0, 0, 1, 1},
      {0x0B0600A0, nullptr, 0, 0, 3, 3},
      {0x0E0600A0, nullptr, 0, 0, 3, 3},
      {0x100600A0, nullptr, 0, 0, 0, 0},
      {0x110600A0, nullptr, 0, 0, 0, 0},
  };
  for (const Expected& expected : items) {
    bool found = false;
    for (uint32_t index = 0; index < ItemhubCount() && !found; ++index) {
      ItemhubCallbacks entry{};
      ItemhubEntry(index, &entry);
      ItemDescriptor d{};
      entry.info(&d);
      if (d.id != expected.id) continue;
      found = true;
      SCOPED_TRACE(Line("item %08X", d.id));
      if (expected.name == nullptr) {
        EXPECT_EQ(d.name, nullptr);
      } else {
        EXPECT_STREQ(d.name, expected.name);
      }
      EXPECT_EQ(d.flags, 0x40000000u);
      EXPECT_EQ(d.defaultValue, expected.defaultValue);
      EXPECT_EQ(d.minimum, 0u);
      EXPECT_EQ(d.step, expected.step);
      EXPECT_EQ(d.count, expected.count);
      EXPECT_EQ(d.options, nullptr);
      ItemStatus status{};
      entry.get(&status);
      EXPECT_EQ(status.status, ItemStatusOk);
      EXPECT_EQ(status.value, expected.value);
      // The get has just left the status at Ok, so the Unsupported checked below can only come
      // from the set. Asking for both store and apply shows that neither operation is accepted.
      status.value = 1;
      status.operation = ItemOpStore | ItemOpApply;
      entry.set(&status);
      EXPECT_EQ(status.status, ItemStatusUnsupported);
    }
    EXPECT_TRUE(found) << Line("item %08X not registered", expected.id);
  }
}

// The records as the host sees them: raw 32-bit words at the host's
// offsets, written through the callbacks, with nothing written past the end
// and no word the library does not own touched.
TEST_F(LibraryTest, RecordsCrossTheCallbacksAtTheHostsOffsets) {
  Load();
  // A fill pattern that none of the expected words equals, so a word the library failed to write
  // shows up just as clearly as one it should have left alone.
  constexpr uint32_t Untouched = 0xA5A5A5A5;
  struct Row {
    uint32_t id;
    const char* name;
    uint32_t words[10];  // word 1 (name) and word 7 (options) are checked apart
    bool hasOptions;
  } rows[] = {
      // flags at word 2, step at 5, count at 6.
      {0x00070005, "New CPU Installed", {0x00070005, 0, 0x40000000, 0, 0, 1, 2, 0, 0, 0}, false},
      // defaultValue at word 3.
      {0x040600A0, nullptr, {0x040600A0, 0, 0x40000000, 0x17, 0, 0, 0, 0, 0, 0}, false},
      // options at word 7 with their count.
      {0x10080003, "Fast Boot", {0x10080003, 0, 0, 0, 0, 0, 2, 0, 0, 0}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Line("item %08X", row.id));
    ItemhubCallbacks entry{};
    bool found = false;
    for (uint32_t index = 0; index < ItemhubCount() && !found; ++index) {
      ItemhubEntry(index, &entry);
      // Has room for the ten descriptor words and one more. It is left unfilled because the search
      // reads nothing but the id in word 0.
      uint32_t id[11];
      entry.info(reinterpret_cast<ItemDescriptor*>(id));
      found = id[0] == row.id;
    }
    ASSERT_TRUE(found);

    uint32_t words[11];
    // The record is filled and fetched again after the search, so that each word checked below
    // comes from this one call.
    for (uint32_t& word : words) word = Untouched;
    entry.info(reinterpret_cast<ItemDescriptor*>(words));
    // Words 1 and 7 hold pointers whose values depend on the load address, so they are checked
    // below by what they point to.
    for (int index : {0, 2, 3, 4, 5, 6, 8, 9}) EXPECT_EQ(words[index], row.words[index]) << "word " << index;
    const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(words[1]));
    if (row.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      EXPECT_STREQ(name, row.name);
    }
    const char* const* options = reinterpret_cast<const char* const*>(static_cast<uintptr_t>(words[7]));
    if (row.hasOptions) {
      ASSERT_NE(options, nullptr);
      // Word 6 gave a count of 2 for this item, so entries 0 and 1 are the whole list.
      EXPECT_STREQ(options[0], "Disabled");
      EXPECT_STREQ(options[1], "Auto");
    } else {
      EXPECT_EQ(options, nullptr);
    }
    EXPECT_EQ(words[10], Untouched) << "the descriptor is 40 bytes";
  }

  // Status record: status at word 0, value at 2, operation at 3; the get
  // and set write status and value only.
  ItemhubCallbacks fastBoot{};
  for (uint32_t index = 0; index < ItemhubCount(); ++index) {
    ItemhubEntry(index, &fastBoot);
    uint32_t id[11];
    fastBoot.info(reinterpret_cast<ItemDescriptor*>(id));
    if (id[0] == 0x10080003) break;
  }
  uint32_t status[9];
  for (uint32_t& word : status) word = Untouched;
  // The operation word is an input that the fill pattern would otherwise set to arbitrary bits, so
  // it is cleared before the get.
  status[3] = 0;
  fastBoot.get(reinterpret_cast<ItemStatus*>(status));
  EXPECT_EQ(status[0], 0x21u) << "value 0 is the default";
  EXPECT_EQ(status[2], 0u);
  for (int index : {1, 4, 5, 6, 7, 8}) EXPECT_EQ(status[index], Untouched) << "word " << index;
  // Value 1 differs from the default of 0, so the status is expected to go from 0x21 to 1, losing
  // the 0x20 that went with the default value.
  status[2] = 1;
  status[3] = ItemOpStore;
  fastBoot.set(reinterpret_cast<ItemStatus*>(status));
  EXPECT_EQ(status[0], 1u);
  for (int index : {1, 4, 5, 6, 7, 8}) EXPECT_EQ(status[index], Untouched) << "word " << index;
  const boardsim::Variable* setup =
      boardsim::Current().FindVariable("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "Setup");
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->data[0x02], 1) << "the value word reached the store";
}

TEST_F(LibraryTest, OtherReasonsDoNothingAndAttachRunsTheChainsAgain) {
  Load();
  EntryFunction entry = Entry();
  ASSERT_NE(entry, nullptr) << "the ELF entry address is the library's entry point";
  // The counts after the first attach are the baseline. The idle reasons have to be tried before
  // reason 1, which changes both counts.
  size_t logged = Log().size();
  uint32_t registered = ItemhubCount();
  for (uint32_t reason : {0u, 2u, 3u}) {
    EXPECT_EQ(entry(library_, reason, nullptr), 1) << "reason " << reason;
    EXPECT_EQ(Log().size(), logged) << "reason " << reason;
    EXPECT_EQ(ItemhubCount(), registered) << "reason " << reason;
  }
  // The entry point does not guard against a second attach.
  EXPECT_EQ(entry(library_, 1, nullptr), 1);
  // A second attach repeats each log line and registers each item again next to its first entry,
  // so 93 items on the default board become 186.
  EXPECT_EQ(Log().size(), 2 * logged);
  EXPECT_EQ(ItemhubCount(), 2 * registered);
}

TEST_F(LibraryTest, ExportsDoNothing) {
  Load();
  size_t logged = Log().size();
  uint32_t registered = ItemhubCount();
  // Loading may itself touch the board, so its trace is dropped to leave only what the exports do.
  boardsim::Current().ClearTrace();
  for (const char* name : {"main", "mainA", "mainW"}) {
    auto function = reinterpret_cast<ExportFunction>(dlsym(library_, name));
    ASSERT_NE(function, nullptr) << name;
    function(1, 2, 3, 4);
  }
  EXPECT_EQ(Log().size(), logged);
  EXPECT_EQ(ItemhubCount(), registered);
  EXPECT_TRUE(boardsim::Current().Trace().empty());
}

TEST_F(LibraryTest, ReloadGivesAFreshLibrary) {
  Load();
  uint32_t registered = ItemhubCount();
  dlclose(library_);
  // Cleared so that TearDown does not close the same handle twice if the test stops before the
  // next load.
  library_ = nullptr;
  ItemhubClear();
  // Both the registry and the log are emptied, otherwise the first load's entries would be counted
  // together with the second's.
  boardsim::Current().ClearDebug();
  Load();
  EXPECT_EQ(ItemhubCount(), registered);
  // If dlclose had left the library mapped, the second dlopen would only raise its reference count
  // and run no attach, and the log would be empty.
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front(), "to initialize item 000600A0\r\n");
}

#if HEAP_WATCH
TEST_F(LibraryTest, NoHeapFromLoadThroughCallbacks) {
  // Started before the load so that allocations made during process attach are seen too.
  heap_watch::Start();
  Load();
  for (uint32_t index = 0; index < ItemhubCount(); ++index) {
    ItemhubCallbacks entry{};
    ItemhubEntry(index, &entry);
    ItemDescriptor descriptor{};
    entry.info(&descriptor);
    ItemStatus status{};
    entry.get(&status);
    status.operation = ItemOpApply;  // nothing stored on the board
    // The status still holds the value from the get, so the item is asked to apply its own current
    // value.
    entry.set(&status);
  }
  // Stopped before the vectors below are built, as their own allocations would otherwise be
  // counted.
  heap_watch::Stop();
  const std::vector<heap_watch::AddressRange> segments = heap_watch::LoadedSegments("/libboardtune32.so");
  ASSERT_FALSE(segments.empty());
  const size_t recorded = heap_watch::Callers().size();
  // Calls are blamed on the library by their caller's address, so a call that was counted but not
  // recorded could hide one made by the library.
  EXPECT_EQ(recorded, heap_watch::Calls()) << "more heap calls than the watch records";
  EXPECT_EQ(heap_watch::CallsFrom(segments), 0u);
  EXPECT_GT(recorded, 0u) << "the watch saw the loader and stand-ins allocate, so it works";
}
#endif  // HEAP_WATCH

// The whole library on each board profile: the default board (the
// full-featured part) gets every item the library can offer, 93 of its 94
// logged initialisers, registered in the order they are logged; each other
// profile loses exactly the items its part cannot offer.
TEST_F(LibraryTest, EachProfileRegistersTheCompleteSetLessWhatItsPartHides) {
  // Runs one full load on a new board and returns the registered ids in order. The registry is
  // cleared first because it outlives the library, and the library is closed at the end so that
  // the next call attaches from scratch.
  auto registered = [&](const boardsim::BoardOptions& options) {
    boardsim::OpenEphemeral(options);
    ItemhubClear();
    Load();
    std::vector<uint32_t> ids;
    for (const ItemDescriptor& descriptor : Descriptors()) ids.push_back(descriptor.id);
    std::vector<uint32_t> logged;
    size_t initialisers = 0;
    for (const std::string& line : Log()) {
      unsigned id = 0;
      if (sscanf(line.c_str(), "register item %08X", &id) == 1) logged.push_back(id);
      if (line.rfind("to initialize item ", 0) == 0) ++initialisers;
    }
    EXPECT_EQ(logged, ids) << "registered in the order they are logged";
    // The number is the same for each profile: an item that a part hides is still logged as being
    // initialised and just never reaches registration.
    EXPECT_EQ(initialisers, 94u);
    dlclose(library_);
    library_ = nullptr;
    return ids;
  };
  // The default board's list is the baseline from which each profile's expected list is cut.
  const std::vector<uint32_t> complete = registered(boardsim::BoardOptions());
  ASSERT_EQ(complete.size(), 93u);

  struct Profile {
    const char* what;
    std::vector<std::pair<const char*, const char*>> options;
    std::vector<uint32_t> hidden;
  } profiles[] = {
      {"no integrated graphics", {{"igd", "absent"}}, {0x03010060, 0x03020061, 0x0E08002A}},
      {"a locked part", {{"cpu.locked", "true"}}, {0x030600FD}},
      {"no ring overclocking", {{"cpu.ring_overclocking", "unsupported"}}, {0x030600FD}},
      {"no efficient cores", {{"cpu.efficient_cores", "0"}}, {0x030D0026}},
  };
  for (const Profile& profile : profiles) {
    SCOPED_TRACE(profile.what);
    boardsim::BoardOptions options;
    for (const auto& option : profile.options) options.Set(option.first, option.second);
    std::vector<uint32_t> expected;
    for (uint32_t id : complete) {
      // Filtering keeps the order of the complete list, so the comparison below checks the order
      // as well as the contents.
      if (std::find(profile.hidden.begin(), profile.hidden.end(), id) == profile.hidden.end()) expected.push_back(id);
    }
    // A mistyped hidden id would filter out nothing and go unnoticed without this. With no
    // integrated graphics, 93 less 3 leaves 90; the other profiles leave 92.
    ASSERT_EQ(expected.size(), complete.size() - profile.hidden.size()) << "every hidden item is in the complete set";
    EXPECT_EQ(registered(options), expected);
  }
}

}  // namespace
