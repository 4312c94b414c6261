// Shared set-up of the grid tests: a grid of a known size, shown off screen.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/grid.h"
#include "platform/kit/grid_array_source.h"
#include "tests/support/qt_test_app.h"

namespace gridtest {

// Rows "r1c1", "r1c2", ... of `columns` values each.
inline std::vector<kit::ArraySource::Row> NumberedRows(int rows, int columns) {
  std::vector<kit::ArraySource::Row> out;
  for (int r = 1; r <= rows; ++r) {
    kit::ArraySource::Row row;
    for (int c = 1; c <= columns; ++c)
      row.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
    out.push_back(row);
  }
  return out;
}

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    grid = std::make_unique<kit::Grid>();
    grid->resize(400, 300);
    grid->SetRowHeight(20);
    grid->SetHeaderHeight(20);
    grid->show();  // lays out the viewport
  }

  // Paints the grid now and returns the viewport's picture.
  QImage Paint() { return grid->viewport()->grab().toImage(); }

  QColor PixelAt(const QImage& image, const QRect& rect) { return image.pixelColor(rect.center()); }

  std::unique_ptr<kit::Grid> grid;
};

}  // namespace gridtest
