/*
 * Answers HTTP/1.1 requests on a loopback socket from a table of prepared replies. One thread
 * accepts connections and starts a worker thread for each, which reads a single request, logs it,
 * copies the matching reply and sends it. The reply table, the fallback and the log are shared
 * under mutex_, while the atomic stopping_ is polled by the socket waits. The acceptor must be
 * joined before the workers, because it alone changes the list of workers while the server runs.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testsupport {
namespace {

// How often blocking waits look whether the server is stopping.
constexpr int kTickMs = 50;
// A client that sends nothing for this long is dropped.
constexpr int kIdleLimitMs = 10000;

// Shifts only ASCII letters, whatever the locale; other bytes pass unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  // A blank string must leave here, since substr would throw on a start of npos.
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e + 1 - b);
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Waits until `fd` is ready for `events`; false when the server stops or
// `limitMs` passes first.
bool WaitReady(int fd, short events, const std::atomic<bool>& stopping, int limitMs) {
  // Counts rounds, not measured time: 10000 ms is 200 rounds of 50 ms, and a poll cut short by a
  // signal counts as a full one.
  for (int waited = 0; waited < limitMs; waited += kTickMs) {
    if (stopping) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, kTickMs);
    // A hang-up or socket error also makes poll return a positive count; the caller's recv or send
    // then reports it.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

bool SendAll(int fd, const std::string& data, const std::atomic<bool>& stopping) {
  size_t sent = 0;
  while (sent < data.size()) {
    if (!WaitReady(fd, POLLOUT, stopping, kIdleLimitMs)) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the client went away
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads from `fd` until `buffer` holds `needed` bytes, or until it holds
// "\r\n\r\n" when `needed` is 0. False at the end of the connection.
bool ReadUntil(int fd, std::string& buffer, size_t needed, const std::atomic<bool>& stopping) {
  char chunk[4096];
  // `needed` is the total size of the buffer, not the number of further bytes, so whatever an
  // earlier call read beyond its goal counts towards the next one.
  while (needed ? buffer.size() < needed : buffer.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReady(fd, POLLIN, stopping, kIdleLimitMs)) return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

// Takes the head without its closing blank line and splits the first line at its first two spaces.
// For "GET /a?b=1 HTTP/1.1", s1 is 3 and s2 is 10, so the target is the 6 characters from position
// 4. Fewer than two spaces make the request malformed; the version is not checked.
bool ParseRequest(const std::string& head, HttpRequest& request) {
  size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  size_t s1 = line.find(' ');
  size_t s2 = s1 == std::string::npos ? s1 : line.find(' ', s1 + 1);
  if (s2 == std::string::npos) return false;
  request.method = line.substr(0, s1);
  request.target = line.substr(s1 + 1, s2 - s1 - 1);
  for (size_t p = lineEnd + 2; p < head.size();) {
    size_t e = head.find("\r\n", p);
    // The last header line has no line end of its own because the caller cut it off; p then steps
    // past the end and the loop stops.
    if (e == std::string::npos) e = head.size();
    std::string h = head.substr(p, e - p);
    size_t colon = h.find(':');
    if (colon != std::string::npos)
      request.headers.emplace_back(Lower(Trim(h.substr(0, colon))), Trim(h.substr(colon + 1)));
    p = e + 2;
  }
  return true;
}

}  // namespace

// The comparison is exact, so `name` must be lower-case; of repeated headers the first one wins.
std::string HttpRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return "";
}

HttpServer::HttpServer() {
  fallback_.status = 404;
  fallback_.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
  fallback_.body = "<html><body><h1>Not Found</h1></body></html>";

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("HttpServer: socket failed");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // With port 0 the system picks a free port at bind, and getsockname reads it back into addr. A
  // constructor that throws runs no destructor, so the socket is closed by hand on failure.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("HttpServer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because the loop uses the listening socket and the fallback at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer() {
  {
    // Setting the flag under the mutex keeps a worker in WaitOrStop from testing it just before
    // the change and then sleeping through the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  acceptor_.join();
  // The mutex is free again here; a worker that still has to log its request needs it to finish.
  for (auto& w : workers_) w.thread.join();
  ::close(listenFd_);
}

std::string HttpServer::Host() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string HttpServer::Url(const std::string& target) const {
  return "http://" + Host() + target;
}

void HttpServer::Serve(const std::string& target, HttpReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[target] = std::move(reply);
}

void HttpServer::Page(const std::string& target, std::string body, const std::string& contentType) {
  HttpReply reply;
  reply.headers = {{"Content-Type", contentType}};
  reply.body = std::move(body);
  Serve(target, std::move(reply));
}

void HttpServer::Redirect(const std::string& target, const std::string& location, int status) {
  HttpReply reply;
  reply.status = status;
  reply.headers = {{"Location", location}, {"Content-Type", "text/html; charset=UTF-8"}};
  reply.body = "<html><body>Moved</body></html>";
  Serve(target, std::move(reply));
}

void HttpServer::SetFallback(HttpReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  fallback_ = std::move(reply);
}

std::vector<std::string> HttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> targets;
  for (const auto& r : log_) targets.push_back(r.target);
  return targets;
}

std::vector<HttpRequest> HttpServer::RequestDetails() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void HttpServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

void HttpServer::AcceptLoop() {
  while (WaitReady(listenFd_, POLLIN, stopping_, 1 << 30)) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Joins finished workers so that their threads do not pile up. The flag is set as a thread's
    // last step, so the join hardly waits.
    workers_.remove_if([](Worker& w) {
      if (!*w.done) return false;
      w.thread.join();
      return true;
    });
    // Shared by the thread and its list entry, because the thread may finish before the entry
    // exists.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, fd, done] {
                          HandleConnection(fd);
                          ::close(fd);
                          *done = true;
                        }),
                        done});
  }
}

// True after the full delay, false when the server stops first. The mutex is released during the
// wait, so other requests go on.
bool HttpServer::WaitOrStop(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopSignal_.wait_for(lock, std::chrono::duration<double>(seconds),
                               [this] { return stopping_.load(); });
}

void HttpServer::HandleConnection(int fd) {
  std::string buffer;
  if (!ReadUntil(fd, buffer, 0, stopping_)) return;
  size_t headEnd = buffer.find("\r\n\r\n");
  HttpRequest request;
  if (!ParseRequest(buffer.substr(0, headEnd), request)) {
    SendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
            stopping_);
    return;
  }
  // A request body is read and dropped, so closing sends no reset.
  size_t bodyLength = std::strtoul(request.Header("content-length").c_str(), nullptr, 10);
  // For a head of 60 bytes and a body of 10, the buffer must reach 60 + 4 + 10 = 74 bytes.
  if (bodyLength > 0 && !ReadUntil(fd, buffer, headEnd + 4 + bodyLength, stopping_)) return;

  HttpReply reply;
  {
    // The reply is copied so that the delay and the sending run without the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(request);
    auto it = replies_.find(request.target);
    reply = it != replies_.end() ? it->second : fallback_;
  }
  // Comes after the logging, so a dropped request still shows up in Requests().
  if (reply.closeAtOnce) return;
  if (reply.delaySeconds > 0 && !WaitOrStop(reply.delaySeconds)) return;

  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (!reply.noContentLength)
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (!SendAll(fd, head, stopping_)) return;
  // A HEAD request gets the same headers, Content-Length included, but no body.
  if (request.method != "HEAD") SendAll(fd, reply.body, stopping_);
  ::shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket goes.
  char drain[512];
  // Ends when the client closes, fails, stays silent for about two seconds, or the server stops.
  while (WaitReady(fd, POLLIN, stopping_, 2000) && ::recv(fd, drain, sizeof drain, 0) > 0) {
  }
}

}  // namespace testsupport
