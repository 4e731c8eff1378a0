// Fuzz target: the boardtune run-script parser. The input is a script's
// bytes; the parser splits its lines into words and checks every command of
// it, as `boardtune run FILE` does before the board is opened.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/boardtune/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  boardtune::Options options;
  std::vector<boardtune::Step> steps;
  std::string error;
  (void)boardtune::ParseScript(text, "script", &options, &steps, &error);
  return 0;
}
