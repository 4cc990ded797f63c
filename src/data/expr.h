// The expression language of index keys, filters, locate and scope
// conditions and every text evaluated at run time.
//
// An expression is parsed once into a tree (Expr) and evaluated many times
// against an ExprEnv, which supplies fields, memory variables and the
// functions the language itself does not know (engine state such as EOF()
// and RECNO(), and routines registered by name).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"
#include "data/value.h"

namespace qnb::data {

class ExprEnv {
 public:
  virtual ~ExprEnv() = default;

  // The exact switch (SET EXACT): how `=` and the orderings treat texts.
  virtual bool exact() const = 0;

  // Field `name` of the area called `alias` ("" = the current area).
  // kNotFound when the area has no such field or there is no such alias, so
  // that a bare name can fall back to a memory variable.
  virtual Result<Value> GetField(std::string_view alias, std::string_view name) = 0;

  // Memory variable `name` (case-insensitive, first 10 characters count),
  // searching private scopes from the innermost out, then public ones.
  // nullptr when no such variable exists.
  virtual const Value* GetVariable(std::string_view name) = 0;

  // A function the language does not implement itself: engine state
  // (EOF, BOF, RECNO, FOUND, DELETED, LASTREC, INDEXORD, ...) and routines of
  // the registry. `name` is upper case. kUndefined when unknown.
  virtual Result<Value> CallFunction(std::string_view name, std::vector<Value>& args) = 0;

  // True when CallFunction knows `name` (upper case).
  virtual bool KnowsFunction(std::string_view name) const = 0;
};

class Expr;
using ExprPtr = std::shared_ptr<const Expr>;

class Expr {
 public:
  virtual ~Expr() = default;

  // Parses `text`. Errors: kSyntax with the text and the character offset.
  static Result<ExprPtr> Parse(std::string_view text);

  // Evaluates; errors: kUndefined (unknown name or function), kType, and
  // whatever the environment reports.
  virtual Result<Value> Eval(ExprEnv& env) const = 0;

  // The source text as given to Parse.
  const std::string& text() const { return text_; }

  // Upper-case names of every function the expression calls, built-in or not.
  const std::vector<std::string>& functions() const { return functions_; }

  // True when `name` (upper case) is implemented by the language itself.
  static bool IsBuiltinFunction(std::string_view name);

 protected:
  std::string text_;
  std::vector<std::string> functions_;
};

}  // namespace qnb::data
