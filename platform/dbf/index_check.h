// Checks a table's structural index against its records: every tag's tree
// (the index file's own checks) and its entries, which must be exactly one
// key per record (per record passing the tag's condition) in key order.
#pragma once

#include <string>
#include <vector>

namespace dbf {

// What is wrong with the index of the table at `tablePath`, empty when
// nothing is (also when the table has no index). Reads only, without the
// table's open lock: the table and its index may be open in other copies
// (this one's too), but none may pack or zap it meanwhile. A table or index that cannot be
// read at all is one message.
std::vector<std::string> CheckTableIndex(const std::string& tablePath);

}  // namespace dbf
