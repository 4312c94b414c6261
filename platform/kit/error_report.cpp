/*
 * Guards a program body: RunReportingErrors turns an exception into a log line, then a dialog,
 * then the result 1. The log is written first, so the line is already there while the dialog
 * waits, and a log that cannot be written does not hold the dialog back.
 */
#include "platform/kit/error_report.h"

#include <QFile>
#include <QMessageBox>
#include <exception>

#include "platform/kit/image_file.h"
#include "platform/kit/qt_text.h"

namespace kit {
namespace {

constexpr const char* kLogName = "error.log";
// Every error that reaches the dialog ends the program; the user is told so.
constexpr const char* kEnding = "\r\n\r\nThe program ends.";

// Carriage returns vanish and line feeds become blanks, so "a\r\nb" gives "a b" with one blank,
// not two.
std::string OneLine(const std::string& message) {
  std::string out;
  for (char c : message) {
    if (c == '\r') continue;
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

}  // namespace

bool AppendErrorLog(const std::string& folder, const std::string& message, const QDateTime& when) {
  QString dir = QString::fromStdString(folder);
  if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
  // A log already there under another spelling is appended to, not doubled.
  QString path = FindFileNoCase(dir + kLogName);
  if (path.isEmpty()) path = dir + kLogName;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const std::string line =
      when.toString("dd/MM/yyyy HH:mm:ss").toStdString() + "  " + OneLine(message) + "\n";
  // The result is held until after the flush, which runs even when the write fell short.
  const bool ok =
      file.write(line.data(), static_cast<qint64>(line.size())) == static_cast<qint64>(line.size());
  return file.flush() && ok;
}

void ReportError(const std::string& folder, const std::string& message, QWidget* owner) {
  AppendErrorLog(folder, message);
  QMessageBox box(QMessageBox::Critical, "Error", FromCp1252(message + kEnding), QMessageBox::Ok,
                  owner);
  // Plain text keeps Qt from reading angle brackets in a message as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

int RunReportingErrors(const std::string& folder, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    ReportError(folder, e.what());
  } catch (...) {
    ReportError(folder, "Unknown error");
  }
  return 1;
}

}  // namespace kit
