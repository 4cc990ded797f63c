// Editing one input field of READ: its text, cursor and keys.
//
// Character, date and logical values edit through the template places of
// their picture; numeric values through NumericEditCore. The editor does
// not draw and does not wait: READ feeds it keys and shows display().
#pragma once

#include <string>
#include <vector>

#include "data/value.h"
#include "screen/numeric_edit.h"
#include "screen/picture.h"

namespace qnb::screen {

class FieldEditor {
 public:
  // REQUIRES: `value` is character, numeric, date or logical (anything else
  // edits as an empty text).
  FieldEditor(const data::Value& value, const Picture& picture, const FormatOptions& opt);

  // One key. `insert` is the insert mode. Movement and editing keys give
  // kHandled (or kFilled when a character went into the last place); a
  // character the place refuses gives kIgnored; Enter, Esc, Up, Down, PgUp,
  // PgDn, Ctrl-W, Ins and the rest give kNotMine.
  EditResult Key(int key, bool insert);

  // The field as shown (width() bytes) and the cursor's place in it.
  std::string display() const;
  int cursor() const;
  int width() const;

  // True once a key changed the text.
  bool edited() const;
  // The value the text stands for. Character values keep their length (a
  // longer template adds places; a shorter one leaves the tail untouched).
  // A date that does not exist is the empty date.
  data::Value value() const;

 private:
  bool Accepts(char slot, uint8_t ch) const;
  int NextSlot(int pos) const;
  int PrevSlot(int pos) const;
  int FirstSlot() const;
  int LastSlot() const;

  data::Type type_;
  Picture pic_;
  FormatOptions opt_;
  bool numeric_ = false;
  int num_width_hint_ = 0;  // the numeric value's own display hints
  int num_decimals_hint_ = -1;
  NumericEditCore num_ = NumericEditCore::ForGetnum("", 0);
  // Character, date and logical fields:
  std::string text_;       // as shown
  std::string slots_;      // per place: the template letter, or 0 for a literal
  std::vector<int> vidx_;  // per place: index in the stored value, -1 if not stored
  std::string original_;   // character value at the start
  int cursor_ = 0;
  bool first_key_ = true;  // for @K
  bool edited_ = false;
};

}  // namespace qnb::screen
