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

}  // namespace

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
  const std::string firstUrl = FetchAddress(cx.boardHost, board, nTopicTo, 1);
  Page first = IsHttp(firstUrl) ? cx.web.Get(firstUrl) : Page{true, "", ""};
  if (first.failed) {
    env.ui.MsgAlert("No answer from " + firstUrl + "\r\nNothing was imported.", "Attention !");
    return;
  }
  ImportPrologue(cx, nMode);
  env.db.DbSelectArea(st.cSampleAlias);
  dbf::Area& a = env.db.Current();
  a.DbGoTop();
  bool firstFetch = true;
  for (long t = nTopicTo; t >= nTopicFrom; --t) {
    int pageCount = 1;
    std::string title, boardText;
    oMeter.Set(++nMeterPos);
    for (int p = 1; p <= pageCount || p == 1; ++p) {
      const std::string url = FetchAddress(cx.boardHost, board, t, p);
      std::string cPage;
      if (firstFetch) {
        cPage = first.text;
        firstFetch = false;
      } else {
        cPage = WEBPAGETOPIC1(cx.web, url, true);
      }
      oMeter.Say(oMeter.Height() / 3, oMeter.Width() / 2 - 200, url);
      cx.pump.SysWait(0.05);
      if (p == 1) {
        pageCount = importer::PAGECOUNT(cPage);
        title =
            importer::TEXTBETWEEN(importer::TEXTBETWEEN(cPage, "<h2>", "</h2>", 1), ">", "</a>", 1);
        boardText = importer::TEXTBETWEEN(cPage, "viewtopic.php?f=", "&amp", 1);
      }
      const int code = BoardCode(boardText);
      for (const Block& block : CodeBlocks(cPage)) {
        dbf::Date postDate;
        const std::string author = importer::GETUSERNAME(block.before, &postDate);
        if (!AuthorPasses(st.cAuthorFilter, author)) continue;
        const std::string text = importer::EXTRACTPRGCODE(block.inner);
        if (!net::NET_APPEND(env, 3, 3)) continue;
        a.FieldPut("TOPICNO", double(t));
        a.FieldPut("VELMO", double(code));
        a.FieldPut("T_DELETE", 0.0);
        a.FieldPut("DATE", postDate);
        a.FieldPut("AUTHOR", author);
        a.FieldPut("LIKE", 0.0);
        a.FieldPut("TOPIC", title);
        a.FieldPut("LINK", "http://" + cx.boardHost + "/viewtopic.php?f=" +
                               std::to_string(LinkBoardNumber(code)) + "&t=" + std::to_string(t));
        a.FieldPut("CODE", text);
      }
    }
    if (cx.pump.LastKey() == kit::kKeyEnter) {
      const bool stop = env.ui.MsgYesNo("Exit from sample collect ?", "EXIT");
      cx.pump.SetLastKey('A');
      if (stop) break;
    }
  }
}

}  // namespace imp
