// Board pages fetched over HTTP for the import.
#pragma once

#include "import/import.h"
#include "platform/http/http.h"

namespace imp {

class HttpPages : public PageSource {
 public:
  explicit HttpPages(http::Client& client) : client_(client) {}
  // A page that could not be had at all is `failed` only when no answer
  // came; any other failure (too large, too many redirects) gives an empty
  // page, as a page without anything on it.
  Page Get(const std::string& url) override {
    const http::Response r = client_.Get(url);
    if (r.NetworkFailure()) return Page{true, "", ""};
    if (!r.Answered()) return Page{};
    return Page{false, r.text, r.body};
  }

 private:
  http::Client& client_;
};

}  // namespace imp
