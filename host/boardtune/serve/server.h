// The HTTP side of `boardtune serve` (cpp-httplib): the page and its
// assets, the JSON API, /metrics and the edits, behind the checks of
// request_checks.h. Every answer comes from the sampler's latest snapshot;
// only an edit reaches the library, through the sampler.
#ifndef HOST_BOARDTUNE_SERVE_SERVER_H
#define HOST_BOARDTUNE_SERVE_SERVER_H

#include <memory>
#include <string>

#include "host/boardtune/serve/listen_address.h"
#include "host/boardtune/serve/request_checks.h"
#include "host/boardtune/serve/sampler.h"

namespace httplib {
class Server;
}

namespace boardtune {
namespace serve {

class Server {
 public:
  Server(Sampler& sampler, const std::string& token);
  ~Server();

  // Binds the listening socket. A port of 0 takes any free port and
  // `address` then carries it. False with the reason (the port in use, an
  // address the machine does not have).
  bool Bind(ListenAddress* address, std::string* error);
  // Answers requests until Stop (from any thread). False when the server
  // could not run.
  bool Run();
  void Stop();

 private:
  void Routes();
  Sampler& sampler_;
  Policy policy_;
  std::unique_ptr<httplib::Server> http_;
};

// The page with the token in its place.
std::string PageWithToken(const std::string& page, const std::string& token);

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_SERVER_H
