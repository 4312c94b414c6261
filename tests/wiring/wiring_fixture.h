// The main window with its buttons joined to their commands, over real
// tables in a fresh folder; printing goes into a PDF file, the board is a
// local HTTP server.
#pragma once

#include <QApplication>
#include <QTimer>
#include <deque>
#include <memory>

#include "platform/http/http.h"
#include "platform/kit/printer_qt.h"
#include "tests/mainwin/window_fixture.h"
#include "tests/support/http_server.h"
#include "velmo/window_commands.h"

namespace wiringtest {

// Every picker cancels.
class CancellingPickers : public kit::Pickers {
 public:
  std::uint32_t ChooseColor(std::uint32_t initial, int) override { return initial; }
  std::string cGetFile32(const std::string&, const std::string&, const std::string&) override {
    return "";
  }
  std::string CGETFILE(const std::string&, const std::string&) override { return ""; }
  std::string CGETDIR(const std::string&, const std::string&) override { return ""; }
};

// No printer to be had.
class NoPrinters : public kit::PrintService {
 public:
  std::unique_ptr<kit::Printer> PrintBegin(const std::string&, bool) override { return nullptr; }
};

// A board topic page with one post by carol holding one code block.
inline std::string TopicPage(int topic, const std::string& code) {
  return "<html><body><h2><a href=\"./viewtopic.php?f=3&amp;t=" + std::to_string(topic) +
         "\">Topic " + std::to_string(topic) +
         "</a></h2><p class=\"author\"><a href=\"./memberlist.php?mode=viewprofile&amp;u=7\">" +
         "carol</a> &raquo; </p><div><code>" + code + "</code></div></body></html>";
}

class WiredWindowTest : public mainwintest::WindowTest {
 protected:
  void TearDown() override {
    commands.reset();
    services.reset();
    mainwintest::WindowTest::TearDown();
  }

  // The window started over collection 1 holding `topics`, its buttons
  // joined to their commands.
  void StartWired(const std::vector<mainwintest::Topic>& topics,
                  const std::function<void()>& beforeWindow = nullptr) {
    WriteCollection(1, topics);
    Start(beforeWindow);
    pdfPath = dir + "print.pdf";
    printers = kit::QtPrintService::ToPdf(pdfPath);
    services = std::make_unique<velmo::WindowServices>(
        velmo::WindowServices{*printers, client, pickers, server.Host()});
    commands = std::make_unique<velmo::WindowCommands>(*window, env, st, *services);
    commands->Attach();
  }

  void Click(int button) { window->Button(button).click(); }

  // The collection's records in record order, each as `show` gives it.
  std::vector<std::string> Each(const std::function<std::string(dbf::Area&)>& show) {
    dbf::Area& a = Collection();
    const uint32_t here = a.RecNo();
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= a.LastRec(); ++r) {
      a.DbGoto(r);
      out.push_back(show(a));
    }
    a.DbGoto(here);
    return out;
  }

  testsupport::HttpServer server;
  http::CurlClient client;
  CancellingPickers pickers;
  std::string pdfPath;
  std::unique_ptr<kit::QtPrintService> printers;
  std::unique_ptr<velmo::WindowServices> services;
  std::unique_ptr<velmo::WindowCommands> commands;
};

}  // namespace wiringtest
