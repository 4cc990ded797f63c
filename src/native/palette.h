// The colour palette: 30 text attributes in three sets of ten, built from
// built-in defaults, the SCREEN variable and the colour table files
// "rgb_tabl.set" / "rgb_tabl.bat"; the say and get attributes chosen from it
// and passed on to the Console's colour setting.
//
// Screens name palette entries, never colours. Set 0 (entries 0-9) is for
// ordinary screens, set 1 (10-19) for message, choice and key-help windows;
// set 2 is set up like the others and used by nothing.
//
// Palette text: items separated by "_" or ","; item n sets entry base + n,
// at most ten items. Blanks are dropped, letters upper-cased, the first 8
// characters count, an empty item leaves its entry alone. Two leading hex
// digits are the attribute ("1F": background/blink digit, then foreground/
// intensity digit). Otherwise a colour description: N 0, B 1, G 2, R 4, W 7
// (letters add up: BG 3, RB 5, GR 6), "+" intensity (8), "*" blink (80 hex),
// foreground "/" background ("W+/B" is 1F, "GR*/N" 86). A single character
// is a colour letter if it is one ("B" is blue), otherwise a hex digit is
// that attribute ("7" is 07).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"
#include "native/native.h"

namespace qnb::native {

// Built-in palette texts of set 0 by mode letter.
inline constexpr std::string_view kPaletteColour = "07_0f_07_07_79_71_4f_0f_07_07";
inline constexpr std::string_view kPaletteMono = "07_0f_07_07_07_70_70_0f_07_07";
inline constexpr std::string_view kPalettePlasma = "07_0f_07_07_07_70_7f_0f_07_07";

inline constexpr std::string_view kPaletteSetFile = "rgb_tabl.set";
inline constexpr std::string_view kPaletteBatFile = "rgb_tabl.bat";

// One palette item: the attribute, or -1 for an empty item. An item that is
// neither hex nor a colour description is kInvalidArgument naming it.
data::Result<int> ParsePaletteItem(std::string_view item);

// Applies a palette text to entries base.. of `entries` (base + n < 30).
// Items that cannot be read leave their entry and are reported in
// `warnings` with `origin` as the file and `offset` as its byte offset.
void ApplyPaletteText(std::string_view text, int base, std::array<uint8_t, kPaletteSize>* entries,
                      std::vector<data::Error>* warnings, std::string_view origin = "SCREEN",
                      int64_t offset = -1);

// The display and palette set-up of ABLAK_INI(0): mode letter from SCREEN
// (colour without it; an unknown letter is reported and taken as colour),
// all entries 7, set 0 from the mode's palette text, sets 1 and 2 copies of
// set 0, then "rgb_tabl.set" if it can be opened, otherwise "rgb_tabl.bat",
// from the configured directory; set 0 current, say entry 0, get entry 5;
// the trace switch from TRACE. What it refuses is in n.palette.warnings.
void SetUpPalette(Native& n);

// Say attribute = entry `entry` (0-29, indexing the whole table whatever
// the current set); the Console's colour setting follows. Other entries are
// ignored.
void COLOR_SAY(Native& n, int entry = 0);
// Say and get attributes = entries `say` and `get` (0 and 5 without
// arguments); the Console's colour setting follows. Ignored when either is
// outside 0-29.
void COLOR_SG(Native& n);
void COLOR_SG(Native& n, int say, int get);
// The colour text of the current pair for the Console: "ss/SS,gg/GG", the
// decimal low and high four bits of the say and then the get attribute
// (blink shows as a background of 8 or more), e.g. "15/01,00/07".
std::string SETCOLOR_2(Native& n);

// The trace display: the 30 entries as the digits 0-9 on row 0, each in its
// own attribute, in groups of ten from columns 3, 18 and 33.
void TraceDisplay(Native& n);

}  // namespace qnb::native
