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
  // The body's framing: only a Content-Length body is taken, so that its
  // size is known before a byte of it is read.
  bool hasContentLength = false;
  std::string contentLength;
  bool hasTransferEncoding = false;
};

struct Verdict {
  bool allowed = true;
  int httpStatus = 200;  // of the refusal
  std::string reason;
};

// True for the methods that change the board.
bool IsChange(const std::string& method);

// The first check the request fails, in this order: Host, Origin, the
// method (GET, HEAD, POST and PUT are served, others 405), the body's
// framing (no Transfer-Encoding, 411; a Content-Length of at most
// MaxBodyBytes, 413), then for a change: --allow-set, the token, a
// Content-Length (411) and a JSON body.
Verdict CheckRequest(const Policy& policy, const RequestFacts& request);

// True when the request announces a body of known size (a Content-Length
// above 0). The server checks such a request once the HTTP library has
// read its body (at most MaxBodyBytes; a larger one it skips and answers
// 413): refused unread, the body would be taken for the connection's next
// request.
bool HasSizedBody(const RequestFacts& request);

// A token of 128 random bits as 32 hex digits.
std::string NewToken();

// Compares without stopping at the first difference.
bool SameToken(const std::string& a, const std::string& b);

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_REQUEST_CHECKS_H
