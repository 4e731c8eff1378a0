// The request checks of the server.
#include "host/boardtune/serve/request_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>

namespace boardtune {
namespace serve {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// and a byte above 0x7F can be negative in a plain char.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Compares whole strings without regard to case, so "LOCALHOST:80" matches an entry "localhost:80"
// but "localhost" does not. An empty list matches nothing.
bool Among(const std::vector<std::string>& allowed, const std::string& value) {
  const std::string lower = Lower(value);
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& one) { return Lower(one) == lower; });
}

std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : " or ") + value;
  return text;
}

// A default Verdict allows the request, so a refusal has to clear the flag as well as set the
// status and reason.
Verdict Refuse(int status, const std::string& reason) {
  Verdict verdict;
  verdict.allowed = false;
  verdict.httpStatus = status;
  verdict.reason = reason;
  return verdict;
}

// What a reason may quote of a header: printable ASCII, bounded.
std::string Quoted(const std::string& value) {
  std::string text;
  // The test holds whether plain char is signed or not: a byte above 0x7F either is negative and
  // fails the first comparison or fails the second, and becomes '?'.
  for (char c : value.substr(0, 80)) text += (c >= 0x20 && c < 0x7F) ? c : '?';
  return "\"" + text + (value.size() > 80 ? "...\"" : "\"");
}

}  // namespace

// The comparison is case-sensitive: "post" is no change here, and CheckRequest then answers it
// with 405.
bool IsChange(const std::string& method) { return method == "POST" || method == "PUT"; }

Verdict CheckRequest(const Policy& policy, const RequestFacts& request) {
  if (!request.hasHost) return Refuse(403, "no Host header: this server answers only " + Joined(policy.hosts));
  if (!Among(policy.hosts, request.host)) {
    return Refuse(403, "the Host header " + Quoted(request.host) + " does not name this server (" +
                           Joined(policy.hosts) + ")");
  }
  // A request without an Origin passes, since clients other than browsers usually send none.
  if (request.hasOrigin && !Among(policy.origins, request.origin)) {
    return Refuse(403, "requests from the page at " + Quoted(request.origin) +
                           " are refused: only this server's own page may call it");
  }
  const bool change = IsChange(request.method);
  if (!change && request.method != "GET" && request.method != "HEAD") {
    return Refuse(405, "method " + Quoted(request.method) + " is not served (GET, HEAD; POST or PUT for a change)");
  }
  // The HTTP library reads a chunked body, or one that lasts until the
  // connection closes, without a bound: such bodies are refused unread.
  if (request.hasTransferEncoding) {
    return Refuse(411, "a body is taken only with a Content-Length (no Transfer-Encoding)");
  }
  if (request.hasContentLength) {
    const std::string& length = request.contentLength;
    // The limit of 19 digits keeps std::stoull from throwing: 9999999999999999999 is still below
    // 2^64. The digit test also turns away signs and spaces, so "-1" gets 400.
    if (length.empty() || length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos) {
      return Refuse(400, "the Content-Length " + Quoted(length) + " is not a number of bytes");
    }
    // A length of 16384 passes and 16385 gets 413. The limit holds for GET and HEAD too, as it
    // comes before they are let through.
    if (std::stoull(length) > MaxBodyBytes) {
      return Refuse(413, "the request body is larger than " + std::to_string(MaxBodyBytes) + " bytes");
    }
  }
  if (!change) return Verdict{};
  // This comes before the token check, so with changes off even the right token is refused.
  if (!policy.allowSet) {
    return Refuse(403, "changes are off: start boardtune serve with --allow-set to change the board");
  }
  // With an empty policy token no change passes, because SameToken never matches empty strings.
  if (!request.hasToken || !SameToken(request.token, policy.token)) {
    return Refuse(403, std::string(request.hasToken ? "a wrong token" : "no token") + ": a change needs the header " +
                           TokenHeader + " with the token boardtune serve printed at start");
  }
  if (!request.hasContentLength) return Refuse(411, "a change needs a Content-Length");
  // Parameters are cut off before comparing: "application/json; charset=utf-8" gives
  // "application/json". Without a semicolon find returns npos and substr keeps the whole value.
  const std::string type = Lower(request.contentType.substr(0, request.contentType.find(';')));
  if (type != "application/json") {
    return Refuse(415, "a change takes a JSON body (Content-Type: application/json), not " +
                           Quoted(request.contentType));
  }
  return Verdict{};
}

// Looks for a character other than '0', so "0", "000" and an empty length count as no body.
// Whether the length is a number is left to CheckRequest.
bool HasSizedBody(const RequestFacts& request) {
  return !request.hasTransferEncoding && request.hasContentLength &&
         request.contentLength.find_first_not_of('0') != std::string::npos;
}

std::string NewToken() {
  std::random_device source;  // the system's random source (/dev/urandom)
  std::string token;
  for (int word = 0; word < 4; ++word) {
    char text[16];
    // The padding keeps leading zeros, so four words of eight digits give 32 digits whatever the
    // values.
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(source()));
    token += text;
  }
  return token;
}

// Differences are gathered with OR over the whole length, so the time taken does not tell where
// the first one is. Only a differing length or an empty token returns early.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char difference = 0;
  for (size_t at = 0; at < a.size(); ++at) difference |= static_cast<unsigned char>(a[at] ^ b[at]);
  return difference == 0;
}

}  // namespace serve
}  // namespace boardtune
