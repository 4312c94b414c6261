// The program's application object: a run-time error that leaves an event
// handler is reported like one at the top (one error dialog, one line in
// "error.log" in the program folder) instead of unwinding through Qt, and
// the process then ends at once with a failure status.
#pragma once

#include <QApplication>
#include <string>

namespace kit {

// The exit status of a program ended by a run-time error.
inline constexpr int kErrorExitCode = 1;

class ReportingApplication : public QApplication {
 public:
  ReportingApplication(int& argc, char** argv, std::string folder);

  bool notify(QObject* receiver, QEvent* event) override;

  // The folder whose "error.log" receives the reports.
  void SetFolder(std::string folder) { folder_ = std::move(folder); }

 private:
  // Shows and logs the first error and ends the process; a later one (met
  // while the first is on screen) is dropped.
  void ReportAndEnd(const std::string& message);

  std::string folder_;
  bool reporting_ = false;
};

}  // namespace kit
