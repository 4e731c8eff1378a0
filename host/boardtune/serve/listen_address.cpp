// Reading --listen and the names of the listening address.
#include "host/boardtune/serve/listen_address.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

namespace boardtune {
namespace serve {

namespace {

// Turns the --listen text into a numeric address and port, then derives from them the strings that
// requests are compared with. ParseListenAddress does the splitting and checking and stores the
// address in its canonical spelling; AllowedHosts builds on that spelling, and AllowedOrigins
// builds on AllowedHosts. The derived strings contain the port, so a port of 0 has to be replaced
// by the bound one before they are asked for.
bool ParsePort(const std::string& text, uint16_t* port) {
  // Five digits keep value at 99999 or less, so it cannot overflow and the range test can wait
  // until after the loop.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Each failing return uses the comma operator: it assigns the reason, then yields false. Fields of
// *address may already be changed by then, so use it only after true.
bool ParseListenAddress(const std::string& text, ListenAddress* address, std::string* error) {
  std::string host = text, port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return *error = "--listen: no ] after the IPv6 address in \"" + text + "\"", false;
    host = text.substr(1, close - 1);
    // "[::1]" leaves port empty and gets the default, while "[::1]:" is refused further down.
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return *error = "--listen: expected :PORT after ] in \"" + text + "\"", false;
      port = text.substr(close + 2);
      if (port.empty()) return *error = "--listen: no port after : in \"" + text + "\"", false;
    }
    address->ipv6 = true;
  } else {
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
      // In "::1:9180" the first and last colon differ, and where the address ends would be
      // ambiguous.
      if (text.find(':') != colon) {
        return *error = "--listen: write an IPv6 address in brackets, [ADDRESS]:PORT: \"" + text + "\"", false;
      }
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) return *error = "--listen: no port after : in \"" + text + "\"", false;
    }
    address->ipv6 = false;
  }
  address->port = DefaultPort;
  if (!port.empty() && !ParsePort(port, &address->port)) {
    return *error = "--listen: the port must be a number from 0 to 65535: \"" + port + "\"", false;
  }
  if (host.empty()) return *error = "--listen: no address in \"" + text + "\" (for example 127.0.0.1:9180)", false;
  if (!address->ipv6 && Lower(host) == "localhost") host = "127.0.0.1";
  unsigned char bytes[16] = {};
  if (inet_pton(address->ipv6 ? AF_INET6 : AF_INET, host.c_str(), bytes) != 1) {
    return *error = "--listen: \"" + host + "\" is not an " + (address->ipv6 ? "IPv6" : "IPv4") +
                    " address (host names other than localhost are not taken: the Host check needs the "
                    "address itself)",
           false;
  }
  // Comparing the parsed bytes catches each spelling of the wildcard, "::" as well as
  // "0:0:0:0:0:0:0:0".
  const unsigned char zeros[16] = {};
  if (std::memcmp(bytes, zeros, address->ipv6 ? 16 : 4) == 0) {
    return *error = "--listen: " + text + " is every address of the machine: name the one address to listen on, "
                    "so that the Host header can be checked against it",
           false;
  }
  if (address->ipv6) {
    const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    address->loopback = std::memcmp(bytes, loop, 16) == 0;
    char canonical[INET6_ADDRSTRLEN];
    // Writing the bytes back gives one spelling: "0:0:0:0:0:0:0:1" becomes "::1", the form the
    // allowed hosts are built from.
    inet_ntop(AF_INET6, bytes, canonical, sizeof canonical);
    address->host = canonical;
  } else {
    address->loopback = bytes[0] == 127;
    char canonical[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, bytes, canonical, sizeof canonical);
    address->host = canonical;
  }
  return true;
}

std::string AuthorityOf(const ListenAddress& address) {
  const std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
  return host + ":" + std::to_string(address.port);
}

std::vector<std::string> AllowedHosts(const ListenAddress& address) {
  std::vector<std::string> hosts;
  const std::string port = std::to_string(address.port);
  const std::string own = address.ipv6 ? "[" + address.host + "]" : address.host;
  hosts.push_back(own + ":" + port);
  if (address.loopback) hosts.push_back("localhost:" + port);
  if (address.port == 80) {
    // A browser leaves out the default port.
    hosts.push_back(own);
    if (address.loopback) hosts.push_back("localhost");
  }
  return hosts;
}

std::vector<std::string> AllowedOrigins(const ListenAddress& address) {
  std::vector<std::string> origins;
  for (const std::string& host : AllowedHosts(address)) origins.push_back("http://" + host);
  return origins;
}

}  // namespace serve
}  // namespace boardtune
