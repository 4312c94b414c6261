/*
 * Builds and runs the topic grid of the main window: its eight columns, its colours, its seek mode
 * and its reactions to the user. The grid reads rows through src_, whose alias CHANGEDBF points at
 * one of the numbered collections. A row change passes through RowChanged into the shared state
 * st_, and the panes and row fields are then refilled from that state. Clicks and edits go the
 * other way, through the routines that take env_ and st_, followed by a repaint or a field update.
 */
#include "velmo/browse.h"

#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "platform/kit/say.h"
#include "velmo/routines.h"
#include "velmo/window_routines.h"

namespace velmo {
namespace {

// Red sits in the lowest byte and green in the next, so 255 is pure red and 65535 is red plus
// green.
constexpr kit::ColorRef kRed = 255;
constexpr kit::ColorRef kYellow = 65535;

// Pictures of the board column, by SET_COUNTRY's number.
const std::vector<std::string> kBoardPictures = {
    "U-Kingdom.bmp", "Spain.bmp",   "Italy.bmp",    "Germany.bmp", "Portugal.bmp", "Help.bmp",
    "FWH.bmp",       "Classes.bmp", "Function.bmp", "Window.bmp",  "Private.bmp"};

// An empty name stays empty instead of turning into the bare folder path. It keeps its place in
// the list, because pictures are picked by position.
std::vector<std::string> InFolder(const std::string& folder,
                                  const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(n.empty() ? std::string() : folder + n);
  return out;
}

// A cell's number as the source hands it ("3.00", "" at the end of file).
int CellNumber(kit::GridSource& src, int field) {
  // Empty text parses as 0, so a row without data counts as zero. Rounding rather than cutting
  // keeps a value such as 2.9999 at 3.
  return static_cast<int>(std::lround(std::strtod(src.Cell(field).c_str(), nullptr)));
}

// The frame drawn around the search text of the incremental filter.
class SeekFrame : public QWidget {
 public:
  // The edges are inclusive, hence the + 1: 491, 622, 514, 807 gives a widget 186 wide and 24
  // high.
  SeekFrame(QWidget* parent, int top, int left, int bottom, int right) : QWidget(parent) {
    setGeometry(left, top, right - left + 1, bottom - top + 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(Qt::black);
    // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle's size;
    // without the -1 they would fall outside the widget and be clipped.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

}  // namespace

// The alias changes first, so that the closing Refresh reads the new collection in the order just
// set.
void CHANGEDBF(kit::Grid& oBrw, kit::AreaSource& src, dbf::WorkAreas& db, int n, int k) {
  src.SetAlias("Samples" + std::to_string(n));
  oBrw.SetGroupHeaderText(SetCollectionOrder(db, n, k));
  oBrw.Refresh();
}

// The returned function keeps references to the grid and the settings, so both must outlive it. It
// looks the colours up at each call, and a changed setting therefore shows at the next paint.
std::function<kit::GridColors()> FNCLRSTDBLOCK(kit::Grid& oBrw, const Settings& aVal, int column) {
  return [&oBrw, &aVal, column] {
    // This test comes first: in the column with the sort mark even a deleted row keeps text colour
    // 0 instead of red.
    if (oBrw.ShowsSortMark(column)) return kit::GridColors{0, SlotColor(aVal, slot::NBRCOLOR6)};
    const kit::ColorRef text = oBrw.RowDeleted() ? kRed : SlotColor(aVal, slot::NBRCOLOR5);
    // The stripes alternate by KeyNo, not by record number.
    const kit::ColorRef back =
        oBrw.KeyNo() % 2 == 0 ? SlotColor(aVal, slot::NBRCOLOR1) : SlotColor(aVal, slot::NBRCOLOR2);
    return kit::GridColors{text, back};
  };
}

// Draws four boxes side by side; those beyond the rating get picture 1. A rating of 3 draws
// pictures 2, 3, 4 and 1. With left 2, right 14 and step 13 the boxes are 12 pixels wide and begin
// at 2, 15, 28 and 41.
void SHOWRATING(const kit::GridColumn& column, QPainter& painter, const QRect& rect, int rating,
                int left, int right, int step) {
  QRect box(QPoint(rect.left() + left, rect.top()), QPoint(rect.left() + right - 1, rect.bottom()));
  for (int k = 1; k <= 4; ++k) {
    column.DrawPicture(painter, box, k > rating ? 1 : k + 1);
    box.translate(step, 0);
  }
}

Browse::Browse(QWidget* window, net::Env& env, MainState& st, const QFont& fontSmall,
               const QFont& fontNormal)
    : env_(env), st_(st), oBrw_(new kit::Grid(window)), src_(env.db, st.cSampleAlias) {
  kit::Grid& g = *oBrw_;
  g.setObjectName("oBrw");
  g.setFont(fontSmall);
  g.setGeometry(10, 10, 600, 400);
  // The alias is asked for when the filter runs, so the hook follows a later CHANGEDBF.
  src_.SetFilterHook([this](dbf::Area&, const std::string& text) {
    return FilterBrowse(env_, src_.Alias(), text);
  });
  g.SetAutoSort(true);
  // The focused row in its colours, the selected cell in the selection's.
  g.SetMarquee(kit::Grid::Marquee::RowAndCell);
  g.SetFrozenColumns(2);
  g.SetFooterVisible(true);
  g.SetRowHeight(26);
  g.SetHeaderHeight(25);
  g.SetFocusedRowColors([this] {
    return kit::GridColors{SlotColor(st_.aVal, slot::NBRCOLOR5),
                           SlotColor(st_.aVal, slot::NBRCOLOR3)};
  });
  g.SetSelectedColors([this] {
    return kit::GridColors{oBrw_->RowDeleted() ? kRed : SlotColor(st_.aVal, slot::NBRCOLOR5),
                           SlotColor(st_.aVal, slot::NBRCOLOR4)};
  });
  // Taken once: later changes of these two show at the next start.
  g.SetDefaultColors({SlotColor(st_.aVal, slot::NBRCOLOR5), 0xFFFFFF});
  g.SetRecordSelector(true, 50);
  g.SetRecordSelectorColor(SlotColor(st_.aVal, slot::NBSCOLOR));
  g.SetRecordSelectorHeader("Nr.", st_.C_PATH1 + "Counter.bmp");
  AddColumns();
  g.SetGroupHeader(1, 7, std::string());

  g.SetOnRowChange([this] { OnRowChange(); });
  g.SetOnHeaderClick([this](int column) { OnHeaderClick(column); });
  g.SetOnRightClick([this](long, int column) { OnRightClick(column); });

  if (st_.nSeekMode == 1) {
    g.SetSeekMode(kit::Grid::SeekMode::SeekBar);
    g.SetEditColors({kRed, kYellow});
  } else if (st_.nSeekMode == 2) {
    g.SetSeekMode(kit::Grid::SeekMode::Filter);
    // The window owns the frame as its parent. Made before the label, it lies beneath it in the
    // stacking order.
    new SeekFrame(window, 491, 622, 514, 807);
    seekLabel_ = new QLabel(window);
    seekLabel_->setObjectName("oBrw:oSeek");
    seekLabel_->setGeometry(625, 493, 180, 20);
    seekLabel_->setAutoFillBackground(true);
    QPalette pal = seekLabel_->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    pal.setColor(QPalette::Window, Qt::yellow);
    seekLabel_->setPalette(pal);
    g.SetSeekLabel(seekLabel_);
    auto* hint = new kit::Say(window, 495, 820, 420, 20,
                              "Filter containing all words any where ( CLEAR on browser-click )",
                              fontNormal);
    hint->setObjectName("oSay[1]");
    g.SetOnLeftClick([this](long, int) { OnLeftClick(); });
  }
  // The columns and hooks are in place before the source is set, and the source before CHANGEDBF
  // refreshes the grid.
  g.SetSource(&src_);
  CHANGEDBF(g, src_, env_.db, st_.nSampleNo, st_.nBrwOrder);
  for (int c = 1; c <= g.ColumnCount(); ++c) g.Column(c).colors = FNCLRSTDBLOCK(g, st_.aVal, c);
}

void Browse::AddColumns() {
  kit::Grid& g = *oBrw_;
  struct Spec {
    const char* header;
    int width;
    const char* footer;
    const char* tag;
  };
  // The order here fixes the column numbers, counted from 1, that the rest of the class relies on:
  // 2, 3, 6, 7 and 8. Moving an entry means changing those too.
  const Spec specs[8] = {
      {"No.", 60, "Number", "TOPICNO"},
      {"Velmo", 55, "1 - 6    ", "VELMO"},
      {"Del.", 45, "0 - 2    ", "T_DELETE"},
      {"Date", 70, "       Date", "DATE"},
      {"Author or file", 120, "            Text", "AUTHOR"},
      {"Like", 65, "0 - 4     ", "LIKE"},
      {"Filter or Info1", 110, "          Filter 1", "INFO1"},
      {"Filter or Info2", 110, "         Filter 2", "INFO2"},
  };
  for (const Spec& s : specs) {
    kit::GridColumn& col = g.AddColumn(s.header, s.width);
    col.footer = s.footer;
    col.sortTag = s.tag;
  }
  kit::GridColumn& board = g.Column(2);
  board.pictures = InFolder(st_.C_PATH1, kBoardPictures);
  board.data = [this] {
    // Without a current record the cell stays empty and SET_COUNTRY is not called.
    if (!src_.Bookmark()) return kit::GridCell{};
    return kit::GridCell{std::string(), SET_COUNTRY(env_.db, st_)};
  };
  board.tooltip = "Velmo\r\nof topic";

  kit::GridColumn& del = g.Column(3);
  del.pictures = InFolder(st_.C_PATH1, {"", "Red.bmp"});
  del.data = [this] { return kit::GridCell{std::string(), CellNumber(src_, 3)}; };
  del.tooltip = "select\r\nwith\r\nright mouseclick";

  kit::GridColumn& like = g.Column(6);
  like.pictures = InFolder(st_.C_PATH1, {"", "Like1.bmp", "Like2.bmp", "Like3.bmp", "Like4.bmp"});
  like.picturesLeft = true;
  like.tooltip = "adjust\r\nwith\r\nright mouseclick";
  like.painter = [this](QPainter& p, const QRect& rect, const kit::GridColumn& column) {
    SHOWRATING(column, p, rect, CellNumber(src_, 6), 2, 14, 13);
  };

  for (int c : {7, 8}) {
    kit::GridColumn& info = g.Column(c);
    info.editable = true;
    info.postEdit = [this, c](const std::string& text, bool enter) { OnPostEdit(c, text, enter); };
  }
}

void Browse::FitToWindow(int windowBottom) {
  // The height leaves 10 pixels above and 120 below: a bottom of 530 gives 400. A very low window
  // gives 0, never a negative height.
  oBrw_->setGeometry(10, 10, 600, std::max(0, windowBottom - 120 - 10));
}

void Browse::OnRowChange() {
  // Must run before ShowPanes, which only copies the texts held in st_.
  RowChanged(env_, st_);
  ShowPanes();
}

void Browse::ShowPanes() {
  // Each pane may be absent, so a row change is harmless before the panes are joined.
  if (panes_.oTopic) panes_.oTopic->SetText(st_.cCurTopic);
  if (panes_.oCode) {
    panes_.oCode->SetText(st_.cCurCode);
    panes_.oCode->GoTop();
  }
  if (panes_.oLink) panes_.oLink->SetText(st_.cCurLink);
  ShowRowFields();
}

void Browse::ShowRowFields() {
  for (kit::Updatable* field : rowFields_) field->Update();
}

void Browse::OnHeaderClick(int column) {
  oBrw_->SetGroupHeaderText(SortByColumn(env_, st_, column, src_.Alias()));
  oBrw_->viewport()->update();
}

void Browse::OnRightClick(int column) {
  // With no record under the cursor there is nothing to change.
  if (!AtRecord(env_, st_)) return;
  if (column == 3)
    SET_DEL(env_, st_);
  else if (column == 6)
    SET_LIKE(env_, st_);
  oBrw_->viewport()->update();
}

void Browse::OnPostEdit(int column, const std::string& text, bool enter) {
  // Text is stored only when the edit ended with Enter; leaving the field in another way drops it.
  if (!enter || !AtRecord(env_, st_)) return;
  WriteNote(env_, st_, column, text);
  ShowRowFields();
}

void Browse::OnLeftClick() {
  // The search text is reset to a single blank, not to an empty string.
  oBrw_->SetSeekText(" ");
  if (seekLabel_) seekLabel_->update();
  oBrw_->viewport()->update();
}

}  // namespace velmo
