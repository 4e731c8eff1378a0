// The firmware installed in the board's flash when a board is built: the
// default board's release (boardsim-default-flash.bin, made at build time
// from real firmware volumes by tools/firmware_image and kept beside the
// board library), an erased flash, or an image the options name. A state
// directory's flash.bin replaces it when the board is opened from one.
//
// Option "flash.initial": "installed" (default), "erased", or the path of a
// 16 MiB image.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#include "sim/device.h"

namespace boardsim {
namespace {

constexpr const char* InstalledImageName = "boardsim-default-flash.bin";

// The folder of the board library itself (the image is built beside it).
std::string LibraryDirectory() {
#if defined(_WIN32)
  HMODULE module = nullptr;
  char path[MAX_PATH] = {0};
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&LibraryDirectory), &module) ||
      GetModuleFileNameA(module, path, sizeof path) == 0)
    return ".";
  std::string file(path);
  const size_t slash = file.find_last_of("\\/");
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) == 0 || info.dli_fname == nullptr)
    return ".";
  std::string file(info.dli_fname);
  const size_t slash = file.find_last_of('/');
#endif
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

bool ReadImage(const std::string& path, std::vector<uint8_t>* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  image->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (image->size() != DeviceContext::FlashSize) {
    *error = path + ": " + std::to_string(image->size()) + " bytes, expected " +
             std::to_string(DeviceContext::FlashSize);
    image->clear();
    return false;
  }
  return true;
}

// The installed image is read once per process: every test builds a board,
// and the file does not change while the process runs.
const std::vector<uint8_t>* InstalledImage(std::string* error) {
  static std::mutex lock;
  static std::vector<uint8_t> image;
  static std::string failure;
  static bool read = false;
  std::lock_guard<std::mutex> hold(lock);
  if (!read) {
    read = true;
    ReadImage(LibraryDirectory() + "/" + InstalledImageName, &image, &failure);
  }
  *error = failure;
  return image.empty() ? nullptr : &image;
}

void Reset(DeviceContext& board, const BoardOptions& options) {
  if (board.FlashKept()) return;  // the part holds what was programmed
  const std::string initial = options.Get("flash.initial", "installed");
  if (initial == "erased") return;  // a new board's flash is all ones
  std::string error;
  std::vector<uint8_t> named;
  const std::vector<uint8_t>* image = nullptr;
  if (initial == "installed") {
    image = InstalledImage(&error);
  } else if (ReadImage(initial, &named, &error)) {
    image = &named;
  }
  if (image == nullptr) {
    // The board still works, with nothing installed; say why once.
    static std::once_flag warned;
    std::call_once(warned, [&] {
      fprintf(stderr, "boardsim: no installed firmware (%s); the flash starts erased\n", error.c_str());
    });
    return;
  }
  memcpy(board.Flash().data(), image->data(), image->size());
}

DeviceRegistration registration{"installed-firmware", {}, nullptr, Reset};

}  // namespace
}  // namespace boardsim
