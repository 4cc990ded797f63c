/*
 * Shows records of the current work area in a scrolling window of columns, each column an
 * expression evaluated per record. Setup compiles the expressions, splits the headings, fixes the
 * column widths from the starting record and reads the first window. Run then repaints, waits for
 * a key and either moves the record pointer through LineMove, PageMove or EndMove or shifts the
 * columns sideways. rows_ caches one Row per window row, and every fill leaves the pointer on the
 * cursor record. An optional handler is called when idle, at either end of the table and on other
 * keys; its reply ends, continues or redraws the browse.
 */
#include "screen/browse.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "data/routines.h"
#include "screen/keys.h"
#include "screen/picture.h"

namespace qnb::screen {
namespace {

using data::ErrorKind;
using data::MakeError;
using data::Result;
using data::Status;
using data::Value;

// Splits at ';' and keeps empty pieces: "A;;B" gives A, an empty line and B, and "A;" gives A and
// an empty line. Empty text gives no lines, so that column adds no heading rows.
std::vector<std::string> SplitHeading(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  while (true) {
    size_t semi = text.find(';', start);
    lines.emplace_back(text.substr(start, semi == std::string_view::npos ? semi : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return lines;
}

// One browse column: its compiled expression, optional picture, heading lines and display width,
// all fixed in Setup.
struct Column {
  data::ExprPtr expr;
  std::string text;  // the expression text, for messages
  Picture picture;
  std::vector<std::string> heading;  // lines
  // At least 1 and at most the window width.
  int width = 1;
};

// One data row of the window as last read.
struct Row {
  bool used = false;  // false: below the last record (drawn blank)
  uint32_t recno = 0;
  std::vector<std::string> cells;  // padded to the column widths
};

class Browser {
 public:
  Browser(Console& con, data::Engine& db, const BrowseSpec& spec)
      : con_(con), db_(db), spec_(spec) {}

  Status Setup(int top, int left, int bottom, int right);
  Status Run();

 private:
  data::Area& area() { return db_.area(area_); }
  int ncols() const { return static_cast<int>(cols_.size()); }
  bool has_handler() const { return !spec_.handler_name.empty() || spec_.handler; }

  Result<std::string> CellText(int c);
  Result<Row> ReadRow();
  Status Fill();
  Status FillAround(uint32_t rec);  // rows_ and row_ from the record `rec`
  Status Refresh();
  // Skips n rows; past the end it stands on the last record. *moved: the
  // record changed.
  Status Step(int64_t n, bool* moved);
  Status LineMove(int dir, bool* blocked);
  Status PageMove(int dir, bool* blocked);
  Status EndMove(int dir, bool* blocked);
  // Calls the handler; *end when it ends the browse. Rows are read again
  // when it asks for a redraw or moved the record.
  Status Call(int mode, bool* end, bool* redrawn);
  Result<int> Invoke(int mode);

  // Sideways layout: the last column that fits from first_col_ on.
  int LastVisible() const;
  void KeepCursorColumnVisible();
  void Paint();

  Console& con_;
  data::Engine& db_;
  // Held by reference, so the spec must outlive the Browser.
  const BrowseSpec& spec_;
  // The work area current at Setup; the handler may select another, and Call selects this one
  // again.
  int area_ = 0;

  int top_ = 0, left_ = 0, bottom_ = 0, right_ = 0;
  // The most heading lines of any column.
  int head_rows_ = 0;
  // A separator row under the headings, only when there are headings and a separator text.
  bool sep_row_ = false;
  // Screen row of the first data row.
  int data_top_ = 0;
  // Data rows in the window, at least 1.
  int nrows_ = 0;
  int col_sep_width_ = 0;

  std::vector<Column> cols_;
  std::vector<Row> rows_;
  int row_ = 0;        // cursor row in the window, 0-based
  int col_ = 0;        // cursor column, 0-based
  int first_col_ = 0;  // leftmost column on screen
  // True when the area is still at end of file after GoBottom, so there is no record to show;
  // vertical keys then do nothing.
  bool empty_ = false;
};

Status Browser::Setup(int top, int left, int bottom, int right) {
  area_ = db_.current();
  if (!area().used()) {
    return MakeError(ErrorKind::kNotFound,
                     "browse: no table is open in work area " + std::to_string(area_));
  }
  // The window must lie inside the kRows by kCols screen with its corners in order.
  if (top < 0 || left < 0 || bottom >= kRows || right >= kCols || top > bottom || left > right) {
    return MakeError(ErrorKind::kInvalidArgument,
                     "browse: window " + std::to_string(top) + "," + std::to_string(left) + " to " +
                         std::to_string(bottom) + "," + std::to_string(right) +
                         " is not inside the screen");
  }
  if (spec_.columns.empty()) return MakeError(ErrorKind::kInvalidArgument, "browse: no columns");
  top_ = top;
  left_ = left;
  bottom_ = bottom;
  right_ = right;
  col_sep_width_ = static_cast<int>(spec_.column_separator.size());

  for (size_t i = 0; i < spec_.columns.size(); ++i) {
    Column c;
    c.text = spec_.columns[i];
    auto e = db_.Compile(c.text);
    if (!e.ok()) {
      data::Error err = e.error();
      err.message = "browse column " + std::to_string(i + 1) + " (" + c.text + "): " + err.message;
      return err;
    }
    c.expr = *e;
    if (i < spec_.pictures.size()) c.picture = ParsePicture(spec_.pictures[i]);
    // Without a heading for this column, the expression text becomes the heading, split at ';'
    // like any heading.
    c.heading = SplitHeading(i < spec_.headings.size() ? std::string_view(spec_.headings[i])
                                                       : std::string_view(c.text));
    head_rows_ = std::max(head_rows_, static_cast<int>(c.heading.size()));
    cols_.push_back(std::move(c));
  }
  // An unknown handler name fails here, before anything is drawn; a direct handler needs no
  // lookup.
  if (!spec_.handler_name.empty() && !data::RoutineRegistry::Global().Find(spec_.handler_name)) {
    return MakeError(ErrorKind::kUndefined,
                     "browse: the handler " + spec_.handler_name + " is not a known routine");
  }
  sep_row_ = head_rows_ > 0 && !spec_.heading_separator.empty();
  // With top 5, bottom 20, two heading lines and a separator, data rows start on row 8 and nrows_
  // is 13.
  data_top_ = top_ + head_rows_ + (sep_row_ ? 1 : 0);
  nrows_ = bottom_ - data_top_ + 1;
  if (nrows_ < 1) {
    return MakeError(ErrorKind::kInvalidArgument,
                     "browse: the window has no room for a row under its headings");
  }

  // Widths from the headings and the values of the starting record.
  if (area().eof()) QNB_RETURN_IF_ERROR(db_.GoBottom());
  // Widths are measured on the starting record, which is the last one when the area was at end of
  // file.
  const int window = right_ - left_ + 1;
  for (int c = 0; c < ncols(); ++c) {
    auto text = CellText(c);
    if (!text.ok()) return text.status();
    int w = static_cast<int>(text->size());
    for (const auto& line : cols_[c].heading) w = std::max(w, static_cast<int>(line.size()));
    // A 12-character heading line and a 5-character value give width 12; no column is wider than
    // the window, so each fits on screen alone.
    cols_[c].width = std::clamp(w, 1, window);
  }
  rows_.assign(nrows_, Row{});
  return Fill();
}

// The column's value on the current record as shown (not yet padded).
Result<std::string> Browser::CellText(int c) {
  Column& col = cols_[c];
  auto v = db_.Eval(col.expr);
  if (!v.ok()) {
    data::Error err = v.error();
    err.message = "browse column " + std::to_string(c + 1) + " (" + col.text + "): " + err.message;
    return err;
  }
  return FormatValue(*v, col.picture, con_.format());
}

// Reads the current record into a row, each cell padded to its column width; the pointer does not
// move.
Result<Row> Browser::ReadRow() {
  Row row;
  row.used = true;
  row.recno = area().recno();
  row.cells.reserve(cols_.size());
  for (int c = 0; c < ncols(); ++c) {
    auto text = CellText(c);
    if (!text.ok()) return text.error();
    row.cells.push_back(data::PadRight(*text, static_cast<size_t>(cols_[c].width)));
  }
  return row;
}

// Reads the window around the current record, which stays current. The
// cursor keeps its row when the records above and below allow; otherwise
// the window is filled as far as the table goes (the last record on the
// last row, the first on the first).
Status Browser::Fill() {
  data::Area& a = area();
  // At end of file the last record becomes current; if the area is still at eof the table shows
  // nothing, and empty_ is set.
  if (a.eof()) QNB_RETURN_IF_ERROR(db_.GoBottom());
  for (Row& r : rows_) r = Row{};
  empty_ = a.eof();
  if (empty_) {
    row_ = 0;
    return Status::Ok();
  }
  // row_ keeps its earlier value, clamped to the window.
  row_ = std::clamp(row_, 0, nrows_ - 1);
  const uint32_t rec = a.recno();
  Status s = FillAround(rec);
  if (!s.ok()) {
    // Back on the cursor record; the fill's error is what the caller hears
    // of (one error is enough to end the browse).
    (void)db_.Goto(rec);
  }
  return s;
}

Status Browser::FillAround(uint32_t rec) {
  data::Area& a = area();
  auto cur = ReadRow();
  if (!cur.ok()) return cur.status();

  // Below the cursor row, then above it, then, when the first record came
  // before the cursor row, below again to fill the window.
  std::vector<Row> down;
  bool at_end = false;
  // Reads up to want records below the last one read, appending to down; end of file stops it and
  // sets at_end.
  auto read_down = [&](int want) -> Status {
    for (int k = 0; k < want; ++k) {
      QNB_RETURN_IF_ERROR(db_.Skip(1));
      if (a.eof()) {
        at_end = true;
        break;
      }
      auto r = ReadRow();
      if (!r.ok()) return r.status();
      down.push_back(std::move(*r));
    }
    return Status::Ok();
  };
  // Rows wanted below the cursor row; each Skip moved the pointer, so it goes back to rec before
  // reading upward.
  const int want_down = nrows_ - 1 - row_;
  QNB_RETURN_IF_ERROR(read_down(want_down));
  if (want_down > 0) QNB_RETURN_IF_ERROR(db_.Goto(rec));

  std::vector<Row> up;
  // The room above is every row not taken below, so when the end came early, records above fill
  // the gap and the cursor moves down the window.
  const int want_up = nrows_ - 1 - static_cast<int>(down.size());
  for (int k = 0; k < want_up; ++k) {
    QNB_RETURN_IF_ERROR(db_.Skip(-1));
    if (a.bof()) break;
    auto r = ReadRow();
    if (!r.ok()) return r.status();
    up.push_back(std::move(*r));
  }
  if (want_up > 0) QNB_RETURN_IF_ERROR(db_.Goto(rec));

  // With nrows_ 10, row_ 5 and rec the third record: 4 rows are read below and 2 above, 7 of 9 are
  // filled, so 3 more are read after the last one below and row_ becomes 2.
  const int more = nrows_ - 1 - static_cast<int>(up.size() + down.size());
  if (more > 0 && !at_end) {
    QNB_RETURN_IF_ERROR(db_.Goto(down.empty() ? rec : down.back().recno));
    QNB_RETURN_IF_ERROR(read_down(more));
    QNB_RETURN_IF_ERROR(db_.Goto(rec));
  }

  // The cursor row is the number of records above it; rows_ gets those in reverse reading order,
  // then the cursor row, then the rows below, with unused rows left blank.
  row_ = static_cast<int>(up.size());
  int i = 0;
  for (auto it = up.rbegin(); it != up.rend(); ++it) rows_[i++] = std::move(*it);
  rows_[i++] = std::move(*cur);
  for (Row& r : down) rows_[i++] = std::move(r);
  return Status::Ok();
}

// After the handler: the cursor goes to the row showing the current record,
// if one does, and the window is read again.
Status Browser::Refresh() {
  data::Area& a = area();
  if (!a.eof()) {
    for (int i = 0; i < nrows_; ++i) {
      // Only a row already showing the current record moves the cursor; otherwise row_ stays and
      // Fill reads around it.
      if (rows_[i].used && rows_[i].recno == a.recno()) {
        row_ = i;
        break;
      }
    }
  }
  return Fill();
}

Status Browser::Step(int64_t n, bool* moved) {
  data::Area& a = area();
  const uint32_t before = a.recno();
  QNB_RETURN_IF_ERROR(db_.Skip(n));
  if (a.eof()) QNB_RETURN_IF_ERROR(db_.GoBottom());
  *moved = a.recno() != before;
  return Status::Ok();
}

Status Browser::LineMove(int dir, bool* blocked) {
  bool moved = false;
  QNB_RETURN_IF_ERROR(Step(dir, &moved));
  // Still at eof after the step means GoBottom found no record, and Fill marks the browse empty.
  if (area().eof()) return Fill();  // every record went away
  // Not moved means the pointer was on the first or last record; Run passes that on to the handler
  // as top or bottom.
  if (!moved) {
    *blocked = true;
    return Status::Ok();
  }
  auto r = ReadRow();
  if (!r.ok()) return r.status();
  // Inside the window only the cursor row moves. At an edge the rows shift by one and the new
  // record overwrites the row that wrapped round, so only one record is read.
  if (dir > 0) {
    if (row_ < nrows_ - 1) {
      ++row_;
    } else {
      std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
    }
  } else {
    if (row_ > 0) {
      --row_;
    } else {
      std::rotate(rows_.rbegin(), rows_.rbegin() + 1, rows_.rend());
    }
  }
  rows_[row_] = std::move(*r);
  return Status::Ok();
}

// Moves by a whole window height; past the end Step stands on the last record, so a page down from
// the second-to-last record lands on the last one. Fill then keeps the cursor row as far as the
// records allow.
Status Browser::PageMove(int dir, bool* blocked) {
  bool moved = false;
  QNB_RETURN_IF_ERROR(Step(static_cast<int64_t>(dir) * nrows_, &moved));
  if (!moved && !area().eof()) {
    *blocked = true;
    return Status::Ok();
  }
  return Fill();
}

Status Browser::EndMove(int dir, bool* blocked) {
  const uint32_t before = area().recno();
  QNB_RETURN_IF_ERROR(dir < 0 ? db_.GoTop() : db_.GoBottom());
  // Blocked only when already on the first or last record; otherwise the cursor goes to the first
  // or last window row, which FillAround honours as far as the table allows.
  if (area().recno() == before && !area().eof()) {
    *blocked = true;
    return Status::Ok();
  }
  row_ = dir < 0 ? 0 : nrows_ - 1;
  return Fill();
}

// The handler gets the mode and the 1-based cursor column. A named handler goes through the
// routine registry and must return a number, truncated to int, so 2.0 gives 2. Call is the only
// caller, and it is reached only when has_handler is true.
Result<int> Browser::Invoke(int mode) {
  const int column = col_ + 1;
  if (spec_.handler_name.empty()) return spec_.handler(mode, column);
  std::vector<Value> args{Value::Num(mode), Value::Num(column)};
  auto v = data::RoutineRegistry::Global().Call(spec_.handler_name, args);
  if (!v.ok()) return v.error();
  if (!v->is_num()) {
    return MakeError(ErrorKind::kType, "browse: the handler " + spec_.handler_name + " returned " +
                                           v->DebugString() + " instead of a number");
  }
  return static_cast<int>(v->num());
}

Status Browser::Call(int mode, bool* end, bool* redrawn) {
  *end = false;
  *redrawn = false;
  // The record and eof state from before the call show afterwards whether the handler moved the
  // pointer.
  const uint32_t rec = area().recno();
  const bool eof = area().eof();
  auto reply = Invoke(mode);
  // The browse area is selected again before the reply is checked, so even a failing handler
  // leaves it current.
  if (db_.current() != area_) QNB_RETURN_IF_ERROR(db_.Select(area_));
  if (!reply.ok()) return reply.status();
  // Only replies from kBrowseEnd to kBrowseRedraw are accepted.
  if (*reply < kBrowseEnd || *reply > kBrowseRedraw) {
    return MakeError(ErrorKind::kInvalidArgument, "browse: the handler returned " +
                                                      std::to_string(*reply) +
                                                      " (0 ends, 1 continues, 2 redraws)");
  }
  if (!area().used()) {
    return MakeError(ErrorKind::kNotFound, "browse: the handler closed the browsed table");
  }
  if (*reply == kBrowseEnd) {
    *end = true;
    return Status::Ok();
  }
  // A moved pointer redraws even with reply 1, so the window matches the new current record.
  if (*reply == kBrowseRedraw || area().recno() != rec || area().eof() != eof) {
    *redrawn = true;
    return Refresh();
  }
  return Status::Ok();
}

// With left 0, right 19, widths 8, 8 and 8 and a 1-character separator, the second column ends at
// 16 and fits, while the third would end at 25, so 1 is returned. The first column always counts.
int Browser::LastVisible() const {
  int last = first_col_;
  int x = left_ + cols_[first_col_].width;  // first free position
  for (int c = first_col_ + 1; c < ncols(); ++c) {
    x += col_sep_width_ + cols_[c].width;
    if (x - 1 > right_) break;
    last = c;
  }
  return last;
}

// Moves first_col_ left onto col_, or right one column at a time until col_ fits; since every
// width fits the window, the loop stops at first_col_ == col_ at the latest.
void Browser::KeepCursorColumnVisible() {
  if (col_ < first_col_) first_col_ = col_;
  while (col_ > LastVisible()) ++first_col_;
}

void Browser::Paint() {
  Screen& s = con_.screen();
  const uint8_t normal = con_.colours().standard;
  const uint8_t cursor = con_.colours().enhanced;
  const int last = LastVisible();
  const std::string& sep = spec_.column_separator;

  // Puts a text cut at the window's right edge.
  auto put = [&](int y, int x, std::string_view text, uint8_t attr) {
    // Text starting past the right edge is dropped, and text starting inside it is cut at the
    // edge.
    if (x > right_) return;
    s.PutText(y, x, text.substr(0, static_cast<size_t>(right_ - x + 1)), attr);
  };
  // Draws one window row: `cell(c)` gives column c's text; `gap` the text
  // between two columns.
  auto draw_row = [&](int y, auto cell, std::string_view gap, int attr_col) {
    // Each row is first blanked across the window, so text from a wider earlier layout disappears.
    s.Fill(y, left_, y, right_, ' ', normal);
    int x = left_;
    for (int c = first_col_; c <= last; ++c) {
      if (c > first_col_) {
        put(y, x, gap, normal);
        x += col_sep_width_;
      }
      put(y, x, cell(c), c == attr_col ? cursor : normal);
      x += cols_[c].width;
    }
  };

  int y = top_;
  for (int h = 0; h < head_rows_; ++h, ++y) {
    draw_row(
        y,
        [&](int c) {
          const auto& lines = cols_[c].heading;
          return data::PadRight(h < static_cast<int>(lines.size()) ? lines[h] : std::string(),
                                static_cast<size_t>(cols_[c].width));
        },
        sep, -1);
  }
  // The separator's last character fills every column, and the gap is the separator padded with it
  // to the column separator's width: "-+-" with a 3-wide column separator gives gap "-+-" and
  // columns of '-'.
  if (sep_row_) {
    const std::string& hs = spec_.heading_separator;
    const char fill = hs.back();
    std::string gap = data::PadRight(hs, static_cast<size_t>(col_sep_width_), fill);
    draw_row(
        y, [&](int c) { return std::string(static_cast<size_t>(cols_[c].width), fill); }, gap, -1);
    ++y;
  }
  for (int i = 0; i < nrows_; ++i, ++y) {
    const Row& r = rows_[i];
    draw_row(
        y,
        [&](int c) {
          // Rows below the last record are drawn as blanks of the column width.
          return r.used ? r.cells[c] : std::string(static_cast<size_t>(cols_[c].width), ' ');
        },
        sep, (i == row_ && !empty_) ? col_ : -1);
  }
  // The terminal cursor goes to the start of the cursor column, cut at the right edge.
  int x = left_;
  for (int c = first_col_; c < col_; ++c) x += cols_[c].width + col_sep_width_;
  s.SetCursor(data_top_ + row_, std::min(x, right_));
}

Status Browser::Run() {
  // Every key thus costs two paints: one before the idle call and one after it, and the pass after
  // that waits for the next key.
  bool idle_due = true;
  while (true) {
    Paint();
    bool end = false, redrawn = false;
    if (idle_due) {
      // After a redraw asked for by the idle call, wait for a key before
      // calling it again.
      idle_due = false;
      if (!has_handler()) continue;
      // An empty table gets kBrowseEmpty instead of kBrowseIdle.
      QNB_RETURN_IF_ERROR(Call(empty_ ? kBrowseEmpty : kBrowseIdle, &end, &redrawn));
      if (end) return Status::Ok();
      continue;
    }
    const int key = con_.WaitKey(-1);
    idle_due = true;
    bool blocked = false;
    int mode = -1;  // the handler call this key makes, if any
    switch (key) {
      case kKeyUp:
      case kKeyDown:
        // With no records the vertical keys do nothing and call no handler; a blocked move tells
        // the handler it hit the top or the bottom.
        if (!empty_) QNB_RETURN_IF_ERROR(LineMove(key == kKeyUp ? -1 : 1, &blocked));
        if (blocked) mode = key == kKeyUp ? kBrowseTop : kBrowseBottom;
        break;
      case kKeyPgUp:
      case kKeyPgDn:
        if (!empty_) QNB_RETURN_IF_ERROR(PageMove(key == kKeyPgUp ? -1 : 1, &blocked));
        if (blocked) mode = key == kKeyPgUp ? kBrowseTop : kBrowseBottom;
        break;
      case kKeyCtrlPgUp:
      case kKeyCtrlPgDn:
        if (!empty_) QNB_RETURN_IF_ERROR(EndMove(key == kKeyCtrlPgUp ? -1 : 1, &blocked));
        if (blocked) mode = key == kKeyCtrlPgUp ? kBrowseTop : kBrowseBottom;
        break;
      case kKeyLeft:
        if (col_ > 0) --col_;
        KeepCursorColumnVisible();
        break;
      case kKeyRight:
        if (col_ < ncols() - 1) ++col_;
        KeepCursorColumnVisible();
        break;
      case kKeyHome:
        // Home and End move the cursor within the columns now shown, without scrolling.
        col_ = first_col_;
        break;
      case kKeyEnd:
        col_ = LastVisible();
        break;
      case kKeyCtrlHome:
        col_ = 0;
        KeepCursorColumnVisible();
        break;
      case kKeyCtrlEnd:
        col_ = ncols() - 1;
        KeepCursorColumnVisible();
        break;
      // Ctrl-Left and Ctrl-Right scroll the columns by one and pull the cursor back into view.
      case kKeyCtrlLeft:
        if (first_col_ > 0) --first_col_;
        col_ = std::min(col_, LastVisible());
        break;
      case kKeyCtrlRight:
        if (LastVisible() < ncols() - 1) ++first_col_;
        col_ = std::max(col_, first_col_);
        break;
      default:
        // Without a handler only Enter and Esc end the browse; with one, every other key goes to
        // it, and only its reply ends the browse.
        if (!has_handler()) {
          if (key == kKeyEnter || key == kKeyEsc) return Status::Ok();
          break;
        }
        mode = kBrowseKey;
        break;
    }
    if (mode >= 0 && has_handler()) {
      QNB_RETURN_IF_ERROR(Call(mode, &end, &redrawn));
      if (end) return Status::Ok();
    }
  }
}

}  // namespace

Status Browse(Console& con, data::Engine& db, int top, int left, int bottom, int right,
              const BrowseSpec& spec) {
  // Setup must succeed before Run; any error from either ends the browse and is returned.
  Browser b(con, db, spec);
  QNB_RETURN_IF_ERROR(b.Setup(top, left, bottom, right));
  return b.Run();
}

Status Browse(Console& con, data::Engine& db, int top, int left, int bottom, int right,
              std::vector<std::string> columns, std::string handler_name,
              std::vector<std::string> headings, std::string heading_separator,
              std::string column_separator) {
  // The spec lives on this frame, which outlasts the browse that holds it by reference.
  BrowseSpec spec;
  spec.columns = std::move(columns);
  spec.handler_name = std::move(handler_name);
  spec.headings = std::move(headings);
  spec.heading_separator = std::move(heading_separator);
  spec.column_separator = std::move(column_separator);
  return Browse(con, db, top, left, bottom, right, spec);
}

}  // namespace qnb::screen
