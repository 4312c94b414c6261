// The main window's buttons joined to their commands: the markings, the
// export, printing, the imports, the board pages, re-index and the help,
// translation and setup windows.
#pragma once

#include <string>

#include "network/net.h"
#include "platform/http/http.h"
#include "platform/kit/core/pickers.h"
#include "platform/kit/core/printer.h"
#include "state/main_state.h"

namespace velmo {

class MainWindow;

// What the commands reach outside the window.
struct WindowServices {
  kit::PrintService& printers;
  http::Client& http;     // the board's pages
  kit::Pickers& pickers;  // the setup dialog's colour, file and folder pickers
  std::string boardHost;
};

class WindowCommands {
 public:
  WindowCommands(MainWindow& window, net::Env& env, MainState& st, WindowServices& services);

  // Gives every button without an action its command.
  void Attach();

  void Export();
  void ClearRatings();
  void Undelete();
  void Pack();
  void MarkUnrated();
  void Mark(int nMarkMode);
  void TakeRange();
  // The import run of type 1 (board) or 2 (folder), with the window's input
  // held off until it ends; only Enter is recorded, to offer a stop.
  void Import(int nImportType);
  void Print();
  void ShowTopic();
  void BoardList();
  [[noreturn]] void Reindex();
  void Help();
  void Translate();
  void Setup();

 private:
  MainWindow& window_;
  net::Env& env_;
  MainState& st_;
  WindowServices& services_;
};

}  // namespace velmo
