// The main window's 25 command buttons, numbered in the order in which the
// window creates them: the one list by which the window builds them and its
// commands are joined to them.
#pragma once

namespace velmo {

enum class MainButton : int {
  Help = 1,
  Edit,
  Clipboard,
  ClearRatings,
  Rating0,  // .. Rating4: LIKE := 0 .. 4
  Rating1,
  Rating2,
  Rating3,
  Rating4,
  Undelete,
  Pack,
  MarkUnrated,
  WordFilter,
  AuthorFilter,
  WordAndAuthorFilter,
  TakeRange,
  BoardImport,
  FolderImport,
  Print,
  ShowTopic,
  BoardList,
  Reindex,
  Translate,
  Setup,
  Exit,
};

inline constexpr int kMainButtons = static_cast<int>(MainButton::Exit);

// The button's number, 1 .. 25.
constexpr int Number(MainButton button) {
  return static_cast<int>(button);
}

// The rating button that sets LIKE to `rating` (0 .. 4).
constexpr MainButton RatingButton(int rating) {
  return static_cast<MainButton>(Number(MainButton::Rating0) + rating);
}

}  // namespace velmo
