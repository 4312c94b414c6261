/*
 * Catches what an event handler throws at the point where Qt delivers events, reports it and asks
 * the event loops to end.
 */
#include "platform/kit/reporting_app.h"

#include <exception>

#include "platform/kit/error_report.h"

namespace kit {

ReportingApplication::ReportingApplication(int& argc, char** argv, std::string folder)
    : QApplication(argc, argv), folder_(std::move(folder)) {}

bool ReportingApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ReportError(folder_, e.what(), activeWindow());
  } catch (...) {
    ReportError(folder_, "Unknown error", activeWindow());
  }
  // This is QCoreApplication's exit, which returns at once and lets the loops end with code 1; the
  // process goes on until then.
  exit(1);
  return false;
}

}  // namespace kit
