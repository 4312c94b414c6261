#include "tests/support/table_holder.h"

#include <iostream>

#include "platform/dbf/dbf.h"

namespace testsupport {
namespace {

// args: the table, "shared" or "exclusive", the record to lock (0 none).
// Says what it got, holds it until the parent says a line (or ends), closes
// the table, says "released" and waits for the parent once more.
VELMO_CHILD(hold_table) {
  try {
    dbf::WorkAreas db;
    db.DbUseArea(true, "DBFCDX", args.at(0), "HELD", args.at(1) == "shared");
    if (db.NetErr()) {
      TellParent("neterr");
      ReadParentLine();
      return 0;
    }
    const uint32_t record = static_cast<uint32_t>(std::stoul(args.at(2)));
    if (record == 0) {
      TellParent("open");
    } else {
      db.Current().DbGoto(record);
      TellParent(db.Current().RLock() ? "locked" : "refused");
    }
    ReadParentLine();
    db.DbCloseAll();
    TellParent("released");
    ReadParentLine();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "hold_table: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace

TableHolder::TableHolder(const std::string& table) : TableHolder(table, Hold{}) {}

TableHolder::TableHolder(const std::string& table, Hold hold)
    : child_("hold_table",
             {table, hold.shared ? "shared" : "exclusive", std::to_string(hold.record)}),
      said_(child_.ReadLine()) {}

bool TableHolder::LetGo() {
  child_.WriteLine("let go");
  return child_.ReadLine() == "released";
}

}  // namespace testsupport
