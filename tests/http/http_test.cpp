// The curl client against a real local server.
#include "platform/http/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/http_server.h"

namespace {

using http::Failure;
using testsupport::HttpReply;
using testsupport::HttpServer;
using Targets = std::vector<std::string>;

// Compresses data in one call into a complete gzip stream, which lets the tests serve bodies
// labelled Content-Encoding: gzip. The EXPECT checks only record a failure and carry on, so a
// broken stream would still be returned to the calling test.
std::string Gzip(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer; plain 15 would
  // give the zlib format, which does not match the gzip label on the replies.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound reads the settings of the stream, so it has to come after deflateInit2. With room
  // for the worst case, the single deflate call below can finish with Z_STREAM_END and needs no
  // output loop.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case; without this cut its unused zero bytes would be sent
  // as part of the body.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Bounds every request to 5 seconds for connecting and 20 in total, so a stuck exchange fails its
// test instead of hanging the run. Only the body limit varies between callers.
http::CurlClient QuickClient(size_t maxBody = 32 * 1024 * 1024) {
  http::CurlOptions o;
  o.connectTimeout = 5;
  o.totalTimeout = 20;
  o.maxBody = maxBody;
  return http::CurlClient(o);
}

// Shows the two forms of an answer: body holds the bytes as sent, while text is converted to one
// byte per character, so the UTF-8 pair C3 A9 becomes the single byte E9.
TEST(CurlClient, FetchesAPage) {
  HttpServer server;
  server.Page("/viewtopic.php?f=3&t=7", "<h2>caf\xC3\xA9</h2>");
  auto client = QuickClient();
  http::Response r = client.Get(server.Url("/viewtopic.php?f=3&t=7"));
  ASSERT_TRUE(r.Answered()) << r.error;
  EXPECT_FALSE(r.NetworkFailure());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.charset, "utf-8");
  EXPECT_EQ(r.body, "<h2>caf\xC3\xA9</h2>");
  EXPECT_EQ(r.text, "<h2>caf\xE9</h2>");
  EXPECT_EQ(r.url, server.Url("/viewtopic.php?f=3&t=7"));

  auto requests = server.RequestDetails();
  // This must be an ASSERT: with no recorded request, the checks below would index an empty
  // vector.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/viewtopic.php?f=3&t=7");
  EXPECT_EQ(requests[0].Header("user-agent"), "Velmo/1.0");
  EXPECT_NE(requests[0].Header("accept-encoding").find("gzip"), std::string::npos);
}

TEST(CurlClient, SchemeIsCaseInsensitive) {
  HttpServer server;
  server.Page("/x", "ok");
  auto client = QuickClient();
  http::Response r = client.Get("HTTP://" + server.Host() + "/x");
  ASSERT_TRUE(r.Answered()) << r.error;
  EXPECT_EQ(r.text, "ok");
}

// An HTTP error status still counts as an answer, even with an empty body. The target /unknown is
// not registered, so it brings the server's own 404 page, and the closing list proves that a 500
// or 503 is not asked for again.
TEST(CurlClient, ErrorPagesAreAnswers) {
  HttpServer server;
  server.Serve("/gone", {.status = 404, .body = "<p>no such topic</p>"});
  server.Serve("/broken", {.status = 500, .body = "<code>crash()</code>"});
  server.Serve("/busy", {.status = 503, .body = ""});
  struct Case {
    const char* target;
    long status;
    const char* body;
  } cases[] = {
      {"/gone", 404, "<p>no such topic</p>"},
      {"/broken", 500, "<code>crash()</code>"},
      {"/busy", 503, ""},
      {"/unknown", 404, "<html><body><h1>Not Found</h1></body></html>"},
  };
  auto client = QuickClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    http::Response r = client.Get(server.Url(c.target));
    ASSERT_TRUE(r.Answered()) << r.error;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.text, c.body);
  }
  EXPECT_EQ(server.Requests(), (Targets{"/gone", "/broken", "/busy", "/unknown"}));
}

TEST(CurlClient, FollowsARedirectChain) {
  HttpServer server;
  server.Redirect("/viewtopic.php?f=3&t=1", "/moved?t=1", 301);
  server.Redirect("/moved?t=1", server.Url("/again?t=1"), 302);  // absolute
  // With no leading slash, the target is resolved against the directory of the current address:
  // from /again?t=1, final?t=1 leads to /final?t=1. The url of the response must then name this
  // last address, not the one first asked for.
  server.Redirect("/again?t=1", "final?t=1", 307);               // relative
  server.Page("/final?t=1", "here");
  auto client = QuickClient();
  http::Response r = client.Get(server.Url("/viewtopic.php?f=3&t=1"));
  ASSERT_TRUE(r.Answered()) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.text, "here");
  EXPECT_EQ(r.url, server.Url("/final?t=1"));
  EXPECT_EQ(server.Requests(),
            (Targets{"/viewtopic.php?f=3&t=1", "/moved?t=1", "/again?t=1", "/final?t=1"}));
}

TEST(CurlClient, FollowsTenRedirectsButNotEleven) {
  HttpServer server;
  // Registers redirects from /r0 to /r10, each to the next number. The page set on /r10 just below
  // replaces the last of them, so the first run takes exactly ten redirects, /r0 to /r9, and ends
  // there.
  for (int i = 0; i < 11; ++i)
    server.Redirect("/r" + std::to_string(i), "/r" + std::to_string(i + 1));
  server.Page("/r10", "after ten");
  server.Page("/r11", "after eleven");
  auto client = QuickClient();

  http::Response ten = client.Get(server.Url("/r0"));
  ASSERT_TRUE(ten.Answered()) << ten.error;
  EXPECT_EQ(ten.text, "after ten");

  // Turns /r10 back into a redirect, which makes the chain eleven long. The request log is cleared
  // as well, so that the count at the end covers the second run alone.
  server.Redirect("/r10", "/r11");
  server.ClearRequests();
  http::Response eleven = client.Get(server.Url("/r0"));
  EXPECT_EQ(eleven.failure, Failure::kTooManyRedirects);
  EXPECT_FALSE(eleven.NetworkFailure());
  EXPECT_EQ(eleven.body, "");
  // The eleven requests are /r0 to /r10. The eleventh redirect is received but not followed, so
  // /r11 is never fetched.
  EXPECT_EQ(server.Requests().size(), 11u);
}

TEST(CurlClient, RedirectLoopEnds) {
  HttpServer server;
  server.Redirect("/loop", "/loop");
  auto client = QuickClient();
  http::Response r = client.Get(server.Url("/loop"));
  EXPECT_EQ(r.failure, Failure::kTooManyRedirects);
  // Parentheses choose the vector constructor that takes a count: eleven copies of /loop, the
  // first request plus ten followed redirects.
  EXPECT_EQ(server.Requests(), Targets(11, "/loop"));
}

// The scheme is checked both on the address passed in and on each redirect target. A refused
// redirect costs one request, for the redirect itself; a refused direct address costs none, so the
// final list holds just the two redirects. An address without a scheme is refused too.
TEST(CurlClient, OnlyHttpAndHttps) {
  HttpServer server;
  server.Redirect("/to-file", "file:///etc/passwd");
  server.Redirect("/to-ftp", "ftp://127.0.0.1/x");
  auto client = QuickClient();
  for (const char* target : {"/to-file", "/to-ftp"}) {
    SCOPED_TRACE(target);
    http::Response r = client.Get(server.Url(target));
    EXPECT_EQ(r.failure, Failure::kBadAddress);
    EXPECT_EQ(r.text, "");
  }
  // The entries are all std::string because a braced list in a range-for needs a single element
  // type; mixing in plain literals would not compile.
  for (std::string url : {std::string(""), std::string("file:///etc/passwd"),
                          std::string("ftp://") + server.Host() + "/", server.Host() + "/x"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(client.Get(url).failure, Failure::kBadAddress);
  }
  EXPECT_EQ(server.Requests(), (Targets{"/to-file", "/to-ftp"}));
}

// Whatever the charset, text comes out as Windows-1252 bytes: the euro sign E2 82 AC becomes 80. A
// character outside that set gives one question mark however many bytes it took, so two three-byte
// characters yield two and a four-byte one yields one. An answer without a charset is read as
// UTF-8 here, and a leading byte order mark is dropped from text but stays in body.
TEST(CurlClient, DecodesByTheAnswersCharset) {
  HttpServer server;
  struct Case {
    const char* target;
    const char* contentType;
    std::string body, text;
  } cases[] = {
      {"/latin", "text/html; charset=ISO-8859-1", "caf\xE9 \xBD", "caf\xE9 \xBD"},
      // Read as Windows-1252, as browsers do.
      {"/latin-quotes", "text/html; charset=iso-8859-1", "\x93\x80\x94", "\x93\x80\x94"},
      {"/ascii", "text/plain; charset=US-ASCII", "plain \xE9", "plain \xE9"},
      {"/ansi", "text/html; charset=windows-1252", "\x80 \x93q\x94", "\x80 \x93q\x94"},
      {"/utf8", "text/html; charset=utf-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},
      {"/outside", "text/html; charset=UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC x \xF0\x9F\x98\x80",
       "?? x ?"},
      {"/none", "text/html", "\xC3\xA9", "\xE9"},
      {"/no-type", "", "\xC3\xA9", "\xE9"},
      {"/bom", "text/plain", "\xEF\xBB\xBFok", "ok"},
      {"/malformed", "text/html; charset=utf-8",
       "a\xE9"
       "b",
       "a?b"},
  };
  for (const auto& c : cases) {
    HttpReply reply{.body = c.body};
    // For /no-type the empty contentType leaves the reply's headers as they are, so the test adds
    // no Content-Type of its own.
    if (*c.contentType) reply.headers = {{"Content-Type", c.contentType}};
    server.Serve(c.target, reply);
  }
  auto client = QuickClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    http::Response r = client.Get(server.Url(c.target));
    ASSERT_TRUE(r.Answered()) << r.error;
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.text, c.text);
  }
}

// The parameter name is matched whole and in either case, so xcharset does not count. Quotes and
// spaces around the value go and the value is lower-cased, but aliases are not unified: latin1
// stays latin1. A missing or empty value gives an empty string.
TEST(Charset, FromContentType) {
  struct Case {
    const char* contentType;
    const char* charset;
  } cases[] = {
      {"text/html; charset=UTF-8", "utf-8"},
      {"text/html;charset=ISO-8859-1", "iso-8859-1"},
      {"text/html; Charset = \"Windows-1252\"", "windows-1252"},
      {"text/html; q=1; charset=latin1; x=y", "latin1"},
      {"text/html; xcharset=utf-16", ""},
      {"text/html", ""},
      {"", ""},
      {"text/html; charset=", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    EXPECT_EQ(http::CharsetOf(c.contentType), c.charset);
  }
}

TEST(CurlClient, AcceptsCompressedBodies) {
  HttpServer server;
  std::string page;
  for (int i = 0; i < 2000; ++i) page += "<code>line " + std::to_string(i) + "</code>\n";
  server.Serve("/gz", {.headers = {{"Content-Type", "text/html; charset=utf-8"},
                                   {"Content-Encoding", "gzip"}},
                       .body = Gzip(page)});
  auto client = QuickClient();
  http::Response r = client.Get(server.Url("/gz"));
  ASSERT_TRUE(r.Answered()) << r.error;
  EXPECT_EQ(r.body, page);
  EXPECT_EQ(r.text, page);
}

// The limit is inclusive: 1000 bytes pass and 1001 fail. The unsized replies carry no
// Content-Length, so the client has to count while receiving, and /bomb shows that the
// decompressed size is what counts.
TEST(CurlClient, BodyLimit) {
  HttpServer server;
  const std::string atLimit(1000, 'a'), overLimit(1001, 'a');
  server.Page("/at", atLimit);
  server.Page("/over", overLimit);
  server.Serve("/over-unsized", {.body = overLimit, .noContentLength = true});
  server.Serve("/at-unsized", {.body = atLimit, .noContentLength = true});
  // Small on the wire, too large once decompressed.
  server.Serve("/bomb", {.headers = {{"Content-Encoding", "gzip"}}, .body = Gzip(overLimit)});
  auto client = QuickClient(1000);
  struct Case {
    const char* target;
    Failure failure;
  } cases[] = {
      {"/at", Failure::kNone},       {"/at-unsized", Failure::kNone},
      {"/over", Failure::kTooLarge}, {"/over-unsized", Failure::kTooLarge},
      {"/bomb", Failure::kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    http::Response r = client.Get(server.Url(c.target));
    EXPECT_EQ(r.failure, c.failure) << r.error;
    // A refused body is discarded whole, not cut at the limit, so callers never see a partial
    // page.
    EXPECT_EQ(r.body.size(), c.failure == Failure::kNone ? 1000u : 0u);
    EXPECT_FALSE(r.NetworkFailure());
  }
}

TEST(CurlClient, RefusesBodiesOver32Megabytes) {
  HttpServer server;
  // One byte past the limit, 33,554,433 in all. The client below is built without options, so this
  // tests the built-in limit rather than the one QuickClient passes.
  const std::string huge(32 * 1024 * 1024 + 1, 'x');
  server.Page("/huge", huge);
  server.Serve("/huge-unsized", {.body = huge, .noContentLength = true});
  http::CurlClient client;  // the default limit
  for (const char* target : {"/huge", "/huge-unsized"}) {
    SCOPED_TRACE(target);
    http::Response r = client.Get(server.Url(target));
    EXPECT_EQ(r.failure, Failure::kTooLarge) << r.error;
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.text.empty());
  }
}

TEST(CurlClient, RefusedConnectionIsANetworkFailure) {
  // A bound socket that does not listen refuses connections to its port.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still zero, so the system picks a free one and getsockname reads it back.
  // The socket stays open until after the request, which keeps other programs from taking the port
  // and answering.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  auto client = QuickClient();
  http::Response r = client.Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  ::close(fd);
  EXPECT_EQ(r.failure, Failure::kNoAnswer) << r.error;
  EXPECT_TRUE(r.NetworkFailure());
  EXPECT_FALSE(r.error.empty());
}

// Here the connection succeeds and the request arrives, as the server's log proves, but no reply
// follows. That gives the same failure as a refused connection, and the request is not repeated.
TEST(CurlClient, ConnectionClosedWithoutAnswer) {
  HttpServer server;
  server.Serve("/drop", {.closeAtOnce = true});
  auto client = QuickClient();
  http::Response r = client.Get(server.Url("/drop"));
  EXPECT_EQ(r.failure, Failure::kNoAnswer) << r.error;
  EXPECT_TRUE(r.NetworkFailure());
  EXPECT_EQ(server.Requests(), Targets{"/drop"});
}

TEST(CurlClient, TimeOut) {
  HttpServer server;
  server.Serve("/slow", {.body = "late", .delaySeconds = 30});
  http::CurlOptions o;
  // Half a second against a reply held back for 30, so the limit on the whole exchange must end
  // the wait, not the limit on connecting.
  o.totalTimeout = 0.5;
  http::CurlClient client(o);
  http::Response r = client.Get(server.Url("/slow"));
  EXPECT_EQ(r.failure, Failure::kTimeout) << r.error;
  EXPECT_TRUE(r.NetworkFailure());
  EXPECT_EQ(r.text, "");
}

TEST(CurlClient, ShortDelayIsWaitedFor) {
  HttpServer server;
  server.Serve("/slowish", {.body = "late", .delaySeconds = 0.2});
  auto client = QuickClient();
  http::Response r = client.Get(server.Url("/slowish"));
  ASSERT_TRUE(r.Answered()) << r.error;
  EXPECT_EQ(r.text, "late");
}

}  // namespace
