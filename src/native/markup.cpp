/*
 * Interprets colour markup byte by byte in a Walker, which either draws each visible character and
 * updates the Native's palette, say attribute and stop position, or, with no Native, only collects
 * the characters. Drawing and measuring share this one walk, so RGB_LEN agrees with what
 * WriteMarkup draws. The message-row routines swap the row's own attribute with the say attribute
 * around each write.
 */
#include "native/markup.h"

#include <algorithm>

#include "native/sound.h"

namespace qnb::native {
namespace {

constexpr uint8_t kBlankRest = 234;
constexpr uint8_t kSignal = 240;
constexpr uint8_t kCentre = 155;
constexpr size_t kMessageMax = 132;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Walks a markup text. With `n` it writes from row, col and updates the
// palette ("~="), the say attribute and the stop position; without it only
// the visible characters are collected.
class Walker {
 public:
  Walker(Native* n, int row, int col, const std::vector<bool>* bright, int right)
      : n_(n), row_(row), col_(col), right_(right), bright_(bright) {
    attr_ = n ? n->palette.say : 0x07;
  }

  void Run(std::string_view t) {
    size_t i = 0;
    // When measuring, a leading '@' is only skipped. When drawing with the trace switch off, the
    // text is dropped before Finish, so the say attribute and stop position stay as they were.
    if (!t.empty() && t[0] == '@') {
      if (n_ && !n_->trace) return;
      i = 1;
    }
    while (i < t.size()) {
      uint8_t c = static_cast<uint8_t>(t[i]);
      if (c == '$') {
        if (i + 1 >= t.size()) break;
        char x = t[i + 1];
        if (IsDigit(x)) {
          attr_ = Entry(x - '0');
        } else if (x == '$') {
          attr_ = Entry(0);
        } else {
          // Any other character after '$' resets to entry 0 and is still drawn, so "$A" draws an A
          // in entry 0's attribute.
          attr_ = Entry(0);
          Put(static_cast<uint8_t>(x));
        }
        i += 2;
        continue;
      }
      if (c == '~') {
        if (i + 1 >= t.size()) break;
        char x = t[i + 1];
        i += 2;
        switch (x) {
          case '+':
            attr_ |= 0x08;
            break;
          case '-':
            attr_ &= ~0x08;
            break;
          case '!':
            attr_ ^= 0x08;
            break;
          case '#':
            // Keeps blink and intensity (0x88) and swaps the three-bit colours: 0x1F becomes 0x08
            // | 0x70 | 0x01 = 0x79.
            attr_ = static_cast<uint8_t>((attr_ & 0x88) | ((attr_ & 0x07) << 4) |
                                         ((attr_ >> 4) & 0x07));
            break;
          case '~':
            attr_ = 0x07;
            break;
          case '=':
            // i already points past "~=", so t[i] is the digit; a text ending right after "~="
            // still records the say attribute and stop position.
            if (i >= t.size()) return Finish();
            if (IsDigit(t[i])) {
              if (n_) n_->palette.entries[n_->palette.set * 10 + (t[i] - '0')] = attr_;
              ++i;
            } else {
              Put('=');
            }
            break;
          default:
            Put(static_cast<uint8_t>(x));
            break;
        }
        continue;
      }
      // Blanks from the current column to `right` on the same row and counts as one visible blank;
      // the next character goes to column 0 of that row.
      if (c == kBlankRest) {
        if (n_) n_->screen().Fill(row_, col_, row_, right_, ' ', attr_);
        visible_.push_back(' ');
        col_ = 0;
        ++i;
        continue;
      }
      if (c == kSignal) {
        if (n_) SoundSignal(n_->console());
        ++i;
        continue;
      }
      Put(c);
      ++i;
    }
    Finish();
  }

  const std::string& visible() const { return visible_; }

 private:
  uint8_t Entry(int d) const { return n_ ? n_->palette.entries[n_->palette.set * 10 + d] : 0x07; }

  void Put(uint8_t ch) {
    if (n_) {
      size_t k = visible_.size();
      // `bright` is indexed by the count of visible characters so far, so markup codes do not
      // shift it, and an index past its end gets no intensity. Cells right of `right` are skipped,
      // but the column still advances.
      uint8_t a = (bright_ && k < bright_->size() && (*bright_)[k]) ? (attr_ | 0x08) : attr_;
      if (col_ <= right_) n_->screen().Put(row_, col_, ch, a);
    }
    visible_.push_back(static_cast<char>(ch));
    ++col_;
  }

  void Finish() {
    if (!n_) return;
    n_->palette.say = attr_;
    n_->markup_row = row_;
    n_->markup_col = col_;
  }

  Native* n_;
  int row_, col_;
  int right_;  // last column written
  const std::vector<bool>* bright_;
  uint8_t attr_;
  std::string visible_;
};

// Takes the row attribute at the first use and makes it the say attribute.
void PrepareRow(Native& n) {
  MessageRowState& m = n.message_row;
  // An attribute of 0 counts as unset, so the row takes the say attribute; the row's attribute
  // then becomes the say attribute for the write.
  if (m.attr == 0) m.attr = n.palette.say;
  n.palette.say = m.attr;
}

}  // namespace

void WriteMarkup(Native& n, int row, int col, std::string_view text,
                 const std::vector<bool>* bright, int right) {
  Walker w(&n, row, col, bright, right);
  w.Run(text);
}

void RGB_SAY(Native& n, std::string_view text) {
  RGB_SAY(n, n.console().row(), n.console().col(), text);
}

void RGB_SAY(Native& n, int row, int col, std::string_view text) {
  // Checked here too, so a suppressed text does not move the cursor to a stop position left by an
  // earlier text.
  if (!text.empty() && text[0] == '@' && !n.trace) return;
  WriteMarkup(n, row, col, text);
  n.console().SetPos(n.markup_row, n.markup_col);
}

int RGB_LEN(std::string_view text) {
  return static_cast<int>(MarkupVisible(text).size());
}

std::string MarkupVisible(std::string_view text) {
  Walker w(nullptr, 0, 0, nullptr, screen::kCols - 1);
  w.Run(text);
  return w.visible();
}

void MSOR_24(Native& n, std::string_view text) {
  MessageRowState& m = n.message_row;
  text = text.substr(0, std::min(text.size(), kMessageMax));
  PrepareRow(n);
  n.screen().Fill(m.row, 0, m.row, m.width - 1, ' ', m.attr);
  int col = 0;
  if (!text.empty() && static_cast<uint8_t>(text[0]) == kCentre) {
    text.remove_prefix(1);
    // Centres on visible characters, not bytes: width 80 and RGB_LEN 20 start at column 30; a text
    // wider than the row starts at 0.
    col = std::max(0, (m.width - RGB_LEN(text)) / 2);
  }
  WriteMarkup(n, m.row, col, text);
  m.attr = n.palette.say;
}

void MSOR(Native& n, std::string_view text) {
  MSOR_24(n, text);
}

void MSOR_IN(Native& n, int col, std::string_view text) {
  MessageRowState& m = n.message_row;
  text = text.substr(0, std::min(text.size(), kMessageMax));
  PrepareRow(n);
  WriteMarkup(n, m.row, col, text);
  m.attr = n.palette.say;
}

void MSOR_24_SR(Native& n, int code) {
  MessageRowState& m = n.message_row;
  switch (code) {
    case 0:
      m.armed = false;
      m.saved = false;
      m.cells.clear();
      break;
    case 1:
      m.armed = true;
      m.saved = false;
      break;
    case 2:
      // Saving needs an armed row not yet saved, so repeated saves keep the first snapshot;
      // restoring writes back as many cells as were saved.
      if (m.armed && !m.saved) {
        m.cells.clear();
        for (int c = 0; c < m.width; ++c) m.cells.push_back(n.screen().At(m.row, c));
        m.saved = true;
      }
      break;
    case 3:
      if (m.armed && m.saved) {
        for (int c = 0; c < static_cast<int>(m.cells.size()); ++c) {
          n.screen().Put(m.row, c, m.cells[c].ch, m.cells[c].attr);
        }
        m.saved = false;
      }
      break;
    default:
      break;
  }
}

}  // namespace qnb::native
