// The checks every request to `boardtune serve` passes before a handler
// sees it: the Host header must name the listening address (a page
// elsewhere must not reach the server through DNS rebinding), an Origin
// must be the server's own page, and a change (POST or PUT) needs
// --allow-set, the token printed at start and a JSON body. Pure functions
// over the request's facts, so each refusal is tested without a socket.
#ifndef HOST_BOARDTUNE_SERVE_REQUEST_CHECKS_H
#define HOST_BOARDTUNE_SERVE_REQUEST_CHECKS_H

#include <stddef.h>

#include <string>
#include <vector>

namespace boardtune {
namespace serve {

// The header that carries the token of a change.
constexpr const char* TokenHeader = "X-Boardtune-Token";
// The largest request body taken (a change is one small JSON object).
constexpr size_t MaxBodyBytes = 16 * 1024;

struct Policy {
  std::vector<std::string> hosts;    // AllowedHosts
  std::vector<std::string> origins;  // AllowedOrigins
  std::string token;
  bool allowSet = false;
};

struct RequestFacts {
  std::string method;
  bool hasHost = false;
  std::string host;
  bool hasOrigin = false;
  std::string origin;
  bool hasToken = false;
  std::string token;
  std::string contentType;
};

struct Verdict {
  bool allowed = true;
  int httpStatus = 200;  // of the refusal
  std::string reason;
};

// True for the methods that change the board.
bool IsChange(const std::string& method);

// The first check the request fails, in this order: Host, Origin, then
// for a change: --allow-set, the token, a JSON body. Methods other than
// GET, HEAD, POST and PUT are refused too (405).
Verdict CheckRequest(const Policy& policy, const RequestFacts& request);

// A token of 128 random bits as 32 hex digits.
std::string NewToken();

// Compares without stopping at the first difference.
bool SameToken(const std::string& a, const std::string& b);

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_REQUEST_CHECKS_H
