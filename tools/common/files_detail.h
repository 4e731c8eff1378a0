// Helpers the tools' file code shares between reading inputs, writing
// outputs and the growing log file; not for the tools themselves.
#pragma once

#include <filesystem>
#include <string>

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace tools {
namespace files_detail {

#if defined(_WIN32)
// The system's text for an error code, without its trailing full stop.
std::string WindowsError(DWORD code);
#endif

// Why a path of this kind is not read or written as a regular file.
std::string KindText(std::filesystem::file_type type);

// Removes the file, whatever its permissions; an absent one is no failure.
void RemoveFile(const std::string& path);

// The checks of one output at `path` whose links lead to `target`;
// *keepMode gets the permission bits of the regular file it replaces (-1
// for a new file).
bool CheckOutput(const std::string& path, const std::string& target, bool mayReplace, int* keepMode,
                 std::string* error);

}  // namespace files_detail
}  // namespace tools
