/*
 * Turns the text of an index key or condition into a tree once, then evaluates that tree against
 * raw record bytes. The parser resolves field names to positions in the record layout and checks
 * operand types, so evaluation needs no type checks of its own, only a record long enough for the
 * layout. KeyExpr also recognises three common forms (a field, UPPER of a field, DELETED()) and
 * builds their keys straight from the record; other expressions walk the tree. CondExpr always
 * walks it and accepts only logical results.
 */
#include "platform/dbf/key_expr.h"

#include <cctype>
#include <cstring>

#include "platform/dbf/field_codec.h"
#include "platform/dbf/key_codec.h"

namespace dbf {

// A field's offset is the running length before its own width is added, so behind a 10-byte field
// the next one starts 10 bytes later. The final sum is the record length that CheckRecord demands.
RecordLayout::RecordLayout(const std::vector<FieldDef>& f) : fields(f) {
  for (const FieldDef& field : fields) {
    offsets.push_back(recordLen);
    recordLen += field.len;
  }
}

// The first match wins should two names be equal apart from case; -1 means no such field.
int RecordLayout::Find(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (SameNoCase(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

// One struct serves every kind, and each kind fills only the members it needs; kNot and kUpper
// have their operand in `left`. The defaults matter: nodes with a logical result (kNot, kAnd, kOr,
// kDeleted, kCompare) never set `type` and rely on its being 'L'.
struct ExprNode {
  enum Kind { kField, kString, kNumber, kBool, kUpper, kDeleted, kNot, kAnd, kOr, kCompare };
  Kind kind = kBool;
  char type = 'L';  // result type: C, N, D or L
  // In a field node this is the field's width whatever its type; KeyExpr takes it from there to
  // cut the field out of the record.
  int len = 0;      // width of a C result
  int field = -1;
  std::string str;    // literal text, or the comparison operator
  double num = 0;     // literal number
  bool flag = false;  // literal logical
  std::unique_ptr<ExprNode> left, right;
};

namespace {

// A value during evaluation; dates are held as their Julian day in `num`.
struct Val {
  // Tells which member below counts: `str` for C, `num` for N and D, `flag` for L.
  char type = 'L';
  std::string str;
  double num = 0;
  bool flag = false;
};

// Recursive descent, one method per level from the loosest binding to the tightest: .OR., .AND.,
// .NOT., comparison, primary. Errors leave by exception, so a returned node is complete and its
// types are checked. The text and the layout are only referred to and must outlive the parser, but
// the nodes keep copies and field indexes and do not depend on it.
class Parser {
 public:
  Parser(std::string_view text, const RecordLayout& layout) : text_(text), layout_(layout) {}

  std::unique_ptr<ExprNode> Parse() {
    auto node = ParseOr();
    SkipBlanks();
    // Text left over is an error. As ParseCompare takes a single operator, "A = B = C" stops here
    // at "= C".
    if (pos_ < text_.size()) Fail("unexpected \"" + std::string(text_.substr(pos_)) + "\"");
    return node;
  }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw DbError("expression \"" + std::string(text_) + "\": " + why);
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  // Consumes `word` (a dot keyword like ".AND." or an operator) if it is next.
  bool Take(std::string_view word) {
    // The blanks stay consumed even when the word does not match, which does no harm because
    // whatever reads on skips them anyway.
    SkipBlanks();
    if (text_.size() - pos_ < word.size() || !SameNoCase(text_.substr(pos_, word.size()), word))
      return false;
    pos_ += word.size();
    return true;
  }

  std::unique_ptr<ExprNode> Binary(ExprNode::Kind kind, std::unique_ptr<ExprNode> a,
                                   std::unique_ptr<ExprNode> b) {
    if (a->type != 'L' || b->type != 'L') Fail(".AND./.OR. need logical operands");
    auto node = std::make_unique<ExprNode>();
    node->kind = kind;
    node->left = std::move(a);
    node->right = std::move(b);
    return node;
  }

  std::unique_ptr<ExprNode> ParseOr() {
    // The loop groups from the left: a .OR. b .OR. c becomes (a .OR. b) .OR. c.
    auto node = ParseAnd();
    while (Take(".OR.")) node = Binary(ExprNode::kOr, std::move(node), ParseAnd());
    return node;
  }

  std::unique_ptr<ExprNode> ParseAnd() {
    // Being one level below ParseOr makes .AND. bind tighter: a .OR. b .AND. c is read as a .OR.
    // (b .AND. c).
    auto node = ParseNot();
    while (Take(".AND.")) node = Binary(ExprNode::kAnd, std::move(node), ParseNot());
    return node;
  }

  std::unique_ptr<ExprNode> ParseNot() {
    SkipBlanks();
    // A "!" directly before "=" belongs to the operator "!=" and is not taken as a negation.
    bool bang = pos_ < text_.size() && text_[pos_] == '!' &&
                (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '=');
    if (bang || Take(".NOT.")) {
      if (bang) ++pos_;
      // The operand may be another negation or a whole comparison, so "!A = B" means !(A = B).
      auto operand = ParseNot();
      if (operand->type != 'L') Fail("! needs a logical operand");
      auto node = std::make_unique<ExprNode>();
      node->kind = ExprNode::kNot;
      node->left = std::move(operand);
      return node;
    }
    return ParseCompare();
  }

  std::unique_ptr<ExprNode> ParseCompare() {
    auto node = ParsePrimary();
    // Longer operators must come before those they begin with. Were "<" tried before "<=", "A <=
    // B" would lose its "<" and then fail on "= B".
    static const char* const kOps[] = {"==", "!=", "<>", "<=", ">=", "=", "#", "<", ">"};
    for (const char* op : kOps) {
      if (!Take(op)) continue;
      auto rhs = ParsePrimary();
      // Nothing is converted between types, so a date cannot be compared with a number or a text.
      if (node->type != rhs->type) Fail(std::string("operands of ") + op + " differ in type");
      auto cmp = std::make_unique<ExprNode>();
      cmp->kind = ExprNode::kCompare;
      cmp->str = op;
      cmp->left = std::move(node);
      cmp->right = std::move(rhs);
      return cmp;
    }
    return node;
  }

  std::unique_ptr<ExprNode> ParsePrimary() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("ends too early");
    char c = text_[pos_];
    auto node = std::make_unique<ExprNode>();
    if (c == '(') {
      ++pos_;
      // No node is kept for the parentheses, so KeyExpr sees "(NAME)" as a plain field and still
      // takes the direct path.
      node = ParseOr();
      if (!Take(")")) Fail("missing )");
      return node;
    }
    if (c == '\'' || c == '"') {
      // There is no escape character: the text ends at the next quote of the same kind, while the
      // other kind may stand inside it.
      size_t end = text_.find(c, pos_ + 1);
      if (end == std::string_view::npos) Fail("unterminated text");
      node->kind = ExprNode::kString;
      node->type = 'C';
      node->str = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      node->len = static_cast<int>(node->str.size());
      pos_ = end + 1;
      return node;
    }
    // The logical literals must be tried before numbers, because the number branch also accepts a
    // leading dot.
    if (Take(".T.") || Take(".Y.")) {
      node->kind = ExprNode::kBool;
      node->flag = true;
      return node;
    }
    if (Take(".F.") || Take(".N.")) {
      node->kind = ExprNode::kBool;
      return node;
    }
    // The minus sign is part of the literal; there is no arithmetic. "A - 1" leaves "- 1" over,
    // which Parse rejects.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-') {
      size_t start = pos_;
      if (c == '-') ++pos_;
      while (pos_ < text_.size() &&
             (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
        ++pos_;
      std::string_view digits = text_.substr(start, pos_ - start);
      if (digits == "-" || digits == ".") Fail("bad number");
      node->kind = ExprNode::kNumber;
      node->type = 'N';
      node->num = internal::ParseNumber(digits);
      return node;
    }
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_')
      Fail(std::string("unexpected \"") + c + "\"");
    size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    std::string_view name = text_.substr(start, pos_ - start);
    // Only the parenthesis makes a name a function, so a field called UPPER can still be used by
    // its bare name.
    if (Take("(")) return ParseCall(name);
    int field = layout_.Find(name);
    if (field < 0) Fail("unknown field " + std::string(name));
    const FieldDef& def = layout_.fields[static_cast<size_t>(field)];
    if (def.type != 'C' && def.type != 'N' && def.type != 'D' && def.type != 'L')
      Fail("field " + def.name + " of type " + def.type + " cannot be used");
    node->kind = ExprNode::kField;
    node->field = field;
    node->type = def.type;
    node->len = def.len;
    return node;
  }

  // The opening parenthesis is already consumed here. Upper-casing works byte for byte, so the
  // result of UPPER is as wide as its argument; DELETED takes no argument.
  std::unique_ptr<ExprNode> ParseCall(std::string_view name) {
    auto node = std::make_unique<ExprNode>();
    if (SameNoCase(name, "UPPER")) {
      auto arg = ParseOr();
      if (arg->type != 'C') Fail("UPPER needs text");
      node->kind = ExprNode::kUpper;
      node->type = 'C';
      node->len = arg->len;
      node->left = std::move(arg);
    } else if (SameNoCase(name, "DELETED")) {
      node->kind = ExprNode::kDeleted;
    } else {
      Fail("unknown function " + std::string(name));
    }
    if (!Take(")")) Fail("missing )");
    return node;
  }

  std::string_view text_;
  const RecordLayout& layout_;
  size_t pos_ = 0;
};

// Must run before any field is cut out or the first byte is read, as the code behind it does not
// check the length again. A longer record is accepted.
void CheckRecord(std::string_view record, const RecordLayout& layout) {
  if (record.size() < static_cast<size_t>(layout.recordLen))
    throw DbError("record of " + std::to_string(record.size()) + " bytes is shorter than its " +
                  std::to_string(layout.recordLen) + "-byte structure");
}

// Works bottom-up by recursion and fills only the member of Val that belongs to the node's type.
Val Evaluate(const ExprNode& n, std::string_view rec, const RecordLayout& layout) {
  Val v;
  v.type = n.type;
  switch (n.kind) {
    case ExprNode::kField: {
      size_t field = static_cast<size_t>(n.field);
      std::string_view text = rec.substr(static_cast<size_t>(layout.offsets[field]),
                                         static_cast<size_t>(layout.fields[field].len));
      switch (n.type) {
        case 'C':
          v.str = std::string(text);
          break;
        case 'N':
          v.num = internal::ParseNumber(text);
          break;
        case 'D':
          v.num = Date::FromDtos(text).julian();
          break;
        default:
          v.flag = !text.empty() && internal::ParseLogical(text[0]);
          break;
      }
      break;
    }
    case ExprNode::kString:
      v.str = n.str;
      break;
    case ExprNode::kNumber:
      v.num = n.num;
      break;
    case ExprNode::kBool:
      v.flag = n.flag;
      break;
    case ExprNode::kUpper:
      v.str = Evaluate(*n.left, rec, layout).str;
      for (char& c : v.str) c = UpperAscii(c);
      break;
    case ExprNode::kDeleted:
      v.flag = rec[0] == '*';
      break;
    case ExprNode::kNot:
      v.flag = !Evaluate(*n.left, rec, layout).flag;
      break;
    case ExprNode::kAnd:
      // The right side is evaluated only when the left one is true; for .OR. below, only when it
      // is false.
      v.flag = Evaluate(*n.left, rec, layout).flag && Evaluate(*n.right, rec, layout).flag;
      break;
    case ExprNode::kOr:
      v.flag = Evaluate(*n.left, rec, layout).flag || Evaluate(*n.right, rec, layout).flag;
      break;
    case ExprNode::kCompare: {
      Val a = Evaluate(*n.left, rec, layout);
      Val b = Evaluate(*n.right, rec, layout);
      int order = 0;
      bool equal = false;
      if (a.type == 'C') {
        // The order compares whole texts while "=" compares a prefix, so the two can disagree:
        // "ABC" = "AB" is true, yet "ABC" <= "AB" is false. "AB" = "ABC" is false, and any text =
        // "" is true. "==" counts trailing blanks too, so a 5-byte field holding "AB" and three
        // blanks is not == "AB".
        order = a.str.compare(b.str);
        // "=" on text matches when the left side begins with the right one.
        equal = n.str == "==" ? a.str == b.str : a.str.compare(0, b.str.size(), b.str) == 0;
      } else if (a.type == 'L') {
        // False sorts before true.
        order = a.flag == b.flag ? 0 : (a.flag ? 1 : -1);
        equal = order == 0;
      } else {
        order = a.num < b.num ? -1 : (a.num > b.num ? 1 : 0);
        equal = order == 0;
      }
      const std::string& op = n.str;
      if (op == "=" || op == "==")
        v.flag = equal;
      else if (op == "!=" || op == "<>" || op == "#")
        v.flag = !equal;
      else if (op == "<")
        v.flag = order < 0;
      else if (op == "<=")
        v.flag = order <= 0;
      else if (op == ">")
        v.flag = order > 0;
      else
        v.flag = order >= 0;
      break;
    }
  }
  return v;
}

}  // namespace

// Fixes the key width once for all records: the text's own width for C, 8 bytes for numbers and
// dates, 1 for logicals. The shape is then read off the root node; whatever fits none of the three
// direct forms stays general.
KeyExpr::KeyExpr(std::string_view text, const std::vector<FieldDef>& fields)
    : text_(text), layout_(std::make_shared<RecordLayout>(fields)) {
  auto root = Parser(text, *layout_).Parse();
  type_ = root->type;
  switch (type_) {
    case 'C':
      length_ = root->len;
      if (length_ < 1 || length_ > 240)
        throw DbError("key expression \"" + text_ + "\" has a width of " + std::to_string(length_) +
                      " (1 to 240 allowed)");
      break;
    case 'N':
    case 'D':
      length_ = 8;
      break;
    default:
      length_ = 1;
      break;
  }
  if (root->kind == ExprNode::kField) {
    shape_ = Shape::kField;
  } else if (root->kind == ExprNode::kUpper && root->left->kind == ExprNode::kField) {
    shape_ = Shape::kUpperField;
  } else if (root->kind == ExprNode::kDeleted) {
    shape_ = Shape::kDeleted;
  }
  // For UPPER of a field the position comes from the node below the root, otherwise from the root
  // itself, and only if that is a field.
  const ExprNode* field = shape_ == Shape::kUpperField ? root->left.get() : root.get();
  if (field->kind == ExprNode::kField) {
    offset_ = layout_->offsets[static_cast<size_t>(field->field)];
    width_ = field->len;
  }
  root_ = std::move(root);
}

KeyExpr::~KeyExpr() = default;
// Copies share the layout and the tree, which is sound because neither changes after construction.
KeyExpr::KeyExpr(const KeyExpr&) = default;
KeyExpr& KeyExpr::operator=(const KeyExpr&) = default;

std::string KeyExpr::Eval(std::string_view record) const {
  std::string key(static_cast<size_t>(length_), '\0');
  EvalTo(record, key.data());
  return key;
}

// True means that both records give the same key; false only means that this is not known. UPPER
// fields are compared as stored, so "abc" and "ABC" give false though their keys are equal, and a
// general expression always gives false.
bool KeyExpr::SameIn(std::string_view a, std::string_view b) const {
  switch (shape_) {
    case Shape::kField:
    case Shape::kUpperField: {
      const size_t end = static_cast<size_t>(offset_) + static_cast<size_t>(width_);
      return a.size() >= end && b.size() >= end &&
             std::memcmp(a.data() + offset_, b.data() + offset_, static_cast<size_t>(width_)) == 0;
    }
    case Shape::kDeleted:
      return !a.empty() && !b.empty() && a[0] == b[0];
    case Shape::kGeneral:
      break;
  }
  return false;
}

// Writes exactly the key's fixed width to `out`, without a terminator; the caller provides the
// room.
void KeyExpr::EvalTo(std::string_view record, char* out) const {
  CheckRecord(record, *layout_);
  std::string_view field = record.substr(static_cast<size_t>(offset_), static_cast<size_t>(width_));
  switch (shape_) {
    case Shape::kField:
      if (type_ == 'C') {
        std::memcpy(out, field.data(), field.size());
      } else if (type_ == 'N') {
        NumberKeyTo(internal::ParseNumber(field), out);
      } else if (type_ == 'D') {
        NumberKeyTo(Date::FromDtos(field).julian(), out);
      } else {
        out[0] = !field.empty() && internal::ParseLogical(field[0]) ? 'T' : 'F';
      }
      return;
    case Shape::kUpperField: {
      // Eight bytes at a time: a letter a-z (a byte below 0x80 from 0x61 to
      // 0x7A) loses its 0x20 bit, as UpperAscii does one byte at a time.
      constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
      size_t i = 0;
      for (; i + 8 <= field.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, field.data() + i, 8);
        // With the high bits cleared no byte can carry into its neighbour: the largest sum is 0x7F
        // + 0x1F = 0x9E.
        const uint64_t low7 = w & ~kHigh;
        const uint64_t fromA = low7 + (0x80 - 'a') * kOnes, pastZ = low7 + (0x80 - 'z' - 1) * kOnes;
        // For 'a' (0x61) fromA is 0x80 and pastZ 0x66, so the high bit survives the XOR, moves
        // down to 0x20 and turns 0x61 into 0x41. For '{' (0x7B) both sums have the high bit and
        // cancel out. `~w` leaves out bytes from 0x80 up, which would otherwise pass for letters
        // once masked.
        w ^= ((fromA ^ pastZ) & ~w & kHigh) >> 2;
        std::memcpy(out + i, &w, 8);
      }
      // The remaining 0 to 7 bytes: a 20-byte field takes two rounds above and four single steps
      // here.
      for (; i < field.size(); ++i) out[i] = UpperAscii(field[i]);
      return;
    }
    case Shape::kDeleted:
      out[0] = record[0] == '*' ? 'T' : 'F';
      return;
    case Shape::kGeneral:
      break;
  }
  Val v = Evaluate(*root_, record, *layout_);
  switch (type_) {
    case 'C': {
      // Brings the text to exactly length_ bytes, so the copy below fills the key and no more.
      std::string key = CharKey(v.str, length_);
      std::memcpy(out, key.data(), key.size());
      break;
    }
    case 'N':
    case 'D':
      NumberKeyTo(v.num, out);
      break;
    default:
      out[0] = v.flag ? 'T' : 'F';
      break;
  }
}

CondExpr::CondExpr(std::string_view text, const std::vector<FieldDef>& fields)
    : text_(text), layout_(std::make_shared<RecordLayout>(fields)) {
  auto root = Parser(text, *layout_).Parse();
  // Checked once here, so that Eval can read `flag` without looking at the type.
  if (root->type != 'L') throw DbError("condition \"" + text_ + "\" is not logical");
  root_ = std::move(root);
}

CondExpr::~CondExpr() = default;
CondExpr::CondExpr(const CondExpr&) = default;
CondExpr& CondExpr::operator=(const CondExpr&) = default;

bool CondExpr::Eval(std::string_view record) const {
  CheckRecord(record, *layout_);
  return Evaluate(*root_, record, *layout_).flag;
}

}  // namespace dbf
