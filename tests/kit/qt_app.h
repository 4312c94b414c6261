// One QApplication for the whole test program, and helpers that act on the
// windows a box opens while the test is blocked inside it.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <functional>

namespace kittest {

// The first visible top-level window whose object name is `name` (any
// visible modal window when `name` is empty), or null.
QWidget* FindWindow(const QString& name = {});

// Runs `fn` on the first visible modal window once it is up (polling from a
// timer), e.g. to read a message box and close it.
void WhenModalShows(const std::function<void(QWidget*)>& fn);

}  // namespace kittest
