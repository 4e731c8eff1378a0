// The library's debug text: DebugFormat, a small printf-like formatter into
// one static 128-byte buffer, and DebugLog, which hands its result to
// OutputDebugStringA. Every log line of boardtune32 goes through DebugLog.
#ifndef DEBUGLOG_DEBUG_LOG_H
#define DEBUGLOG_DEBUG_LOG_H

#include <stdarg.h>
#include <stdint.h>

// Size of the output buffer, terminator included; longer output is cut at
// DebugBufferSize - 1 bytes.
enum : uint32_t { DebugBufferSize = 128 };

// Formats `format` with its arguments (each one 32-bit slot) into the static
// buffer and returns it; valid until the next call. "\n" becomes CR LF, "\r"
// is dropped; conversions %d %u %x %X (with "0" flag and width), %c, %s, %%.
// A null format returns the constant "Null". Not re-entrant.
const char* DebugFormat(const char* format, ...);
const char* DebugFormatList(const char* format, va_list arguments);

// OutputDebugStringA(DebugFormat(format, ...)).
void DebugLog(const char* format, ...);

#endif  // DEBUGLOG_DEBUG_LOG_H
