/*
 * Fetches one page over libcurl and returns a Response that tells what came or why nothing did.
 * Get checks the address, sets up a fresh curl handle, and lets WriteBody collect the bytes
 * straight into the Response while the transfer runs. FailureOf turns a failed transfer into a
 * Failure. After a success CharsetOf picks out the charset, and DecodeToCp1252 makes the text from
 * the bytes.
 */
#include "platform/http/http.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/kit/core/cp1252.h"

namespace http {
namespace {

// Changes ASCII letters only, so the result doesn't depend on the locale: 'A' (65) becomes 'a'
// (97), and bytes from 0x80 up stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// `prefix` must already be lower-case, as only `s` is lowered. An `s` shorter than the prefix
// compares unequal.
bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  return Lower(s.substr(0, prefix.size())) == prefix;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* body;
  size_t limit;
  bool overflow = false;
};

// Called by libcurl with each decoded piece. The limit counts bytes after decompression, so a
// small compressed body can't grow past it: with a limit of 100 and 90 bytes held, a piece of 16
// is refused whole, while a piece of 10 still fits.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body->append(data, n);
  return n;
}

// An aborted write has no case of its own and would come out as kOther, which is why Get looks at
// the sink's overflow flag first.
Failure FailureOf(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return Failure::kNone;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return Failure::kNoAnswer;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::kTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Failure::kTls;
    case CURLE_FILESIZE_EXCEEDED:
      return Failure::kTooLarge;
    case CURLE_TOO_MANY_REDIRECTS:
      return Failure::kTooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Failure::kBadAddress;
    default:
      return Failure::kOther;
  }
}

// A curl easy handle that is cleaned up on every way out.
struct Easy {
  CURL* handle = curl_easy_init();
  ~Easy() {
    if (handle) curl_easy_cleanup(handle);
  }
};

}  // namespace

const char* Describe(Failure failure) {
  switch (failure) {
    case Failure::kNone:
      return "";
    case Failure::kNoAnswer:
      return "The server did not answer";
    case Failure::kTimeout:
      return "The server did not answer in time";
    case Failure::kTls:
      return "The secure connection failed";
    case Failure::kTooLarge:
      return "The page is too large";
    case Failure::kTooManyRedirects:
      return "Too many redirections";
    case Failure::kBadAddress:
      return "Not an http or https address";
    case Failure::kOther:
      break;
  }
  return "The page could not be read";
}

CurlClient::CurlClient(CurlOptions options) : options_(std::move(options)) {}

Response CurlClient::Get(const std::string& url) {
  Response r;
  r.url = url;
  // Checked before curl sees the address, because curl would guess a scheme for one that has none.
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
    r.failure = Failure::kBadAddress;
    return r;
  }
  InitCurlOnce();
  Easy easy;
  CURL* h = easy.handle;
  if (!h) {
    r.failure = Failure::kOther;
    r.error = "curl_easy_init failed";
    return r;
  }
  char errorText[CURL_ERROR_SIZE] = {};
  Sink sink{&r.body, options_.maxBody};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  // Keeps libcurl from using signals for its timeouts, which matters when fetches run on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.maxRedirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Seconds become whole milliseconds: 1.5 gives 1500. To curl a 0 means its default connect
  // timeout here, and no limit at all for the total below.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout * 1000));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeout * 1000));
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  // Stops early when the announced length is too large; a body without an announced length is
  // caught by WriteBody.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBody));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  CURLcode code = curl_easy_perform(h);
  r.failure = sink.overflow ? Failure::kTooLarge : FailureOf(code);
  if (r.failure != Failure::kNone) {
    r.error = errorText[0] ? errorText : curl_easy_strerror(code);
    // Drops a partly received body, so a failed Response doesn't carry half a page.
    r.body.clear();
    return r;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  // The strings curl hands out belong to the handle, so they are copied into the Response before
  // `easy` cleans it up.
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    r.url = effective;
  char* contentType = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
    r.charset = CharsetOf(contentType);
  r.text = DecodeToCp1252(r.body, r.charset);
  return r;
}

std::string CharsetOf(const std::string& contentType) {
  // In "text/html; charset=utf-8" the ";" is at 9, the name starts at 11, "=" is at 18 and the
  // value runs from 19 to the end.
  const std::string lower = Lower(contentType);
  // Parameters follow the media type, each after a ";".
  for (size_t semi = lower.find(';'); semi != std::string::npos; semi = lower.find(';', semi + 1)) {
    size_t p = lower.find_first_not_of(" \t", semi + 1);
    if (p == std::string::npos || lower.compare(p, 7, "charset") != 0) continue;
    p = lower.find_first_not_of(" \t", p + 7);
    if (p == std::string::npos || lower[p] != '=') continue;
    p = lower.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos) return "";
    if (lower[p] == '"') {
      // Without a closing quote the rest of the value is taken.
      size_t close = lower.find('"', p + 1);
      return lower.substr(p + 1, close == std::string::npos ? std::string::npos : close - p - 1);
    }
    size_t end = lower.find_first_of(" \t;", p);
    return lower.substr(p, end == std::string::npos ? std::string::npos : end - p);
  }
  return "";
}

std::string DecodeToCp1252(const std::string& body, const std::string& charset) {
  // Web pages labelled ISO-8859-1 or ASCII are read as Windows-1252, as
  // browsers read them: such pages often hold Windows-1252 quotes and signs
  // in 0x80 .. 0x9F, which the label's own table has only as controls.
  static constexpr const char* kWindows1252[] = {
      "windows-1252", "cp1252",  "x-cp1252", "iso-8859-1", "iso8859-1", "iso_8859-1",
      "latin1",       "latin-1", "l1",       "us-ascii",   "ascii",
  };
  const std::string cs = Lower(charset);
  for (const char* name : kWindows1252)
    if (cs == name) return body;
  // UTF-8, also for a missing or unknown charset; a byte-order mark is no text.
  std::string_view utf8 = body;
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  return kit::Utf8ToCp1252(utf8);
}

}  // namespace http
