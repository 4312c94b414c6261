// One synchronous HTTP GET, as the board import fetches its pages. The import
// talks to the abstract Client, so tests can hand it any stand-in; CurlClient
// is the real one.
#pragma once

#include <cstddef>
#include <string>

namespace http {

// Why a fetch gave no page.
enum class Failure {
  kNone,              // an HTTP answer arrived (any status, error pages too)
  kNoAnswer,          // host unknown, connection refused, reset or closed
  kTimeout,           // no connection or no complete answer in time
  kTls,               // the secure connection failed or its certificate was refused
  kTooLarge,          // the body is larger than the limit
  kTooManyRedirects,  // more redirects than the limit
  kBadAddress,        // not an http:// or https:// address (also as a redirect target)
  kOther,             // any other fault of the transfer
};

// A short English description of `failure` ("" for kNone).
const char* Describe(Failure failure);

struct Response {
  Failure failure = Failure::kNone;
  std::string error;    // the transfer's own message when it failed
  long status = 0;      // the HTTP status of the final answer
  std::string url;      // the address of the final answer, after redirects
  std::string charset;  // the charset the final answer declared, lower-cased; "" for none
  std::string body;     // the body's bytes as received (after content decoding)
  std::string text;     // the body decoded by its charset, in Windows-1252

  // An HTTP answer of any status arrived.
  bool Answered() const { return failure == Failure::kNone; }
  // The server could not be reached or did not answer: the network, not the
  // page, is at fault.
  bool NetworkFailure() const {
    return failure == Failure::kNoAnswer || failure == Failure::kTimeout ||
           failure == Failure::kTls;
  }
};

class Client {
 public:
  virtual ~Client() = default;
  // Fetches `url`, following redirects. Never throws for a failed fetch.
  virtual Response Get(const std::string& url) = 0;
};

struct CurlOptions {
  double connectTimeout = 15;         // seconds to make the connection
  double totalTimeout = 60;           // seconds for the whole fetch, redirects included
  long maxRedirects = 10;             // redirects followed, http and https only
  size_t maxBody = 32 * 1024 * 1024;  // a larger body fails the fetch
  std::string userAgent = "Velmo/1.0";
};

// GET over libcurl: certificates verified against the system's store,
// compressed bodies accepted.
class CurlClient : public Client {
 public:
  explicit CurlClient(CurlOptions options = {});
  Response Get(const std::string& url) override;

 private:
  CurlOptions options_;
};

// The charset named in a Content-Type value, lower-cased, "" when none.
std::string CharsetOf(const std::string& contentType);

// `body` decoded by `charset` and converted to Windows-1252: UTF-8 when the
// charset is empty or unknown; Windows-1252, and ISO-8859-1 and ASCII (read
// as Windows-1252, as browsers do), byte for byte. A character without a
// Windows-1252 form becomes "?".
std::string DecodeToCp1252(const std::string& body, const std::string& charset);

}  // namespace http
