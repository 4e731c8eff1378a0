// Fuzz target: the boardtune run-script parser. The input is a script; the
// target hands it to the command-line parse as `boardtune run FILE` does
// (through a file of its own, the parser's entry today), which splits its
// lines into words and checks every command of it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/boardtune/command_line.h"

namespace {

namespace fs = std::filesystem;

std::string& ScriptPath() {
  static std::string path;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code failure;
  fs::path root = fs::is_directory("/dev/shm", failure) ? fs::path("/dev/shm") : fs::temp_directory_path();
  ScriptPath() = (root / ("boardtune-fuzz-script-" + std::to_string(getpid()))).string();
  atexit([] {
    std::error_code ignored;
    fs::remove(ScriptPath(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(ScriptPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  boardtune::Options options;
  std::string error;
  (void)boardtune::ParseCommandLine({"run", ScriptPath()}, &options, &error);
  return 0;
}
