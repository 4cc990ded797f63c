// The variable names the source spells out are the catalogue's: every string
// literal given as the name to a memory-variable helper (VarText, VarNum,
// VarFlag, VarValue, FindVarText, AssignVar, AssignOrCreatePublic,
// DeclarePublicVar, rt.vars().Find / Exists / Assign / DeclarePublic /
// DeclarePrivate / Release / ScopeOf, and a frame's Declare) names a
// catalogued variable, and where the call shows the type (read as a flag,
// a number or a text, or written with a literal Value::Logical / Num / Char
// / Date) it is the catalogue's.
//
// A misspelt name reads as empty and a name read as the wrong type reads as
// its fallback, both without a word; this finds them in the source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "data/value.h"
#include "foundation/var_catalog.h"

namespace qnb::foundation {
namespace {

namespace fs = std::filesystem;

bool IsIdent(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The text with comments blanked out (line breaks kept, so offsets still
// give lines); literals are left as they are.
std::string WithoutComments(const std::string& s) {
  std::string out = s;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '"' || s[i] == '\'') {
      if (s[i] == '"' && i > 0 && s[i - 1] == 'R' && (i < 2 || !IsIdent(s[i - 2]))) {
        size_t open = s.find('(', i);
        if (open == std::string::npos) break;
        const std::string end = ")" + s.substr(i + 1, open - i - 1) + "\"";
        size_t close = s.find(end, open);
        i = close == std::string::npos ? s.size() : close + end.size();
        continue;
      }
      const char q = s[i++];
      while (i < s.size() && s[i] != q && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') out[i++] = ' ';
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t close = s.find("*/", i + 2);
      size_t stop = close == std::string::npos ? s.size() : close + 2;
      for (; i < stop; ++i)
        if (out[i] != '\n') out[i] = ' ';
    } else {
      ++i;
    }
  }
  return out;
}

// The index just past the literal that starts at `i` (a '"' or '\'').
size_t SkipLiteral(const std::string& s, size_t i) {
  const char q = s[i++];
  while (i < s.size() && s[i] != q) i += s[i] == '\\' ? 2 : 1;
  return std::min(i + 1, s.size());
}

// The top-level arguments of the call whose '(' is at `open`, as written.
std::vector<std::string> Arguments(const std::string& s, size_t open) {
  std::vector<std::string> args(1);
  int depth = 0;
  for (size_t i = open + 1; i < s.size();) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      size_t end = SkipLiteral(s, i);
      args.back() += s.substr(i, end - i);
      i = end;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) return args;
      --depth;
    }
    if (c == ',' && depth == 0)
      args.emplace_back();
    else
      args.back() += c;
    ++i;
  }
  return args;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\n");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\n") - b + 1));
}

struct Helper {
  std::string_view name;
  bool on_vars;  // a MemVars method: the name is the first argument, not the second
  char reads;    // the type the helper reads, 0 for none
  bool writes;   // the argument after the name is the value written
};

constexpr Helper kHelpers[] = {
    {"VarText", false, 'C', false},
    {"FindVarText", false, 'C', false},
    {"VarNum", false, 'N', false},
    {"VarFlag", false, 'L', false},
    {"VarValue", false, 0, false},
    {"AssignVar", false, 0, true},
    {"AssignOrCreatePublic", false, 0, true},
    {"DeclarePublicVar", false, 0, true},
    {"Find", true, 0, false},
    {"Exists", true, 0, false},
    {"Assign", true, 0, true},
    {"DeclarePublic", true, 0, true},
    {"DeclarePrivate", true, 0, true},
    {"Declare", true, 0, true},
    {"Release", true, 0, false},
    {"ScopeOf", true, 0, false},
};

// True when the call to a MemVars method that starts at `at` is made on the
// variables or on a frame of them: "vars().", "vars." or "frame." just
// before it.
bool OnVars(const std::string& s, size_t at) {
  size_t i = at;
  auto back_space = [&] {
    while (i > 0 && std::isspace(static_cast<unsigned char>(s[i - 1]))) --i;
  };
  back_space();
  if (i == 0 || s[i - 1] != '.') return false;
  --i;
  back_space();
  if (i >= 2 && s[i - 1] == ')' && s[i - 2] == '(') {
    i -= 2;
    back_space();
  }
  auto receiver = [&](std::string_view r) {
    return i >= r.size() && s.compare(i - r.size(), r.size(), r) == 0 &&
           (i == r.size() || !IsIdent(s[i - r.size() - 1]));
  };
  return receiver("vars") || receiver("frame");
}

// The type a written value shows: the X of a leading Value::X(...), else 0.
char WrittenType(const std::string& arg) {
  std::string a = Trim(arg);
  if (a.rfind("data::", 0) == 0) a = a.substr(6);
  static const std::pair<std::string_view, char> kKinds[] = {
      {"Value::Logical(", 'L'}, {"Value::Num(", 'N'}, {"Value::Char(", 'C'}, {"Value::Date(", 'D'}};
  for (const auto& [prefix, type] : kKinds)
    if (a.rfind(prefix, 0) == 0) return type;
  return 0;
}

struct Use {
  std::string file;
  int line = 0;
  std::string helper;
  std::string name;   // as written
  bool stem = false;  // the literal is joined with more to make the name
  char type = 0;      // the type the call shows, 0 for none
};

// Every name a helper call of `text` spells out. `constants` gives the
// literal of a named constant ("kVarCondition" -> "FELT").
void UsesIn(const std::string& text, const std::string& file,
            const std::map<std::string, std::string>& constants, std::vector<Use>* out) {
  const std::string s = WithoutComments(text);
  for (const Helper& h : kHelpers) {
    for (size_t at = s.find(h.name); at != std::string::npos; at = s.find(h.name, at + 1)) {
      if (at > 0 && IsIdent(s[at - 1])) continue;
      size_t open = at + h.name.size();
      while (open < s.size() && std::isspace(static_cast<unsigned char>(s[open]))) ++open;
      if (open >= s.size() || s[open] != '(') continue;
      if (h.on_vars != OnVars(s, at)) continue;
      const std::vector<std::string> args = Arguments(s, open);
      const size_t name_at = h.on_vars ? 0 : 1;
      if (args.size() <= name_at) continue;
      const std::string arg = Trim(args[name_at]);
      char type = h.reads;
      if (h.writes && args.size() > name_at + 1) type = WrittenType(args[name_at + 1]);
      const int line = 1 + int(std::count(s.begin(), s.begin() + long(at), '\n'));
      // A named constant.
      std::string ident = arg.substr(arg.rfind(':') == std::string::npos ? 0 : arg.rfind(':') + 1);
      if (auto c = constants.find(ident); c != constants.end()) {
        out->push_back({file, line, std::string(h.name), c->second, false, type});
        continue;
      }
      // The literals of the argument: the whole of it or an arm of ?: is
      // the name; one joined with more is the stem of a family's names.
      for (size_t i = 0; i < arg.size();) {
        if (arg[i] != '"') {
          i = arg[i] == '\'' ? SkipLiteral(arg, i) : i + 1;
          continue;
        }
        const size_t end = SkipLiteral(arg, i);
        const std::string before = Trim(arg.substr(0, i));
        const std::string after = Trim(arg.substr(end));
        const bool whole = (before.empty() || before.back() == '?' || before.back() == ':') &&
                           (after.empty() || after.front() == ':');
        out->push_back(
            {file, line, std::string(h.name), arg.substr(i + 1, end - i - 2), !whole, type});
        i = end;
      }
    }
  }
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every name use under root/src.
std::vector<Use> SourceUses(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> files;  // relative path, text
  for (const auto& e : fs::recursive_directory_iterator(root / "src")) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".h" || ext == ".cpp"))
      files.emplace_back(fs::relative(e.path(), root).string(), ReadFile(e.path()));
  }
  // constexpr char kName[] = "VALUE"; a name defined twice differently is
  // left out.
  std::map<std::string, std::string> constants;
  std::map<std::string, bool> clash;
  for (const auto& [path, text] : files) {
    const std::string s = WithoutComments(text);
    const std::string_view key = "constexpr char ";
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1)) {
      size_t i = at + key.size(), n = i;
      while (n < s.size() && IsIdent(s[n])) ++n;
      const std::string ident = s.substr(i, n - i);
      const size_t q = s.find('"', n);
      if (s.compare(n, 2, "[]") != 0 || q == std::string::npos || s.find(';', n) < q) continue;
      const std::string value = s.substr(q + 1, SkipLiteral(s, q) - q - 2);
      if (constants.count(ident) && constants[ident] != value) clash[ident] = true;
      constants[ident] = value;
    }
  }
  for (const auto& [ident, _] : clash) constants.erase(ident);
  std::vector<Use> uses;
  for (const auto& [path, text] : files) UsesIn(text, path, constants, &uses);
  std::stable_sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) {
    return std::tie(a.file, a.line) < std::tie(b.file, b.line);
  });
  return uses;
}

// What is wrong with the uses, one line each.
std::vector<std::string> Problems(const std::vector<Use>& uses) {
  std::vector<std::string> out;
  for (const Use& u : uses) {
    const std::string at =
        u.file + ":" + std::to_string(u.line) + " " + u.helper + " \"" + u.name + "\"";
    if (u.stem) {
      bool family = false;
      for (const VarDef& d : VarCatalog())
        family |= !d.slots.empty() && d.name == data::AsciiUpper(u.name);
      if (!family) out.push_back(at + ": no family of that stem in the catalogue");
      continue;
    }
    const VarDef* d = FindVarDef(u.name);
    if (!d) {
      out.push_back(at + ": not in the catalogue");
      continue;
    }
    if (u.type && u.type != d->type && u.type != d->first_type)
      out.push_back(at + ": used as " + u.type + ", catalogued as " + d->type);
  }
  return out;
}

std::string Lines(const std::vector<std::string>& v) {
  std::string all;
  for (const std::string& s : v) all += s + "\n";
  return all;
}

TEST(VarUses, EveryNameTheSourceSpellsIsCataloguedWithItsType) {
  const std::vector<Use> uses = SourceUses(QNB_SOURCE_DIR);
  // The scan sees the program's calls at all (a broken scan finds nothing
  // wrong): these few are known.
  size_t known = 0;
  for (const Use& u : uses)
    known += (u.helper == "VarFlag" && u.name == "PT_NYUGTA") ||
             (u.helper == "DeclarePublicVar" && u.name == "KERET1" && u.type == 'C') ||
             (u.helper == "VarNum" && u.name == "V_AFA" && u.stem) ||
             (u.helper == "AssignVar" && u.name == "INDEX_" && u.stem) ||
             (u.helper == "Find" && u.name == "PR_SZINT") ||
             (u.helper == "AssignOrCreatePublic" && u.name == "__WAIT_WRI" && u.type == 'L');
  EXPECT_GE(known, 6u);
  EXPECT_GT(uses.size(), 300u);
  const std::vector<std::string> problems = Problems(uses);
  EXPECT_TRUE(problems.empty()) << Lines(problems);
}

// The check itself, on a tree made for the purpose: each kind of fault is
// found, with its place; comments and correct uses are not.
TEST(VarUses, CheckFindsMisspeltNamesAndTypeMismatches) {
  const fs::path root = fs::temp_directory_path() / ("qnb_var_uses_" + std::to_string(::getpid()));
  fs::create_directories(root / "src" / "x");
  std::ofstream(root / "src" / "x" / "a.cpp")
      << "constexpr char kOpt[] = \"V_DEVIZA\";\n"                               // 1
         "void F(Runtime& rt) {\n"                                               // 2
         "  if (VarFlag(rt, \"V_DEVIZZA\")) return;  // VarFlag(rt, \"NO\")\n"   // 3
         "  double r = VarNum(rt, \"V_AFA\" + std::to_string(2));\n"             // 4
         "  /* VarText(rt, \"NOPE\") */ r += VarNum(rt, \"V_AFX\" + s);\n"       // 5
         "  AssignOrCreatePublic(rt,\n"                                          // 6
         "                       \"T_ANSI\", data::Value::Num(1));\n"            // 7
         "  AssignVar(rt, kOpt, Value::Char(\"x\"));\n"                          // 8
         "  std::string t = VarText(rt, b ? \"V_CIM1\" : \"V_CIM9\", \",\");\n"  // 9
         "  (void)rt.vars().Find(\"W_ARUKODD\"); (void)db.Find(\"ZZ\");\n"       // 10
         "  DeclarePublicVar(rt, \"PR_SZINT\", Value::Num(0));\n"                // 11
         "}\n";
  const std::vector<std::string> problems = Problems(SourceUses(root));
  fs::remove_all(root);
  EXPECT_EQ(Lines(problems), Lines({
                                 "src/x/a.cpp:3 VarFlag \"V_DEVIZZA\": not in the catalogue",
                                 "src/x/a.cpp:5 VarNum \"V_AFX\": no family of that stem in "
                                 "the catalogue",
                                 "src/x/a.cpp:6 AssignOrCreatePublic \"T_ANSI\": used as N, "
                                 "catalogued as L",
                                 "src/x/a.cpp:8 AssignVar \"V_DEVIZA\": used as C, catalogued "
                                 "as L",
                                 "src/x/a.cpp:9 VarText \"V_CIM9\": not in the catalogue",
                                 "src/x/a.cpp:10 Find \"W_ARUKODD\": not in the catalogue",
                             }));
}

}  // namespace
}  // namespace qnb::foundation
