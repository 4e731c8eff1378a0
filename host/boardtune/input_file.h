// The inputs of the host tool: every file it reads is checked before a byte
// is read (a regular file, or standard input where the form allows "-", no
// larger than the format needs), and a read error is an error. The files it
// writes go through tools/common/files.h, as romflash's do.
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

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_INPUT_FILE_H
