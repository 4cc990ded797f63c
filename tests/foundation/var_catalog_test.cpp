#include "foundation/var_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "data/catalog.h"

namespace qnb::foundation {
namespace {

bool IsSettingsFile(std::string_view writer) {
  auto files = SettingsFiles();
  return std::find(files.begin(), files.end(), writer) != files.end();
}

// Every entry is one a name can be checked against: a valid memory-variable
// name of a known type, said who writes it and what it is; a setting names
// its file, and no variable is catalogued twice.
TEST(VarCatalog, EntriesAreWellFormedAndNamesUnique) {
  std::map<std::string, int> seen;
  for (const VarDef& d : VarCatalog()) {
    SCOPED_TRACE(std::string(d.name));
    EXPECT_NE(std::string_view("CNLD").find(d.type), std::string_view::npos);
    EXPECT_TRUE(d.first_type == 0 ||
                std::string_view("CNLD").find(d.first_type) != std::string_view::npos);
    EXPECT_FALSE(d.writer.empty());
    EXPECT_FALSE(d.meaning.empty());
    EXPECT_EQ(d.supply != Supply::kProgram, IsSettingsFile(d.writer));
    EXPECT_TRUE(d.supply == Supply::kProgram || d.kind == VarKind::kPublic);
    for (const std::string& n : VarNames(d)) {
      EXPECT_LE(n.size(), 10u) << n;
      EXPECT_TRUE(std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      })) << n;
      EXPECT_EQ(++seen[n], 1) << n << " catalogued twice";
      EXPECT_EQ(FindVarDef(n), &d) << n;
    }
  }
}

TEST(VarCatalog, FindsVariablesAndFamilyMembersOnly) {
  struct Case {
    const char* name;
    const char* entry;  // nullptr: none
  };
  for (const Case& c : std::initializer_list<Case>{{"V_DEVIZA", "V_DEVIZA"},
                                                   {"v_deviza", "V_DEVIZA"},
                                                   {"V_AFA1", "V_AFA"},
                                                   {"v_afa5", "V_AFA"},
                                                   {"INDEX_E", "INDEX_"},
                                                   {"V_AFA6", nullptr},
                                                   {"V_AFA", nullptr},
                                                   {"V_AFA12", nullptr},
                                                   {"SUM_ADOALM", "SUM_ADOALM"},
                                                   {"SUM_ADOAL3", "SUM_ADOAL"},
                                                   {"SUM_ADO3", "SUM_ADO"},
                                                   {"V_DEVIZ", nullptr},
                                                   {"", nullptr}}) {
    const VarDef* d = FindVarDef(c.name);
    EXPECT_EQ(d ? std::string(d->name) : "<none>", c.entry ? c.entry : "<none>") << c.name;
  }
  const VarDef* afa = FindVarDef("V_AFA3");
  ASSERT_NE(afa, nullptr);
  EXPECT_EQ(VarNames(*afa),
            (std::vector<std::string>{"V_AFA1", "V_AFA2", "V_AFA3", "V_AFA4", "V_AFA5"}));
}

// The header and item variables are the fields of their work tables ("D_x"
// is read into "W_x", the return reason into PR_VISSZAR), and the
// stock-record buffer is one variable per KESZLET field ("PK_" + the field
// cut to ten characters; PERT_ENAF is PK_PERTENA): each has its field's
// type, so a field added to a layout needs its variable here.
TEST(VarCatalog, WorkTableAndBufferVariablesFollowTheirLayouts) {
  struct Source {
    const char* layout;
    std::string (*var)(const std::string& field);
  };
  const Source sources[] = {
      {"W_FEJF", [](const std::string& f) { return "W_" + f.substr(2); }},
      {"W_TETF",
       [](const std::string& f) {
         return f == "D_VISSZOK" ? std::string("PR_VISSZAR") : "W_" + f.substr(2);
       }},
      {"KESZLET",
       [](const std::string& f) {
         return f == "PERT_ENAF" ? std::string("PK_PERTENA") : ("PK_" + f).substr(0, 10);
       }},
  };
  for (const Source& s : sources) {
    const data::TableLayout* l = data::FindLayout(s.layout);
    ASSERT_NE(l, nullptr) << s.layout;
    for (const data::FieldDef& f : l->fields) {
      const std::string var = s.var(f.name);
      const VarDef* d = FindVarDef(var);
      ASSERT_NE(d, nullptr) << s.layout << " " << f.name << ": " << var << " is not catalogued";
      EXPECT_EQ(d->type, f.type) << var;
    }
  }
}

}  // namespace
}  // namespace qnb::foundation
