// READ and MENU TO: the two interactive services of the Console.
#include <algorithm>

#include "data/codepage.h"
#include "screen/console.h"
#include "screen/field_edit.h"
#include "screen/keys.h"

namespace qnb::screen {

// A hidden field gets as many blanks as its text has characters, so its length shows but never its
// content.
void Console::DrawField(const GetField& f, const std::string& text, uint8_t attr) {
  screen_.PutText(f.row, f.col, f.hidden ? std::string(text.size(), ' ') : text, attr);
}

void Console::ShowFieldValue(const GetField& f, uint8_t attr) {
  // A field without a getter shows an empty character value. The editor formats the value through
  // the field's picture and the current format switches, so the display matches what Read would
  // edit.
  data::Value v = f.get ? f.get() : data::Value::Char("");
  FieldEditor shown(v, ParsePicture(f.picture), format_);
  DrawField(f, shown.display(), attr);
}

// The old handler is moved out before anything is stored. Replacing, adding and removing (with an
// empty handler) therefore all return what was there before, or an empty handler when there was
// none.
Console::KeyHandler Console::SetKeyHandler(int key, KeyHandler handler) {
  KeyHandler previous;
  auto it = key_handlers_.find(key);
  if (it != key_handlers_.end()) {
    previous = std::move(it->second);
    key_handlers_.erase(it);
  }
  if (handler) key_handlers_[key] = std::move(handler);
  return previous;
}

bool Console::RunKeyHandler(int key) {
  auto it = key_handlers_.find(key);
  if (it == key_handlers_.end()) return false;
  // A copy: the handler may set another one for its key while it runs.
  KeyHandler handler = it->second;
  handler();
  return true;
}

// The field is drawn before it is queued, so it shows in the unselected colour even if Read is
// never called.
void Console::Get(GetField field) {
  ShowFieldValue(field, colours_.unselected);
  gets_.push_back(std::move(field));
}

ReadResult Console::Read() {
  // The pending fields are moved into a local list and the member is cleared. GETs placed while
  // this read runs (by a handler or a validation) wait for the next READ instead of joining this
  // one.
  std::vector<GetField> gets = std::move(gets_);
  gets_.clear();
  // With no fields the result repeats the current LASTKEY, and updated is false.
  ReadResult result{last_key_, false};
  if (gets.empty()) return result;

  const int last = static_cast<int>(gets.size()) - 1;
  int i = 0;
  while (true) {
    GetField& f = gets[i];
    // The value at entry is kept so Esc can put it back when this visit has already stored
    // something.
    const data::Value entry_value = f.get ? f.get() : data::Value::Char("");
    bool stored_this_visit = false;
    // Each visit gets a fresh editor, so coming back to a field with Up starts from what the
    // variable holds now.
    auto editor = std::make_unique<FieldEditor>(entry_value, ParsePicture(f.picture), format_);

    // Where the read goes after this field: +1 next, -1 previous, 0 end.
    int step = 0;
    while (true) {
      DrawField(f, editor->display(), colours_.enhanced);
      screen_.SetCursor(f.row, f.col + editor->cursor());
      int key = WaitKey(-1);
      // A key with a handler is used up by it. The loop then redraws the field and the cursor,
      // which repairs anything the handler drew over.
      if (RunKeyHandler(key)) continue;

      if (key == kKeyEsc) {
        // stored_this_visit can only be true here after a validation refused a stored value and
        // kept the cursor in the field. Fields left earlier keep what they stored.
        if (stored_this_visit && f.set) f.set(entry_value);
        ShowFieldValue(f, colours_.unselected);
        result.last_key = last_key_ = key;
        return result;
      }
      if (key == kKeyIns) {
        SetInsertMode(!insert_);
        continue;
      }
      EditResult r = EditResult::kNotMine;
      bool leave = false;
      switch (key) {
        case kKeyEnter:
          step = 1;
          leave = true;
          break;
        case kKeyDown:
          if (i == last) continue;  // Down on the last field stays put
          step = 1;
          leave = true;
          break;
        case kKeyUp:
          if (i == 0) continue;  // Up on the first field stays put
          step = -1;
          leave = true;
          break;
        case kKeyPgUp:
        case kKeyPgDn:
        case kKeyCtrlW:
          step = 0;
          leave = true;
          break;
        default:
          // Any other key goes to the editor. kFilled with confirm off leaves the field as Enter
          // would, so typing into the last place moves on.
          r = editor->Key(key, insert_);
          if (r == EditResult::kFilled && !confirm_) {
            step = 1;
            leave = true;
          }
          break;
      }
      if (!leave) continue;

      // Leaving: store what was typed, then let the validation decide.
      if (editor->edited() && f.set) {
        f.set(editor->value());
        stored_this_visit = true;
        result.updated = true;
      }
      // A field without a validation always accepts.
      bool ok = !f.valid || f.valid();
      // The validation may have changed the variable (pickers do): show and
      // edit what it holds now.
      data::Value now = f.get ? f.get() : data::Value::Char("");
      if (!ok) {
        // On refusal the editor restarts from the variable's current value. The refused text does
        // not stay on screen, and edited() stays false until a new key changes the field.
        editor = std::make_unique<FieldEditor>(now, ParsePicture(f.picture), format_);
        continue;
      }
      ShowFieldValue(f, colours_.unselected);
      // The leaving key is recorded, not whatever key the validation may have read.
      result.last_key = key;
      break;
    }
    // A validation that waited for keys of its own must not change LASTKEY.
    last_key_ = result.last_key;
    // Step 0 (PgUp, PgDn, Ctrl-W) ends the read at once. A forward step on the last field also
    // ends it, which only Enter or a filled field can cause, because Down there stays put. With 3
    // fields, for example, Enter on index 2 returns.
    if (step == 0 || (step > 0 && i == last)) return result;
    i += step;
  }
}

// ---- Light-bar menu ------------------------------------------------------

void Console::Prompt(int row, int col, std::string text, std::string message) {
  // Prompts are drawn in the standard colour now and kept for the next MENU TO.
  screen_.PutText(row, col, text, colours_.standard);
  prompts_.push_back({row, col, std::move(text), std::move(message)});
}

int Console::MenuTo(int start) {
  // As in Read, prompts added while the menu runs wait for the next MENU TO.
  std::vector<MenuPrompt> prompts = std::move(prompts_);
  prompts_.clear();
  if (prompts.empty()) return 0;
  const int n = static_cast<int>(prompts.size());
  // With 2 prompts, for example, a start of 3 or 0 highlights the first.
  int cur = (start >= 1 && start <= n) ? start - 1 : 0;
  int message_len = 0;

  // Takes the first non-blank character, uppercased in code page 852. An all-blank prompt gives
  // -1, so no key matches it.
  auto first_letter = [](const std::string& s) -> int {
    size_t p = s.find_first_not_of(' ');
    return p == std::string::npos ? -1 : data::Cp852Upper(static_cast<uint8_t>(s[p]));
  };
  auto show_message = [&](int k) {
    if (message_row_ < 0) return;
    // The previous message is blanked at the length and position it was drawn with, before a new,
    // possibly shorter one is written.
    if (message_len > 0) {
      screen_.Fill(message_row_, message_centre_ ? (kCols - message_len) / 2 : 0, message_row_,
                   (message_centre_ ? (kCols - message_len) / 2 : 0) + message_len - 1, ' ',
                   colours_.standard);
    }
    const std::string& m = prompts[k].message;
    // Messages longer than a row are cut to kCols characters. Centred on an 80-column row, a
    // 20-character message starts at column 30.
    message_len = static_cast<int>(std::min<size_t>(m.size(), kCols));
    int c = message_centre_ ? (kCols - message_len) / 2 : 0;
    screen_.PutText(message_row_, c, m.substr(0, message_len), colours_.standard);
  };
  auto highlight = [&](int k, bool on) {
    const MenuPrompt& p = prompts[k];
    screen_.PutText(p.row, p.col, p.text, on ? colours_.enhanced : colours_.standard);
  };

  while (true) {
    // Each pass redraws the highlight and the message, which also restores them after a key
    // handler ran.
    highlight(cur, true);
    show_message(cur);
    screen_.SetCursor(prompts[cur].row, prompts[cur].col);
    int key = WaitKey(-1);
    if (RunKeyHandler(key)) continue;
    int next = cur;
    switch (key) {
      case kKeyEsc:
        return 0;
      case kKeyEnter:
      case kKeyPgUp:
      case kKeyPgDn:
        return cur + 1;
      case kKeyUp:
      case kKeyLeft:
        // At either end the highlight stays put unless wrap is on. Up on the first of 4 prompts
        // reaches the fourth only with wrap.
        next = cur > 0 ? cur - 1 : (wrap_ ? n - 1 : cur);
        break;
      case kKeyDown:
      case kKeyRight:
        next = cur < n - 1 ? cur + 1 : (wrap_ ? 0 : cur);
        break;
      case kKeyHome:
        next = 0;
        break;
      case kKeyEnd:
        next = n - 1;
        break;
      default:
        // Only character keys are matched, and the first prompt in order whose first letter equals
        // the key wins. The highlight and message move to it, and it is chosen without waiting for
        // Enter.
        if (key >= 32 && key <= 255) {
          int want = data::Cp852Upper(static_cast<uint8_t>(key));
          for (int k = 0; k < n; ++k) {
            if (first_letter(prompts[k].text) == want) {
              if (k != cur) {
                highlight(cur, false);
                highlight(k, true);
              }
              show_message(k);
              return k + 1;
            }
          }
        }
        break;
    }
    // Only the old highlight is cleared here; the loop's next pass draws the new one.
    if (next != cur) {
      highlight(cur, false);
      cur = next;
    }
  }
}

}  // namespace qnb::screen
