// Pictures: "@fn template". Functions follow "@" up to the first blank
// (@! upper case, @R template literals inserted, @K first key clears, @Z
// zero as blanks, @B left-justified numbers, @E swap "," and "." in
// numbers, @( negative numbers in parentheses); the template follows.
// Template letters, case-insensitive: 9 digit (sign too in numbers), # digit
// blank or sign, X any character, ! any character upper cased, A letter,
// N letter or digit, L logical T/F, Y logical Y/N. In numeric templates ","
// groups thousands and the first "." marks the decimals. Any other character
// is a literal: with @R it is shown but not stored; without it a character
// value's byte at that place is replaced by the literal.
//
// Upper casing (@!, !) turns every letter of code page 852 into its capital,
// the Hungarian accented ones included (á -> Á, ő -> Ő, ű -> Ű), in what a
// field shows and in what it stores. UPPER() of expressions stays a-z only:
// index keys built with it must stay as the installation's other programs
// build them.
#pragma once

#include <string>
#include <string_view>

#include "data/value.h"

namespace qnb::screen {

struct Picture {
  std::string functions;  // upper-case function letters, e.g. "!R"
  std::string tmpl;       // the template, template letters upper cased

  bool has(char f) const { return functions.find(f) != std::string::npos; }
  bool empty() const { return functions.empty() && tmpl.empty(); }
};

Picture ParsePicture(std::string_view text);

// True for the template letters 9 # X ! A N L Y (upper case).
bool IsTemplateLetter(char c);

// What positioned output and the display of an input field need to know.
struct FormatOptions {
  bool century = false;  // dates as yyyy.mm.dd instead of yy.mm.dd
  int decimals = 2;      // decimals of computed numbers shown without a picture
};

// The text a value shows as, with a picture (TRANSFORM). Numbers that do not
// fit their template or width show as asterisks: this is display only.
std::string FormatValue(const data::Value& v, const Picture& pic, const FormatOptions& opt);

// Dates: "yyyy.mm.dd" / "yy.mm.dd", blanks with the dots when empty.
std::string FormatDate(int32_t jdn, bool century);
// The inverse; blanks (and dots) only give the empty date. Returns false for
// a text that is not a real date (wrong digits, month 13, February 30).
// Two-digit years are 19yy.
bool ParseDate(std::string_view text, bool century, int32_t* jdn);

// A number into a numeric template ("999,999.99"); false when it does not
// fit (the text is then asterisks over the digit places).
bool FormatNumberTemplate(double v, std::string_view tmpl, std::string* out);

// Width and decimals a numeric value shows with when no template gives them.
void DefaultNumberLayout(const data::Value& v, const FormatOptions& opt, int* width, int* decimals);

}  // namespace qnb::screen
