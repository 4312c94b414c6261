/*
 * Carries the import run's output to the main window's panes, grid and fields, and owns the
 * progress meter laid over it. CreateMeter puts up a meter and EndMeter takes it down.
 */
#include "velmo/import_view.h"

#include "velmo/main_window.h"

namespace velmo {

ImportView::~ImportView() {
  EndMeter();
}

// A meter still on show is replaced. The returned reference is valid until the next CreateMeter or
// EndMeter.
imp::Meter& ImportView::CreateMeter(int row, int col, int width, int height, int total) {
  EndMeter();
  meter_ = std::make_unique<kit::MeterEx>(&window_.oDlg(), row, col, width, height, total);
  meter_->setObjectName("oMeter");
  meter_->show();
  meter_->raise();
  adapter_ = std::make_unique<ImportMeter>(*meter_);
  return *adapter_;
}

void ImportView::EndMeter() {
  // The adapter refers to the meter, so it goes first.
  adapter_.reset();
  meter_.reset();
}

void ImportView::RefreshBrowse() {
  window_.oBrw().Refresh();
}

void ImportView::ShowCode(const std::string& code) {
  window_.oCode().SetText(code);
  window_.oCode().GoTop();
}

void ImportView::ShowLink(const std::string& link) {
  window_.oLink().SetText(link);
}

void ImportView::ShowTitle(const std::string& title) {
  window_.oTopic().SetText(title);
}

void ImportView::RefreshProposal() {
  window_.oSFirst().Update();
  window_.oSLast().Update();
}

void ImportView::RefreshMode() {
  window_.oModeRadio().Update();
}

}  // namespace velmo
