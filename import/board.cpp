#include <algorithm>
#include <string_view>
#include <vector>

#include "import/import.h"
#include "import/scrape.h"
#include "platform/kit/core/text_rules.h"

namespace imp {
namespace {

std::string FetchAddress(const std::string& host, int board, long topic, int page) {
  std::string url = "http://" + host + "/viewtopic.php?f=" + std::to_string(board) +
                    "&t=" + std::to_string(topic);
  if (page > 1) url += "&start=" + std::to_string((page - 1) * 15);
  return url;
}

// "*.*" lets every block through; otherwise the filter must begin with the
// block's author name, byte for byte.
bool AuthorPasses(const std::string& authorFilter, const std::string& author) {
  const std::string f = kit::TrimRight(authorFilter);
  const std::string a = kit::TrimRight(author);
  if (f.rfind("*.*", 0) == 0) return true;
  return f.compare(0, a.size(), a) == 0;
}

// One code element of a page: its inner text, and the page text in front of
// it from the last author marker on (all that the author and date need).
struct Block {
  std::string_view inner;
  std::string_view before;
};

// The code blocks of a page in order, up to the first one that is empty
// (only blanks, tabs, CR and LF), which ends the page. One pass over the page:
// the text in front of a block is not copied, and the author markers are
// searched only in the text since the previous block.
std::vector<Block> CodeBlocks(std::string_view page) {
  static constexpr std::string_view kOpen = "<code>", kClose = "</code>";
  static constexpr std::string_view kProfile = "/memberlist.php?mode=viewprofile&amp;u=";
  static constexpr std::string_view kUser = "\"username";
  std::vector<Block> blocks;
  size_t markerAt = std::string_view::npos;  // start of the last author marker so far
  size_t scanned = 0;                        // the page before this has been searched for markers
  for (size_t at = page.find(kOpen); at != std::string_view::npos;
       at = page.find(kOpen, at + kOpen.size())) {
    const size_t innerStart = at + kOpen.size();
    const size_t close = page.find(kClose, innerStart);
    const std::string_view inner = close == std::string_view::npos
                                       ? std::string_view()
                                       : page.substr(innerStart, close - innerStart);
    if (kit::IsEmptyText(std::string(inner))) break;
    const std::string_view region = page.substr(scanned, at - scanned);
    const size_t p = region.rfind(kProfile), u = region.rfind(kUser);
    const size_t last = p == std::string_view::npos   ? u
                        : u == std::string_view::npos ? p
                                                      : std::max(p, u);
    if (last != std::string_view::npos) markerAt = scanned + last;
    scanned = at;
    blocks.push_back({inner, markerAt == std::string_view::npos
                                 ? std::string_view()
                                 : page.substr(markerAt, at - markerAt)});
  }
  return blocks;
}

bool IsHttp(const std::string& url) {
  const std::string lower7 = url.substr(0, 7), lower8 = url.substr(0, 8);
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  };
  return lower(lower7) == "http://" || lower(lower8) == "https://";
}

// What a topic's first page tells of the topic.
struct TopicHead {
  int pageCount = 1;
  std::string title;
  int code = 6;  // Board code of the page's board number
};

TopicHead ReadTopicHead(const std::string& page) {
  TopicHead head;
  head.pageCount = importer::PAGECOUNT(page);
  head.title =
      importer::TEXTBETWEEN(importer::TEXTBETWEEN(page, "<h2>", "</h2>", 1), ">", "</a>", 1);
  head.code = BoardCode(importer::TEXTBETWEEN(page, "viewtopic.php?f=", "&amp", 1));
  return head;
}

// Appends one record for a code block; false when the append was given up.
bool StoreBlock(Context& cx, long t, const TopicHead& head, const std::string& author,
                dbf::Date postDate, const std::string& code) {
  if (!net::NET_APPEND(cx.env, net::kTries, net::kWaitSeconds)) return false;
  dbf::Area& a = cx.env.db.Current();
  a.FieldPut("TOPICNO", double(t));
  a.FieldPut("VELMO", double(head.code));
  a.FieldPut("T_DELETE", 0.0);
  a.FieldPut("DATE", postDate);
  a.FieldPut("AUTHOR", author);
  a.FieldPut("LIKE", 0.0);
  a.FieldPut("TOPIC", head.title);
  a.FieldPut("LINK", "http://" + cx.boardHost + "/viewtopic.php?f=" +
                         std::to_string(LinkBoardNumber(head.code)) + "&t=" + std::to_string(t));
  a.FieldPut("CODE", code);
  return true;
}

// Asks whether to stop when Enter was pressed; true to stop.
bool EnterStops(Context& cx) {
  if (cx.pump.LastKey() != kit::kKeyEnter) return false;
  const bool stop = cx.env.ui.MsgYesNo("Exit from sample collect ?", "EXIT");
  cx.pump.SetLastKey('A');
  return stop;
}

// The first page of a run, fetched before anything is deleted; false (with
// an alert) when the board does not answer at all.
bool BoardAnswers(Context& cx, const std::string& url, Page* first) {
  *first = IsHttp(url) ? cx.web.Get(url) : Page{true, "", ""};
  if (!first->failed) return true;
  cx.env.ui.MsgAlert("No answer from " + url + "\r\nNothing was imported.", "Attention !");
  return false;
}

}  // namespace

bool LREFRESH = true;

std::string WEBPAGETOPIC1(PageSource& web, const std::string& cUrl, bool lText) {
  if (!IsHttp(cUrl)) return "";
  Page page = web.Get(cUrl);
  if (page.failed) return "";
  return lText ? page.text : page.body;
}

std::string WEBPAGETOPIC2(PageSource& web, const std::string& cUrl) {
  return WEBPAGETOPIC1(web, cUrl, true);
}

void NEW_DBF1(Context& cx, int nMode, long nTopicTo, long nTopicFrom, Meter& oMeter,
              int& nMeterPos) {
  Env& env = cx.env;
  velmo::MainState& st = cx.st;
  env.db.DbSelectArea(st.cSampleAlias);
  env.db.Current().DbGoTop();
  if (nTopicTo < nTopicFrom) {
    env.ui.MsgAlert(std::to_string(nTopicTo) + " < " + std::to_string(nTopicFrom),
                    "Error on values !");
    return;
  }
  const int board = BoardNumber(st.nBoard);
  // The first page is fetched before anything is deleted: when the board
  // does not answer at all, nothing can be imported and the collection stays.
  Page first;
  if (!BoardAnswers(cx, FetchAddress(cx.boardHost, board, nTopicTo, 1), &first)) return;
  ImportPrologue(cx, nMode);
  env.db.DbSelectArea(st.cSampleAlias);
  env.db.Current().DbGoTop();
  bool firstFetch = true;
  for (long t = nTopicTo; t >= nTopicFrom; --t) {
    TopicHead head;
    oMeter.Set(++nMeterPos);
    for (int p = 1; p <= head.pageCount || p == 1; ++p) {
      const std::string url = FetchAddress(cx.boardHost, board, t, p);
      const std::string cPage = firstFetch ? first.text : WEBPAGETOPIC1(cx.web, url, true);
      firstFetch = false;
      oMeter.Say(oMeter.Height() / 3, oMeter.Width() / 2 - 200, url);
      cx.pump.SysWait(0.05);
      if (p == 1) head = ReadTopicHead(cPage);
      for (const Block& block : CodeBlocks(cPage)) {
        dbf::Date postDate;
        const std::string author = importer::GETUSERNAME(block.before, &postDate);
        if (!AuthorPasses(st.cAuthorFilter, author)) continue;
        StoreBlock(cx, t, head, author, postDate, importer::EXTRACTPRGCODE(block.inner));
      }
    }
    if (EnterStops(cx)) break;
  }
}

void NEW_DBF3(Context& cx, long nTopicTo, long nTopicFrom) {
  velmo::MainState& st = cx.st;
  const int board = BoardNumber(st.nBoard);
  Page first;
  if (!BoardAnswers(cx, FetchAddress(cx.boardHost, board, nTopicTo, 1), &first)) return;
  DeleteRecords(cx, [](dbf::Area&) { return true; });
  RemoveDeleted(cx, false);
  bool firstFetch = true;
  const long last = std::max(nTopicFrom, nTopicTo - 4);  // at most five topics
  for (long t = nTopicTo; t >= last; --t) {
    TopicHead head;
    for (int p = 1; p <= head.pageCount || p == 1; ++p) {
      const std::string url = FetchAddress(cx.boardHost, board, t, p);
      std::string cPage;
      cx.env.ui.MsgRun(url,
                       "READING VELMO PAGE ( BREAK = key RETURN )  to File ==> " + st.cSampleAlias,
                       [&] { cPage = firstFetch ? first.text : WEBPAGETOPIC1(cx.web, url, true); });
      firstFetch = false;
      if (p == 1) head = ReadTopicHead(cPage);
      for (const Block& block : CodeBlocks(cPage)) {
        dbf::Date postDate;
        const std::string author = importer::GETUSERNAME(block.before, &postDate);
        StoreBlock(cx, t, head, author, postDate, cPage);
      }
    }
    if (EnterStops(cx)) break;
  }
  LREFRESH = false;
}

}  // namespace imp
