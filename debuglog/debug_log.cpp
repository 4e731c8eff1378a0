// The debug formatter and log. All state is static and shared by every
// call, so a mutex of the process lets one thread at a time format (and
// hand on) a line.
#include "debuglog/debug_log.h"

#include "seam/seam.h"

namespace {

// Longer than any line takes; a holder that never lets go (it cannot
// happen: nothing inside waits) costs one garbled line, not a hang.
constexpr uint32_t BufferWaitMs = 5000;

SeamHandle BufferMutex;

// Held for one line. The mutex has no name: the buffer is the process's.
class BufferHold {
 public:
  BufferHold() {
    SeamHandle handle = __atomic_load_n(&BufferMutex, __ATOMIC_ACQUIRE);
    if (!handle) {
      SeamHandle made = CreateMutexA(nullptr, 0, nullptr);
      SeamHandle expected = nullptr;
      if (made && !__atomic_compare_exchange_n(&BufferMutex, &expected, made, false, __ATOMIC_ACQ_REL,
                                               __ATOMIC_ACQUIRE)) {
        CloseHandle(made);
        made = expected;
      }
      handle = made;
    }
    const uint32_t result = handle ? WaitForSingleObject(handle, BufferWaitMs) : SeamWaitFailed;
    held_ = result == SeamWaitObject0 || result == SeamWaitAbandoned ? handle : nullptr;
  }
  ~BufferHold() {
    if (held_) ReleaseMutex(held_);
  }
  BufferHold(const BufferHold&) = delete;
  BufferHold& operator=(const BufferHold&) = delete;

 private:
  SeamHandle held_;
};

char DebugBuffer[DebugBufferSize];
uint32_t DebugLength;
uint8_t DebugZeroFill;
uint32_t DebugWidth;

const char NullText[] = "Null";

// Appends one byte unless the buffer is full; the last byte is kept for the
// terminator so that no line runs past the buffer.
void Append(char byte) {
  if (DebugLength < DebugBufferSize - 1) DebugBuffer[DebugLength++] = byte;
}

// Writes `magnitude` in `base`, filled to the pending width.
void AppendNumber(uint32_t magnitude, uint32_t base) {
  char digits[10];
  uint32_t count = 0;
  do {
    uint32_t digit = magnitude % base;
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
    magnitude /= base;
  } while (magnitude != 0);
  for (; DebugWidth > count; --DebugWidth) Append(DebugZeroFill ? '0' : ' ');
  while (count != 0) Append(digits[--count]);
}

}  // namespace

const char* DebugFormatList(const char* format, va_list arguments) {
  if (format == nullptr) return NullText;
  DebugLength = 0;
  for (const char* cursor = format; *cursor != '\0'; ++cursor) {
    char byte = *cursor;
    if (byte == '\n') {
      Append('\r');
      Append('\n');
      continue;
    }
    if (byte == '\r') continue;
    if (byte != '%') {
      Append(byte);
      continue;
    }
    DebugZeroFill = 0;
    DebugWidth = 0;
    ++cursor;
    while (*cursor == '0') {
      DebugZeroFill = 1;
      ++cursor;
    }
    while (*cursor >= '0' && *cursor <= '9') {
      // Widths beyond the buffer cannot show; keep the arithmetic bounded.
      // The byte is '0'..'9' here, so its digit value is never negative.
      const uint32_t digit = static_cast<uint32_t>(*cursor - '0');
      if (DebugWidth < DebugBufferSize) DebugWidth = DebugWidth * 10 + digit;
      ++cursor;
    }
    switch (*cursor) {
      case 'd': {
        int32_t value = static_cast<int32_t>(va_arg(arguments, uint32_t));
        uint32_t magnitude = static_cast<uint32_t>(value);
        if (value < 0) {
          Append('-');
          magnitude = 0u - magnitude;
        }
        AppendNumber(magnitude, 10);
        break;
      }
      case 'u':
        AppendNumber(va_arg(arguments, uint32_t), 10);
        break;
      case 'x':
      case 'X':
        AppendNumber(va_arg(arguments, uint32_t), 16);
        break;
      case 'c':
        Append(static_cast<char>(va_arg(arguments, uint32_t) & 0xFF));
        break;
      case 's': {
        const char* text = va_arg(arguments, const char*);
        if (text == nullptr) text = NullText;
        while (*text != '\0') Append(*text++);
        break;
      }
      case '%':
        Append('%');
        break;
      case '\0':
        // A lone "%" at the end of the format ends the output.
        DebugBuffer[DebugLength] = '\0';
        return DebugBuffer;
      default:
        // Unknown conversions are dropped without taking an argument.
        break;
    }
  }
  DebugBuffer[DebugLength] = '\0';
  return DebugBuffer;
}

const char* DebugFormat(const char* format, ...) {
  BufferHold hold;
  va_list arguments;
  va_start(arguments, format);
  const char* text = DebugFormatList(format, arguments);
  va_end(arguments);
  return text;
}

void DebugLog(const char* format, ...) {
  BufferHold hold;
  va_list arguments;
  va_start(arguments, format);
  const char* text = DebugFormatList(format, arguments);
  va_end(arguments);
  OutputDebugStringA(text);
}
