// The board and folder import: topics fetched from the board's pages by
// number range, or every sample file of a folder, each code block or file
// becoming a record of the current collection in the chosen import mode.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "network/net.h"
#include "platform/kit/core/event_pump.h"
#include "state/main_state.h"

namespace imp {

using net::Env;

// The run's progress meter on the main window.
class Meter {
 public:
  virtual ~Meter() = default;
  virtual void Set(int pos) = 0;
  // Writes `text` over the bar at (row, col) pixels inside the meter.
  virtual void Say(int row, int col, const std::string& text) = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

// What the run shows on the main window.
class View {
 public:
  virtual ~View() = default;
  virtual Meter& CreateMeter(int row, int col, int width, int height, int total) = 0;
  virtual void EndMeter() = 0;
  virtual void RefreshBrowse() = 0;
  virtual void ShowCode(const std::string& code) = 0;  // caret to line 1
  virtual void ShowLink(const std::string& link) = 0;
  virtual void ShowTitle(const std::string& title) = 0;
  virtual void RefreshProposal() = 0;  // the two proposal fields
  virtual void RefreshMode() = 0;      // the import-mode radio
};

// One fetched page: `failed` when no answer came at all (refused, time-out,
// no such host); an HTTP error page is an answer like any other.
struct Page {
  bool failed = false;
  std::string text;  // Windows-1252
  std::string body;  // the raw bytes
};

class PageSource {
 public:
  virtual ~PageSource() = default;
  virtual Page Get(const std::string& url) = 0;
};

// Everything a run works with.
struct Context {
  Env& env;
  velmo::MainState& st;
  View& view;
  kit::EventPump& pump;
  PageSource& web;
  std::string boardHost;
};

// The import run of the two import buttons: 1 board topics, 2 folder files.
void T_IMPORT(Context& cx, int nImportType);
// The import-mode prologue: 1 empties the collection, 2 keeps rated topics,
// 3 keeps all (but what carries the deletion flag).
void ImportPrologue(Context& cx, int nMode);
// Its two steps: marks the records `doomed` picks deleted (each under its
// lock), then zaps or packs the collection.
void DeleteRecords(Context& cx, const std::function<bool(dbf::Area&)>& doomed);
void RemoveDeleted(Context& cx, bool zap);

// Board import of topics nTopicTo down to nTopicFrom.
void NEW_DBF1(Context& cx, int nMode, long nTopicTo, long nTopicFrom, Meter& oMeter,
              int& nMeterPos);
// A page as text (lText) or raw body; "" when it cannot be had or the address
// is not http:// or https://.
std::string WEBPAGETOPIC1(PageSource& web, const std::string& cUrl, bool lText = false);
// The older board import, which nothing calls: it empties the collection
// whatever the mode, reads at most five topics from nTopicTo down, each page
// inside a wait box, with no author filter, and stores the whole page as the
// code of every block; at its end LREFRESH is false.
void NEW_DBF3(Context& cx, long nTopicTo, long nTopicFrom);
extern bool LREFRESH;
std::string WEBPAGETOPIC2(PageSource& web, const std::string& cUrl);

// Folder import.
struct SourceFile {
  std::string name;
  long long size = 0;
  int year = 0, month = 0, day = 0;  // the file's date
};
// The regular files of `folder` whose names end in ".prg" in any case,
// sorted by name bytes; nullopt-like `exists` false when the folder is missing.
std::vector<SourceFile> ListSourceFiles(const std::string& folder, bool* exists = nullptr);
void NEW_DBF2(Context& cx, int nMode, int nSourceDirNo, const std::string& cSourceDir,
              Meter& oMeter, int& nMeterPos);
// The file's bytes less one Ctrl-Z at its very end; "" when unreadable.
std::string SOURCE(const std::string& cSourceDir, const std::vector<SourceFile>& aSourceFiles,
                   int nFileNo);

// The board number of a board choice 1 .. 5 (any other choice counts as 1),
// and the Board code of a page's board number text.
int BoardNumber(int nBoard);
int BoardCode(const std::string& boardText);
// The board number stored in a link for a Board code (3 for code 6).
int LinkBoardNumber(int code);

}  // namespace imp
