// A Qt warning fails the test in which it came, unless the test expects it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>

#include "tests/support/qt/qt_warnings.h"

namespace {

TEST(QtWarnings, AWarningFailsTheTestNamingIt) {
  // EXPECT_NONFATAL_FAILURE passes only if its statement gives exactly one non-fatal failure whose
  // message contains the text.
  EXPECT_NONFATAL_FAILURE(qWarning("a stray warning"), "Qt warning: a stray warning");
  EXPECT_NONFATAL_FAILURE(qCritical("a critical one"), "Qt warning: a critical one");
}

TEST(QtWarnings, PaintingOnANullDeviceFails) {
  EXPECT_NONFATAL_FAILURE(
      {
        QPixmap nothing;
        QPainter painter(&nothing);
      },
      "engine == 0");
}

TEST(QtWarnings, AWarningTheTestExpectsPasses) {
  {
    // The allowance matches on part of the message and lasts as long as this object. After the
    // block the same warning is a failure again.
    testsupport::AllowQtWarning allowed("expected here");
    qWarning("a warning expected here");
  }
  EXPECT_NONFATAL_FAILURE(qWarning("a warning expected here"), "expected here");
  qDebug("debug output is no warning");
}

}  // namespace
