// The start of every test on tables: a fresh folder, the work areas of one
// program copy, and the stand-ins for the boxes, the clock and the process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "network/net.h"
#include "tests/support/child.h"
#include "tests/support/fakes.h"

namespace testsupport {

struct TablesTest : ::testing::Test {
  std::string dir = MakeTempDir("tables");
  dbf::WorkAreas db;
  FakeUi ui;
  FakeClock clock;
  FakeSystem sys;
  net::Env env{db, ui, clock, sys};
};

}  // namespace testsupport
