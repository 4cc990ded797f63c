// The numeric editing core: one field of digits edited the way the
// program's own numeric reader (GETNUM) edits, used by numeric input fields
// of READ as well, so both behave alike.
//
// The text is the value formatted into the field; the cursor stands on a
// digit place (never on the decimal point or a grouping comma). Keys:
//   Left/Right   clear the first-key flag, move one place (over the point)
//   Home/End     clear the flag, first / last place
//   "." ","      (only with decimals) first key: reset to 0; then take the
//                value of the text, reformat it and go to the first decimal
//                (a comma is the decimal point as typed in Hungary)
//   digit + -    first key: reset to 0; overwrite at the cursor, advance,
//                take the value of the text
// Any other key is not the core's (kNotMine): the caller decides what Enter,
// Esc, Up, Down and the rest mean. The value changes only through these keys.
#pragma once

#include <string>
#include <string_view>

namespace qnb::screen {

enum class EditResult {
  kHandled,  // the key edited or moved
  kFilled,   // a character was typed on the last place (the field is full)
  kIgnored,  // a key the field refuses (a letter in a digit place)
  kNotMine,  // not an editing key; the caller handles it
};

class NumericEditCore {
 public:
  // GETNUM's layout: the width is the picture's length and the decimals are
  // the characters after its first "."; nothing else of the picture counts.
  static NumericEditCore ForGetnum(std::string_view picture, double initial);
  // An input field's layout: a numeric template ("999,999.99"); its "9" and
  // "#" are digit places, its first "." the point, anything else literal.
  static NumericEditCore ForTemplate(std::string_view tmpl, double initial);

  EditResult Key(int key);

  double value() const { return value_; }
  const std::string& text() const { return text_; }
  int cursor() const { return cursor_; }  // 0-based place in text()
  int width() const { return static_cast<int>(mask_.size()); }
  int decimals() const { return decimals_; }
  // True once a key changed the value or the text.
  bool edited() const { return edited_; }
  // Formats the text from the value again (done when the edit ends).
  void Reformat() { text_ = Format(value_); }

 private:
  NumericEditCore(std::string mask, std::string tmpl, double initial);
  std::string Format(double v) const;
  double TextValue() const;
  bool IsPlace(int pos) const { return mask_[pos] == 'd'; }
  int FirstPlace() const;
  int LastPlace() const;
  // The next / previous digit place, or -1.
  int NextPlace(int pos) const;
  int PrevPlace(int pos) const;

  std::string mask_;  // 'd' digit place, '.' the point, 'l' a literal
  std::string tmpl_;  // how to format ("" = right-aligned number with decimals_)
  int decimals_ = 0;
  double value_ = 0;
  std::string text_;
  int cursor_ = 0;
  bool first_key_ = true;
  bool edited_ = false;
};

}  // namespace qnb::screen
