// The error dialog at the top of the program: a run-time error's message is
// shown once, with the word that the program ends, and appended, dated, to
// "error.log" in the program folder.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <string>

namespace kit {

// Appends "DD/MM/YYYY HH:MM:SS  message" as one line to `folder`'s
// "error.log" (found without regard to case, created when missing). Line
// breaks inside the message become blanks. False when it cannot be written.
bool AppendErrorLog(const std::string& folder, const std::string& message,
                    const QDateTime& when = QDateTime::currentDateTime());

// Logs `message` (Windows-1252) as above, then shows it in the error dialog.
void ReportError(const std::string& folder, const std::string& message, QWidget* owner = nullptr);

// Runs `body` and returns its result; an exception leaving it is reported
// with ReportError and gives 1.
int RunReportingErrors(const std::string& folder, const std::function<int()>& body);

}  // namespace kit
