// A real HTTP/1.1 server for tests, on 127.0.0.1 with a port of the system's
// choosing, serving fixture answers from threads of the test program.
//
//   testsupport::HttpServer server;
//   server.Page("/viewtopic.php?f=3&t=7", "<html>...</html>");
//   server.Page("/latin", latin1Bytes, "text/html; charset=ISO-8859-1");
//   server.Serve("/missing", {.status = 404, .body = "<p>gone</p>"});
//   server.Redirect("/old", "/viewtopic.php?f=3&t=7");
//   server.Serve("/slow", {.body = "late", .delaySeconds = 5});
//   server.Serve("/drop", {.closeAtOnce = true});
//   ... fetch server.Url("/viewtopic.php?f=3&t=7"), or point a setting at
//       server.Host() ("127.0.0.1:PORT") ...
//   EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/old", "/viewtopic.php?f=3&t=7"}));
//
// Answers are looked up by the request target exactly as sent (path and
// query, "?..." included); a target without an answer gets the fallback
// (404 "Not Found" unless SetFallback changes it). Every answer carries
// "Connection: close" and the connection is closed after it. Serve, Page,
// Redirect and SetFallback may be called while the server runs; an answer
// given again replaces the former one. The destructor stops the server,
// cutting delays short, and joins its threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpReply {
  int status = 200;
  // Extra header lines, for example {"Content-Type", "text/html; charset=UTF-8"}
  // or {"Content-Encoding", "gzip"}; sent as given, in this order.
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};  // sent as given (compress it yourself for "gzip")
  // Seconds to wait after reading the request, before answering.
  double delaySeconds = 0;
  // Close the connection without answering anything.
  bool closeAtOnce = false;
  // Leave out Content-Length: the body ends where the connection closes.
  bool noContentLength = false;
};

// One request as the server read it.
struct HttpRequest {
  std::string method;
  std::string target;                                        // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  // The value of header `name` (lower-case), "" when absent.
  std::string Header(const std::string& name) const;
};

class HttpServer {
 public:
  HttpServer();   // listens on 127.0.0.1, port 0, and starts serving
  ~HttpServer();  // stops serving
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:PORT", the form of a host setting.
  std::string Host() const;
  // "http://127.0.0.1:PORT" + target.
  std::string Url(const std::string& target) const;

  void Serve(const std::string& target, HttpReply reply);
  // A 200 page with the given Content-Type.
  void Page(const std::string& target, std::string body,
            const std::string& contentType = "text/html; charset=UTF-8");
  // A redirect (301, 302, 303, 307 or 308) to `location`, absolute or relative.
  void Redirect(const std::string& target, const std::string& location, int status = 302);
  // The answer to every target without one of its own.
  void SetFallback(HttpReply reply);

  // Targets of all requests so far, in the order they arrived.
  std::vector<std::string> Requests() const;
  // The same with method and headers.
  std::vector<HttpRequest> RequestDetails() const;
  void ClearRequests();

 private:
  void AcceptLoop();
  void HandleConnection(int fd);
  bool WaitOrStop(double seconds);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopSignal_;
  std::map<std::string, HttpReply> replies_;
  HttpReply fallback_;
  std::vector<HttpRequest> log_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers_;  // one per connection; finished ones are joined as new ones come
  std::thread acceptor_;
};

}  // namespace testsupport
