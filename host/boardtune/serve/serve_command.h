// `boardtune serve`: one load of the library on the board, watched and
// tuned from a browser, a script or Prometheus over HTTP on loopback (see
// docs/serve.md): the page, the JSON API and /metrics, answered from a
// sampler that reads the board at an interval of board time. Changes only
// with --allow-set, and then only with the token it prints at start.
#ifndef HOST_BOARDTUNE_SERVE_SERVE_COMMAND_H
#define HOST_BOARDTUNE_SERVE_SERVE_COMMAND_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "host/boardtune/command_line.h"

namespace boardtune {
namespace serve {

// --interval: from 10 ms to an hour of board time; --history: at least one
// interval, and no more samples than this.
constexpr double MinIntervalSeconds = 0.01;
constexpr double MaxIntervalSeconds = 3600;
constexpr double DefaultHistorySeconds = 3600;
constexpr size_t MaxHistorySamples = 200000;

// The checks of the serve command's options that need no board: the
// listening address, the interval and the history. False with the reason.
bool CheckServeStep(const Step& step, std::string* error);

// Runs the server until SIGINT or SIGTERM; the library is loaded. Returns
// the exit status (2 when it could not listen).
int ServeCommand(const Step& step);

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_SERVE_COMMAND_H
