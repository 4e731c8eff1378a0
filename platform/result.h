// A value or the status that stands in its place, for reads whose caller
// needs both: one return instead of a Status and an out-parameter. Like
// Status it cannot be dropped; the value is there only when ok().
#ifndef PLATFORM_RESULT_H
#define PLATFORM_RESULT_H

#include "platform/status.h"

template <typename T>
class [[nodiscard]] Result {
 public:
  // A value read.
  constexpr Result(const T& value) : status_(), value_(value) {}
  // A failure: `status` is never success, which comes with a value.
  constexpr Result(Status status) : status_(status), value_() {}

  constexpr bool ok() const { return status_.ok(); }
  constexpr Status status() const { return status_; }
  // The value of an ok() result; a value-initialised T otherwise.
  constexpr const T& value() const { return value_; }

 private:
  Status status_;
  T value_;
};

#endif  // PLATFORM_RESULT_H
