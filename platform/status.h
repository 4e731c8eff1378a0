// The result of an internal operation of either library: 0 for success or
// one of the system's own status words (the platform error codes, the
// update status codes). It cannot be dropped: a caller either acts on it,
// passes it up with RETURN_IF_ERROR, or calls Ignore with the reason the
// outcome is not examined, so a reader sees every result's fate.
#ifndef PLATFORM_STATUS_H
#define PLATFORM_STATUS_H

#include <stdint.h>

class [[nodiscard]] Status {
 public:
  constexpr Status() : code_(0) {}
  constexpr explicit Status(uint32_t code) : code_(code) {}

  static constexpr Status Ok() { return Status(); }

  constexpr bool ok() const { return code_ == 0; }
  // The status word handed on to callers outside the library.
  constexpr uint32_t code() const { return code_; }

  // Drops the result on purpose; `reason` is for the reader of the call.
  constexpr void Ignore(const char* reason) const { (void)reason; }

  friend constexpr bool operator==(Status left, Status right) { return left.code_ == right.code_; }
  friend constexpr bool operator!=(Status left, Status right) { return left.code_ != right.code_; }

 private:
  uint32_t code_;
};

// Returns the status of `expression` from the enclosing function when it is
// not success.
#define RETURN_IF_ERROR(expression)                  \
  do {                                               \
    const Status returnIfErrorStatus = (expression); \
    if (!returnIfErrorStatus.ok()) return returnIfErrorStatus; \
  } while (0)

#endif  // PLATFORM_STATUS_H
