// The kit's pickers on Qt's colour, file and folder dialogs.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/kit/core/pickers.h"

namespace kit {

class QtPickers : public Pickers {
 public:
  explicit QtPickers(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }

  std::uint32_t ChooseColor(std::uint32_t initial, int flags) override;
  std::string cGetFile32(const std::string& filter, const std::string& title,
                         const std::string& startFolder) override;
  std::string CGETFILE(const std::string& maskAndStart, const std::string& title) override;
  std::string CGETDIR(const std::string& caption, const std::string& start) override;

 private:
  QWidget* Owner() const;
  QPointer<QWidget> owner_;
};

// "Label|mask|Label|mask|" as a Qt name filter list ("Label (mask)").
QString QtNameFilters(const std::string& filter);

}  // namespace kit
