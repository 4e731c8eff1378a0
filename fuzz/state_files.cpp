// Fuzz target: the board's state-directory files as a user or another tool
// may leave them. The input is the text of the files, separated by zero
// bytes, in the order format, board.conf, variables.txt, watchdog.txt (a
// file whose part is missing is absent); the target writes them into a
// state directory of its own (with a whole flash.bin) and opens the board
// from it, the one entry through which every parser of these files runs. A
// board that opens is then built from the options it read, so the devices'
// option parsers see them too.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board.h"

namespace {

namespace fs = std::filesystem;

const char* const FileNames[] = {"format", "board.conf", "variables.txt", "watchdog.txt"};

fs::path& Directory() {
  static fs::path directory;
  return directory;
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One directory per process (several jobs may run at once), on a memory
  // file system when there is one: every run rewrites its files.
  const char* base = getenv("FUZZ_STATE_BASE");
  fs::path root = base && *base ? fs::path(base) : fs::path("/dev/shm");
  std::error_code failure;
  if (!fs::is_directory(root, failure)) root = fs::temp_directory_path();
  Directory() = root / ("boardsim-fuzz-state-" + std::to_string(getpid()));
  fs::remove_all(Directory(), failure);
  // A fresh default directory gives the one file the input does not carry,
  // a whole flash.bin.
  std::string error;
  if (!boardsim::OpenState(Directory().string(), &error)) {
    fprintf(stderr, "fuzz_state_files: %s\n", error.c_str());
    abort();
  }
  atexit([] {
    std::error_code ignored;
    fs::remove_all(Directory(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < 4 && start <= input.size()) {
    const size_t end = input.find('\0', start);
    parts.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (size_t index = 0; index < 4; ++index) {
    const fs::path path = Directory() / FileNames[index];
    std::error_code ignored;
    if (index < parts.size()) {
      Write(path, parts[index]);
    } else {
      fs::remove(path, ignored);
    }
  }
  std::string error;
  (void)boardsim::OpenState(Directory().string(), &error);
  return 0;
}
