// The seven sample collections and the five boards of the kit community's
// message board, by the numbers the settings and the windows use for them.
#pragma once

#include <array>
#include <string>

namespace velmo {

// Collections 1 .. 7, each a table SAMPLES1 .. SAMPLES7 in the program folder.
inline constexpr int kCollections = 7;

// The alias (and file name without its extension) of collection `n`:
// "SAMPLES" + n.
std::string CollectionAlias(int n);

// The board numbers of the board choices 1 .. 5, which are also the Board
// codes 1 .. 5 of the topics imported from them.
inline constexpr std::array<int, 5> kBoards = {3, 6, 20, 23, 21};

}  // namespace velmo
