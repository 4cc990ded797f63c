// Internals shared by the expression parser (expr.cpp) and the built-in
// functions (expr_functions.cpp). Not for use outside the expression layer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "data/expr.h"
#include "data/status.h"
#include "data/value.h"

namespace qnb::data::expr_internal {

// Limits that keep any input from exhausting the stack or the memory.
constexpr int kMaxTreeHeight = 256;  // nodes from the root to the deepest leaf
constexpr int kMaxTextNesting = 8;   // macro and TYPE() evaluations inside each other
constexpr size_t kMaxText = 65535;   // longest text SPACE, REPLICATE, PADx, STR build
constexpr int kMaxBuiltinArgs = 4;

// State of one evaluation. Nodes report failure by returning false after
// storing the error here.
struct EvalCtx {
  explicit EvalCtx(ExprEnv& e) : env(e) {}
  ExprEnv& env;
  Error error;
  int nesting = 0;  // macro and TYPE() evaluations in progress

  bool Fail(ErrorKind kind, std::string message) {
    error = MakeError(kind, std::move(message));
    return false;
  }
};

class Node {
 public:
  virtual ~Node() = default;
  // Evaluates into `out`. Returns false with ctx.error set on failure (`out`
  // is then unspecified).
  virtual bool Eval(EvalCtx& ctx, Value& out) const = 0;
  // The node's value when it is a literal, so that operators can read it in
  // place instead of copying it; nullptr for every other node.
  virtual const Value* Constant() const { return nullptr; }

  int height() const { return height_; }

 protected:
  int height_ = 1;
};
using NodePtr = std::unique_ptr<Node>;

// Evaluates `n` and returns its value: the literal itself, or `tmp` filled
// in. nullptr on failure (ctx.error set).
inline const Value* EvalRef(const Node& n, EvalCtx& ctx, Value& tmp) {
  if (const Value* c = n.Constant()) return c;
  return n.Eval(ctx, tmp) ? &tmp : nullptr;
}

// A built-in function over evaluated arguments. Missing trailing arguments
// and arguments left empty ("STR(x,,2)") are kUndef values.
using BuiltinFn = bool (*)(EvalCtx& ctx, const Value* const* args, int argc, Value& out);

struct Builtin {
  const char* name;  // canonical upper-case name
  int min_args;
  int max_args;
  BuiltinFn fn;  // nullptr for IIF/IF, which the parser turns into a lazy node
};

// The built-in called `upper_name` (upper case): an exact name, or an
// abbreviation of at least 4 characters that starts exactly one built-in
// name. nullptr when the language does not implement it.
const Builtin* FindBuiltin(std::string_view upper_name);

// Parses `text` (through a per-thread cache of parsed texts) and evaluates it
// in `ctx`: the `&` macro and TYPE(). Fails with kSyntax when the text does
// not parse and kInvalidArgument when texts nest deeper than kMaxTextNesting.
bool EvalText(EvalCtx& ctx, std::string_view text, Value& out);

// STR(n) without a width: the width and decimals the value's hints give.
void DefaultStrFormat(const Value& n, int* width, int* decimals);

}  // namespace qnb::data::expr_internal
