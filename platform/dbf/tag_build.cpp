#include "platform/dbf/tag_build.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>

namespace dbf {
namespace {

void BuildOne(const char* records, uint32_t count, uint32_t recLen, const TagSource& tag,
              CdxKeys& keys) {
  // Room for every record's key at once; what conditions leave out is cut.
  const size_t len = size_t(keys.keyLen);
  keys.bytes.resize(size_t(count) * len);
  keys.recnos.reserve(count);
  char* out = keys.bytes.data();
  // The records lie apart in memory, a few keys between page boundaries:
  // each key's bytes are asked for well before they are needed.
  constexpr uint32_t kAhead = 24;
  const size_t first = size_t(tag.key->FirstOffset());
  for (uint32_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(records + size_t(i + kAhead) * recLen + first);
    const std::string_view rec(records + size_t(i) * recLen, recLen);
    if (tag.cond && !tag.cond->Eval(rec)) continue;
    tag.key->EvalTo(rec, out);
    out += len;
    keys.recnos.push_back(i + 1);
  }
  keys.bytes.resize(keys.recnos.size() * len);
  keys.LayOut(tag.key->type(), tag.unique);
}

}  // namespace

std::vector<CdxKeys> BuildTagKeys(const char* records, uint32_t count, uint32_t recLen,
                                  const std::vector<TagSource>& tags, unsigned threads,
                                  const std::function<void()>& alongside) {
  std::vector<CdxKeys> keys;
  for (const TagSource& t : tags) keys.emplace_back(t.key->length());
  if (threads == 0) {
    // VELMO_TAG_THREADS sets the number (1: all on the calling thread).
    const char* given = std::getenv("VELMO_TAG_THREADS");
    threads = given && std::atoi(given) > 0 ? unsigned(std::atoi(given))
                                            : std::max(1u, std::thread::hardware_concurrency());
  }
  threads = std::min<unsigned>(threads, static_cast<unsigned>(tags.size()));
  if (threads <= 1) {
    if (alongside) alongside();
    for (size_t t = 0; t < tags.size(); ++t) BuildOne(records, count, recLen, tags[t], keys[t]);
    return keys;
  }
  // Each thread takes the next tag not yet taken; the first failure is
  // reported once every thread has ended.
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> failures(tags.size());
  auto work = [&] {
    for (size_t t; (t = next.fetch_add(1)) < tags.size();) {
      try {
        BuildOne(records, count, recLen, tags[t], keys[t]);
      } catch (...) {
        failures[t] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  try {
    // With work alongside, this thread takes tags only once that is done.
    for (unsigned i = alongside ? 0 : 1; i < threads; ++i) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads then; the ones there (and this one) take every tag.
  }
  std::exception_ptr besides;
  if (alongside) {
    try {
      alongside();
    } catch (...) {
      besides = std::current_exception();
    }
  }
  work();
  for (auto& th : pool) th.join();
  if (besides) std::rethrow_exception(besides);
  for (auto& f : failures)
    if (f) std::rethrow_exception(f);
  return keys;
}

}  // namespace dbf
