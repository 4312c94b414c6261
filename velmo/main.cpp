// The program: start-up, the main window run modally, shutdown.

#include "platform/dbf/dbf.h"
#include "platform/http/http.h"
#include "platform/kit/clipboard_qt.h"
#include "platform/kit/error_report.h"
#include "platform/kit/printer_qt.h"
#include "platform/kit/qt_pickers.h"
#include "platform/kit/qt_ui.h"
#include "platform/kit/reporting_app.h"
#include "platform/kit/runtime_folder.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/system.h"
#include "store/store.h"
#include "velmo/main_window.h"
#include "velmo/startup.h"
#include "velmo/window_commands.h"

int main(int argc, char** argv) {
  os::System& sys = os::RealSystem();
  const std::string folder = os::FolderOf(sys.ProgramPath());
  kit::ProvideRuntimeFolder();
  // Errors inside the window's handlers are reported like those of the start.
  kit::ReportingApplication app(argc, argv, folder);
  return kit::RunReportingErrors(folder, [&] {
    dbf::WorkAreas db;
    kit::QtUi ui;
    net::Env env{db, ui, os::SystemClock(), sys};
    velmo::MainState st(store::BoardHost(folder));
    const velmo::Fonts fonts = velmo::Fonts::Make();
    velmo::StartUp(env, st);

    kit::QtClipboard clipboard;
    velmo::MainWindow window(env, st, fonts, clipboard);
    kit::QtPrintService printers(&window.oDlg());
    http::CurlClient http;
    kit::QtPickers pickers(&window.oDlg());
    velmo::WindowServices services{printers, http, pickers, store::BoardHost(folder)};
    velmo::WindowCommands commands(window, env, st, services);
    commands.Attach();
    ui.SetOwner(&window.oDlg());
    os::SetMainWindowHandle(static_cast<long long>(window.oDlg().winId()));
    window.Run();
    os::SetMainWindowHandle(0);
    ui.SetOwner(nullptr);
    velmo::ShutDown(env);
    return 0;
  });
}
