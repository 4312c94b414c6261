// The topic browse of the main window: the grid over the current collection
// with its columns, colours, band and seek modes, the handlers of its row
// changes, header clicks, right clicks and note edits, and the three panes
// of the current row that it fills.
#pragma once

#include <QFont>
#include <QLabel>
#include <functional>
#include <string>
#include <vector>

#include "network/net.h"
#include "platform/kit/dialog.h"
#include "platform/kit/grid.h"
#include "platform/kit/grid_area_source.h"
#include "platform/kit/rich_edit.h"
#include "state/main_state.h"

class QPainter;

namespace velmo {

// Points the grid at collection `n` ("Samples" + n) with order `k` as its
// controlling order, names it in the band and repaints. The record pointer
// and the current work area stay as they are.
void CHANGEDBF(kit::Grid& oBrw, kit::AreaSource& src, dbf::WorkAreas& db, int n, int k);

// The colour callback of column `column`: the sorted column in black on
// NBRCOLOR6; the others red for deleted records, else NBRCOLOR5, on
// NBRCOLOR1 at even and NBRCOLOR2 at odd key positions. The settings are
// read at every call.
std::function<kit::GridColors()> FNCLRSTDBLOCK(kit::Grid& oBrw, const Settings& aVal, int column);

// Paints `rating` like icons into `rect`: four boxes, the first from
// rect.left + `left` to rect.left + `right`, each next one `step` pixels
// further; box k shows picture k + 1 of the column up to the rating, else
// the empty picture.
void SHOWRATING(const kit::GridColumn& column, QPainter& painter, const QRect& rect, int rating,
                int left, int right, int step);

// The grid, its seek controls and the panes it fills on a row change.
class Browse {
 public:
  struct Panes {
    kit::RichEdit* oTopic = nullptr;
    kit::RichEdit* oCode = nullptr;
    kit::RichEdit* oLink = nullptr;
  };

  // Builds the grid at (10, 10) of `window` over st.cSampleAlias in seek mode
  // st.nSeekMode and points it at the current collection.
  Browse(QWidget* window, net::Env& env, MainState& st, const QFont& fontSmall,
         const QFont& fontNormal);

  kit::Grid& grid() { return *oBrw_; }
  kit::AreaSource& source() { return src_; }
  void SetPanes(Panes panes) { panes_ = panes; }
  // The window's fields that show copies of the current row (the filter
  // words): every refill of those copies shows them again.
  void SetRowFields(std::vector<kit::Updatable*> fields) { rowFields_ = std::move(fields); }
  // The panes show cCurTopic, cCurCode (caret on line 1) and cCurLink, the
  // row fields their variables.
  void ShowPanes();

  // Keeps the grid's bottom edge 120 pixels above the window's bottom edge,
  // given in the window's client pixels.
  void FitToWindow(int windowBottom);

  // The handlers the grid calls; public so that the window's own buttons
  // and tests reach them the way the grid does.
  void OnRowChange();
  void OnHeaderClick(int column);
  void OnRightClick(int column);
  void OnPostEdit(int column, const std::string& text, bool enter);
  void OnLeftClick();

  QLabel* seekLabel() const { return seekLabel_; }

 private:
  void AddColumns();
  void ShowRowFields();

  net::Env& env_;
  MainState& st_;
  kit::Grid* oBrw_;
  kit::AreaSource src_;
  Panes panes_;
  std::vector<kit::Updatable*> rowFields_;
  QLabel* seekLabel_ = nullptr;
};

}  // namespace velmo
