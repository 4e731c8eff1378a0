// The serve command: settings, start-up lines, the signal that stops it.
#include "host/boardtune/serve/serve_command.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/boardtune/serve/listen_address.h"
#include "host/boardtune/serve/request_checks.h"
#include "host/boardtune/serve/sampler.h"
#include "host/boardtune/serve/server.h"

namespace boardtune {
namespace serve {

namespace {

// The initial values stand for options that were not given; capacity has no option of its own and
// is worked out by ParseSettings.
struct ServeSettings {
  ListenAddress listen;
  double intervalSeconds = 1;
  double historySeconds = DefaultHistorySeconds;
  size_t capacity = 0;
  bool allowSet = false;
};

// The whole text must be a number: "5s" stops at the s and fails. strtod also takes "inf" and
// "nan", hence the finite test, and it ends at once on empty text, hence that test. Ranges, and
// negative numbers, are left to the caller.
bool ParseSeconds(const std::string& text, double* seconds) {
  char* end = nullptr;
  *seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(*seconds);
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// Stops at the first bad option and puts its reason in error. The interval has to be settled
// before the history, which is measured against it.
bool ParseSettings(const Step& step, ServeSettings* settings, std::string* error) {
  if (!ParseListenAddress(step.listenGiven ? step.listenText : DefaultListen, &settings->listen, error)) return false;
  if (step.intervalGiven &&
      (!ParseSeconds(step.intervalText, &settings->intervalSeconds) ||
       settings->intervalSeconds < MinIntervalSeconds || settings->intervalSeconds > MaxIntervalSeconds)) {
    *error = "--interval needs a number of seconds from 0.01 to 3600: \"" + step.intervalText + "\"";
    return false;
  }
  // The default history needs no such check: at 3600 s it equals the longest interval allowed.
  if (step.historyGiven && (!ParseSeconds(step.historyText, &settings->historySeconds) ||
                            settings->historySeconds < settings->intervalSeconds)) {
    *error = "--history needs a number of seconds of at least the interval (" +
             SecondsText(settings->intervalSeconds) + "): \"" + step.historyText + "\"";
    return false;
  }
  // A history that is no multiple of the interval is rounded up: 10 s at 3 s gives 4 samples. The
  // small subtraction keeps a quotient that rounding left a hair above 7 from becoming 8.
  const double samples = std::ceil(settings->historySeconds / settings->intervalSeconds - 1e-9);
  if (samples > static_cast<double>(MaxHistorySamples)) {
    *error = "--history " + SecondsText(settings->historySeconds) + " at --interval " +
             SecondsText(settings->intervalSeconds) + " would keep " + std::to_string(static_cast<uint64_t>(samples)) +
             " samples; at most " + std::to_string(MaxHistorySamples) + " are kept (a longer interval or a shorter "
             "history)";
    return false;
  }
  // The value is between 1 and MaxHistorySamples here, as the history is at least one interval
  // long, so the conversion is in range.
  settings->capacity = static_cast<size_t>(samples);
  settings->allowSet = step.allowSet;
  return true;
}

}  // namespace

// Runs the same parser as ServeCommand and discards the settings, so both accept and refuse the
// same options.
bool CheckServeStep(const Step& step, std::string* error) {
  ServeSettings settings;
  return ParseSettings(step, &settings, error);
}

int ServeCommand(const Step& step) {
  ServeSettings settings;
  std::string error;
  if (!ParseSettings(step, &settings, &error)) {
    std::fprintf(stderr, "boardtune: %s\n", error.c_str());
    return 2;
  }
  // The signals that stop the server go to one thread that waits for them;
  // every thread started from here on inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before the sampler and server start threads. sigtimedwait below also relies on it:
  // an unblocked SIGINT or SIGTERM would by default end the process instead of being waited for.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection that the client has closed then fails with an error instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);

  SamplerSettings sampling;
  // Rounds rather than truncates, so that a product just below a whole number does not lose a
  // microsecond.
  sampling.intervalUs = static_cast<uint64_t>(std::llround(settings.intervalSeconds * 1e6));
  sampling.historyCapacity = settings.capacity;
  sampling.allowSet = settings.allowSet;
  // Takes the first sample right here. It is declared before the server, which keeps a reference
  // to it, and so is destroyed after it.
  Sampler sampler(sampling);
  const std::string token = NewToken();
  Server server(sampler, token);
  if (!server.Bind(&settings.listen, &error)) {
    std::fprintf(stderr, "boardtune: serve: %s\n", error.c_str());
    return 2;
  }
  // Read after Bind, which replaces a port of 0 with the one the system chose, so the printed
  // address can be used as it stands.
  const std::string authority = AuthorityOf(settings.listen);
  if (!settings.listen.loopback) {
    std::fprintf(stderr,
                 "boardtune serve: WARNING: listening on %s, beyond loopback: whoever reaches this address sees the "
                 "board, unencrypted%s\n",
                 authority.c_str(), settings.allowSet ? ", and with the token changes it" : "");
  }
  std::printf("boardtune serve: http://%s/\n", authority.c_str());
  std::printf("boardtune serve: token %s (its page carries it; other clients send it in the %s header of a "
              "change)\n",
              token.c_str(), TokenHeader);
  std::printf("boardtune serve: a sample every %s of board time, the last %zu kept; changes %s\n",
              SecondsText(settings.intervalSeconds).c_str(), settings.capacity,
              settings.allowSet ? "allowed (--allow-set)" : "off (start with --allow-set to allow them)");
  // Output to a pipe or file is buffered in blocks; without the flush, a script waiting for the
  // address and token would not see them while the server runs.
  std::fflush(stdout);

  // Started once the port is bound, so the return after a failed Bind leaves no sampling thread
  // behind.
  sampler.Start();
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    // The wait is cut into steps of 200 ms so that the thread also notices done when the server
    // returns without a signal.
    const timespec pause{0, 200 * 1000 * 1000};
    while (!done) {
      // The result is the signal's number, or -1 when the pause has run out.
      if (sigtimedwait(&stopSignals, nullptr, &pause) > 0) {
        // A stop before the server is under way would be lost: repeat it
        // until the server has returned.
        while (!done) {
          server.Stop();
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return;
      }
    }
  });
  const bool ran = server.Run();
  // Must be set before the join, as both loops of the waiter end on it.
  done = true;
  waiter.join();
  // The server has returned by now, so sampling goes on for as long as requests are being
  // answered.
  sampler.Stop();
  std::printf("boardtune serve: stopped\n");
  std::fflush(stdout);
  return ran ? 0 : 1;
}

}  // namespace serve
}  // namespace boardtune
