// Key and condition expressions of index tags, evaluated on raw records.
//
// A tag stores its key as text ("TOPICNO", "UPPER(AUTHOR)", "DELETED()") and
// possibly a FOR condition written by another tool ("!DELETED()",
// "LIKE > 2 .AND. T_DELETE = 0"). The text is parsed once against the table
// structure into a small tree; the common key shapes (a field, UPPER of a
// field, DELETED()) take a direct path that copies bytes without allocating,
// because building tags evaluates every key of every record.
//
// Supported: field names, 'text' and "text" literals, numbers, .T./.F.,
// UPPER() (ASCII letters only), DELETED(), parentheses, ! and .NOT., .AND.,
// .OR., and the comparisons = (text: left begins with right), ==, !=, <>, #,
// <, <=, >, >=. Names and keywords in any case, blanks anywhere between.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/dbf.h"

namespace dbf {

struct ExprNode;

// Field positions of a structure inside a record buffer (deletion byte first).
struct RecordLayout {
  explicit RecordLayout(const std::vector<FieldDef>& fields);
  std::vector<FieldDef> fields;
  std::vector<int> offsets;               // offset of each field in the record
  int recordLen = 1;                      // deletion byte + every field
  int Find(std::string_view name) const;  // index, -1 when none (any case)
};

// A key expression: type 'C', 'N', 'D' or 'L' and its key length (C: the
// width of the expression, N and D: 8, L: 1). Throws DbError for an unknown
// field, a syntax error or an expression that cannot be a key.
class KeyExpr {
 public:
  KeyExpr(std::string_view text, const std::vector<FieldDef>& fields);
  ~KeyExpr();
  KeyExpr(const KeyExpr&);
  KeyExpr& operator=(const KeyExpr&);

  const std::string& text() const { return text_; }
  char type() const { return type_; }
  int length() const { return length_; }

  // The key bytes of a record as stored (deletion byte, then the fields).
  // A record shorter than the structure throws DbError.
  std::string Eval(std::string_view record) const;
  // The same into `out`, which has room for length() bytes.
  void EvalTo(std::string_view record, char* out) const;
  // True when the key cannot differ between two records because the bytes
  // it reads are the same in both (a key of one field, or of the deletion
  // mark); false says nothing. A record write changes few of its keys.
  bool SameIn(std::string_view a, std::string_view b) const;
  // Where in a record the bytes it reads begin (the field of a key of one
  // field), so that a walk over many records can ask for them early.
  int FirstOffset() const { return offset_; }

 private:
  enum class Shape { kGeneral, kField, kUpperField, kDeleted };
  std::string text_;
  std::shared_ptr<const ExprNode> root_;
  std::shared_ptr<const RecordLayout> layout_;
  char type_ = 'C';
  int length_ = 0;
  Shape shape_ = Shape::kGeneral;
  int offset_ = 0, width_ = 0;  // the field of the direct shapes
};

// A logical condition (a tag's FOR text). Throws DbError like KeyExpr, also
// when the expression is not logical.
class CondExpr {
 public:
  CondExpr(std::string_view text, const std::vector<FieldDef>& fields);
  ~CondExpr();
  CondExpr(const CondExpr&);
  CondExpr& operator=(const CondExpr&);

  const std::string& text() const { return text_; }
  bool Eval(std::string_view record) const;

 private:
  std::string text_;
  std::shared_ptr<const ExprNode> root_;
  std::shared_ptr<const RecordLayout> layout_;
};

}  // namespace dbf
