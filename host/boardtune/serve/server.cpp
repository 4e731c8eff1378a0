// The routes and the request checks on cpp-httplib.
#include "host/boardtune/serve/server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <httplib.h>

#include "host/boardtune/item_format.h"
#include "host/boardtune/json_text.h"
#include "host/boardtune/serve/api.h"
#include "host/boardtune/serve/assets.h"
#include "host/boardtune/serve/metrics_writer.h"

namespace boardtune {
namespace serve {

namespace {

constexpr const char* JsonType = "application/json";
constexpr const char* TokenPlaceholder = "__BOARDTUNE_TOKEN__";
// A kept-alive connection holds a thread of the pool until it has been
// idle for the keep-alive timeout, and a polling page never lets its
// connections idle that long (a browser keeps up to six): enough threads
// for a few browsers, a scraper and scripts at once.
constexpr size_t Threads = 24;

// Why binding failed, from the system: a socket of our own tries the same
// address (the library only says that it failed).
std::string BindFailure(const ListenAddress& address) {
  const int family = address.ipv6 ? AF_INET6 : AF_INET;
  const int probe = socket(family, SOCK_STREAM, 0);
  if (probe < 0) return std::strerror(errno);
  int reuse = 1;
  setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  int result = 0;
  if (address.ipv6) {
    sockaddr_in6 where{};
    where.sin6_family = AF_INET6;
    where.sin6_port = htons(address.port);
    inet_pton(AF_INET6, address.host.c_str(), &where.sin6_addr);
    result = bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where);
  } else {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(address.port);
    inet_pton(AF_INET, address.host.c_str(), &where.sin_addr);
    result = bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where);
  }
  const int reason = errno;
  close(probe);
  if (result == 0) return "the address could not be bound";
  if (reason == EADDRINUSE) return "the port is in use (another program listens there; choose another with --listen)";
  if (reason == EADDRNOTAVAIL) return "this machine has no such address";
  if (reason == EACCES) return "not allowed to listen on that port";
  return std::strerror(reason);
}

void Answer(httplib::Response& response, int status, const std::string& body, const char* type = JsonType) {
  response.status = status;
  response.set_content(body, type);
}

RequestFacts FactsOf(const httplib::Request& request) {
  RequestFacts facts;
  facts.method = request.method;
  facts.hasHost = request.get_header_value_count("Host") == 1;
  facts.host = request.get_header_value("Host");
  facts.hasOrigin = request.has_header("Origin");
  facts.origin = request.get_header_value("Origin");
  facts.hasToken = request.has_header(TokenHeader);
  facts.token = request.get_header_value(TokenHeader);
  facts.contentType = request.get_header_value("Content-Type");
  const size_t lengths = request.get_header_value_count("Content-Length");
  facts.hasContentLength = lengths == 1;
  facts.contentLength = request.get_header_value("Content-Length");
  // Two lengths are as good as none: the framing is ambiguous.
  facts.hasTransferEncoding = lengths > 1 || request.has_header("Transfer-Encoding");
  return facts;
}

}  // namespace

std::string PageWithToken(const std::string& page, const std::string& token) {
  std::string text = page;
  const size_t at = text.find(TokenPlaceholder);
  if (at != std::string::npos) text.replace(at, std::strlen(TokenPlaceholder), token);
  return text;
}

const Asset* FindAsset(const std::string& path) {
  for (size_t at = 0; at < BuiltInAssetCount; ++at) {
    if (path == BuiltInAssets[at].path) return &BuiltInAssets[at];
  }
  return nullptr;
}

Server::Server(Sampler& sampler, const std::string& token) : sampler_(sampler), http_(new httplib::Server) {
  policy_.token = token;
  policy_.allowSet = sampler.Settings().allowSet;
}

Server::~Server() = default;

bool Server::Bind(ListenAddress* address, std::string* error) {
  // The library's default lets a second server share the port
  // (SO_REUSEPORT) and take part of the requests: the port must be ours
  // alone, and a port in use an error. Without TCP_NODELAY (which accepted
  // sockets inherit) an answer on a kept-alive connection waits some 40 ms
  // for the client's delayed ACK.
  http_->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  bool bound = false;
  if (address->port == 0) {
    const int port = http_->bind_to_any_port(address->host);
    bound = port > 0;
    if (bound) address->port = static_cast<uint16_t>(port);
  } else {
    bound = http_->bind_to_port(address->host, address->port);
  }
  if (!bound) {
    *error = "cannot listen on " + AuthorityOf(*address) + ": " + BindFailure(*address);
    return false;
  }
  policy_.hosts = AllowedHosts(*address);
  policy_.origins = AllowedOrigins(*address);
  Routes();
  return true;
}

bool Server::Run() { return http_->listen_after_bind(); }

void Server::Stop() { http_->stop(); }

void Server::Routes() {
  httplib::Server& http = *http_;
  http.new_task_queue = [] { return new httplib::ThreadPool(Threads); };
  http.set_payload_max_length(MaxBodyBytes);
  http.set_read_timeout(5);
  http.set_write_timeout(5);
  http.set_keep_alive_timeout(2);
  http.set_keep_alive_max_count(100);
  http.set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
       "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
  });

  // Before any handler and before a body is read: a request without a body
  // is checked here; one with a body once the library has read it (a
  // larger one than allowed it skips and answers 413), so that its bytes
  // are not taken for the connection's next request. A body of unknown
  // size the library would read without a bound: refused here, unread.
  http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // On loopback compression buys nothing, and the library compresses a
    // browser's answers with brotli at its slowest quality: some 0.7 s for
    // an hour of history. The library hands its own, non-const request
    // here, which it reads for the encoding only when it answers.
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    const RequestFacts facts = FactsOf(request);
    if (HasSizedBody(facts)) return httplib::Server::HandlerResponse::Unhandled;
    const Verdict verdict = CheckRequest(policy_, facts);
    if (verdict.allowed) return httplib::Server::HandlerResponse::Unhandled;
    Answer(response, verdict.httpStatus, ErrorBody(verdict.reason));
    return httplib::Server::HandlerResponse::Handled;
  });
  http.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!response.body.empty()) return;
    std::string reason = "HTTP status " + std::to_string(response.status);
    if (response.status == 404) reason = "nothing is served at this path";
    if (response.status == 413) reason = "the request body is larger than " + std::to_string(MaxBodyBytes) + " bytes";
    if (response.status == 400) reason = "a malformed request";
    (void)request;
    response.set_content(ErrorBody(reason), JsonType);
  });
  http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
    std::string reason = "internal error";
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
      reason += std::string(": ") + caught.what();
    } catch (...) {
    }
    Answer(response, 500, ErrorBody(reason));
  });

  // Every handler checks its request again: one with a body reaches it
  // unchecked, now that its body is read.
  auto checked = [this](httplib::Server::Handler handler) -> httplib::Server::Handler {
    return [this, handler](const httplib::Request& request, httplib::Response& response) {
      const Verdict verdict = CheckRequest(policy_, FactsOf(request));
      if (!verdict.allowed) return Answer(response, verdict.httpStatus, ErrorBody(verdict.reason));
      handler(request, response);
    };
  };
  auto get = [&](const char* pattern, httplib::Server::Handler handler) { http.Get(pattern, checked(handler)); };
  auto put = [&](const char* pattern, httplib::Server::Handler handler) { http.Put(pattern, checked(handler)); };
  auto post = [&](const char* pattern, httplib::Server::Handler handler) { http.Post(pattern, checked(handler)); };

  get("/", [this](const httplib::Request&, httplib::Response& response) {
    const Asset* page = FindAsset("/");
    const std::string text(reinterpret_cast<const char*>(page->data), page->size);
    Answer(response, 200, PageWithToken(text, policy_.token), page->contentType);
  });
  get("/api/items", [this](const httplib::Request&, httplib::Response& response) {
    Answer(response, 200, sampler_.Latest()->itemsBody);
  });
  get(R"(/api/items/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
    const std::shared_ptr<const Snapshot> latest = sampler_.Latest();
    std::vector<ItemDescriptor> descriptors;
    for (const ItemSample& sample : latest->items) descriptors.push_back(sample.item.descriptor);
    size_t index = 0;
    std::string error;
    if (!FindItemByKey(request.matches[1].str(), descriptors, &index, &error)) return Answer(response, 404, ErrorBody(error));
    Answer(response, 200, latest->itemBodies[index]);
  });
  auto edit = [this](const httplib::Request& request, httplib::Response& response) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      return Answer(response, 400, ErrorBody("the body is not a JSON object: {\"value\": \"200W\"} or {\"index\": 5}"));
    }
    EditRequest edit;
    edit.item = request.matches[1].str();
    for (auto field = body.begin(); field != body.end(); ++field) {
      if (field.key() == "value" && field->is_string()) {
        edit.value = field->get<std::string>();
      } else if (field.key() == "value" && field->is_number()) {
        edit.value = field->dump();
      } else if (field.key() == "index" && field->is_number_unsigned()) {
        edit.value = field->dump();
        edit.byIndex = true;
      } else {
        return Answer(response, 400,
                      ErrorBody("unexpected field \"" + field.key() +
                                "\": a change is {\"value\": TEXT} in the item's unit or {\"index\": N}"));
      }
    }
    if (body.size() != 1) return Answer(response, 400, ErrorBody("a change is one of {\"value\": TEXT} or {\"index\": N}"));
    int status = 200;
    const std::string answer = EditBody(sampler_.Edit(edit), &status);
    Answer(response, status, answer);
  };
  put(R"(/api/items/(.+))", edit);
  post(R"(/api/items/(.+))", edit);
  get("/api/sensors", [this](const httplib::Request&, httplib::Response& response) {
    Answer(response, 200, sampler_.Latest()->sensorsBody);
  });
  get("/api/board", [this](const httplib::Request&, httplib::Response& response) {
    Answer(response, 200, sampler_.Latest()->boardBody);
  });
  get("/api/status", [this](const httplib::Request&, httplib::Response& response) {
    Answer(response, 200, StatusBody(*sampler_.Latest(), sampler_.Settings(), sampler_.Samples().Size()));
  });
  get("/api/history", [this](const httplib::Request& request, httplib::Response& response) {
    uint64_t since = 0;
    if (request.has_param("since") && !ParseSince(request.get_param_value("since"), &since)) {
      return Answer(response, 400, ErrorBody("since must be a board time in seconds, such as 12.5"));
    }
    const History::Slice slice = sampler_.Samples().Since(since, MaxHistoryAnswer);
    Answer(response, 200, HistoryBody(slice, sampler_.Series(), sampler_.Settings()));
  });
  get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
    Answer(response, 200, sampler_.Latest()->metricsBody, MetricsContentType);
  });
  // Last: the routes above take their paths first.
  get(R"(/[A-Za-z0-9._-]+)", [](const httplib::Request& request, httplib::Response& response) {
    const Asset* asset = FindAsset(request.path);
    if (asset == nullptr) return Answer(response, 404, ErrorBody("nothing is served at " + request.path));
    Answer(response, 200, std::string(reinterpret_cast<const char*>(asset->data), asset->size), asset->contentType);
  });
}

}  // namespace serve
}  // namespace boardtune
