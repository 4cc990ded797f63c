// Parser and evaluator of the expression language.
//
// The text is tokenised once, parsed by recursive descent into a tree of
// Nodes, and the tree is evaluated against an ExprEnv as often as needed.
// Precedence, loosest first:
//   .OR.   .AND.   .NOT. !   = == <> # != < > <= >= $   + -   * / %   ** ^
//   unary - +
// Binary operators associate to the left.
#include "data/expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "data/expr_cache.h"
#include "data/expr_functions.h"
#include "data/expr_internal.h"

namespace qnb::data {
namespace {

using namespace expr_internal;

// Names of fields and variables: only the first 10 characters count.
constexpr size_t kNameSignificant = 10;
// Dates arithmetic may produce: 0001.01.01 to 9999.12.31 (or the empty date).
const int32_t kFirstDate = JdnFromYmd(1, 1, 1);
// DateOut accepts a result only from kFirstDate to kLastDate, or exactly 0 (the empty date).
// Anything else fails with kOverflow instead of yielding a date outside years 1 to 9999.
const int32_t kLastDate = JdnFromYmd(9999, 12, 31);

// Cuts `s` to `keep` characters, then upper-cases the ASCII letters. The min keeps the npos
// default from overrunning the view. For example, "customername" with keep 10 gives "CUSTOMERNA",
// so longer spellings of a name meet the same field or variable.
std::string UpperName(std::string_view s, size_t keep = std::string_view::npos) {
  return AsciiUpper(s.substr(0, std::min(keep, s.size())));
}

// ---- Tokens ----

enum class Tok {
  // Every token list ends with kEnd. Take never moves past it, so Peek stays valid at the end of
  // the text and after an error.
  kEnd,
  kNum,
  kStr,
  kIdent,
  // Both .T. and .Y. tokenise to kTrue; .F. and .N. tokenise to kFalse.
  kTrue,
  kFalse,
  kAnd,
  kOr,
  // Written as ".NOT." or as "!".
  kNot,
  kLParen,
  kRParen,
  kComma,
  // "->" between an alias and a field name, or after M/MEMVAR/FIELD.
  kArrow,
  // "&" starts a macro: &NAME or &( expression ).
  kAmp,
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kPercent,
  // Both "**" and "^".
  kPow,
  // "=" compares text under the environment's exact switch, while "==" compares text byte for
  // byte.
  kEq,
  kEqEq,
  // "<>", "!=" and "#" all tokenise to kNe and behave alike; only the spelling kept for messages
  // differs.
  kNe,
  kLt,
  kGt,
  kLe,
  kGe,
  // "$" is the substring test: left contained in right.
  kDollar,
};

struct Token {
  Tok kind = Tok::kEnd;
  size_t pos = 0;         // offset of the first character in the text
  // A view into the text given to Tokenise, so a token is usable only while that text lives.
  // String tokens hold the contents without their delimiters.
  std::string_view text;  // the token as written (for strings: the contents)
  // Set only for kNum tokens.
  double num = 0;
  // Digits written after the point, e.g. "12.50" gives 2. The literal keeps this as its display
  // decimals.
  int decimals = 0;
};

// The underscore counts as a letter, so names may start with it. Only ASCII letters qualify; a
// byte above 127 starts no token.
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsAlnum(char c) {
  return IsAlpha(c) || IsDigit(c);
}

// Splits `text` into tokens, ending with a kEnd token. On a character that
// starts no token, returns false with `*error_pos` and `*error` set.
bool Tokenise(std::string_view text, std::vector<Token>* out, size_t* error_pos,
              std::string* error) {
  size_t i = 0;
  const size_t n = text.size();
  auto fail = [&](size_t pos, std::string msg) {
    *error_pos = pos;
    *error = std::move(msg);
    return false;
  };
  while (true) {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    Token t;
    t.pos = i;
    // The closing kEnd token's position is the text length, which is where "end of text" errors
    // point.
    if (i >= n) {
      t.kind = Tok::kEnd;
      out->push_back(t);
      return true;
    }
    char c = text[i];
    char next = i + 1 < n ? text[i + 1] : '\0';
    // A number starts with a digit, or with a point directly followed by a digit, as in ".5". The
    // digits string below is therefore never empty.
    if (IsDigit(c) || (c == '.' && IsDigit(next))) {
      size_t start = i;
      while (i < n && IsDigit(text[i])) ++i;
      // A point belongs to the number unless a keyword follows it: "1.and."
      if (i < n && text[i] == '.' && !(i + 1 < n && IsAlpha(text[i + 1]))) {
        ++i;
        size_t frac = i;
        while (i < n && IsDigit(text[i])) ++i;
        // For example, "3.14" gives 2 decimals and "12." gives 0. A second point ends the number.
        t.decimals = int(i - frac);
      }
      // from_chars does not take "12." nor ".5" alone; give it digits only.
      std::string digits(text.substr(start, i - start));
      // "12." becomes "12" for from_chars.
      if (digits.back() == '.') digits.pop_back();
      // ".5" becomes "0.5" for from_chars.
      if (digits[0] == '.') digits.insert(digits.begin(), '0');
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), t.num);
      // This rejects a partial parse or a value beyond double range (for example a literal of 400
      // digits), so a kNum token always holds a finite number.
      if (ec != std::errc() || p != digits.data() + digits.size() || !std::isfinite(t.num))
        return fail(start, "number out of range");
      t.kind = Tok::kNum;
      t.text = text.substr(start, i - start);
    } else if (c == '.') {
      // A dotted word such as ".T." or ".AND." runs from this point to the next point, letters
      // only.
      size_t start = i++;
      while (i < n && IsAlpha(text[i])) ++i;
      // A point followed by neither digits nor letters and a closing point, as in "a . b", is an
      // error here.
      if (i >= n || text[i] != '.') return fail(start, "unexpected '.'");
      std::string word = AsciiUpper(text.substr(start + 1, i - start - 1));
      ++i;
      if (word == "T" || word == "Y")
        t.kind = Tok::kTrue;
      else if (word == "F" || word == "N")
        t.kind = Tok::kFalse;
      else if (word == "AND")
        t.kind = Tok::kAnd;
      else if (word == "OR")
        t.kind = Tok::kOr;
      else if (word == "NOT")
        t.kind = Tok::kNot;
      else
        return fail(start, "unknown operator ." + word + ".");
      // For dotted words the text keeps the points, e.g. ".AND.", as messages show it.
      t.text = text.substr(start, i - start);
    } else if (IsAlpha(c)) {
      size_t start = i;
      while (i < n && IsAlnum(text[i])) ++i;
      t.kind = Tok::kIdent;
      t.text = text.substr(start, i - start);
    } else if (c == '\'' || c == '"' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t end = text.find(close, i + 1);
      if (end == std::string_view::npos) return fail(i, "unterminated text");
      t.kind = Tok::kStr;
      t.text = text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      struct Op {
        const char* spelling;
        Tok kind;
      };
      // Longest spellings first.
      static const Op kOps[] = {
          {"->", Tok::kArrow}, {"**", Tok::kPow},   {"==", Tok::kEqEq}, {"<>", Tok::kNe},
          {"!=", Tok::kNe},    {"<=", Tok::kLe},    {">=", Tok::kGe},   {"(", Tok::kLParen},
          {")", Tok::kRParen}, {",", Tok::kComma},  {"&", Tok::kAmp},   {"+", Tok::kPlus},
          {"-", Tok::kMinus},  {"*", Tok::kStar},   {"/", Tok::kSlash}, {"%", Tok::kPercent},
          {"^", Tok::kPow},    {"=", Tok::kEq},     {"#", Tok::kNe},    {"<", Tok::kLt},
          {">", Tok::kGt},     {"$", Tok::kDollar}, {"!", Tok::kNot},
      };
      bool found = false;
      for (const Op& op : kOps) {
        std::string_view sp(op.spelling);
        // substr clamps at the end of the text, so a two-character spelling tried at the last
        // character compares shorter and simply fails.
        if (text.substr(i, sp.size()) == sp) {
          t.kind = op.kind;
          t.text = text.substr(i, sp.size());
          i += sp.size();
          found = true;
          break;
        }
      }
      if (!found) {
        char buf[48];
        // Printable ASCII is shown as the character; any other byte is shown by its number,
        // keeping control bytes out of the message.
        if (uint8_t(c) >= 32 && uint8_t(c) < 127) {
          std::snprintf(buf, sizeof buf, "unexpected character '%c'", c);
        } else {
          std::snprintf(buf, sizeof buf, "unexpected byte %d", int(uint8_t(c)));
        }
        return fail(i, buf);
      }
    }
    out->push_back(t);
  }
}

// ---- Nodes ----

int MaxHeight(const std::vector<NodePtr>& nodes) {
  int h = 0;
  for (const NodePtr& n : nodes) h = std::max(h, n->height());
  return h;
}

class LiteralNode final : public Node {
 public:
  explicit LiteralNode(Value v) : value_(std::move(v)) {}
  bool Eval(EvalCtx&, Value& out) const override {
    out = value_;
    return true;
  }
  // Exposes the stored value by address, unlike computed nodes.
  const Value* Constant() const override { return &value_; }

 private:
  Value value_;
};

// A bare name: a field of the current area, else a memory variable.
class NameNode final : public Node {
 public:
  explicit NameNode(std::string name) : name_(std::move(name)) {}
  // A field of the current area wins over a variable of the same name; M->NAME reaches the
  // variable.
  bool Eval(EvalCtx& ctx, Value& out) const override {
    Result<Value> f = ctx.env.GetField("", name_);
    if (f.ok()) {
      out = std::move(f).value();
      return true;
    }
    // Only kNotFound falls back to the variables. Any other field error is passed on rather than
    // hidden by a variable of that name.
    if (f.error().kind != ErrorKind::kNotFound) {
      ctx.error = f.error();
      return false;
    }
    const Value* v = ctx.env.GetVariable(name_);
    if (v == nullptr) return ctx.Fail(ErrorKind::kUndefined, "undefined variable: " + name_);
    out = *v;
    return true;
  }

 private:
  std::string name_;
};

// ALIAS->FIELD, or FIELD->NAME (alias "", the current area).
class FieldNode final : public Node {
 public:
  FieldNode(std::string alias, std::string name)
      : alias_(std::move(alias)), name_(std::move(name)) {}
  // Unlike a bare name, an explicit field reference has no variable fallback. A missing field
  // becomes kUndefined, named as FIELD->NAME or ALIAS->NAME.
  bool Eval(EvalCtx& ctx, Value& out) const override {
    Result<Value> f = ctx.env.GetField(alias_, name_);
    if (f.ok()) {
      out = std::move(f).value();
      return true;
    }
    if (f.error().kind != ErrorKind::kNotFound) {
      ctx.error = f.error();
      return false;
    }
    std::string what = (alias_.empty() ? std::string("FIELD") : alias_) + "->" + name_;
    return ctx.Fail(ErrorKind::kUndefined, "undefined field: " + what);
  }

 private:
  std::string alias_;
  std::string name_;
};

// M->NAME, MEMVAR->NAME.
class VariableNode final : public Node {
 public:
  explicit VariableNode(std::string name) : name_(std::move(name)) {}
  bool Eval(EvalCtx& ctx, Value& out) const override {
    const Value* v = ctx.env.GetVariable(name_);
    if (v == nullptr) return ctx.Fail(ErrorKind::kUndefined, "undefined variable: " + name_);
    out = *v;
    return true;
  }

 private:
  std::string name_;
};

// &NAME: the text of character variable NAME, evaluated in place.
class MacroNode final : public Node {
 public:
  explicit MacroNode(std::string name) : name_(std::move(name)) {}
  // The variable must exist and hold text. Its text is then parsed and evaluated through EvalText
  // under the nesting limit.
  bool Eval(EvalCtx& ctx, Value& out) const override {
    const Value* v = ctx.env.GetVariable(name_);
    if (v == nullptr) return ctx.Fail(ErrorKind::kUndefined, "undefined variable: " + name_);
    if (!v->is_char())
      return ctx.Fail(ErrorKind::kType, "macro &" + name_ + " is not text: " + v->DebugString());
    // The variable may change while its text runs; evaluate a copy.
    std::string text = v->str();
    return EvalText(ctx, text, out);
  }

 private:
  std::string name_;
};

// &(expression): the text the expression gives, evaluated in place.
class MacroExprNode final : public Node {
 public:
  explicit MacroExprNode(NodePtr inner) : inner_(std::move(inner)) {
    height_ = inner_->height() + 1;
  }
  // The inner expression must give text, which is then parsed and evaluated like a macro
  // variable's.
  bool Eval(EvalCtx& ctx, Value& out) const override {
    Value text;
    if (!inner_->Eval(ctx, text)) return false;
    if (!text.is_char())
      return ctx.Fail(ErrorKind::kType, "macro &( ) is not text: " + text.DebugString());
    return EvalText(ctx, text.str(), out);
  }

 private:
  NodePtr inner_;
};

// Reports the operator as written together with both operands, and returns what ctx.Fail returns,
// so callers can return it directly.
bool TypeMismatch(EvalCtx& ctx, std::string_view op, const Value& l, const Value& r) {
  return ctx.Fail(ErrorKind::kType, "type mismatch: " + l.DebugString() + " " + std::string(op) +
                                        " " + r.DebugString());
}

class NegateNode final : public Node {
 public:
  NegateNode(NodePtr operand, bool minus) : operand_(std::move(operand)), minus_(minus) {
    height_ = operand_->height() + 1;
  }
  bool Eval(EvalCtx& ctx, Value& out) const override {
    if (!operand_->Eval(ctx, out)) return false;
    if (!out.is_num())
      return ctx.Fail(ErrorKind::kType,
                      std::string("type mismatch: ") + (minus_ ? "-" : "+") + out.DebugString());
    // Unary minus keeps the operand's width and decimals. Unary plus still demands a number but
    // leaves it unchanged.
    if (minus_) out = Value::Num(-out.num(), out.num_width(), out.num_decimals());
    return true;
  }

 private:
  NodePtr operand_;
  bool minus_;
};

class NotNode final : public Node {
 public:
  explicit NotNode(NodePtr operand) : operand_(std::move(operand)) {
    height_ = operand_->height() + 1;
  }
  bool Eval(EvalCtx& ctx, Value& out) const override {
    Value tmp;
    // `v` may point into `tmp`, so `tmp` must live until `v` is read.
    const Value* v = EvalRef(*operand_, ctx, tmp);
    if (v == nullptr) return false;
    if (!v->is_logical())
      return ctx.Fail(ErrorKind::kType, "type mismatch: .NOT. " + v->DebugString());
    out = Value::Logical(!v->logical());
    return true;
  }

 private:
  NodePtr operand_;
};

// A run of .AND. or of .OR. operands, evaluated left to right until the
// outcome is known.
class LogicNode final : public Node {
 public:
  LogicNode(std::vector<NodePtr> operands, bool is_and)
      : operands_(std::move(operands)), and_(is_and) {
    height_ = MaxHeight(operands_) + 1;
  }
  // Operands must be logical up to the one that decides. For example, in ".F. .AND. x" the operand
  // x is never evaluated, so its errors never surface.
  bool Eval(EvalCtx& ctx, Value& out) const override {
    Value tmp;
    for (const NodePtr& n : operands_) {
      const Value* v = EvalRef(*n, ctx, tmp);
      if (v == nullptr) return false;
      if (!v->is_logical())
        return ctx.Fail(ErrorKind::kType, std::string("type mismatch: ") +
                                              (and_ ? ".AND. " : ".OR. ") + v->DebugString());
      // A false operand decides .AND., and a true one decides .OR.; the result is then !and_. If
      // no operand decides, the result is and_: .T. for .AND., .F. for .OR.
      if (v->logical() != and_) {
        out = Value::Logical(!and_);
        return true;
      }
    }
    out = Value::Logical(and_);
    return true;
  }

 private:
  std::vector<NodePtr> operands_;
  bool and_;
};

// kIn is "$". kEq through kGe and kIn are handled by Compare; the rest are arithmetic.
enum class Op { kAdd, kSub, kMul, kDiv, kMod, kPow, kEq, kEqEq, kNe, kLt, kGt, kLe, kGe, kIn };

// Display decimals of a sum or difference: the larger of two known ones.
int SumDecimals(const Value& l, const Value& r) {
  if (l.num_decimals() < 0 || r.num_decimals() < 0) return -1;
  return std::max(l.num_decimals(), r.num_decimals());
}

class BinaryNode final : public Node {
 public:
  BinaryNode(Op op, std::string spelling, NodePtr l, NodePtr r)
      : op_(op), spelling_(std::move(spelling)), left_(std::move(l)), right_(std::move(r)) {
    height_ = std::max(left_->height(), right_->height()) + 1;
  }

  bool Eval(EvalCtx& ctx, Value& out) const override {
    Value lt, rt;
    const Value* l = EvalRef(*left_, ctx, lt);
    if (l == nullptr) return false;
    const Value* r = EvalRef(*right_, ctx, rt);
    if (r == nullptr) return false;
    switch (op_) {
      case Op::kAdd:
        return Add(ctx, *l, *r, out);
      case Op::kSub:
        return Sub(ctx, *l, *r, out);
      case Op::kMul:
      case Op::kDiv:
      case Op::kMod:
      case Op::kPow:
        return Arith(ctx, *l, *r, out);
      default:
        return Compare(ctx, *l, *r, out);
    }
  }

 private:
  // An infinite or NaN result, such as 1e308 * 10, becomes kOverflow rather than a value. The
  // width is left 0.
  bool NumOut(EvalCtx& ctx, double v, int decimals, Value& out) const {
    if (!std::isfinite(v))
      return ctx.Fail(ErrorKind::kOverflow, "numeric overflow in " + spelling_);
    out = Value::Num(v, 0, decimals);
    return true;
  }

  bool DateOut(EvalCtx& ctx, int32_t date, double days, Value& out) const {
    // Fractional days are cut toward zero: date + 1.9 adds one day, and date - 1.9 (Sub passes
    // -1.9) takes one away.
    double d = double(date) + std::trunc(days);
    // A result of exactly 0 is accepted as the empty date.
    if (d != 0 && !(d >= kFirstDate && d <= kLastDate))
      return ctx.Fail(ErrorKind::kOverflow, "date out of range in " + spelling_);
    out = Value::Date(int32_t(d));
    return true;
  }

  // Number + number, text + text (joined), and date + number in either order. Any other pairing is
  // a type mismatch.
  bool Add(EvalCtx& ctx, const Value& l, const Value& r, Value& out) const {
    if (l.is_num() && r.is_num()) return NumOut(ctx, l.num() + r.num(), SumDecimals(l, r), out);
    if (l.is_char() && r.is_char()) {
      std::string s;
      s.reserve(l.str().size() + r.str().size());
      s += l.str();
      s += r.str();
      out = Value::Char(std::move(s));
      return true;
    }
    if (l.is_date() && r.is_num()) return DateOut(ctx, l.date(), r.num(), out);
    if (l.is_num() && r.is_date()) return DateOut(ctx, r.date(), l.num(), out);
    return TypeMismatch(ctx, spelling_, l, r);
  }

  bool Sub(EvalCtx& ctx, const Value& l, const Value& r, Value& out) const {
    if (l.is_num() && r.is_num()) return NumOut(ctx, l.num() - r.num(), SumDecimals(l, r), out);
    if (l.is_char() && r.is_char()) {
      // The left operand's trailing blanks move to the end of the result.
      const std::string& a = l.str();
      size_t kept = a.size();
      while (kept > 0 && a[kept - 1] == ' ') --kept;
      std::string s;
      s.reserve(a.size() + r.str().size());
      // For example, "ab  " - "cd" gives "abcd  ". The length stays the sum of both lengths.
      s.append(a, 0, kept);
      s += r.str();
      s.append(a.size() - kept, ' ');
      out = Value::Char(std::move(s));
      return true;
    }
    if (l.is_date() && r.is_num()) return DateOut(ctx, l.date(), -r.num(), out);
    // Date minus date is the day count, as a number with 0 decimals.
    if (l.is_date() && r.is_date()) {
      out = Value::Num(double(l.date()) - double(r.date()), 0, 0);
      return true;
    }
    return TypeMismatch(ctx, spelling_, l, r);
  }

  bool Arith(EvalCtx& ctx, const Value& l, const Value& r, Value& out) const {
    if (!l.is_num() || !r.is_num()) return TypeMismatch(ctx, spelling_, l, r);
    double a = l.num(), b = r.num();
    switch (op_) {
      case Op::kMul: {
        // A product shows the sum of both decimals, capped at 99: 1.25 * 2.5 shows 3. The result
        // is unknown if either side's decimals are unknown.
        int d = l.num_decimals() < 0 || r.num_decimals() < 0
                    ? -1
                    : std::min(l.num_decimals() + r.num_decimals(), 99);
        return NumOut(ctx, a * b, d, out);
      }
      case Op::kDiv:
        // Division by zero is caught before dividing, so it reports a zero divide and never
        // reaches NumOut as infinity.
        if (b == 0) return ctx.Fail(ErrorKind::kInvalidArgument, "zero divide in /");
        return NumOut(ctx, a / b, -1, out);
      case Op::kMod:
        if (b == 0) return ctx.Fail(ErrorKind::kInvalidArgument, "zero divide in %");
        // fmod's result takes the dividend's sign: -7 % 3 gives -1.
        return NumOut(ctx, std::fmod(a, b), SumDecimals(l, r), out);
      default:
        // pow of a negative base to a fractional power gives NaN, and a huge result gives
        // infinity; NumOut reports both as overflow, e.g. 10 ** 400.
        return NumOut(ctx, std::pow(a, b), -1, out);
    }
  }

  bool Compare(EvalCtx& ctx, const Value& l, const Value& r, Value& out) const {
    bool result;
    // "$" needs two texts. An empty left side is found in any text, so "" $ "abc" is .T.
    if (op_ == Op::kIn) {
      if (!l.is_char() || !r.is_char()) return TypeMismatch(ctx, spelling_, l, r);
      result = r.str().find(l.str()) != std::string::npos;
      out = Value::Logical(result);
      return true;
    }
    // There is no conversion between types: 1 = "1" is a type mismatch, not .F.
    if (l.type() != r.type()) return TypeMismatch(ctx, spelling_, l, r);
    int c;  // ordering, for everything but text `=`/`==`/`<>`
    switch (l.type()) {
      case Type::kChar:
        // "=", "<>", "#" and "!=" on text follow the environment's exact switch through
        // TextEquals.
        if (op_ == Op::kEq || op_ == Op::kNe) {
          result = TextEquals(l.str(), r.str(), ctx.env.exact()) == (op_ == Op::kEq);
          out = Value::Logical(result);
          return true;
        }
        // "==" on text compares every byte whatever the exact switch says.
        if (op_ == Op::kEqEq) {
          out = Value::Logical(l.str() == r.str());
          return true;
        }
        c = TextCompare(l.str(), r.str(), ctx.env.exact());
        break;
      case Type::kNum:
        c = l.num() < r.num() ? -1 : (l.num() > r.num() ? 1 : 0);
        break;
      case Type::kDate:
        c = l.date() < r.date() ? -1 : (l.date() > r.date() ? 1 : 0);
        break;
      case Type::kLogical:
        // .F. orders before .T.
        c = int(l.logical()) - int(r.logical());
        break;
      // Two undefined values, such as empty call arguments, are equal for = and <>, but cannot be
      // ordered.
      case Type::kUndef:
        if (op_ == Op::kLt || op_ == Op::kGt || op_ == Op::kLe || op_ == Op::kGe)
          return TypeMismatch(ctx, spelling_, l, r);
        c = 0;
        break;
      default:
        return TypeMismatch(ctx, spelling_, l, r);
    }
    switch (op_) {
      case Op::kEq:
      case Op::kEqEq:
        result = c == 0;
        break;
      case Op::kNe:
        result = c != 0;
        break;
      case Op::kLt:
        result = c < 0;
        break;
      case Op::kGt:
        result = c > 0;
        break;
      case Op::kLe:
        result = c <= 0;
        break;
      default:
        result = c >= 0;
        break;
    }
    out = Value::Logical(result);
    return true;
  }

  Op op_;
  // Kept as written so messages show "#", "!=" or "<>" as the user typed it.
  std::string spelling_;  // as written, for messages ("#", "!=", "<>")
  NodePtr left_;
  NodePtr right_;
};

// IIF(cond, a, b): evaluates only the branch chosen.
class IIfNode final : public Node {
 public:
  explicit IIfNode(std::vector<NodePtr> args) : args_(std::move(args)) {
    height_ = MaxHeight(args_) + 1;
  }
  // The argument count was checked at parse time against the function's limits. The condition must
  // be logical. Because only the chosen branch runs, IIF(x > 0, 1 / x, 0) does not fail on a zero
  // x.
  bool Eval(EvalCtx& ctx, Value& out) const override {
    Value tmp;
    const Value* c = EvalRef(*args_[0], ctx, tmp);
    if (c == nullptr) return false;
    if (!c->is_logical())
      return ctx.Fail(ErrorKind::kType, "argument error in IIF(" + c->DebugString() + ", ...)");
    return args_[c->logical() ? 1 : 2]->Eval(ctx, out);
  }

 private:
  std::vector<NodePtr> args_;
};

class BuiltinNode final : public Node {
 public:
  BuiltinNode(const Builtin* fn, std::vector<NodePtr> args) : fn_(fn), args_(std::move(args)) {
    height_ = MaxHeight(args_) + 1;
  }
  bool Eval(EvalCtx& ctx, Value& out) const override {
    static const Value kMissing;
    // `tmp[i]` is scratch storage for argument i when EvalRef cannot hand out a reference to an
    // existing value.
    Value tmp[kMaxBuiltinArgs];
    const Value* argv[kMaxBuiltinArgs] = {&kMissing, &kMissing, &kMissing, &kMissing};
    int argc = int(args_.size());
    for (int i = 0; i < argc; ++i) {
      argv[i] = EvalRef(*args_[size_t(i)], ctx, tmp[i]);
      if (argv[i] == nullptr) return false;
    }
    // The function gets `argc`, the number of arguments written; empty arguments count, as
    // undefined values.
    return fn_->fn(ctx, argv, argc, out);
  }

 private:
  const Builtin* fn_;
  std::vector<NodePtr> args_;  // at most kMaxBuiltinArgs
};

// A function the environment supplies (engine state, registered routines).
class CallNode final : public Node {
 public:
  CallNode(std::string name, std::vector<NodePtr> args)
      : name_(std::move(name)), args_(std::move(args)) {
    height_ = MaxHeight(args_) + 1;
  }
  bool Eval(EvalCtx& ctx, Value& out) const override {
    // Arguments are evaluated into owned copies before the environment's CallFunction sees them.
    std::vector<Value> argv(args_.size());
    for (size_t i = 0; i < args_.size(); ++i)
      if (!args_[i]->Eval(ctx, argv[i])) return false;
    Result<Value> r = ctx.env.CallFunction(name_, argv);
    if (!r.ok()) {
      ctx.error = r.error();
      // An error with no message is reported as an undefined function.
      if (ctx.error.message.empty()) ctx.error.message = "undefined function: " + name_;
      return false;
    }
    out = std::move(r).value();
    return true;
  }

 private:
  std::string name_;
  std::vector<NodePtr> args_;
};

// ---- Parser ----

class ParsedExpr;

class Parser {
 public:
  // Only a view of the text is kept, so the text must outlive Run.
  explicit Parser(std::string_view text) : text_(text) {}

  // The tree of the whole text; nullptr with error() set on failure.
  NodePtr Run() {
    size_t pos = 0;
    std::string msg;
    if (!Tokenise(text_, &tokens_, &pos, &msg)) {
      Fail(pos, msg);
      return nullptr;
    }
    // Only the kEnd token is present, so the text was empty or blank.
    if (tokens_.size() == 1) {
      Fail(0, "empty expression");
      return nullptr;
    }
    NodePtr root = ParseOr();
    // Leftover tokens are an error: "a b" fails at 'b'.
    if (root && Peek().kind != Tok::kEnd) {
      Fail(Peek().pos, "unexpected '" + std::string(Peek().text) + "'");
      return nullptr;
    }
    return root;
  }

  const Error& error() const { return error_; }
  std::vector<std::string>& functions() { return functions_; }

 private:
  const Token& Peek() const { return tokens_[next_]; }
  // On the last token (always kEnd) Take returns it again without moving on.
  const Token& Take() { return tokens_[next_ < tokens_.size() - 1 ? next_++ : next_]; }
  bool Accept(Tok k) {
    if (Peek().kind != k) return false;
    Take();
    return true;
  }

  // Only the first error is kept, because later failures are usually its echoes. Positions are
  // shown from 1: offset 4 reads "at position 5". It returns nullptr so that callers can return
  // it.
  std::nullptr_t Fail(size_t pos, const std::string& msg) {
    if (error_.kind == ErrorKind::kNone) {
      error_ = MakeError(ErrorKind::kSyntax, "syntax error in \"" + std::string(text_) +
                                                 "\" at position " + std::to_string(pos + 1) +
                                                 ": " + msg);
    }
    return nullptr;
  }
  std::nullptr_t Unexpected(const char* wanted) {
    const Token& t = Peek();
    std::string got = t.kind == Tok::kEnd ? "end of text" : "'" + std::string(t.text) + "'";
    // A string token's text lacks its delimiters, so it is reported as "text" rather than quoted.
    if (t.kind == Tok::kStr) got = "text";
    return Fail(t.pos, std::string("expected ") + wanted + ", found " + got);
  }

  // Every new node passes here, so that no tree grows too tall to evaluate
  // (or destroy) recursively.
  NodePtr Check(NodePtr n, size_t pos) {
    if (n && n->height() > kMaxTreeHeight) return Fail(pos, "expression too complex");
    return n;
  }

  // Guards the parser's own recursion.
  struct Nest {
    // Counts the parser's recursion depth for as long as the Nest object lives; the destructor
    // undoes the count on every return path.
    explicit Nest(Parser* p) : p_(p) { ++p_->depth_; }
    ~Nest() { --p_->depth_; }
    bool too_deep() const { return p_->depth_ > kMaxTreeHeight; }
    Parser* p_;
  };

  NodePtr ParseOr() { return ParseLogic(Tok::kOr); }

  // .OR. over .AND. over prefix-.NOT. relations.
  NodePtr ParseLogic(Tok op) {
    // .OR. operands are parsed by ParseLogic(kAnd), and .AND. operands by ParseRelation. A lone
    // operand is returned as is, while "a .or. b .or. c" becomes one flat LogicNode of three
    // operands.
    Nest nest(this);
    if (nest.too_deep()) return Fail(Peek().pos, "expression too complex");
    size_t pos = Peek().pos;
    auto operand = [&]() { return op == Tok::kOr ? ParseLogic(Tok::kAnd) : ParseRelation(); };
    NodePtr first = operand();
    if (!first || Peek().kind != op) return first;
    std::vector<NodePtr> items;
    items.push_back(std::move(first));
    while (Accept(op)) {
      NodePtr n = operand();
      if (!n) return nullptr;
      items.push_back(std::move(n));
    }
    return Check(std::make_unique<LogicNode>(std::move(items), op == Tok::kAnd), pos);
  }

  // Relations chain to the left: "a < b = .T." compares the logical result of a < b with .T.
  NodePtr ParseRelation() {
    NodePtr left = ParseAdditive();
    while (left) {
      const Token& t = Peek();
      Op op;
      switch (t.kind) {
        case Tok::kEq:
          op = Op::kEq;
          break;
        case Tok::kEqEq:
          op = Op::kEqEq;
          break;
        case Tok::kNe:
          op = Op::kNe;
          break;
        case Tok::kLt:
          op = Op::kLt;
          break;
        case Tok::kGt:
          op = Op::kGt;
          break;
        case Tok::kLe:
          op = Op::kLe;
          break;
        case Tok::kGe:
          op = Op::kGe;
          break;
        case Tok::kDollar:
          op = Op::kIn;
          break;
        default:
          return left;
      }
      left = Binary(op, std::move(left), &Parser::ParseAdditive);
    }
    return left;
  }

  NodePtr ParseAdditive() {
    NodePtr left = ParseMultiplicative();
    while (left) {
      Tok k = Peek().kind;
      if (k != Tok::kPlus && k != Tok::kMinus) return left;
      left = Binary(k == Tok::kPlus ? Op::kAdd : Op::kSub, std::move(left),
                    &Parser::ParseMultiplicative);
    }
    return left;
  }

  NodePtr ParseMultiplicative() {
    NodePtr left = ParsePower();
    while (left) {
      Tok k = Peek().kind;
      if (k != Tok::kStar && k != Tok::kSlash && k != Tok::kPercent) return left;
      left = Binary(k == Tok::kStar    ? Op::kMul
                    : k == Tok::kSlash ? Op::kDiv
                                       : Op::kMod,
                    std::move(left), &Parser::ParsePower);
    }
    return left;
  }

  // "**" associates to the left: 2 ** 3 ** 2 is (2 ** 3) ** 2 = 64. Because the operands come from
  // ParseUnary, -2 ** 2 is (-2) ** 2 = 4.
  NodePtr ParsePower() {
    NodePtr left = ParseUnary();
    while (left && Peek().kind == Tok::kPow)
      left = Binary(Op::kPow, std::move(left), &Parser::ParseUnary);
    return left;
  }

  // Takes the operator token, parses the right operand with `operand`.
  NodePtr Binary(Op op, NodePtr left, NodePtr (Parser::*operand)()) {
    // A reference into tokens_ stays valid because no tokens are added after Tokenise.
    const Token& t = Take();
    NodePtr right = (this->*operand)();
    if (!right) return nullptr;
    return Check(
        std::make_unique<BinaryNode>(op, std::string(t.text), std::move(left), std::move(right)),
        t.pos);
  }

  NodePtr ParseUnary() {
    Nest nest(this);
    if (nest.too_deep()) return Fail(Peek().pos, "expression too complex");
    const Token& t = Peek();
    // Signs nest: "--3" is 3.
    if (t.kind == Tok::kMinus || t.kind == Tok::kPlus) {
      Take();
      NodePtr operand = ParseUnary();
      if (!operand) return nullptr;
      return Check(std::make_unique<NegateNode>(std::move(operand), t.kind == Tok::kMinus), t.pos);
    }
    if (t.kind == Tok::kNot) {
      // .NOT. binds looser than the relations: ".NOT. a = b" is .NOT.(a = b).
      Take();
      // The operand is a whole relation, so "!a + 1 = b" is .NOT.(a + 1 = b), while "!a .and. b"
      // stops at .AND. and is (.NOT. a) .AND. b.
      NodePtr operand = ParseNotOperand();
      if (!operand) return nullptr;
      return Check(std::make_unique<NotNode>(std::move(operand)), t.pos);
    }
    return ParsePrimary();
  }

  NodePtr ParseNotOperand() {
    Nest nest(this);
    if (nest.too_deep()) return Fail(Peek().pos, "expression too complex");
    return ParseRelation();
  }

  NodePtr ParsePrimary() {
    // The token is checked before Take, so an error points at the offending token without
    // consuming it.
    switch (Peek().kind) {
      case Tok::kNum:
      case Tok::kStr:
      case Tok::kTrue:
      case Tok::kFalse:
      case Tok::kLParen:
      case Tok::kAmp:
      case Tok::kIdent:
        break;
      default:
        return Unexpected("an operand");
    }
    const Token& t = Take();
    switch (t.kind) {
      case Tok::kNum:
        return std::make_unique<LiteralNode>(Value::Num(t.num, 0, t.decimals));
      case Tok::kStr:
        return std::make_unique<LiteralNode>(Value::Char(std::string(t.text)));
      case Tok::kTrue:
      case Tok::kFalse:
        return std::make_unique<LiteralNode>(Value::Logical(t.kind == Tok::kTrue));
      case Tok::kLParen: {
        NodePtr inner = ParseOr();
        if (!inner) return nullptr;
        if (!Accept(Tok::kRParen)) return Unexpected("')'");
        // Parentheses make no node of their own, so they add no height to the tree.
        return inner;
      }
      case Tok::kAmp: {
        if (Peek().kind == Tok::kIdent)
          return std::make_unique<MacroNode>(UpperName(Take().text, kNameSignificant));
        if (Accept(Tok::kLParen)) {
          NodePtr inner = ParseOr();
          if (!inner) return nullptr;
          if (!Accept(Tok::kRParen)) return Unexpected("')'");
          return Check(std::make_unique<MacroExprNode>(std::move(inner)), t.pos);
        }
        return Unexpected("a variable name after '&'");
      }
      case Tok::kIdent:
        return ParseName(t);
      default:
        return Unexpected("an operand");
    }
  }

  NodePtr ParseName(const Token& t) {
    if (Accept(Tok::kLParen)) return ParseCall(t);
    // A name followed by neither "(" nor "->" is a bare name: a field first, else a variable.
    if (!Accept(Tok::kArrow))
      return std::make_unique<NameNode>(UpperName(t.text, kNameSignificant));
    if (Peek().kind != Tok::kIdent) return Unexpected("a field name after '->'");
    std::string name = UpperName(Take().text, kNameSignificant);
    // The alias is upper-cased but not cut, unlike the field name after the arrow.
    std::string alias = UpperName(t.text);
    // M and MEMVAR name variables, and FIELD names the current area (empty alias).
    if (alias == "M" || alias == "MEMVAR") return std::make_unique<VariableNode>(std::move(name));
    if (alias == "FIELD") alias.clear();
    return std::make_unique<FieldNode>(std::move(alias), std::move(name));
  }

  // After "NAME(": the arguments, then the call node.
  NodePtr ParseCall(const Token& t) {
    // An empty argument becomes an undefined literal. "F()" has no arguments, "F(,x)" has two with
    // the first undefined, and "F(x,)" also has two.
    std::vector<NodePtr> args;
    if (!Accept(Tok::kRParen)) {
      while (true) {
        Tok k = Peek().kind;
        if (k == Tok::kComma || k == Tok::kRParen) {
          args.push_back(std::make_unique<LiteralNode>(Value()));  // left empty
        } else {
          NodePtr a = ParseOr();
          if (!a) return nullptr;
          args.push_back(std::move(a));
        }
        if (Accept(Tok::kRParen)) break;
        if (!Accept(Tok::kComma)) return Unexpected("',' or ')'");
      }
    }
    // A builtin is looked up by its full upper-case name and recorded under its table name. Other
    // functions are cut to 10 characters.
    std::string upper = UpperName(t.text);
    const Builtin* b = FindBuiltin(upper);
    std::string name = b ? std::string(b->name) : UpperName(t.text, kNameSignificant);
    // Each function name is recorded once, in order of first appearance, builtins included.
    if (std::find(functions_.begin(), functions_.end(), name) == functions_.end())
      functions_.push_back(name);
    if (!b) return Check(std::make_unique<CallNode>(std::move(name), std::move(args)), t.pos);
    int argc = int(args.size());
    // Builtin argument counts are checked at parse time, e.g. "takes 1 argument, given 2".
    // Functions the environment supplies are not checked here.
    if (argc < b->min_args || argc > b->max_args) {
      std::string want = b->min_args == b->max_args
                             ? std::to_string(b->min_args)
                             : std::to_string(b->min_args) + " to " + std::to_string(b->max_args);
      return Fail(t.pos, name + " takes " + want + " argument" + (b->max_args == 1 ? "" : "s") +
                             ", given " + std::to_string(argc));
    }
    // A table entry with no function is built as an IIfNode, so only the branch chosen is
    // evaluated.
    if (b->fn == nullptr) return Check(std::make_unique<IIfNode>(std::move(args)), t.pos);
    return Check(std::make_unique<BuiltinNode>(b, std::move(args)), t.pos);
  }

  std::string_view text_;
  std::vector<Token> tokens_;
  size_t next_ = 0;
  // Current recursion depth, kept by Nest.
  int depth_ = 0;
  Error error_;
  // Function names met while parsing, handed to the ParsedExpr.
  std::vector<std::string> functions_;
};

class ParsedExpr final : public Expr {
 public:
  ParsedExpr(std::string text, NodePtr root, std::vector<std::string> functions)
      : root_(std::move(root)) {
    // text_ and functions_ are members of Expr, set in the body after the base is built.
    text_ = std::move(text);
    functions_ = std::move(functions);
  }

  // Each evaluation gets its own context, so its error and macro nesting count start fresh.
  Result<Value> Eval(ExprEnv& env) const override {
    EvalCtx ctx(env);
    Value out;
    if (!root_->Eval(ctx, out)) return ctx.error;
    return out;
  }

  const Node& root() const { return *root_; }

 private:
  NodePtr root_;
};

// Parsed texts of macros and TYPE(), per thread. Bounded: emptied when full.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// When the cache holds this many texts it is emptied completely before the next insert.
constexpr size_t kMaxCachedTexts = 256;

}  // namespace

namespace expr_internal {

bool EvalText(EvalCtx& ctx, std::string_view text, Value& out) {
  // Bounds macro recursion: a variable X holding "&X" nests until this limit and then fails
  // instead of exhausting the stack.
  if (ctx.nesting >= kMaxTextNesting)
    return ctx.Fail(ErrorKind::kInvalidArgument, "macros nested too deep: " + std::string(text));
  Result<ExprPtr> parsed = ParseCached(text);
  if (!parsed.ok()) {
    ctx.error = parsed.error();
    return false;
  }
  // `e` keeps the tree alive even if a nested evaluation empties the cache.
  ExprPtr e = *parsed;
  ++ctx.nesting;
  // ParseCached's entries come from Expr::Parse, which builds ParsedExpr, so the cast holds.
  // Evaluating the root directly reuses this context's error and nesting count.
  bool ok = static_cast<const ParsedExpr&>(*e).root().Eval(ctx, out);
  --ctx.nesting;
  return ok;
}

}  // namespace expr_internal

// The cache is thread_local, so threads never share it. Texts that fail to parse are not cached
// and are parsed again on each use.
Result<ExprPtr> ParseCached(std::string_view text) {
  thread_local std::unordered_map<std::string, ExprPtr, TextHash, std::equal_to<>> cache;
  auto it = cache.find(text);
  if (it != cache.end()) return it->second;
  Result<ExprPtr> parsed = Expr::Parse(text);
  if (!parsed.ok()) return parsed;
  // Clearing drops only the cache's own references; an ExprPtr held elsewhere keeps its tree
  // alive.
  if (cache.size() >= kMaxCachedTexts) cache.clear();
  cache.emplace(std::string(text), *parsed);
  return parsed;
}

Result<ExprPtr> Expr::Parse(std::string_view text) {
  Parser parser(text);
  NodePtr root = parser.Run();
  if (!root) return parser.error();
  // The tree is owned by the ParsedExpr together with a copy of the text, so the caller's text
  // need not outlive the result.
  return ExprPtr(std::make_shared<ParsedExpr>(std::string(text), std::move(root),
                                              std::move(parser.functions())));
}

bool Expr::IsBuiltinFunction(std::string_view name) {
  // The lookup ignores case and uses the full name, without the 10-character cut applied to other
  // names.
  return FindBuiltin(AsciiUpper(name)) != nullptr;
}

}  // namespace qnb::data
