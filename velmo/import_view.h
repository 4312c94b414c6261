// The import run's view over the main window: the gradient meter placed on
// the window, the panes, the grid and the fields the run refreshes.
#pragma once

#include <memory>

#include "import/import.h"
#include "platform/kit/meter_ex.h"

namespace velmo {

class MainWindow;

// The kit's gradient meter as the import drives it.
class ImportMeter : public imp::Meter {
 public:
  explicit ImportMeter(kit::MeterEx& meter) : meter_(meter) {}
  void Set(int pos) override { meter_.Set(pos); }
  // The meter writes its text over the bar itself, so the place is not used.
  void Say(int, int, const std::string& text) override { meter_.SetText(text); }
  int Width() const override { return meter_.width(); }
  int Height() const override { return meter_.height(); }

 private:
  kit::MeterEx& meter_;
};

class ImportView : public imp::View {
 public:
  explicit ImportView(MainWindow& window) : window_(window) {}
  ~ImportView() override;

  imp::Meter& CreateMeter(int row, int col, int width, int height, int total) override;
  void EndMeter() override;
  void RefreshBrowse() override;
  void ShowCode(const std::string& code) override;
  void ShowLink(const std::string& link) override;
  void ShowTitle(const std::string& title) override;
  void RefreshProposal() override;
  void RefreshMode() override;

  // The meter on show, or null.
  kit::MeterEx* meter() const { return meter_.get(); }

 private:
  MainWindow& window_;
  std::unique_ptr<kit::MeterEx> meter_;
  std::unique_ptr<ImportMeter> adapter_;
};

}  // namespace velmo
