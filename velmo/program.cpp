/*
 * Runs the program from first to last: application object, tables and settings, window, commands,
 * the modal run, then shutdown. The work happens inside RunReportingErrors, whose result becomes
 * that of the process. env and st are shared by reference among the start-up, the window and its
 * commands.
 */
#include "velmo/program.h"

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
#include "platform/os/end_request.h"
#include "platform/os/files.h"
#include "platform/os/system.h"
#include "store/store.h"
#include "velmo/end_on_request.h"
#include "velmo/main_window.h"
#include "velmo/startup.h"
#include "velmo/window_commands.h"

namespace velmo {

int RunProgram(int argc, char** argv, const ProgramHooks& hooks) {
  os::System& sys = os::RealSystem();
  const std::string folder = os::FolderOf(sys.ProgramPath());
  kit::ProvideRuntimeFolder();
  // Errors inside the window's handlers are reported like those of the start.
  kit::ReportingApplication app(argc, argv, folder);
  // From the start on, a restart program's request to end waits for the
  // window instead of ending the process.
  os::EndRequestDescriptor();
  if (hooks.beforeStart) hooks.beforeStart();
  return kit::RunReportingErrors(folder, [&] {
    dbf::WorkAreas db;
    kit::QtUi ui;
    net::Env env{db, ui, os::SystemClock(), sys};
    MainState st(store::BoardHost(folder));
    const Fonts fonts = Fonts::Make();
    // The window is built over the tables opened here, so this has to come first.
    StartUp(env, st);

    kit::QtClipboard clipboard;
    // Locals are destroyed in reverse order, so the window goes before the fonts and clipboard it
    // holds by reference.
    MainWindow window(env, st, fonts, clipboard);
    kit::QtPrintService printers(&window.oDlg());
    http::CurlClient http;
    kit::QtPickers pickers(&window.oDlg());
    WindowServices services{printers, http, pickers, store::BoardHost(folder)};
    WindowCommands commands(window, env, st, services);
    commands.Attach();
    EndOnRequest endOnRequest(window, env, st);
    ui.SetOwner(&window.oDlg());
    os::SetMainWindowHandle(static_cast<long long>(window.oDlg().winId()));
    if (hooks.windowReady) hooks.windowReady(window);
    // The result is not used: Exit and Escape both end in 0.
    window.Run();
    // Handle and owner are withdrawn while the window still exists; it is destroyed only when the
    // lambda returns.
    os::SetMainWindowHandle(0);
    ui.SetOwner(nullptr);
    ShutDown(env);
    return 0;
  });
}

}  // namespace velmo
