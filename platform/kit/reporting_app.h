// The program's application object: a run-time error that leaves an event
// handler is reported like one at the top (error dialog and "error.log" in
// the program folder) instead of unwinding through Qt, and the program's
// event loops end, so that it shuts down in order.
#pragma once

#include <QApplication>
#include <string>

namespace kit {

class ReportingApplication : public QApplication {
 public:
  ReportingApplication(int& argc, char** argv, std::string folder);

  bool notify(QObject* receiver, QEvent* event) override;

  // The folder whose "error.log" receives the reports.
  void SetFolder(std::string folder) { folder_ = std::move(folder); }

 private:
  std::string folder_;
};

}  // namespace kit
