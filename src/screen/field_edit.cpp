/*
 * Edits one value in place for READ. The constructor turns a number, date, logical or character
 * value plus its picture into a display text and a row of places, and Key changes them one key at
 * a time. Numbers go whole to a NumericEditCore built from the picture's template or a default
 * one. The other types keep their own text, a slot per display position (0 for a fixed character
 * such as a separator) and an index into the stored value. display, cursor and edited report the
 * state Read draws, and value turns the text back into a value of the original type.
 */
#include "screen/field_edit.h"

#include <algorithm>

#include "data/codepage.h"
#include "screen/keys.h"

namespace qnb::screen {
namespace {

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}
uint8_t AsciiUpper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

// The numeric template a number without one edits in.
std::string DefaultNumericTemplate(int width, int decimals) {
  // No decimals, or too few places for a digit, a point and the decimals, gives all nines. Width 6
  // with 2 decimals gives 999.99, and width 3 with 2 gives 999.
  if (decimals <= 0 || decimals + 2 > width) return std::string(std::max(width, 1), '9');
  return std::string(width - decimals - 1, '9') + "." + std::string(decimals, '9');
}

}  // namespace

FieldEditor::FieldEditor(const data::Value& value, const Picture& picture, const FormatOptions& opt)
    : type_(value.type()), pic_(picture), opt_(opt) {
  switch (type_) {
    case data::Type::kNum: {
      numeric_ = true;
      num_width_hint_ = value.num_width();
      num_decimals_hint_ = value.num_decimals();
      std::string tmpl;
      // A template containing 9 or # is used as it stands; otherwise the width and decimals come
      // from the value and the format options.
      if (pic_.tmpl.find_first_of("9#") != std::string::npos) {
        tmpl = pic_.tmpl;
      } else {
        int w, d;
        DefaultNumberLayout(value, opt_, &w, &d);
        tmpl = DefaultNumericTemplate(w, d);
      }
      num_ = NumericEditCore::ForTemplate(tmpl, value.num());
      // Numbers return early, because num_ keeps the cursor and the edited state, not the slot
      // fields.
      return;
    }
    case data::Type::kDate: {
      // Separators are fixed places and the digits are 9 slots. vidx_ is only 0 or -1 here,
      // because value() parses the whole text.
      std::string mask = opt_.century ? "9999.99.99" : "99.99.99";
      text_ = FormatDate(value.date(), opt_.century);
      for (char m : mask) {
        slots_.push_back(m == '9' ? '9' : 0);
        vidx_.push_back(m == '9' ? 0 : -1);
      }
      break;
    }
    case data::Type::kLogical: {
      // A picture beginning with Y edits Y/N, any other edits T/F. The single place is slot 0.
      bool yn = !pic_.tmpl.empty() && pic_.tmpl[0] == 'Y';
      slots_ = yn ? "Y" : "L";
      text_ = FormatValue(value, pic_, opt_);
      vidx_ = {0};
      break;
    }
    default: {
      original_ = value.is_char() ? value.str() : std::string();
      if (pic_.tmpl.empty()) {
        // Without a template the field is as long as the original text, and every place is an X
        // slot, or a ! slot under the ! function.
        text_ = pic_.has('!') ? FormatValue(data::Value::Char(original_), pic_, opt_) : original_;
        slots_.assign(original_.size(), pic_.has('!') ? '!' : 'X');
        for (size_t i = 0; i < original_.size(); ++i) vidx_.push_back(static_cast<int>(i));
      } else {
        text_ = FormatValue(data::Value::Char(original_), pic_, opt_);
        // Under the R function, template literals are shown but not stored (index -1). Without it
        // they take a place in the stored value too, so template 99-99 maps to 5 stored
        // characters, or 4 with R.
        bool r = pic_.has('R');
        int vi = 0;
        for (char t : pic_.tmpl) {
          if (IsTemplateLetter(t)) {
            slots_.push_back(t);
            vidx_.push_back(vi++);
          } else {
            slots_.push_back(0);
            vidx_.push_back(r ? -1 : vi++);
          }
        }
      }
      break;
    }
  }
  // Starts on the first editable place, or at 0 when there is none.
  cursor_ = FirstSlot();
}

int FieldEditor::width() const {
  return numeric_ ? num_.width() : static_cast<int>(text_.size());
}

std::string FieldEditor::display() const {
  return numeric_ ? num_.text() : text_;
}

int FieldEditor::cursor() const {
  return numeric_ ? num_.cursor() : cursor_;
}

bool FieldEditor::edited() const {
  return numeric_ ? num_.edited() : edited_;
}

int FieldEditor::NextSlot(int pos) const {
  for (int i = pos + 1; i < static_cast<int>(slots_.size()); ++i) {
    if (slots_[i]) return i;
  }
  return -1;
}

int FieldEditor::PrevSlot(int pos) const {
  for (int i = pos - 1; i >= 0; --i) {
    if (slots_[i]) return i;
  }
  return -1;
}

int FieldEditor::FirstSlot() const {
  int s = NextSlot(-1);
  return s >= 0 ? s : 0;
}

int FieldEditor::LastSlot() const {
  int s = PrevSlot(static_cast<int>(slots_.size()));
  return s >= 0 ? s : 0;
}

bool FieldEditor::Accepts(char slot, uint8_t ch) const {
  switch (slot) {
    case '9':
      return IsDigit(ch) || (type_ == data::Type::kDate && ch == ' ');
    case '#':
      return IsDigit(ch) || ch == ' ' || ch == '+' || ch == '-';
    case 'A':
      return data::IsCp852Letter(ch);
    case 'N':
      return data::IsCp852Letter(ch) || IsDigit(ch);
    case 'L': {
      uint8_t u = AsciiUpper(ch);
      return u == 'T' || u == 'F' || u == 'Y' || u == 'N';
    }
    case 'Y': {
      uint8_t u = AsciiUpper(ch);
      return u == 'Y' || u == 'N';
    }
    default:  // X, !
      return true;
  }
}

EditResult FieldEditor::Key(int key, bool insert) {
  if (numeric_) return num_.Key(key);
  // A value with no editable place ignores printable keys and passes every other key back to the
  // caller.
  if (slots_.empty() || NextSlot(-1) < 0) {
    return (key >= 32 && key <= 255 && key != 127) ? EditResult::kIgnored : EditResult::kNotMine;
  }
  // The K function clears the field only when the very first key is one the place accepts. Cursor
  // and delete keys before it turn this off.
  bool kclear = first_key_ && pic_.has('K');
  switch (key) {
    case kKeyLeft: {
      first_key_ = false;
      int p = PrevSlot(cursor_);
      if (p >= 0) cursor_ = p;
      return EditResult::kHandled;
    }
    case kKeyRight: {
      first_key_ = false;
      int n = NextSlot(cursor_);
      if (n >= 0) cursor_ = n;
      return EditResult::kHandled;
    }
    case kKeyHome:
      first_key_ = false;
      cursor_ = FirstSlot();
      return EditResult::kHandled;
    case kKeyEnd: {
      // Just after the last non-blank place (the last place when full).
      first_key_ = false;
      int last_used = -1;
      for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
        // Text "AB  " in four X places puts the cursor at index 2. "ABCD" has no next place after
        // the last used one, so the cursor goes to the last place.
        if (slots_[i] && text_[i] != ' ') last_used = i;
      }
      int n = last_used < 0 ? FirstSlot() : NextSlot(last_used);
      cursor_ = n >= 0 ? n : LastSlot();
      return EditResult::kHandled;
    }
    case kKeyBackspace:
    case kKeyDel: {
      first_key_ = false;
      if (key == kKeyBackspace) {
        int p = PrevSlot(cursor_);
        // Backspace on the first place does nothing.
        if (p < 0) return EditResult::kHandled;
        cursor_ = p;
      }
      if (type_ == data::Type::kLogical) return EditResult::kHandled;
      // The places from the cursor on move one place left; the last becomes blank.
      int i = cursor_;
      // Shifts over editable places only and skips fixed ones. With places at 0, 1 and 3 and the
      // cursor at 0, place 0 takes 1, place 1 takes 3, and place 3 becomes blank.
      for (int n = NextSlot(i); n >= 0; i = n, n = NextSlot(n)) text_[i] = text_[n];
      text_[i] = ' ';
      edited_ = true;
      return EditResult::kHandled;
    }
    default:
      break;
  }
  if (key < 32 || key > 255 || key == 127) return EditResult::kNotMine;

  uint8_t ch = static_cast<uint8_t>(key);
  char slot = slots_[cursor_];
  if (kclear && Accepts(slot, ch)) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i]) text_[i] = ' ';
    }
    cursor_ = FirstSlot();
    slot = slots_[cursor_];
  }
  first_key_ = false;
  if (!Accepts(slot, ch)) return EditResult::kIgnored;
  if (slot == 'L' || slot == 'Y') ch = AsciiUpper(ch);
  // Uppercasing applies to a ! place, or to any place under the ! function, after the key has
  // passed the acceptance check.
  if (slot == '!' || pic_.has('!')) ch = data::Cp852Upper(ch);
  // A logical value is complete after one key, so it reports kFilled.
  if (type_ == data::Type::kLogical) {
    bool yes = ch == 'T' || ch == 'Y';
    text_[cursor_] = slot == 'Y' ? (yes ? 'Y' : 'N') : (yes ? 'T' : 'F');
    edited_ = true;
    return EditResult::kFilled;
  }
  if (insert) {
    // The places from the cursor on move one place right; the last drops off.
    int last = LastSlot();
    // Insert shifts right from the last place back towards the cursor; the last place's character
    // is lost.
    for (int i = last, p = PrevSlot(last); i > cursor_ && p >= 0; i = p, p = PrevSlot(p)) {
      text_[i] = text_[p];
    }
  }
  text_[cursor_] = static_cast<char>(ch);
  edited_ = true;
  int n = NextSlot(cursor_);
  // Typing into the last place reports kFilled, so Read can leave the field when confirm is off.
  if (n < 0) return EditResult::kFilled;
  cursor_ = n;
  return EditResult::kHandled;
}

data::Value FieldEditor::value() const {
  switch (type_) {
    case data::Type::kNum: {
      return data::Value::Num(num_.value(), num_width_hint_, num_decimals_hint_);
    }
    case data::Type::kDate: {
      int32_t jdn = data::kEmptyDate;
      // Text that does not parse, such as a blanked date, gives the empty date.
      if (!ParseDate(text_, opt_.century, &jdn)) jdn = data::kEmptyDate;
      return data::Value::Date(jdn);
    }
    case data::Type::kLogical:
      return data::Value::Logical(text_[0] == 'T' || text_[0] == 'Y');
    default: {
      // The stored text starts from the original, so characters beyond the template are kept. It
      // is lengthened with blanks to cover every mapped index, and places mapped to -1 are not
      // written back.
      std::string out = original_;
      int stored = 0;
      for (int v : vidx_) stored = std::max(stored, v + 1);
      if (static_cast<int>(out.size()) < stored) out.resize(stored, ' ');
      for (size_t i = 0; i < vidx_.size(); ++i) {
        if (vidx_[i] >= 0) out[vidx_[i]] = text_[i];
      }
      return data::Value::Char(out);
    }
  }
}

}  // namespace qnb::screen
