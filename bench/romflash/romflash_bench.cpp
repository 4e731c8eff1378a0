// romflash_bench: check + update of 16 MiB capsules onto the installed
// image through the shipped update library, as a flashing tool runs them,
// with the flash's modelled erase and program times on. For each case it
// prints CPU time, the process's peak memory, modelled board time and the
// erase and write requests, each beside its floor: the erases and writes
// the sequence must do (blocks that differ, the last block of every range
// it programs, the NVRAM pre-erase and the signature write) and the board
// time they take at the modelled speeds. It also counts heap calls made
// from inside the library during the runs (there must be none).
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/devices/spi_flash.h"
#include "sim/firmware/flash_functions.h"
#include "sim/firmware/secure_flash.h"
#include "tests/support/heap_watch.h"
#include "tools/capsule/capsule_builder.h"


namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t FlashSize = 0x1000000;
constexpr uint32_t Block = 0x1000;
constexpr uint32_t Header = 0x1000;
constexpr uint64_t EraseUs = 45000;
constexpr uint64_t PageProgramUs = 500;

typedef uint32_t (*CapsuleFunction)(void* capsule, void* callback, uint32_t flags);

struct Library {
  void* handle = nullptr;
  CapsuleFunction check = nullptr, update = nullptr;
  uint32_t* callerId = nullptr;
  int32_t* blockCount = nullptr;
  std::vector<heap_watch::AddressRange> segments;  // where its code lies
};

bool Load(Library* library) {
  library->handle = dlopen(ROMFLASH_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library->handle == nullptr) return false;
  library->check = reinterpret_cast<CapsuleFunction>(dlsym(library->handle, "ROMX_check_bios_image"));
  library->update = reinterpret_cast<CapsuleFunction>(dlsym(library->handle, "ROMX_update_bios_firmware"));
  library->callerId = static_cast<uint32_t*>(dlsym(library->handle, "ROMX_caller_id"));
  library->blockCount = static_cast<int32_t*>(dlsym(library->handle, "ROMX_block_count"));
  library->segments = heap_watch::LoadedSegments(ROMFLASH_FILE_NAME);
  return library->check && library->update && library->callerId && library->blockCount;
}

// The ranges the sequence programs with flags 0, in its order; the NVRAM
// regions are compared with the erased flash their pre-erase leaves.
struct Range {
  uint32_t offset, size;
  bool afterPreErase;
  bool firstBlockDiffers;  // FV_US_MAIN is written with its signature invalidated
  bool regionCompare;      // a region equal as a whole is skipped (the record store is a plain range)
};
const Range Sequence[] = {
    {0x6A0000, 0x040000, false, true, true},  {0xF00000, 0x100000, false, false, true},
    {0xD90000, 0x080000, false, false, true}, {0xE10000, 0x0E0000, false, false, true},
    {0xEF0000, 0x010000, false, false, true}, {0xCD0000, 0x0C0000, false, false, true},
    {0x590000, 0x110000, false, false, true}, {0xCC0000, 0x010000, false, false, true},
    {0x6E0000, 0x5E0000, false, false, true}, {0x564000, 0x004000, false, false, false},
    {0x530000, 0x030000, true, false, true},  {0x500000, 0x030000, true, false, true},
};

struct Counts {
  uint64_t erases = 0, writes = 0, pages = 0;
};

// What the sequence must do to turn `before` into `after`.
Counts Floor(const Bytes& before, const Bytes& after) {
  static const Bytes erased(Block, 0xFF);
  Counts floor;
  floor.erases = 96;  // the NVRAM pre-erase
  for (const Range& range : Sequence) {
    auto base = [&](uint32_t at) { return range.afterPreErase ? erased.data() : before.data() + at; };
    bool regionDiffers = range.firstBlockDiffers || !range.regionCompare;
    for (uint32_t at = range.offset; !regionDiffers && at < range.offset + range.size; at += Block)
      regionDiffers = memcmp(base(at), after.data() + at, Block) != 0;
    if (!regionDiffers) continue;
    for (uint32_t at = range.offset; at < range.offset + range.size; at += Block) {
      const bool last = at + Block == range.offset + range.size;
      const bool first = at == range.offset;
      if (last || (first && range.firstBlockDiffers) || memcmp(base(at), after.data() + at, Block) != 0) {
        floor.erases += 1;
        floor.writes += 1;
        floor.pages += Block / 256;
      }
    }
  }
  floor.writes += 1;  // the user volume's signature
  floor.pages += 1;
  return floor;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Case {
  const char* name;
  Bytes installed;  // the board's flash before
  Bytes image;      // the capsule's image
};

}  // namespace

int main() {
  Bytes release;
  {
    std::ifstream in(FIRMWARE_UPDATE_IMAGE, std::ios::binary);
    release.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (release.size() != FlashSize) {
    fprintf(stderr, "romflash_bench: %s missing or not 16 MiB\n", FIRMWARE_UPDATE_IMAGE);
    return 2;
  }
  Library library;
  if (!Load(&library)) {
    fprintf(stderr, "romflash_bench: cannot load %s: %s\n", ROMFLASH_PATH, dlerror());
    return 2;
  }
  boardsim::crypto::SecretKey secret;
  boardsim::crypto::PublicKey key;
  if (!capsule_tool::GenerateKeyPair(&secret, &key)) return 2;

  boardsim::BoardOptions options;
  options.Set("flash.timing", "on");
  boardsim::OpenEphemeral(options);
  const Bytes installed = boardsim::Current().Flash();

  // Erased flash but for the blocks of the identity block, which the
  // library must find before it updates anything.
  Bytes erased(FlashSize, 0xFF);
  for (uint32_t at = 0xF00000; at < FlashSize; at += Block) {
    const uint8_t* found = static_cast<const uint8_t*>(memmem(installed.data() + at, Block, "$BOOTEFI$", 9));
    if (found != nullptr) {
      memcpy(erased.data() + at - Block, installed.data() + at - Block, 3 * Block);
      break;
    }
  }
  Bytes oneByte = installed;
  oneByte[0x900123] ^= 0x01;
  Bytes thirtyPercent = installed;
  uint32_t seed = 12345;
  for (uint32_t at = 0x500000; at < FlashSize; at += Block) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 16) % 100 < 30 && (at < 0xF00000 || at >= 0xF10000)) thirtyPercent[at + (seed >> 8) % Block] ^= 0x5A;
  }
  Bytes oneMiB = installed;
  for (uint32_t at = 0x800000; at < 0x900000; ++at) oneMiB[at] ^= 0x55;

  std::vector<Case> cases = {
      {"full write onto erased flash", erased, release},
      {"no change", installed, installed},
      {"one byte changed", installed, oneByte},
      {"30% of the 4 KiB blocks changed", installed, thirtyPercent},
      {"one aligned MiB changed", installed, oneMiB},
  };

  printf("%-34s %8s %9s %12s %8s %8s %8s %8s %12s\n", "case", "status", "cpu s", "peak KiB", "erases",
         "floor", "writes", "floor", "board s/floor");
  size_t libraryHeapCalls = 0;
  for (Case& item : cases) {
    boardsim::BoardOptions caseOptions;
    caseOptions.Set("flash.timing", "on");
    boardsim::OpenEphemeral(caseOptions);
    boardsim::Board& board = boardsim::Current();
    memcpy(board.Flash().data(), item.installed.data(), FlashSize);
    board.SaveFlash(0, FlashSize);
    boardsim::secure_flash::SetTrustedKey(board, key);
    Bytes capsule = capsule_tool::MakeCapsule(item.image);
    capsule_tool::Sign(capsule, secret);
    *library.callerId = 0x0100;

    const double cpuStart = CpuSeconds();
    const uint64_t boardStart = board.NowUs();
    heap_watch::Start();
    uint32_t status = library.check(capsule.data(), nullptr, 0);
    if (status == 0) status = library.update(capsule.data(), nullptr, 0);
    heap_watch::Stop();
    const double cpu = CpuSeconds() - cpuStart;
    const double boardSeconds = (board.NowUs() - boardStart) / 1e6;
    libraryHeapCalls += heap_watch::CallsFrom(library.segments);

    uint64_t erases = 0, writes = 0;
    for (const auto& request : boardsim::flash_functions::Flash(board).requests) {
      erases += request.function == 0x22;
      writes += request.function == 0x23;
    }
    const Counts floor = Floor(item.installed, board.Flash());
    const double floorSeconds = (floor.erases * EraseUs + floor.pages * PageProgramUs) / 1e6;
    printf("%-34s %08X %9.3f %12ld %8llu %8llu %8llu %8llu %6.1f/%-6.1f\n", item.name, status, cpu, PeakKiB(),
           static_cast<unsigned long long>(erases), static_cast<unsigned long long>(floor.erases),
           static_cast<unsigned long long>(writes), static_cast<unsigned long long>(floor.writes), boardSeconds,
           floorSeconds);
  }
  if (HEAP_WATCH) {
    printf("heap calls from inside the library: %zu\n", libraryHeapCalls);
  } else {
    printf("heap calls from inside the library: not counted in this flavour\n");
  }
  dlclose(library.handle);
  return libraryHeapCalls == 0 ? 0 : 1;
}
