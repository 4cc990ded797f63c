/*
 * Builds a numeric editor from a GETNUM picture or an input template and runs its keys. Both
 * factories reduce the layout to a mask of digit places, the point and literals. The constructor
 * counts decimals, formats the initial value and puts the cursor on the first digit place. Key
 * moves the cursor over digit places only; each digit or sign typed rewrites text_ in place, and
 * value_ is then read back from it.
 */
#include "screen/numeric_edit.h"

#include "data/value.h"
#include "screen/keys.h"
#include "screen/picture.h"

namespace qnb::screen {

NumericEditCore NumericEditCore::ForGetnum(std::string_view picture, double initial) {
  // Every picture character is a digit place except the first '.': "99,999.99" gives "dddddd.dd".
  std::string mask(picture.size(), 'd');
  size_t point = picture.find('.');
  if (point != std::string_view::npos) mask[point] = '.';
  return NumericEditCore(mask, "", initial);
}

NumericEditCore NumericEditCore::ForTemplate(std::string_view tmpl, double initial) {
  // Only '9' and '#' are digit places: "999,999.99" gives "dddlddd.dd".
  std::string mask(tmpl.size(), 'l');
  size_t point = tmpl.find('.');
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '9' || tmpl[i] == '#') mask[i] = 'd';
  }
  if (point != std::string_view::npos) mask[point] = '.';
  return NumericEditCore(mask, std::string(tmpl), initial);
}

NumericEditCore::NumericEditCore(std::string mask, std::string tmpl, double initial)
    : mask_(std::move(mask)), tmpl_(std::move(tmpl)), value_(initial) {
  size_t point = mask_.find('.');
  if (point != std::string::npos) {
    for (size_t i = point + 1; i < mask_.size(); ++i) {
      // GETNUM counts every character after the point as a decimal, a template only its digit
      // places.
      if (tmpl_.empty() || mask_[i] == 'd') ++decimals_;
    }
  }
  text_ = Format(value_);
  cursor_ = FirstPlace();
}

std::string NumericEditCore::Format(double v) const {
  std::string out;
  if (tmpl_.empty()) {
    out = data::FormatNumber(v, width(), decimals_);
    // A zero-width core (the empty GETNUM picture) has no text at all.
    if (width() == 0) out.clear();
  } else {
    FormatNumberTemplate(v, tmpl_, &out);
  }
  return out;
}

double NumericEditCore::TextValue() const {
  std::string plain;
  // Literals such as grouping commas are dropped, so " 12,345.50" under "dddlddd.dd" is read as "
  // 12345.50".
  for (size_t i = 0; i < text_.size() && i < mask_.size(); ++i) {
    if (mask_[i] == 'd')
      plain.push_back(text_[i]);
    else if (mask_[i] == '.')
      plain.push_back('.');
  }
  return data::ParseVal(plain);
}

int NumericEditCore::FirstPlace() const {
  // Falls back to 0 when the mask has no digit place.
  return NextPlace(-1) >= 0 ? NextPlace(-1) : 0;
}

int NumericEditCore::LastPlace() const {
  int p = PrevPlace(width());
  return p >= 0 ? p : 0;
}

int NumericEditCore::NextPlace(int pos) const {
  for (int i = pos + 1; i < width(); ++i) {
    if (IsPlace(i)) return i;
  }
  return -1;
}

int NumericEditCore::PrevPlace(int pos) const {
  for (int i = pos - 1; i >= 0; --i) {
    if (IsPlace(i)) return i;
  }
  return -1;
}

EditResult NumericEditCore::Key(int key) {
  // With no width, every key goes back to the caller.
  if (width() == 0) return EditResult::kNotMine;
  switch (key) {
    case kKeyRight: {
      // A move clears first_key_, so a digit typed after it overwrites in place instead of
      // starting from 0.
      first_key_ = false;
      int n = NextPlace(cursor_);
      if (n >= 0) cursor_ = n;
      return EditResult::kHandled;
    }
    case kKeyLeft: {
      first_key_ = false;
      int p = PrevPlace(cursor_);
      if (p >= 0) cursor_ = p;
      return EditResult::kHandled;
    }
    case kKeyHome:
      first_key_ = false;
      cursor_ = FirstPlace();
      return EditResult::kHandled;
    case kKeyEnd:
      first_key_ = false;
      cursor_ = LastPlace();
      return EditResult::kHandled;
    default:
      break;
  }
  // The Hungarian keypad's decimal key types a comma: it is the point too.
  if (key == '.' || key == ',') {
    size_t point = mask_.find('.');
    if (point == std::string::npos) return EditResult::kIgnored;
    if (first_key_) {
      first_key_ = false;
      value_ = 0;
      text_ = Format(0);
    }
    // Rereading and reformatting aligns the integer digits typed so far; the cursor then jumps to
    // the first place after the point.
    value_ = TextValue();
    text_ = Format(value_);
    int n = NextPlace(static_cast<int>(point));
    if (n >= 0) cursor_ = n;
    edited_ = true;
    return EditResult::kHandled;
  }
  if (key == '+' || key == '-' || (key >= '0' && key <= '9')) {
    if (first_key_) {
      first_key_ = false;
      value_ = 0;
      text_ = Format(0);
    }
    // A sign goes into a digit place just as a digit does.
    text_[cursor_] = static_cast<char>(key);
    edited_ = true;
    value_ = TextValue();
    int n = NextPlace(cursor_);
    // On the last place the cursor stays put and the caller learns the field is full.
    if (n < 0) return EditResult::kFilled;
    cursor_ = n;
    return EditResult::kHandled;
  }
  // Other printable bytes are refused; control and special key codes are left to the caller.
  return (key >= 32 && key <= 255) ? EditResult::kIgnored : EditResult::kNotMine;
}

}  // namespace qnb::screen
