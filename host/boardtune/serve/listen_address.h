// Where `boardtune serve` listens and which requests name it: the --listen
// argument (HOST:PORT with HOST an IPv4 address, [IPv6] or localhost), the
// Host header values that stand for that address, and the Origins of its
// own page. Nothing here touches a socket.
#ifndef HOST_BOARDTUNE_SERVE_LISTEN_ADDRESS_H
#define HOST_BOARDTUNE_SERVE_LISTEN_ADDRESS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace boardtune {
namespace serve {

// The port of `--listen` when none is given, and of the default address.
constexpr uint16_t DefaultPort = 9180;
constexpr const char* DefaultListen = "127.0.0.1:9180";

struct ListenAddress {
  std::string host;  // numeric, as bound: "127.0.0.1", "::1", "192.0.2.7"
  bool ipv6 = false;
  uint16_t port = DefaultPort;  // 0: any free port, known once bound
  bool loopback = true;
};

// Reads "127.0.0.1:9180", "localhost:9180", "[::1]:9180", "192.0.2.7:8080",
// or an address alone (the default port). A port of 0 asks for any free
// port. Refused with the reason: a host name other than localhost (its
// addresses could change under the Host check), a wildcard address (0.0.0.0,
// [::]: no Host header could be checked against it), a port above 65535.
bool ParseListenAddress(const std::string& text, ListenAddress* address, std::string* error);

// "127.0.0.1:9180" or "[::1]:9180".
std::string AuthorityOf(const ListenAddress& address);

// The Host header values that name the server once it listens on `address`
// (its port known): the address itself, and on loopback also localhost.
// Compared without regard to case.
std::vector<std::string> AllowedHosts(const ListenAddress& address);

// The Origins of the server's own page: "http://" and each allowed host.
std::vector<std::string> AllowedOrigins(const ListenAddress& address);

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_LISTEN_ADDRESS_H
