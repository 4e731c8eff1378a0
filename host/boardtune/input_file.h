// The one file helper of the host tool: every file it reads is checked
// before a byte is read (a regular file, or standard input where the form
// allows "-", no larger than the format needs), and every file it writes is
// written whole or not at all (a temporary file renamed over the name).
#ifndef HOST_BOARDTUNE_INPUT_FILE_H
#define HOST_BOARDTUNE_INPUT_FILE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace boardtune {

enum class StandardInput { Refused, Allowed };

// Reads `path` whole into *bytes. Refused with a one-line reason naming the
// path: an empty name, a missing or unreadable file, anything but a regular
// file (a directory, a device such as /dev/zero, a pipe), a file larger than
// `maxBytes`, or with `exactBytes` non-zero a file of another size. "-" is
// standard input when allowed, read up to `maxBytes` + 1 to tell an
// oversized one.
bool ReadInputFile(const std::string& path, StandardInput standardInput, uint64_t maxBytes, uint64_t exactBytes,
                   std::vector<uint8_t>* bytes, std::string* error);

// Writes `bytes` to `path` through a temporary file beside it, renamed over
// the name only when everything was written. Empty names are refused.
bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string* error);

// The checks of WriteOutputFile that can be made before any work: a name,
// and a folder that exists.
bool CheckOutputName(const std::string& path, std::string* error);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_INPUT_FILE_H
