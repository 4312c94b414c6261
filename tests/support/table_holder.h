// Another copy of the program that holds a table open, and one of its
// records locked when asked, until the test lets it go: the second copy that
// the tests of shared tables and records need.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/child.h"

namespace testsupport {

class TableHolder {
 public:
  struct Hold {
    bool shared = true;   // opened shared, else exclusively
    uint32_t record = 0;  // the record it locks; 0 locks none
  };

  // Starts the copy and returns once it has opened `table` as asked and
  // tried the record lock.
  explicit TableHolder(const std::string& table);
  TableHolder(const std::string& table, Hold hold);

  // What the copy got: "open" (the table open, no lock asked), "locked" or
  // "refused" (the table open, the record lock granted or not), "neterr"
  // (the open refused), "" (the copy failed; its message went to standard
  // error).
  const std::string& said() const { return said_; }
  // Tells the copy to close its tables; true once it has.
  bool LetGo();
  // Ends the copy (closing its tables first when LetGo was not called) and
  // returns its exit code, 0 when all went well.
  int Wait() { return child_.Wait(); }

 private:
  Child child_;
  std::string said_;
};

}  // namespace testsupport
