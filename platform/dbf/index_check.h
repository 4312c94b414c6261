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

// The index file's own checks alone (every tag's tree: pages, order, sibling
// chains, one use per page, the free list), without reading the records:
// what is wrong, empty when nothing is (also when the table has no index).
// Reads under the index read lock, so other copies may write meanwhile. A
// table or index that cannot be read at all is one message naming the file.
std::vector<std::string> CheckIndexTrees(const std::string& tablePath);

}  // namespace dbf
