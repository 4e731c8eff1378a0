// peer_bench: the romflash tool as a whole process against Debian's flashrom
// (dummy programmer emulating a W25Q128FV over an image file) on the same five
// changes of a 16 MiB flash, for the x86-64 and the i386 tool. Each pair runs
// in the same invocation, repetition by repetition, each process on a fresh
// copy of its "before" state; every child's CPU time (user + system) and peak
// RSS come from wait4. A run whose result is wrong (exit status, or the flash
// not holding the "after" image) stops the benchmark instead of being timed.
// It also times `romflash info` and `boardtune list`.
//
// The image pairs: the changes lie in the regions the update library
// programs, and "after" is what a correct update leaves, so flashrom is given
// the same target. The library keeps the installed board records (the record
// store's records other than SICF, the BSA_ record) and commits FV_US_MAIN's
// signature last, so "after" carries those as the library leaves them, and
// the unchanged base is an image whose record store is already in the order
// the library writes it (a real "no change" for both tools).
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t FlashSize = 0x1000000;
constexpr uint32_t Block = 0x1000;
constexpr uint32_t RecordStore = 0x564000, RecordStoreSize = 0x4000;
constexpr uint32_t UserVolume = 0x6A0000, UserVolumeSize = 0x40000;
constexpr uint32_t IdentityVolume = 0xF00000;
constexpr uint32_t Sicf = 0x46434953;  // "SICF"

// What a full update with flags 0 programs, record store aside: NVRAM and
// NVRAM_BACKUP, then FV_DATA up to the top of the flash.
struct Span {
  uint32_t offset, size;
};
constexpr Span Programmed[] = {{0x500000, 0x60000}, {0x590000, 0xA70000}};

struct Case {
  const char* name;
  std::string before, after, capsule;  // files in the work directory
  uint32_t changedBlocks = 0;
};

struct Usage {
  double cpuMs = 0;
  long peakKiB = 0;
};

struct Options {
  std::string x64 = SOURCE_DIR "/build/linux-x64";
  std::string i386 = SOURCE_DIR "/build/linux-i386";
  std::string flashrom = "/usr/sbin/flashrom";
  int repetitions = 5;
  bool keep = false;
};

std::string WorkDirectory;  // kept when a run fails, for a look at it

[[noreturn]] void Die(const std::string& what) {
  fprintf(stderr, "peer_bench: %s\n", what.c_str());
  if (!WorkDirectory.empty()) fprintf(stderr, "peer_bench: work directory kept: %s\n", WorkDirectory.c_str());
  exit(1);
}

Bytes ReadFile(const std::string& path) {
  Bytes data;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) Die(path + ": cannot be read");
  fseek(file, 0, SEEK_END);
  data.resize(static_cast<size_t>(ftell(file)));
  fseek(file, 0, SEEK_SET);
  const bool whole = fread(data.data(), 1, data.size(), file) == data.size();
  fclose(file);
  if (!whole) Die(path + ": short read");
  return data;
}

void WriteFile(const std::string& path, const Bytes& data) {
  FILE* file = fopen(path.c_str(), "wb");
  const bool written = file != nullptr && fwrite(data.data(), 1, data.size(), file) == data.size();
  if (file == nullptr || fclose(file) != 0 || !written) Die(path + ": cannot be written");
}

uint32_t Word(const Bytes& data, size_t at) {
  uint32_t value;
  memcpy(&value, data.data() + at, 4);
  return value;
}

// The first position where two files differ, or -1 when they are equal;
// read in pieces so that this process stays small (a forked child starts
// with the parent's resident pages counted in its peak).
long long FirstDifference(const std::string& left, const std::string& right) {
  static char a[1 << 16], b[1 << 16];
  FILE* one = fopen(left.c_str(), "rb");
  FILE* two = fopen(right.c_str(), "rb");
  long long at = 0, result = -1;
  if (one == nullptr || two == nullptr) {
    result = 0;
  } else {
    for (;;) {
      const size_t n = fread(a, 1, sizeof a, one), m = fread(b, 1, sizeof b, two);
      if (n != m || memcmp(a, b, n) != 0) {
        size_t i = 0;
        while (i < std::min(n, m) && a[i] == b[i]) ++i;
        result = at + static_cast<long long>(i);
        break;
      }
      if (n == 0) break;
      at += static_cast<long long>(n);
    }
  }
  if (one != nullptr) fclose(one);
  if (two != nullptr) fclose(two);
  return result;
}

// --- The image pairs (built in a child process, see Prepare) ---------------

// The record store as the library leaves it: the installed store's header
// and its records but SICF, then the new image's SICF record.
void MergeRecordStore(const Bytes& installed, Bytes* image) {
  auto records = [](const Bytes& flash, auto&& visit) {
    uint32_t at = 8;
    while (at + 8 <= RecordStoreSize) {
      const uint32_t signature = Word(flash, RecordStore + at), length = Word(flash, RecordStore + at + 4);
      if (signature == 0xFFFFFFFF) return;
      const uint64_t whole = 8 + ((uint64_t{length} + 3) & ~uint64_t{3});
      if (at + whole > RecordStoreSize) return;
      if (!visit(signature, at, static_cast<uint32_t>(whole))) return;
      at += static_cast<uint32_t>(whole);
    }
  };
  uint32_t sicfAt = 0, sicfSize = 0;
  records(*image, [&](uint32_t signature, uint32_t at, uint32_t whole) {
    if (signature != Sicf) return true;
    sicfAt = at;
    sicfSize = whole;
    return false;
  });
  if (sicfSize == 0) return;
  Bytes store(RecordStoreSize, 0xFF);
  memcpy(store.data(), installed.data() + RecordStore, 8);
  uint32_t write = 8;
  records(installed, [&](uint32_t signature, uint32_t at, uint32_t whole) {
    if (signature != Sicf) {
      memcpy(store.data() + write, installed.data() + RecordStore + at, whole);
      write += whole;
    }
    return true;
  });
  if (write + sicfSize > RecordStoreSize) Die("merged record store does not fit");
  memcpy(store.data() + write, image->data() + RecordStore + sicfAt, sicfSize);
  memcpy(image->data() + RecordStore, store.data(), RecordStoreSize);
}

// The installed BSA_ record's data over the image's, when both have one of
// the same length inside FV_US_MAIN.
void CarryOverBsa(const Bytes& installed, Bytes* image) {
  auto find = [](const Bytes& flash) -> long {
    const uint8_t* region = flash.data() + UserVolume;
    for (uint32_t i = 0; i + 4 <= UserVolumeSize; ++i) {
      if (memcmp(region + i, "BSA_", 4) != 0) continue;
      if (i + 8 > UserVolumeSize) return -1;
      uint32_t length;
      memcpy(&length, region + i + 4, 4);
      return uint64_t{i} + 8 + length <= UserVolumeSize ? static_cast<long>(i) : -1;
    }
    return -1;
  };
  const long from = find(installed), to = find(*image);
  if (from < 0 || to < 0) return;
  const uint32_t length = Word(installed, UserVolume + from + 4);
  if (length != Word(*image, UserVolume + to + 4)) return;
  memcpy(image->data() + UserVolume + to + 8, installed.data() + UserVolume + from + 8, length);
}

// What the flash holds after a full update of `installed` with `image`: the
// image where the library programs, the installed flash elsewhere.
Bytes UpdatedFlash(const Bytes& installed, Bytes image) {
  MergeRecordStore(installed, &image);
  CarryOverBsa(installed, &image);
  memcpy(image.data() + UserVolume + 0x28, "_FVH", 4);
  Bytes flash = installed;
  for (const Span& span : Programmed) memcpy(flash.data() + span.offset, image.data() + span.offset, span.size);
  memcpy(flash.data() + RecordStore, image.data() + RecordStore, RecordStoreSize);
  return flash;
}

bool InBsaBlock(const Bytes& flash, uint32_t block) {
  const uint8_t* found = static_cast<const uint8_t*>(memmem(flash.data() + block, Block + 3, "BSA_", 4));
  return found != nullptr;
}

// Writes each case's before and after image; runs in a child so that the
// benchmark's own process never holds the images.
void Prepare(const std::string& imageDirectory, std::vector<Case>& cases) {
  const Bytes installed = ReadFile(imageDirectory + "/boardsim-default-flash.bin");
  const Bytes release = ReadFile(imageDirectory + "/firmware-90.20.bin");
  if (installed.size() != FlashSize || release.size() != FlashSize)
    Die(imageDirectory + ": the firmware images are not 16 MiB");
  // The base: the installed release with its record store as an update
  // onto itself leaves it.
  const Bytes base = UpdatedFlash(installed, installed);

  // Erased flash but for the identity block (with the identity GUID before
  // it), which the library must find before it programs anything.
  Bytes erased(FlashSize, 0xFF);
  const uint8_t* identity =
      static_cast<const uint8_t*>(memmem(base.data() + IdentityVolume, 0x100000, "$BOOTEFI$", 9));
  if (identity == nullptr) Die("no identity block in the installed image");
  const uint32_t identityBlock = static_cast<uint32_t>(identity - base.data()) & ~(Block - 1);
  memcpy(erased.data() + identityBlock - Block, base.data() + identityBlock - Block, 3 * Block);

  Bytes oneByte = base;
  oneByte[0x900123] ^= 0x01;

  Bytes thirtyPercent = base;
  uint32_t seed = 12345;
  for (const Span& span : Programmed) {
    for (uint32_t at = span.offset; at < span.offset + span.size; at += Block) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 100 >= 30 || InBsaBlock(base, at)) continue;
      thirtyPercent[at + (seed >> 4) % Block] ^= 0x5A;
    }
  }

  Bytes oneMiB = base;
  for (uint32_t at = 0x800000; at < 0x900000; ++at) oneMiB[at] ^= 0x55;

  const Bytes* pairs[][2] = {{&erased, &release}, {&base, &base}, {&base, &oneByte},
                             {&base, &thirtyPercent}, {&base, &oneMiB}};
  FILE* counts = fopen((fs::path(cases[0].before).parent_path() / "changed-blocks").c_str(), "w");
  for (size_t index = 0; index < cases.size(); ++index) {
    const Bytes& before = *pairs[index][0];
    const Bytes after = UpdatedFlash(before, *pairs[index][1]);
    uint32_t changed = 0;
    for (uint32_t at = 0; at < FlashSize; at += Block) changed += memcmp(&before[at], &after[at], Block) != 0;
    WriteFile(cases[index].before, before);
    WriteFile(cases[index].after, after);
    if (counts != nullptr) fprintf(counts, "%u\n", changed);
  }
  if (counts != nullptr) fclose(counts);
}

// --- Children ----------------------------------------------------------------

struct Run {
  int status = -1;  // exit status, or -1 when killed
  Usage usage;
};

Run Spawn(const std::vector<std::string>& arguments, const std::string& output) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) Die(std::string("fork: ") + strerror(errno));
  if (pid == 0) {
    const int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file >= 0) {
      dup2(file, 1);
      dup2(file, 2);
      close(file);
    }
    execv(argv[0], argv.data());
    fprintf(stderr, "peer_bench: cannot run %s: %s\n", argv[0], strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) Die(std::string("wait4: ") + strerror(errno));
  }
  Run run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.usage.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  run.usage.peakKiB = usage.ru_maxrss;
  return run;
}

std::string Tail(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  fseek(file, std::max(0L, size - 2000), SEEK_SET);
  std::string text(static_cast<size_t>(std::min(size, 2000L)), '\0');
  text.resize(fread(&text[0], 1, text.size(), file));
  fclose(file);
  return text;
}

// Runs a command that must succeed (exit 0) and returns its usage.
Usage Checked(const std::vector<std::string>& arguments, const std::string& output) {
  const Run run = Spawn(arguments, output);
  if (run.status != 0) {
    std::string line;
    for (const std::string& argument : arguments) line += argument + " ";
    Die(line + "ended with status " + std::to_string(run.status) + ":\n" + Tail(output));
  }
  return run.usage;
}

void FreshStateDirectory(const std::string& templateDirectory, const std::string& directory,
                         const std::string& flash) {
  fs::remove_all(directory);
  fs::copy(templateDirectory, directory, fs::copy_options::recursive);
  fs::copy_file(flash, directory + "/flash.bin", fs::copy_options::overwrite_existing);
}

struct Sample {
  std::vector<Usage> runs;
  Usage Median() const {
    std::vector<double> cpu;
    std::vector<long> peak;
    for (const Usage& usage : runs) {
      cpu.push_back(usage.cpuMs);
      peak.push_back(usage.peakKiB);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(peak.begin(), peak.end());
    return {cpu[cpu.size() / 2], peak[peak.size() / 2]};
  }
};

double MiB(long kib) { return kib / 1024.0; }

struct Tool {
  const char* name;
  std::string romflash;
};

void PrintUsage(const char* program) {
  printf("usage: %s [--x64 BUILD_DIR] [--i386 BUILD_DIR] [--flashrom PATH] [--repetitions N] [--keep]\n"
         "  --x64, --i386   build directories of the two word sizes (default %s/build/linux-x64 and\n"
         "                  .../linux-i386); a missing one is left out, the images come from the first\n"
         "  --flashrom      the peer (default /usr/sbin/flashrom)\n"
         "  --repetitions   runs of each tool per case (default 5); the table shows medians\n"
         "  --keep          keep the work directory (capsules, images, state directories)\n",
         program, SOURCE_DIR);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    auto value = [&]() -> std::string {
      if (index + 1 >= argc) Die(argument + " needs a value");
      return argv[++index];
    };
    if (argument == "--x64") {
      options.x64 = value();
    } else if (argument == "--i386") {
      options.i386 = value();
    } else if (argument == "--flashrom") {
      options.flashrom = value();
    } else if (argument == "--repetitions") {
      options.repetitions = atoi(value().c_str());
      if (options.repetitions < 1) Die("--repetitions needs a number above 0");
    } else if (argument == "--keep") {
      options.keep = true;
    } else if (argument == "--help" || argument == "-h") {
      PrintUsage(argv[0]);
      exit(0);
    } else {
      PrintUsage(argv[0]);
      exit(2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  // The user's board and debug file must not leak into the children.
  unsetenv("BOARDSIM_STATE");
  unsetenv("BOARDSIM_DEBUG");
  unsetenv("BOARDSIM_STRICT");

  std::vector<Tool> tools;
  std::string imageDirectory;
  for (const auto& entry : {std::make_pair("x86-64", options.x64), std::make_pair("i386", options.i386)}) {
    const std::string tool = entry.second + "/bin/romflash";
    if (access(tool.c_str(), X_OK) != 0) {
      fprintf(stderr, "peer_bench: %s: not built, the %s tool is left out\n", tool.c_str(), entry.first);
      continue;
    }
    tools.push_back({entry.first, tool});
    if (imageDirectory.empty()) imageDirectory = entry.second + "/bin";
  }
  if (tools.empty()) Die("no romflash tool found (build linux-x64 and/or linux-i386)");
  const std::string boardtune = options.i386 + "/bin/boardtune";
  if (access(options.flashrom.c_str(), X_OK) != 0)
    Die(options.flashrom + ": not found (Debian's flashrom; scripts/setup-debian.sh installs it)");

  const char* temporary = getenv("TMPDIR");
  std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/peer_bench.XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) Die("cannot make a work directory");
  const std::string work = pattern;
  WorkDirectory = work;
  const std::string output = work + "/child.out";

  std::vector<Case> cases;
  for (const char* name : {"full write onto erased flash", "no change", "one byte changed",
                           "30% of the 4 KiB blocks changed", "one aligned MiB changed"}) {
    const std::string stem = work + "/case" + std::to_string(cases.size() + 1);
    cases.push_back({name, stem + ".before", stem + ".after", stem + ".cap"});
  }
  fflush(nullptr);
  const pid_t preparer = fork();
  if (preparer == 0) {
    Prepare(imageDirectory, cases);
    _exit(0);
  }
  int prepared = 0;
  if (preparer < 0 || waitpid(preparer, &prepared, 0) != preparer || !WIFEXITED(prepared) ||
      WEXITSTATUS(prepared) != 0)
    Die("preparing the images failed");
  if (FILE* counts = fopen((work + "/changed-blocks").c_str(), "r")) {
    for (Case& item : cases)
      if (fscanf(counts, "%u", &item.changedBlocks) != 1) break;
    fclose(counts);
  }

  // One state directory trusting a development key; every run starts from a
  // copy of it with the case's "before" image as its flash.
  const std::string templateDirectory = work + "/template";
  const std::string key = work + "/dev-key.pem";
  Checked({tools[0].romflash, "--board", templateDirectory, "info"}, output);
  Checked({tools[0].romflash, "--board", templateDirectory, "keygen", key}, output);
  for (const Case& item : cases)
    Checked({tools[0].romflash, "mkcapsule", item.after, item.capsule, "--key", key}, output);

  const std::string state = work + "/state";
  const std::string chip = work + "/flashrom.img";
  printf("romflash update CAPSULE (fresh state directory each run) against\n"
         "%s -p dummy:emulate=W25Q128FV,image=FILE -w NEW (fresh FILE each run);\n"
         "CPU = user + system of the child, RSS = its peak (wait4); medians of %d runs.\n"
         "blocks = 4 KiB blocks that differ between before and after.\n"
         "Targets: romflash/flashrom at most 0.20 in CPU and 0.60 in peak RSS.\n",
         options.flashrom.c_str(), options.repetitions);
  // CPU time still grows on a loaded machine (caches, frequency), so say how
  // busy it was.
  double load = 0;
  if (FILE* file = fopen("/proc/loadavg", "r")) {
    if (fscanf(file, "%lf", &load) != 1) load = 0;
    fclose(file);
  }
  printf("Load average %.1f on %ld CPUs.\n", load, sysconf(_SC_NPROCESSORS_ONLN));

  for (const Tool& tool : tools) {
    printf("\n%s romflash (%s)\n", tool.name, tool.romflash.c_str());
    printf("%-32s %7s %11s %11s %6s %11s %11s %6s\n", "case", "blocks", "romflash ms", "flashrom ms", "ratio",
           "romflash MiB", "flashrom MiB", "ratio");
    for (const Case& item : cases) {
      Sample romflash, flashrom;
      for (int repetition = 0; repetition < options.repetitions; ++repetition) {
        FreshStateDirectory(templateDirectory, state, item.before);
        // Four of the cases write the installed release again.
        romflash.runs.push_back(
            Checked({tool.romflash, "--board", state, "update", item.capsule, "--allow-reinstall"}, output));
        const long long romflashWrong = FirstDifference(state + "/flash.bin", item.after);
        if (romflashWrong >= 0)
          Die(tool.romflash + ", " + item.name + ": flash.bin differs from the capsule's image at " +
              std::to_string(romflashWrong));

        fs::copy_file(item.before, chip, fs::copy_options::overwrite_existing);
        flashrom.runs.push_back(Checked(
            {options.flashrom, "-p", "dummy:emulate=W25Q128FV,image=" + chip, "-w", item.after}, output));
        const long long flashromWrong = FirstDifference(chip, item.after);
        if (flashromWrong >= 0)
          Die(std::string("flashrom, ") + item.name + ": the image differs from NEW at " +
              std::to_string(flashromWrong));
      }
      const Usage ours = romflash.Median(), peer = flashrom.Median();
      printf("%-32s %7u %11.1f %11.1f %6.2f %11.1f %11.1f %6.2f\n", item.name, item.changedBlocks, ours.cpuMs,
             peer.cpuMs, ours.cpuMs / peer.cpuMs, MiB(ours.peakKiB), MiB(peer.peakKiB),
             static_cast<double>(ours.peakKiB) / peer.peakKiB);
    }
  }

  printf("\nstart-up commands (target: under 20 ms of CPU each)\n");
  printf("%-32s %11s %11s\n", "command", "CPU ms", "peak MiB");
  FreshStateDirectory(templateDirectory, state, cases[1].before);
  auto startUp = [&](const std::string& name, const std::vector<std::string>& arguments) {
    Sample sample;
    for (int repetition = 0; repetition < options.repetitions; ++repetition)
      sample.runs.push_back(Checked(arguments, output));
    const Usage median = sample.Median();
    printf("%-32s %11.1f %11.1f\n", name.c_str(), median.cpuMs, MiB(median.peakKiB));
  };
  for (const Tool& tool : tools)
    startUp(std::string("romflash info (") + tool.name + ")", {tool.romflash, "--board", state, "info"});
  if (access(boardtune.c_str(), X_OK) == 0) {
    startUp("boardtune list (i386)", {boardtune, "--board", state, "--create", "list"});
  } else {
    printf("%-32s not built (%s)\n", "boardtune list (i386)", boardtune.c_str());
  }
  startUp("/bin/true (the spawn floor)", {"/bin/true"});

  if (options.keep) {
    printf("\nwork directory kept: %s\n", work.c_str());
  } else {
    fs::remove_all(work);
  }
  return 0;
}
