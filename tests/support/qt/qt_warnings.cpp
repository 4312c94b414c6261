#include "tests/support/qt/qt_warnings.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/kit/runtime_folder.h"

namespace testsupport {
namespace {

std::mutex& Guarded() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& Allowed() {
  static std::vector<std::string> texts;
  return texts;
}

QtMessageHandler previousHandler = nullptr;

bool IsAllowed(const std::string& message) {
  if (QGuiApplication::platformName() == "offscreen" &&
      message.rfind("This plugin does not support", 0) == 0)
    return true;
  std::lock_guard<std::mutex> lock(Guarded());
  return std::any_of(Allowed().begin(), Allowed().end(), [&](const std::string& text) {
    return message.find(text) != std::string::npos;
  });
}

void FailOnWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const bool serious = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
  const std::string message = text.toStdString();
  if (serious && type != QtFatalMsg && IsAllowed(message)) return;
  if (previousHandler)
    previousHandler(type, context, text);
  else
    std::fprintf(stderr, "%s\n", message.c_str());
  // Outside a test (a child process, the listing of the tests) the message
  // is only printed.
  if (serious && testing::UnitTest::GetInstance()->current_test_info())
    ADD_FAILURE() << "Qt warning: " << message;
}

[[maybe_unused]] const bool installed = [] {
  // Qt warns when the session has no runtime folder (root on CI); the
  // program gives itself one, and so do the tests.
  kit::ProvideRuntimeFolder();
  previousHandler = qInstallMessageHandler(FailOnWarning);
  return true;
}();

}  // namespace

AllowQtWarning::AllowQtWarning(std::string text) : text_(std::move(text)) {
  std::lock_guard<std::mutex> lock(Guarded());
  Allowed().push_back(text_);
}

AllowQtWarning::~AllowQtWarning() {
  std::lock_guard<std::mutex> lock(Guarded());
  auto& texts = Allowed();
  auto it = std::find(texts.begin(), texts.end(), text_);
  if (it != texts.end()) texts.erase(it);
}

}  // namespace testsupport
