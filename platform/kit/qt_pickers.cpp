#include "platform/kit/qt_pickers.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/kit/colorref.h"
#include "platform/kit/qt_text.h"

namespace kit {

QWidget* QtPickers::Owner() const {
  return owner_ ? owner_.data() : QApplication::activeWindow();
}

std::uint32_t QtPickers::ChooseColor(std::uint32_t initial, int flags) {
  QColorDialog dlg(FromColorRef(initial), Owner());
  // Flag 2 (full open) has no counterpart to switch: Qt's dialog always shows
  // its custom colours.
  (void)flags;
  if (dlg.exec() != QDialog::Accepted) return initial;
  return static_cast<std::uint32_t>(ToColorRef(dlg.selectedColor()));
}

QString QtNameFilters(const std::string& filter) {
  QStringList parts = FromCp1252(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString label = parts[i];
    QString masks = parts[i + 1];
    masks.replace(';', ' ');
    // A label that already lists its masks keeps them once.
    if (label.contains('(')) label = label.left(label.indexOf('(')).trimmed();
    out << label + " (" + masks + ")";
  }
  return out.join(";;");
}

std::string QtPickers::cGetFile32(const std::string& filter, const std::string& title,
                                  const std::string& startFolder) {
  QString f = QFileDialog::getOpenFileName(Owner(), FromCp1252(title), FromCp1252(startFolder),
                                           QtNameFilters(filter));
  return ToCp1252(f);
}

std::string QtPickers::CGETFILE(const std::string& maskAndStart, const std::string& title) {
  QString start = FromCp1252(maskAndStart);
  QString filter;
  // A start name with wildcards is a mask, not a file.
  if (start.contains('*') || start.contains('?')) {
    QFileInfo fi(start);
    filter = fi.fileName();
    start = fi.path();
  }
  QString f = QFileDialog::getOpenFileName(Owner(), FromCp1252(title), start, filter);
  return ToCp1252(f);
}

std::string QtPickers::CGETDIR(const std::string& caption, const std::string& start) {
  QString d = QFileDialog::getExistingDirectory(Owner(), FromCp1252(caption), FromCp1252(start));
  // No trailing separator except for the root.
  while (d.size() > 1 && d.endsWith('/')) d.chop(1);
  return ToCp1252(d);
}

}  // namespace kit
