/*
 * Tests the expression parser and evaluator by parsing texts with Expr::Parse and evaluating them
 * against FakeEnv, an in-memory environment of fields, variables and callable functions. Most
 * tests go through RunCases, which builds a fresh FakeEnv for each case, sets its exact flag,
 * parses, evaluates and then compares either the value or the error kind. A failed parse is folded
 * into the evaluation result, so syntax and runtime errors are checked the same way. Separate
 * tests cover what a table of cases cannot: the global century switch, error message text, the
 * function list, cache reuse, nesting limits and a fixed-seed fuzz loop that only requires no
 * crash.
 */
#include "data/expr.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "data/expr_cache.h"
#include "data/expr_functions.h"

namespace qnb::data {
namespace {

// Short builders for expected values (text, number, date from year/month/day through JdnFromYmd,
// logical) that keep the case tables compact.
Value C(std::string s) {
  return Value::Char(std::move(s));
}
Value N(double v) {
  return Value::Num(v);
}
Value D(int y, int m, int d) {
  return Value::Date(JdnFromYmd(y, m, d));
}
Value L(bool b) {
  return Value::Logical(b);
}

// Fields keyed "ALIAS->NAME" ("->NAME" for the current area), variables by
// their first 10 characters, functions by upper-case name.
class FakeEnv : public ExprEnv {
 public:
  FakeEnv() {
    // MNEM exists both as a field and as a variable, so the name tests can show that a bare name
    // finds the field and M-> finds the variable.
    fields_["->MNEM"] = C("3001");
    fields_["->VAL_CS"] = C("3");
    fields_["->ARUNEV"] = C("Alma piros, nagy szemu, import 01");
    fields_["->RAKTAR"] = C("01");
    // The trailing spaces are kept on purpose, so raktar+arukod proves that + does not trim them.
    fields_["->ARUKOD"] = C("12345     ");
    // Width 10 with 2 decimals, which str(ar) reproduces as "     12.50".
    fields_["->AR"] = Value::Num(12.5, 10, 2);
    fields_["->DATUM"] = D(2026, 1, 15);
    fields_["AL_KOD->SZOTARKOD"] = C("0012");
    vars_["MNEM"] = C("vmnem");
    vars_["SZTKOD"] = C("0012");
    vars_["NUM"] = N(5);
    // Exactly 10 characters long, so it matches "longvariablename" only because GetVariable cuts
    // names to their first 10 characters.
    vars_["LONGVARIAB"] = C("long");
    vars_["FELT"] = C("val_cs='3'");
    vars_["BADMACRO"] = C("1 +");
    // A macro that expands to itself; the cases expect kInvalidArgument from it rather than
    // endless expansion.
    vars_["SELF"] = C("&self");
    // Expands in a chain: &deep1 gives &deep2 + 1, which gives (&deep3 + 1) + 1, which is 1 + 1 +
    // 1 = 3.
    vars_["DEEP1"] = C("&deep2 + 1");
    vars_["DEEP2"] = C("&deep3 + 1");
    vars_["DEEP3"] = C("1");
    // Keyed by upper-case name. HUPPER returns an empty Value() when it is not given exactly one
    // argument.
    functions_["EOF"] = [](std::vector<Value>&) { return Value::Logical(false); };
    functions_["RECNO"] = [](std::vector<Value>&) { return Value::Num(7); };
    functions_["HUPPER"] = [](std::vector<Value>& a) {
      return a.size() == 1 ? Value::Char(AsciiUpper(a[0].str())) : Value();
    };
  }

  // Reports the per-case flag that RunCases copies from Case::exact.
  bool exact() const override { return exact_; }
  // The key is the upper-cased alias, then "->", then the upper-cased name, so an empty alias
  // gives the "->NAME" form used for the current area. The cases below expect kUndefined for
  // unknown fields, not the kNotFound returned here.
  Result<Value> GetField(std::string_view alias, std::string_view name) override {
    auto it = fields_.find(AsciiUpper(alias) + "->" + AsciiUpper(name));
    if (it == fields_.end()) return MakeError(ErrorKind::kNotFound, "no field");
    return it->second;
  }
  // Cuts the name to 10 characters before upper-casing it. Returns a pointer into vars_, which
  // stays valid only while the map is left unchanged, or null when the name is unknown.
  const Value* GetVariable(std::string_view name) override {
    auto it = vars_.find(AsciiUpper(name.substr(0, 10)));
    return it == vars_.end() ? nullptr : &it->second;
  }
  // Looks the name up exactly as passed, without upper-casing, so a call only matches when the
  // caller hands over the upper-case form that functions_ is keyed by.
  Result<Value> CallFunction(std::string_view name, std::vector<Value>& args) override {
    auto it = functions_.find(std::string(name));
    if (it == functions_.end())
      return MakeError(ErrorKind::kUndefined, "undefined function: " + std::string(name));
    return it->second(args);
  }
  bool KnowsFunction(std::string_view name) const override {
    return functions_.count(std::string(name)) > 0;
  }

  // Public so that tests can set the exact flag and replace field values between evaluations.
  bool exact_ = false;
  std::map<std::string, Value> fields_;
  std::map<std::string, Value> vars_;
  std::map<std::string, std::function<Value(std::vector<Value>&)>> functions_;
};

// Values must have the same type. Numbers count as equal within 1e-9, so results such as 0.5 or
// 2.35 still match. Any other type counts as equal once the types agree.
bool SameValue(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::kChar:
      return a.str() == b.str();
    case Type::kNum:
      return std::abs(a.num() - b.num()) < 1e-9;
    case Type::kDate:
      return a.date() == b.date();
    case Type::kLogical:
      return a.logical() == b.logical();
    default:
      return true;
  }
}

// One table row: the text, the expected value when err is kNone, otherwise the expected error
// kind, and whether exact comparison is switched on.
struct Case {
  const char* text;
  Value want;  // used when err is kNone
  ErrorKind err = ErrorKind::kNone;
  bool exact = false;
};

Case Err(const char* text, ErrorKind k) {
  return Case{text, Value(), k};
}
Case Exact(const char* text, Value v) {
  return Case{text, std::move(v), ErrorKind::kNone, true};
}

// Each case gets its own FakeEnv, so a change made by one case never leaks into the next.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FakeEnv env;
    env.exact_ = c.exact;
    std::string label = std::string("expression: ") + c.text + (c.exact ? "  [exact on]" : "");
    Result<ExprPtr> e = Expr::Parse(c.text);
    // A parse error is copied into a Result<Value>, so both kinds of failure reach the same check
    // below.
    Result<Value> got = e.ok() ? (*e)->Eval(env) : Result<Value>(e.error());
    if (c.err == ErrorKind::kNone) {
      if (!got.ok()) {
        ADD_FAILURE() << label << "\n  error: " << got.error().ToString();
        // Skips the value comparison, because got holds no value to dereference.
        continue;
      }
      EXPECT_TRUE(SameValue(*got, c.want))
          << label << "\n  got:  " << got->DebugString() << " (" << char(got->type()) << ")"
          << "\n  want: " << c.want.DebugString() << " (" << char(c.want.type()) << ")";
    } else {
      // gtest builds the message only when the check fails, which is when got holds a value, so
      // got-> is only reached in that case.
      EXPECT_FALSE(got.ok()) << label << "\n  got value " << got->DebugString();
      if (!got.ok()) {
        // Kinds are compared as ints so that gtest can print both sides.
        EXPECT_EQ(int(got.error().kind), int(c.err)) << label << "\n  " << got.error().ToString();
      }
    }
  }
}

// `.t. .or. .f. .and. .f.` being true shows that .and. binds tighter than .or. The power operator
// is left-associative: (2**3)**2 = 64, not 2**9 = 512. % keeps the sign of its left operand (-7%3
// = -1), while mod() further down follows the divisor.
TEST(Expr, PrecedenceAndLogic) {
  RunCases({
      {"1+2*3", N(7)},
      {"(1+2)*3", N(9)},
      {"10-2-3", N(5)},
      {"2**3**2", N(64)},  // left to right
      {"-2^2", N(4)},      // unary minus binds tightest
      {"2^-1", N(0.5)},
      {"7%3", N(1)},
      {"-7%3", N(-1)},
      {".5 + 12.", N(12.5)},
      {"1+2=3", L(true)},
      {".not. 1=2", L(true)},
      {"!.t. .or. .t.", L(true)},
      {".t. .or. .f. .and. .f.", L(true)},
      {".T..AND..F.", L(false)},
      {".y. .And. .n.", L(false)},
      {"1=1 .AnD. !(2<1)", L(true)},
      {".f. .and. nincs", L(false)},  // short-circuit: the name is never looked up
      {".t. .or. nincs", L(true)},
      {"1=1 = .t.", L(true)},
  });
}

// Without exact, = is true when the right text is a prefix of the left, so 'abc' = '' holds and ''
// = 'a' does not. == always needs an identical text. With exact on, = ignores trailing spaces on
// either side but no longer accepts a prefix. Ordering compares bytes as unsigned, and $ tests
// whether the left text occurs inside the right.
TEST(Expr, TextComparison) {
  RunCases({
      {"'abc' = 'ab'", L(true)},
      {"'ab' = 'abc'", L(false)},
      {"'abc' = ''", L(true)},
      {"'' = 'a'", L(false)},
      {"'abc' == 'ab'", L(false)},
      {"'abc' == 'abc '", L(false)},
      {"'abc' <> 'ab'", L(false)},
      {"'abc' # 'x'", L(true)},
      {"'abc' != 'abc'", L(false)},
      {"'abc' = 'abc  '", L(false)},
      Exact("'abc' = 'abc  '", L(true)),
      Exact("'abc  ' = 'abc'", L(true)),
      Exact("'abc' = 'ab'", L(false)),
      Exact("'abc' = ''", L(false)),
      Exact("'abc' <> 'ab'", L(true)),
      Exact("'abc' == 'abc '", L(false)),
      {"'ab' < 'abc'", L(true)},
      {"'abc' >= 'ab'", L(true)},
      {"'abd' > 'abc'", L(true)},
      {"'A' < 'a'", L(true)},
      {"chr(160) > 'z'", L(true)},  // unsigned code page bytes
      {"'ab ' > 'ab'", L(true)},
      Exact("'ab ' > 'ab'", L(false)),
      Exact("'ab ' <= 'ab'", L(true)),
      {"'b' $ 'abc'", L(true)},
      {"'' $ 'abc'", L(true)},
      {"'x' $ 'abc'", L(false)},
      {"'abc' $ 'b'", L(false)},
      {"ctod('') < ctod('1900.01.01')", L(true)},
      {"ctod('') = ctod('')", L(true)},
      {".f. < .t.", L(true)},
      {"2 >= 2", L(true)},
  });
}

// - moves the left operand's trailing spaces to the end: 'ab  ' - 'cd' is "ab" + "cd" + "  ". A
// date plus or minus a number shifts it by days, and the difference of two dates is a number: 2024
// is a leap year, so March 1 minus February 1 is 29. A number minus a date is a type error.
TEST(Expr, ConcatenationAndDates) {
  RunCases({
      {"'ab  ' + 'cd'", C("ab  cd")},
      {"'ab  ' - 'cd'", C("abcd  ")},
      {"'  ' - 'x'", C("x  ")},
      {"'ab' - 'cd '", C("abcd ")},
      {"raktar+arukod", C("0112345     ")},
      {"\"dq\" + [br] + 'sq'", C("dqbrsq")},
      {"ctod('2026.01.15') + 20", D(2026, 2, 4)},
      {"20 + ctod('2026.01.15')", D(2026, 2, 4)},
      {"ctod('2026.03.01') - 1", D(2026, 2, 28)},
      {"ctod('2024.03.01') - ctod('2024.02.01')", N(29)},
      {"datum - ctod('2026.01.01')", N(14)},
      {"ctod('9999.12.31') + 1", Value(), ErrorKind::kOverflow},
      {"ctod('2026.01.15') + 'a'", Value(), ErrorKind::kType},
      {"ctod('2026.01.15') - 'a'", Value(), ErrorKind::kType},
      {"1 - ctod('2026.01.15')", Value(), ErrorKind::kType},
  });
}

// A bare name is looked up as a field first and then as a variable. M-> and memvar-> force a
// variable, and field-> forces a field, so field->sztkod fails because SZTKOD exists only as a
// variable. & evaluates a variable's text, or the text computed inside &( ), as an expression, so
// &num is a type error.
TEST(Expr, NamesAliasesAndMacros) {
  RunCases({
      {"mnem", C("3001")},  // a field hides a variable of the same name
      {"Mnem", C("3001")},
      {"M->mnem", C("vmnem")},
      {"m -> MNEM", C("vmnem")},
      {"memvar->mnem", C("vmnem")},
      {"field->mnem", C("3001")},
      {"sztkod", C("0012")},
      {"AL_KOD->szotarkod = M->sztkod", L(true)},
      {"longvariablename", C("long")},  // first 10 characters count
      {"num * 2", N(10)},
      Err("al_kod->nincs", ErrorKind::kUndefined),
      Err("nincs->mnem", ErrorKind::kUndefined),
      Err("M->nincs", ErrorKind::kUndefined),
      Err("field->sztkod", ErrorKind::kUndefined),
      Err("nincs", ErrorKind::kUndefined),
      {"&felt", L(true)},
      {"&felt .and. mnem = '3'", L(true)},
      {"&deep1", N(3)},
      {"&(\"1+\" + \"2\")", N(3)},
      Err("&badmacro", ErrorKind::kSyntax),
      Err("&self", ErrorKind::kInvalidArgument),
      Err("&num", ErrorKind::kType),
      Err("&nincs", ErrorKind::kUndefined),
      {"eof()", L(false)},
      {"recno() + 1", N(8)},
      {"HUpper('ab')", C("AB")},
      Err("nincsfv(1)", ErrorKind::kUndefined),
  });
}

// substr counts from 1. A negative start counts from the end, a start of 0 acts like 1, and a
// length past the end is cut short. Four-letter abbreviations such as SUBS and ALLT are accepted.
// chr(321) gives "A" because 321 - 256 = 65. In the trim case, " a" + "b" + "c" + "d" + "e" gives
// " abcde", so trim behaves like rtrim. type() returns U both for unknown names and for unparsable
// text.
TEST(Expr, TextFunctions) {
  RunCases({
      {"substr('abcdef', 3)", C("cdef")},
      {"substr('abcdef', 2, 3)", C("bcd")},
      {"substr('abc', 4)", C("")},
      {"substr('abc', 5, 2)", C("")},
      {"substr('abcdef', -2)", C("ef")},
      {"substr('abcdef', -2, 1)", C("e")},
      {"substr('abc', -9)", C("abc")},
      {"substr('abc', 0, 2)", C("ab")},
      {"substr('abc', 2, 0)", C("")},
      {"substr('abc', 2, -1)", C("")},
      {"substr('abc', 2, 10)", C("bc")},
      {"SUBS('abcdef',2,2)", C("bc")},
      {"substr(arunev,1,25)", C("Alma piros, nagy szemu, i")},
      {"left('abc', 5)", C("abc")},
      {"left('abc', -1)", C("")},
      {"right('abc', 2)", C("bc")},
      {"right('abc', 9)", C("abc")},
      {"upper('a\x82z')", C("A\x82Z")},  // only a-z change
      {"lower('AbC')", C("abc")},
      {"trim(' a  ') + rtrim('b ') + ltrim('  c') + alltrim('  d  ') + allt(' e ')", C(" abcde")},
      {"len('abc ')", N(4)},
      {"space(3)", C("   ")},
      {"space(-1)", C("")},
      {"replicate('ab', 3)", C("ababab")},
      {"repl('ab', 0)", C("")},
      {"at('b', 'abcb')", N(2)},
      {"rat('b', 'abcb')", N(4)},
      {"at('', 'abc')", N(0)},
      {"at('x', 'abc')", N(0)},
      {"stuff('abcdef', 2, 3, 'XY')", C("aXYef")},
      {"stuff('abc', 10, 1, 'Z')", C("abcZ")},
      {"stuff('abc', 0, 0, 'Z')", C("Zabc")},
      {"padr('ab', 4)", C("ab  ")},
      {"padl('ab', 4, '*')", C("**ab")},
      {"padr('abcdef', 3)", C("abc")},
      {"padl('abcdef', 3)", C("abc")},
      {"padr(12, 4)", C("12  ")},
      {"chr(65) + chr(321)", C("AA")},
      {"asc('A') + asc('')", N(65)},
      {"empty('  ') .and. empty(0) .and. empty(ctod('')) .and. empty(.f.)", L(true)},
      {"empty('a')", L(false)},
      {"iif(.t., 'a', 'b')", C("a")},
      {"iif(.f., nincs, 'b')", C("b")},  // only the chosen branch runs
      {"if(1=1, 1, 2)", N(1)},
      {"type('mnem') + type('nincs') + type('1 +') + type('ctod(\"\")') + type('num')", C("CUUDN")},
      {"valtype(1) + valtype(.t.) + valtype('') + valtype(datum)", C("NLCD")},
      Err("substr(1, 1)", ErrorKind::kType),
      Err("left('a', 'b')", ErrorKind::kType),
      Err("len(1)", ErrorKind::kType),
      Err("iif(1, 2, 3)", ErrorKind::kType),
      Err("space(1000000000)", ErrorKind::kOverflow),
      Err("replicate('ab', 1000000000000)", ErrorKind::kOverflow),
  });
}

// Halves round away from zero: str(2.5, 2) gives " 3", str(-2.5, 4) gives "  -3" and round(-2.5,
// 0) gives -3. A number too wide for its width prints as stars. mod takes the sign of the divisor.
// Two-digit years read 26 as 2026 and 99 as 1999. Invalid or extra date parts give the blank date.
// DATUM is a Thursday and dow gives 5, so Sunday counts as 1.
TEST(Expr, NumberAndDateFunctions) {
  RunCases({
      {"str(12)", C("        12")},
      {"str(12.5)", C("        12.5")},  // 10 characters plus the decimals
      {"str(ar)", C("     12.50")},      // a field's own width and decimals
      {"str(10/2)", C("         5")},
      {"str(10/4)", C("         2.50")},
      {"str(1.5*2)", C("         3.0")},
      {"str(val('12.50'))", C("        12.50")},
      {"str(3.14159, 6, 2)", C("  3.14")},
      {"str(2.5, 2)", C(" 3")},
      {"str(-2.5, 4)", C("  -3")},
      {"str(12345, 3)", C("***")},
      {"str(12,,2)", C("        12.00")},
      {"strzero(5, 4)", C("0005")},
      {"strzero(-5, 4)", C("-005")},
      {"strzero(12345, 3)", C("***")},
      {"val(' 12.50abc')", N(12.5)},
      {"val('abc')", N(0)},
      {"val('-3')", N(-3)},
      {"abs(-3)", N(3)},
      {"int(-3.7)", N(-3)},
      {"round(2.345, 2)", N(2.35)},
      {"round(-2.5, 0)", N(-3)},
      {"round(1234, -2)", N(1200)},
      {"max(1, 2) + min(1, 2)", N(3)},
      {"min(ctod('2026.01.01'), ctod('2025.01.01'))", D(2025, 1, 1)},
      {"mod(-1, 3)", N(2)},
      {"mod(7, -3)", N(-2)},
      {"sqrt(16)", N(4)},
      {"dtos(ctod('2026.1.5'))", C("20260105")},
      {"dtos(ctod('x'))", C("        ")},
      {"dtoc(datum)", C("2026.01.15")},
      {"dtoc(ctod('26.01.15'))", C("2026.01.15")},
      {"dtoc(ctod('99.12.31'))", C("1999.12.31")},
      {"dtoc(ctod(''))", C("    .  .  ")},
      {"dtoc(ctod('2026.02.30'))", C("    .  .  ")},
      {"dtoc(ctod('2026.01.15.3'))", C("    .  .  ")},
      {"year(datum) * 10000 + month(datum) * 100 + day(datum)", N(20260115)},
      {"dow(datum)", N(5)},  // a Thursday
      {"year(ctod('')) + dow(ctod(''))", N(0)},
      Err("max(1, 'a')", ErrorKind::kType),
      Err("mod(5, 0)", ErrorKind::kInvalidArgument),
      Err("1/0", ErrorKind::kInvalidArgument),
      Err("2 ** 5000", ErrorKind::kOverflow),
      Err("dtos('x')", ErrorKind::kType),
  });
}

TEST(Expr, DtocFollowsCenturySwitch) {
  FakeEnv env;
  auto e = Expr::Parse("dtoc(datum) + '|' + dtoc(ctod(''))");
  ASSERT_TRUE(e.ok());
  // The century flag is global; it is switched back on before the ASSERT, which would otherwise
  // return early and leave it off for later tests.
  SetCentury(false);
  Result<Value> off = (*e)->Eval(env);
  SetCentury(true);
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off->str(), "26.01.15|  .  .  ");
}

TEST(Expr, Errors) {
  RunCases({
      Err("'a' + 1", ErrorKind::kType),       Err("1 + .t.", ErrorKind::kType),
      Err(".t. .and. 1", ErrorKind::kType),   Err("1 .or. .t.", ErrorKind::kType),
      Err("-'a'", ErrorKind::kType),          Err("'a' $ 1", ErrorKind::kType),
      Err("1 < 'a'", ErrorKind::kType),       Err(".not. 1", ErrorKind::kType),
      Err("'a' * 2", ErrorKind::kType),       Err("", ErrorKind::kSyntax),
      Err("   ", ErrorKind::kSyntax),         Err("1 +", ErrorKind::kSyntax),
      Err("(1", ErrorKind::kSyntax),          Err("1)", ErrorKind::kSyntax),
      Err("'abc", ErrorKind::kSyntax),        Err("[abc", ErrorKind::kSyntax),
      Err("1 2", ErrorKind::kSyntax),         Err("a->", ErrorKind::kSyntax),
      Err("a->1", ErrorKind::kSyntax),        Err("a .xor. b", ErrorKind::kSyntax),
      Err("a .and b", ErrorKind::kSyntax),    Err("substr(a,", ErrorKind::kSyntax),
      Err("substr(a 1)", ErrorKind::kSyntax), Err("str(1,2,3,4)", ErrorKind::kSyntax),
      Err("left('a')", ErrorKind::kSyntax),   Err("a @ b", ErrorKind::kSyntax),
      Err("&", ErrorKind::kSyntax),           Err("&1", ErrorKind::kSyntax),
      Err("1e5", ErrorKind::kSyntax),
  });
}

// The position counts from 1: '*' is at index 9 of "val_cs = * 2", so the message says position
// 10.
TEST(Expr, SyntaxErrorNamesTextAndPosition) {
  auto e = Expr::Parse("val_cs = * 2");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().kind, ErrorKind::kSyntax);
  EXPECT_NE(e.error().message.find("\"val_cs = * 2\""), std::string::npos) << e.error().message;
  EXPECT_NE(e.error().message.find("position 10"), std::string::npos) << e.error().message;
}

TEST(Expr, UndefinedNameIsNamed) {
  FakeEnv env;
  auto e = Expr::Parse("mnem + Nincs_Ilyen");
  ASSERT_TRUE(e.ok());
  auto v = (*e)->Eval(env);
  ASSERT_FALSE(v.ok());
  // The message carries the name cut to 10 characters and upper-cased: "Nincs_Ilyen" becomes
  // "NINCS_ILYE".
  EXPECT_NE(v.error().message.find("NINCS_ILYE"), std::string::npos) << v.error().message;
}

// The movement-code filter, parsed once and run over several records.
TEST(Expr, FilterOverRecords) {
  // Parsed once, then evaluated again after each change to the two fields. "77" passes because
  // substr(mnem,1,3) gives "77", which differs from '777'. An empty MNEM passes for the same
  // reason.
  auto e = Expr::Parse(
      "val_cs='3' .and.substr(mnem,1,3)<>'777' .and.substr(mnem,1,3)<>'888' "
      ".and.substr(mnem,1,3)<>'555'");
  ASSERT_TRUE(e.ok()) << e.error().ToString();
  struct Row {
    const char* val_cs;
    const char* mnem;
    bool want;
  } rows[] = {
      {"3", "3001", true},  {"3", "7771", false}, {"3", "8880", false}, {"3", "5550", false},
      {"2", "3001", false}, {"3", "77", true},    {"3", "", true},
  };
  FakeEnv env;
  for (const Row& r : rows) {
    env.fields_["->VAL_CS"] = C(r.val_cs);
    env.fields_["->MNEM"] = C(r.mnem);
    auto v = (*e)->Eval(env);
    ASSERT_TRUE(v.ok()) << v.error().ToString();
    EXPECT_EQ(v->logical(), r.want) << "val_cs=" << r.val_cs << " mnem=" << r.mnem;
  }
}

TEST(Expr, FunctionsListed) {
  auto e = Expr::Parse("subs(x,1) + eof() + Hupper(y) + substr(z,1) + iif(a, b, c)");
  ASSERT_TRUE(e.ok());
  // Names are listed upper-cased, with abbreviations expanded, each only once and in order of
  // first appearance: subs and substr both count as SUBSTR. Functions of the environment, such as
  // EOF and HUPPER, are listed too.
  EXPECT_EQ((*e)->functions(), (std::vector<std::string>{"SUBSTR", "EOF", "HUPPER", "IIF"}));
  EXPECT_EQ((*e)->text(), "subs(x,1) + eof() + Hupper(y) + substr(z,1) + iif(a, b, c)");
  EXPECT_TRUE(Expr::Parse("raktar+arukod")->get()->functions().empty());
  // Built-in names are recognised in full or by an abbreviation of at least 4 letters. Names that
  // only the environment supplies are not built in.
  EXPECT_TRUE(Expr::IsBuiltinFunction("SUBSTR"));
  EXPECT_TRUE(Expr::IsBuiltinFunction("SUBS"));
  EXPECT_TRUE(Expr::IsBuiltinFunction("IF"));
  EXPECT_FALSE(Expr::IsBuiltinFunction("SUB"));  // shorter than 4
  EXPECT_FALSE(Expr::IsBuiltinFunction("HUPPER"));
  EXPECT_FALSE(Expr::IsBuiltinFunction("EOF"));
  EXPECT_FALSE(Expr::IsBuiltinFunction("DATE"));  // the engine's clock supplies it
}

TEST(Expr, ParseCachedReusesTrees) {
  auto a = ParseCached("val_cs = '3'");
  auto b = ParseCached("val_cs = '3'");
  ASSERT_TRUE(a.ok() && b.ok());
  // Equal texts give the very same tree pointer, and parse errors still come back as errors.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(ParseCached("val_cs = ").error().kind, ErrorKind::kSyntax);
}

// Deep or long texts are refused, not evaluated into a stack overflow.
TEST(Expr, ComplexityLimits) {
  // A nesting 5000 deep is refused for parentheses and unary minus alike, and so is a flat sum of
  // 5001 terms.
  std::string parens = std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_EQ(Expr::Parse(parens).error().kind, ErrorKind::kSyntax);
  std::string minus = std::string(5000, '-') + "1";
  EXPECT_EQ(Expr::Parse(minus).error().kind, ErrorKind::kSyntax);
  std::string sum = "1";
  for (int i = 0; i < 5000; ++i) sum += "+1";
  EXPECT_EQ(Expr::Parse(sum).error().kind, ErrorKind::kSyntax);
  // A long .AND. chain is one node, however many operands it has.
  std::string chain = ".t.";
  for (int i = 0; i < 2000; ++i) chain += " .and. .t.";
  auto e = Expr::Parse(chain);
  ASSERT_TRUE(e.ok());
  FakeEnv env;
  EXPECT_TRUE((*e)->Eval(env)->logical());
}

// Random and truncated texts: any outcome but a crash.
TEST(Expr, FuzzNoCrash) {
  // Every prefix of each seed is tried first, from the empty text up to the full text. Then 3000
  // rounds alternate between a seed with three random characters replaced and up to 29 random
  // bytes. Results are ignored.
  const std::vector<std::string> seeds = {
      "val_cs='3' .and.substr(mnem,1,3)<>'777'",
      "AL_KOD->szotarkod = M->sztkod",
      "iif(empty(datum), str(ar,10,2), dtoc(datum+1)) $ &felt",
      "-(1+2)**3/4%5 >= padr([x],3,\"*\") .or. !.t.",
      "&(\"&felt\") .and. type('x->y') == 'U'",
  };
  const std::string alphabet = "()+-*/%^=<>#!$&,.'\"[]->atTfFnN01 9.Xsubstr";
  // A fixed seed makes every run try the same texts, so a crash can be reproduced.
  std::mt19937 rng(12345);
  FakeEnv env;
  auto run = [&](const std::string& text) {
    auto e = Expr::Parse(text);
    if (e.ok()) (void)(*e)->Eval(env);
  };
  for (const std::string& s : seeds) {
    for (size_t n = 0; n <= s.size(); ++n) run(s.substr(0, n));
  }
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    if (i % 2 == 0) {
      s = seeds[rng() % seeds.size()];
      // Every seed is non-empty, so s.size() is never zero in this modulo.
      for (int k = 0; k < 3; ++k) s[rng() % s.size()] = alphabet[rng() % alphabet.size()];
    } else {
      size_t len = rng() % 30;
      for (size_t k = 0; k < len; ++k) s += char(rng() % 256);
    }
    run(s);
  }
}

}  // namespace
}  // namespace qnb::data
