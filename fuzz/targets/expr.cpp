// Expressions as typed in filters, index keys and settings: parsed and
// evaluated over a record, variables (macros among them) and functions.
#include <map>

#include "data/expr.h"
#include "data/value.h"
#include "targets.h"

namespace qnb::fuzz {

namespace {

using namespace qnb::data;

// A fixed environment for Eval: five fields, six variables and two functions. Fields and variables
// are found by their upper-cased names, so lower-case names in an input find them too.
class Env : public ExprEnv {
 public:
  Env() {
    fields_["KOD"] = Value::Char("12345     ");
    fields_["NEV"] = Value::Char("Alma piros, nagy");
    fields_["AR"] = Value::Num(12.5, 10, 2);
    fields_["DATUM"] = Value::Date(JdnFromYmd(2026, 1, 15));
    fields_["JO"] = Value::Logical(true);
    vars_["MNEM"] = Value::Char("3001");
    vars_["NUM"] = Value::Num(5);
    vars_["FELT"] = Value::Char("ar > 10 .and. jo");
    // SELF and DEEP hold texts that name themselves again through &, so that macro expansion meets
    // recursion.
    vars_["SELF"] = Value::Char("&self");
    vars_["DEEP"] = Value::Char("&felt .or. &deep");
    vars_["NAP"] = Value::Date(JdnFromYmd(2024, 2, 29));
  }
  bool exact() const override { return false; }
  // The alias is ignored, so any alias finds the same field.
  Result<Value> GetField(std::string_view alias, std::string_view name) override {
    auto it = fields_.find(AsciiUpper(name));
    if (it == fields_.end()) return MakeError(ErrorKind::kNotFound, "no field");
    return it->second;
  }
  const Value* GetVariable(std::string_view name) override {
    // Only the first ten characters of a name are used, so a name that differs only after its
    // tenth character finds the same variable.
    auto it = vars_.find(AsciiUpper(name.substr(0, 10)));
    return it == vars_.end() ? nullptr : &it->second;
  }
  Result<Value> CallFunction(std::string_view name, std::vector<Value>& args) override {
    if (name == "EOF") return Value::Logical(false);
    if (name == "RECNO") return Value::Num(7);
    return MakeError(ErrorKind::kUndefined, "undefined function: " + std::string(name));
  }
  bool KnowsFunction(std::string_view name) const override {
    return name == "EOF" || name == "RECNO";
  }

 private:
  std::map<std::string, Value> fields_;
  std::map<std::string, Value> vars_;
};

}  // namespace

int Expr(const uint8_t* data, size_t size) {
  // Input is capped at 4096 bytes, which keeps the time spent on each input bounded.
  std::string_view text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4096));
  auto e = qnb::data::Expr::Parse(text);
  if (!e.ok()) return 0;
  Env env;
  (void)(*e)->Eval(env);
  return 0;
}

}  // namespace qnb::fuzz
