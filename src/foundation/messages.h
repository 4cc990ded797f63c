// Message windows (native::WMESS) for the program's own texts.
//
// A text reaches WMESS as code page 852. The program's texts are written as
// UTF-8 literals in its source, while texts read from files, variables and
// records are code page 852 already; the two functions are named after what
// they take, so a call means the same in every file it is copied to.
#pragma once

#include <string_view>

#include "foundation/runtime.h"

namespace qnb::foundation {

// A message window for a UTF-8 literal of the source (converted with
// data::Cp): centred, or at `row`, `col`. Waits as WMESS does.
void MessageUtf8(Runtime& rt, std::string_view utf8);
void MessageUtf8(Runtime& rt, int row, int col, std::string_view utf8);
// A message window for code page 852 text, shown as it is: centred.
void MessageCp852(Runtime& rt, std::string_view cp852);

}  // namespace qnb::foundation
