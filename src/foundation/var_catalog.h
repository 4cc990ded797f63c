// The catalogue of the memory variables the program names: every variable
// read or written by name from C++ (settings, program state, the header,
// item, buyer and total variables, the print job's state, the shell's
// defaults, and the few privates the routines declare), each with its type,
// who writes it, whether a settings file must supply it, and what it means.
//
// A name given to VarText, VarFlag, AssignOrCreatePublic, ... is only a
// string: a misspelt one reads as empty without a word. This table is the
// one place the names are spelt out; a test over the source tree holds every
// literal name passed to those helpers to it, and the start-up check of the
// settings files (MissingSettings) takes its lists from it. Nothing here
// touches the variables themselves.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qnb::foundation {

// Whether a settings file must supply the variable.
enum class Supply {
  kProgram,   // the program sets it; no settings file need hold it
  kRequired,  // its settings file must hold it, of its type: start-up refuses otherwise
  kOptional,  // its settings file may hold it; when it does, it must be of its type
  kIfTyped,   // its settings file may hold it; used only when of its type, never refused
};

// Where the variable lives.
enum class VarKind {
  kPublic,   // seen by every routine until the program ends
  kPrivate,  // declared by one routine for the time of its call
};

struct VarDef {
  // Upper case, at most 10 characters. For a family (see `slots`) the stem
  // the members share.
  std::string_view name;
  // 'C', 'N', 'L' or 'D': the type the variable holds.
  char type;
  // Who writes it: for a setting the settings file that supplies it (as
  // SettingsFiles() names it), else the routine that creates or sets it.
  std::string_view writer;
  Supply supply;
  // One line for people.
  std::string_view meaning;
  // Empty for one variable. Otherwise the entry is a family: one variable
  // per character, named `name` followed by that character, in this order
  // ("V_AFA" with "12345" is V_AFA1 ... V_AFA5).
  std::string_view slots = {};
  VarKind kind = VarKind::kPublic;
  // Non-zero when the variable holds this other type before its real value
  // is set (PR_SZINT holds 0 until the login sets the level letter).
  char first_type = 0;
};

// Every entry. The settings come first, by file in SettingsFiles() order; the
// order of a file's required entries, then of its optional ones, is the order
// start-up lists what is missing.
std::span<const VarDef> VarCatalog();

// The settings files in the order start-up restores them, as its messages
// name them: "vkt.mem", "ZAR.MEM", "qnb_dptg.mem", "QNB.MEM", and the
// station's own "QNB_x.MEM" (x the station character), whose T_ variables
// override the site's.
std::span<const std::string_view> SettingsFiles();

// The entry of `name`, a variable or a member of a family, compared without
// regard to case; nullptr when the catalogue has none.
const VarDef* FindVarDef(std::string_view name);

// The variable names of an entry: its name, or every member of a family.
std::vector<std::string> VarNames(const VarDef& def);

}  // namespace qnb::foundation
