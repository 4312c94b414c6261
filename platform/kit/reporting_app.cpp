#include "platform/kit/reporting_app.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/kit/error_report.h"

namespace kit {

ReportingApplication::ReportingApplication(int& argc, char** argv, std::string folder)
    : QApplication(argc, argv), folder_(std::move(folder)) {}

bool ReportingApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ReportAndEnd(e.what());
  } catch (...) {
    ReportAndEnd("Unknown error");
  }
  return false;
}

void ReportingApplication::ReportAndEnd(const std::string& message) {
  // While the dialog is up the same fault may strike again (a window that
  // repaints over a damaged file): the first report is the only one, and
  // the process ends once it is answered.
  if (reporting_) return;
  reporting_ = true;
  ReportError(folder_, message, activeWindow());
  // Nothing of the program runs after its error: no handler goes on with
  // what failed, and a record half changed in memory is not written. What
  // was written before is in the files already; the system drops the locks.
  std::fflush(nullptr);
  std::_Exit(kErrorExitCode);
}

}  // namespace kit
