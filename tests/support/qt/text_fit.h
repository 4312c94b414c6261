// Whether the texts a window draws fit their controls: the captions of the
// buttons (wrapped as they are drawn), the radio items, the labels, the
// edit fields' contents, the segmented sliders' items and title, and the
// headers and cells of the grids. Measured with the fonts the controls use.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <string>
#include <vector>

#include "platform/kit/btn_bmp.h"
#include "platform/kit/grid.h"
#include "platform/kit/qt_text.h"
#include "platform/kit/radio.h"
#include "platform/kit/selex.h"

namespace testsupport {

namespace textfit {

inline std::string Name(const QWidget* w) {
  const QVariant id = w->property("templateId");
  std::string name = w->metaObject()->className();
  if (id.isValid()) name += " " + std::to_string(id.toInt());
  if (!w->objectName().isEmpty()) name += " " + w->objectName().toStdString();
  return name + " at " + std::to_string(w->x()) + "," + std::to_string(w->y());
}

inline std::string Size(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// The text drawn with `flags` in `area` of `w` stays inside the area.
inline void Check(std::vector<std::string>& out, const QWidget* w, const QFont& font,
                  const QRect& area, int flags, const QString& text) {
  if (text.trimmed().isEmpty()) return;  // blanks draw nothing
  const QRect needed = QFontMetrics(font).boundingRect(area, flags, text);
  if (!area.contains(needed))
    out.push_back(Name(w) + ": \"" + text.toStdString() + "\" needs " + Size(needed) + ", has " +
                  Size(area));
}

inline QRect LineEditText(const QLineEdit* e) {
  QStyleOptionFrame option;
  option.initFrom(e);
  option.rect = e->rect();
  option.lineWidth =
      e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, e) : 0;
  const QMargins m = e->textMargins();
  // The line edit keeps 2 pixels beside its text and 1 above and below.
  return e->style()
      ->subElementRect(QStyle::SE_LineEditContents, &option, e)
      .adjusted(m.left() + 2, m.top() + 1, -m.right() - 2, -m.bottom() - 1);
}

inline void CheckGrid(std::vector<std::string>& out, kit::Grid* g) {
  for (int c = 1; c <= g->ColumnCount(); ++c) {
    kit::GridColumn& col = g->Column(c);
    const QRect header = g->HeaderRect(c).adjusted(2, 0, -2, 0);
    Check(out, g, g->font(), header, Qt::AlignCenter, kit::FromCp1252(col.header));
  }
  kit::GridSource* src = g->Source();
  if (!src) return;
  const uint64_t keep = src->Bookmark();
  for (long row = 1; row <= std::min(src->RowCount(), 50L); ++row) {
    src->GoToRow(row);
    for (int c = 1; c <= g->ColumnCount(); ++c) {
      kit::GridColumn& col = g->Column(c);
      if (col.painter) continue;
      const std::string text = col.data ? col.data().text : src->Cell(col.field ? col.field : c);
      const QRect cell(0, 0, col.width - 6, g->RowHeight());
      Check(out, g, g->font(), cell, Qt::AlignLeft | Qt::AlignVCenter,
            kit::FromCp1252(text).trimmed());
    }
  }
  src->GoToBookmark(keep);
}

}  // namespace textfit

// Every text that does not fit, one line each; empty when all fit.
inline std::vector<std::string> TextsThatDoNotFit(QWidget* window) {
  using namespace textfit;
  std::vector<std::string> out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (auto* b = dynamic_cast<kit::BtnBmp*>(w)) {
      Check(out, b, b->font(), b->CaptionArea(), b->CaptionFlags(), b->Caption().text);
      if (!b->rect().contains(b->CaptionArea()) && !b->Caption().text.isEmpty())
        out.push_back(Name(b) + ": caption area outside the button");
    } else if (auto* r = dynamic_cast<kit::Radio*>(w)) {
      Check(out, r, r->font(), r->TextRect(),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, r->text());
    } else if (auto* l = dynamic_cast<QLabel*>(w)) {
      const int wrap = l->wordWrap() ? Qt::TextWordWrap : 0;
      Check(out, l, l->font(), l->contentsRect(), int(l->alignment()) | wrap, l->text());
    } else if (auto* e = dynamic_cast<QLineEdit*>(w)) {
      QString text = e->text();
      while (text.endsWith(' ')) text.chop(1);  // trailing blanks draw nothing
      Check(out, e, e->font(), LineEditText(e), Qt::AlignLeft | Qt::AlignVCenter, text);
    } else if (auto* s = dynamic_cast<kit::Selex*>(w)) {
      Check(out, s, s->font(), s->TitleRect(), Qt::AlignLeft | Qt::AlignVCenter,
            kit::FromCp1252(s->title()));
      for (int i = 1; i <= int(s->items().size()); ++i) {
        const QRect room = s->ItemTextRect(i).intersected(s->rect());
        Check(out, s, s->font(), room, Qt::AlignHCenter | Qt::AlignTop,
              kit::FromCp1252(s->items()[size_t(i - 1)]));
      }
    } else if (auto* g = dynamic_cast<kit::Grid*>(w)) {
      CheckGrid(out, g);
    }
  }
  return out;
}

}  // namespace testsupport
