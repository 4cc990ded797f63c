/*
 * Converts a printed list file into a file of fixed 135-byte records and pages through it in a
 * 19-line window. WLIST resolves the list and a station work file, and BuildRecordFile scans the
 * list for CR LF line starts, writing each line through RecordWriter. WLIST then reopens the
 * result read-only and takes the record count from its size. A Viewer keeps only the screen array
 * and the index after its last line, calls S_VIEW_ARR for each key (which shifts sideways through
 * W_PO) and reads just the records a vertical key needs. ALSOSOR draws the key help row, and
 * RegisterViewerRoutines exposes the three routines by name.
 */
#include "print/viewer.h"

#include <algorithm>
#include <cstring>

#include "data/codepage.h"
#include "data/file_io.h"
#include "data/paths.h"
#include "foundation/messages.h"
#include "foundation/shell_frame.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "native/dialogs.h"
#include "native/markup.h"
#include "native/windows.h"
#include "screen/keys.h"

namespace qnb::print {

using data::Cp;
using data::Value;
using foundation::Runtime;

namespace {

// One mebibyte: the list is read in chunks of this size, and records are flushed once the buffer
// reaches it.
constexpr size_t kBlock = 1 << 20;  // conversion read and write block
// kEof ends the list wherever it appears; kFormFeed is blanked inside records.
constexpr char kCr = '\r', kLf = '\n', kEof = 26, kFormFeed = 12;

// Collects records and writes them in large blocks.
class RecordWriter {
 public:
  // Reserving one record beyond a block covers the largest size the buffer reaches before a flush,
  // so appends never grow it.
  explicit RecordWriter(data::File& f) : f_(f) { buf_.reserve(kBlock + kRecordLength); }

  // Adds one record: the line's first bytes (at most kRecordLength) padded.
  data::Status Add(const char* text, size_t len) {
    // Longer lines are cut, so every record is exactly kRecordLength bytes and record r starts at
    // byte r * 135.
    len = std::min(len, kRecordLength);
    size_t at = buf_.size();
    buf_.append(text, len);
    buf_.append(kRecordLength - len, ' ');
    // Only the copied text is scanned for form feeds; the padding is already blank.
    char* rec = buf_.data() + at;
    for (size_t i = 0; i < len; ++i)
      if (rec[i] == kFormFeed) rec[i] = ' ';
    ++records_;
    // The block is written as soon as it is full, so memory stays at about one block whatever the
    // list's length.
    return buf_.size() >= kBlock ? Flush() : data::Status::Ok();
  }
  data::Status Flush() {
    if (buf_.empty()) return data::Status::Ok();
    // offset_ advances and the buffer empties even when the write fails; the failed status goes
    // back to the caller, which stops converting.
    data::Status s = f_.WriteAt(offset_, buf_.data(), buf_.size());
    offset_ += buf_.size();
    buf_.clear();
    return s;
  }
  uint64_t records() const { return records_; }

 private:
  data::File& f_;
  std::string buf_;
  uint64_t offset_ = 0;
  uint64_t records_ = 0;
};

// Uses the error's DOS code, or one derived from its kind when that is zero, formatted with width
// 10 and no decimals.
std::string ErrorCode10(const data::Error& e) {
  return data::FormatNumber(e.dos_code != 0 ? e.dos_code : data::DefaultDosCode(e.kind), 10, 0);
}

// The message text is followed directly by the formatted code.
void ShowFileError(Runtime& rt, const char* utf8, const data::Error& e) {
  foundation::MessageCp852(rt, Cp(utf8) + ErrorCode10(e));
}

// The viewer's state: the record file, the screen array and the position
// just after the record on the last array line in use.
class Viewer {
 public:
  // max_ is the number of array lines in use: the record count capped at 19, so a short list fills
  // only its first lines and the rest stay blank.
  Viewer(Runtime& rt, data::File records, uint64_t count)
      : rt_(rt),
        file_(std::move(records)),
        count_(count),
        max_(int(std::min<uint64_t>(count, kViewLines))),
        lines_(kViewLines, std::string(kViewWidth, ' ')) {}

  // Runs the key loop; false after a read error (already shown).
  bool Run() {
    // Fills the array with records 0..max_-1; with no records max_ is 0, nothing is read and pos_
    // stays 0.
    if (!Read(0, max_)) return false;
    pos_ = uint64_t(max_);
    screen::Console& con = rt_.con();
    for (;;) {
      int key = S_VIEW_ARR(rt_, lines_);
      namespace k = screen;
      if (key == k::kKeyEsc) return true;
      bool ok = true;
      switch (key) {
        case k::kKeyDown:
          // Row 23 holds the start and end notes, and each vertical key clears it first so an old
          // note disappears.
          con.ClearToEol(23, 0);
          // pos_ is the record after the last one shown, so pos_ equal to count_ means the last
          // record is already on screen.
          if (pos_ >= count_) {
            Note(kListEndNote);
          } else {
            std::string rec;
            ok = ReadOne(pos_, &rec);
            if (ok) {
              std::rotate(lines_.begin(), lines_.begin() + 1, lines_.begin() + max_);
              lines_[size_t(max_ - 1)] = rec;
              ++pos_;
            }
          }
          break;
        case k::kKeyUp: {
          con.ClearToEol(23, 0);
          // The top line shows record pos_ - 19, so the one above it is pos_ - 20. For pos_ 50
          // (records 31..49 shown) back is 30; it is pushed in on top and pos_ becomes 30 + 1 + 18
          // = 49.
          int64_t back = int64_t(pos_) - (kViewLines + 1);
          // back of 0 means record 0 is just above the top, and Show(0, max_) scrolls to the first
          // page; below 0 the first page is already shown and is read again.
          if (back <= 0) {
            Note(kListStartNote);
            ok = Show(0, max_);
          } else {
            std::string rec;
            ok = ReadOne(uint64_t(back), &rec);
            if (ok) {
              std::rotate(lines_.begin(), lines_.begin() + max_ - 1, lines_.begin() + max_);
              lines_[0] = rec;
              pos_ = uint64_t(back) + 1 + (kViewLines - 1);
            }
          }
          break;
        }
        case k::kKeyPgDn:
          // Paging needs a full array; with fewer than 19 records PgDn and PgUp do nothing.
          if (max_ < kViewLines) break;
          con.ClearToEol(23, 0);
          // A whole page must remain after pos_. Otherwise the last 19 records are shown with the
          // end note: count 100 and pos_ 95 show records 81..99.
          if (pos_ + kViewLines <= count_) {
            ok = Show(pos_, kViewLines);
          } else {
            Note(kListEndNote);
            ok = ShowLast();
          }
          break;
        case k::kKeyPgUp: {
          if (max_ < kViewLines) break;
          con.ClearToEol(23, 0);
          // The page above the top line starts 38 records before pos_: pos_ 57 (records 38..56
          // shown) gives first 19 and shows 19..37. A start at or before 0 shows the first page
          // with the start note.
          int64_t first = int64_t(pos_) - 2 * kViewLines;
          if (first <= 0) {
            Note(kListStartNote);
            first = 0;
          }
          ok = Show(uint64_t(first), kViewLines);
          break;
        }
        case k::kKeyCtrlPgDn: {
          con.ClearToEol(23, 0);
          // From the first page (pos_ 19) the new top would be 399. The first test keeps count_ -
          // first from wrapping; a start past the end, or one leaving fewer than 19 records, shows
          // the last page.
          uint64_t first = pos_ + 20 * kViewLines;
          if (first >= count_ || count_ - first < uint64_t(kViewLines)) {
            Note(kListEndNote);
            ok = ShowLast();
          } else {
            ok = Show(first, kViewLines);
          }
          break;
        }
        case k::kKeyCtrlPgUp: {
          con.ClearToEol(23, 0);
          // Measured back from pos_ like Ctrl-PgDn measures forward; it shows max_ lines, so it
          // also works when the list is shorter than a page.
          int64_t first = int64_t(pos_) - 20 * kViewLines;
          if (first <= 0) {
            Note(kListStartNote);
            first = 0;
          }
          ok = Show(uint64_t(first), max_);
          break;
        }
        case k::kKeyCtrlHome:
          con.ClearToEol(23, 0);
          // Blank then Show rewrites every array line; the note is written afterwards onto the
          // cleared row 23.
          Blank();
          ok = Show(0, max_);
          Note(kListStartNote);
          break;
        case k::kKeyCtrlEnd:
          con.ClearToEol(23, 0);
          Blank();
          ok = ShowLast();
          Note(kListEndNote);
          break;
        default:
          break;
      }
      // The read error has already been shown; leaving Run lets WLIST take the window down and
      // restore the screen.
      if (!ok) return false;
    }
  }

 private:
  // Notes go to row 23, column 0, after conversion through Cp.
  void Note(const char* utf8) { rt_.con().SayText(23, 0, Cp(utf8)); }
  void Blank() {
    for (std::string& l : lines_) l.assign(kViewWidth, ' ');
  }
  // Array lines 0..n-1 = records first..first+n-1 (0-based); the position
  // goes after the last of them.
  bool Show(uint64_t first, int n) {
    if (!Read(first, n)) return false;
    pos_ = first + uint64_t(n);
    return true;
  }
  // count_ - max_ is never negative because max_ is at most count_; with 10 records this shows
  // records 0..9.
  bool ShowLast() { return Show(count_ - uint64_t(max_), max_); }
  bool Read(uint64_t first, int n) {
    // n is 0 when the list has no records.
    if (n <= 0) return true;
    std::string buf(size_t(n) * kRecordLength, ' ');
    data::Status s = file_.ReadAt(first * kRecordLength, buf.data(), buf.size());
    if (!s.ok()) {
      ShowFileError(rt_, " Hiba a munka file olvasásánál ! ", s.error());
      return false;
    }
    // Each line takes the first 133 bytes of its record, so the last two record bytes are never
    // shown.
    for (int i = 0; i < n; ++i)
      lines_[size_t(i)].assign(buf, size_t(i) * kRecordLength, kViewWidth);
    return true;
  }
  bool ReadOne(uint64_t record, std::string* line) {
    char buf[kRecordLength];
    data::Status s = file_.ReadAt(record * kRecordLength, buf, kRecordLength);
    if (!s.ok()) {
      ShowFileError(rt_, " Hiba a munka file olvasásánál ! ", s.error());
      return false;
    }
    line->assign(buf, kViewWidth);
    return true;
  }

  Runtime& rt_;
  data::File file_;
  uint64_t count_;
  int max_;
  std::vector<std::string> lines_;
  uint64_t pos_ = 0;
};

// Turns the numeric W_PO into an offset in 0..133. Negative, zero and NaN give 0 because NaN fails
// v > 0; fractions are cut, so 7.9 gives 7.
int ClampOffset(double v) {
  if (!(v > 0)) return 0;
  return v > kMaxOffset ? kMaxOffset : int(v);
}

}  // namespace

// The list bytes X CR LF AB CR LF C, followed by the end of the data, give two records: X is
// skipped, AB is written when its CR arrives, and C, still open at the end, is written after the
// loop.
RecordFileResult BuildRecordFile(const std::string& list_host, const std::string& record_host) {
  RecordFileResult r;
  auto list = data::File::Open(list_host, data::OpenFlags::kReadOnly);
  if (!list.ok()) {
    r.stage = RecordFileResult::Stage::kOpenList;
    r.error = list.error();
    return r;
  }
  // The list is opened first, so a list that cannot be opened never creates or empties the record
  // file.
  auto rec = data::File::Open(record_host, data::OpenFlags::kTruncate);
  if (!rec.ok()) {
    r.stage = RecordFileResult::Stage::kCreateRecords;
    r.error = rec.error();
    return r;
  }
  RecordWriter out(*rec);
  std::string buf(kBlock, '\0');
  std::string line;       // the line being read when a block ends inside it
  bool in_line = false;   // between a line break and the CR that ends the line
  bool after_cr = false;  // a CR just before, outside a line
  bool ended = false;     // byte 26 met
  uint64_t offset = 0;
  // Each failure records its stage and error and returns with records still 0.
  auto fail = [&](RecordFileResult::Stage stage, const data::Error& e) {
    r.stage = stage;
    r.error = e;
    return r;
  };
  while (!ended) {
    size_t got = 0;
    // ReadSome may return fewer bytes than asked for; offset advances by what came, and 0 bytes
    // means the end of the data.
    data::Status s = list->ReadSome(offset, buf.data(), buf.size(), &got);
    if (!s.ok()) return fail(RecordFileResult::Stage::kRead, s.error());
    if (got == 0) break;
    offset += got;
    const char* p = buf.data();
    const char* end = p + got;
    while (p < end) {
      if (in_line) {
        // The line runs to the next CR or the end mark.
        const char* cr = static_cast<const char*>(std::memchr(p, kCr, size_t(end - p)));
        const char* stop = cr ? cr : end;
        // The end mark is looked for only before the CR, so a byte 26 inside a line ends both the
        // line and the list.
        const char* eof = static_cast<const char*>(std::memchr(p, kEof, size_t(stop - p)));
        if (eof) stop = eof;
        if (line.size() < kRecordLength)
          line.append(p, std::min(size_t(stop - p), kRecordLength - line.size()));
        // The line goes on in the next block; in_line and the text so far carry over.
        if (stop == end) {
          p = end;
          break;
        }
        s = out.Add(line.data(), line.size());
        if (!s.ok()) return fail(RecordFileResult::Stage::kWrite, s.error());
        line.clear();
        in_line = false;
        if (*stop == kEof) {
          ended = true;
          break;
        }
        // The CR that ended this line may be followed by an LF that starts the next one, and
        // after_cr carries that across a block boundary.
        after_cr = true;
        p = stop + 1;
        continue;
      }
      char c = *p++;
      if (c == kEof) {
        ended = true;
        break;
      }
      // Outside a line only CR then LF starts one; any other byte just updates after_cr, so a lone
      // CR or LF starts nothing.
      if (after_cr && c == kLf) {
        in_line = true;
        after_cr = false;
        continue;
      }
      after_cr = c == kCr;
    }
  }
  // A line still open at the end of the data becomes the last record even when it is empty, so a
  // list ending in CR LF gets a blank last record.
  if (in_line) {
    data::Status s = out.Add(line.data(), line.size());
    if (!s.ok()) return fail(RecordFileResult::Stage::kWrite, s.error());
  }
  data::Status s = out.Flush();
  if (!s.ok()) return fail(RecordFileResult::Stage::kWrite, s.error());
  r.records = out.records();
  return r;
}

bool WLIST(Runtime& rt, std::string_view list_dos) {
  screen::Console& con = rt.con();
  // The whole screen is saved first and put back on every way out, success or failure.
  const std::string saved = con.SaveScreen();
  foundation::MU_CIM(rt, Cp("LISTÁZÁS KÉPERNYŐRE"));
  data::DosPaths& paths = rt.db().paths();
  auto fail_open = [&](const data::Error& e) {
    ShowFileError(rt, " Hiba a munka file megnyitásánál ! ", e);
    con.RestoreScreen(saved);
    return false;
  };
  auto list_host = paths.Resolve(list_dos, data::ResolveMode::kExistingHere);
  if (!list_host.ok()) return fail_open(list_host.error());
  // The record file name comes from the station-specific work name and is resolved for creation.
  auto rec_name = foundation::TMPSTATION(rt, "listm.prn");
  if (!rec_name.ok()) return fail_open(rec_name.error());
  auto rec_host = paths.Resolve(*rec_name, data::ResolveMode::kCreate);
  if (!rec_host.ok()) return fail_open(rec_host.error());
  RecordFileResult built = BuildRecordFile(*list_host, *rec_host);
  // Open and create failures show the opening message; read and write failures during the
  // conversion show the reading message.
  switch (built.stage) {
    case RecordFileResult::Stage::kDone:
      break;
    case RecordFileResult::Stage::kOpenList:
    case RecordFileResult::Stage::kCreateRecords:
      return fail_open(built.error);
    case RecordFileResult::Stage::kRead:
    case RecordFileResult::Stage::kWrite:
      ShowFileError(rt, " Hiba a munka file olvasásánál ! ", built.error);
      con.RestoreScreen(saved);
      return false;
  }
  auto records = data::File::Open(*rec_host, data::OpenFlags::kReadOnly);
  if (!records.ok()) return fail_open(records.error());
  auto size = records->Size();
  if (!size.ok()) return fail_open(size.error());
  // A trailing partial record, when the size is not a multiple of 135, is not counted.
  const uint64_t count = *size / kRecordLength;

  native::Native& nat = rt.nat();
  // The window starts on row 4 and has 19 rows across the full screen width, one row per array
  // line.
  int win = native::ABLAK_DEFQ(nat, 4, 0, kViewLines, screen::kCols);
  native::ABLAK_FILL(nat);
  native::ABLAK_BOXD(nat);
  ALSOSOR(rt);
  Viewer viewer(rt, std::move(*records), count);
  bool ok = viewer.Run();
  // Row 24 held the key help drawn by ALSOSOR.
  con.ClearToEol(24, 0);
  native::ABLAK_UNDQ(nat, win);
  con.RestoreScreen(saved);
  return ok;
}

int S_VIEW_ARR(Runtime& rt, const std::vector<std::string>& lines, std::string_view extra_keys) {
  screen::Console& con = rt.con();
  native::Native& nat = rt.nat();
  // The drawing area is read from QK at indexes 1 to 4 as top, left, height and width.
  const int top = native::QK(nat, 1), left = native::QK(nat, 2);
  const int height = native::QK(nat, 3), width = native::QK(nat, 4);
  // The horizontal offset carries over between calls through W_PO.
  int po = ClampOffset(foundation::VarNum(rt, "W_PO"));
  bool first = true;  // the first drawing after entry is never interrupted
  bool redraw = true;
  int pending = 0;
  for (;;) {
    if (redraw) {
      redraw = false;
      for (int i = 0; i < height; ++i) {
        // After the first full drawing, a waiting key stops the drawing before the next row. The
        // key is kept in pending and handled as if read by WaitKey, and the next pass starts again
        // from row 0.
        if (!first) {
          int k = con.Inkey();
          if (k != 0) {
            pending = k;
            redraw = true;  // the rest of the window after the key
            break;
          }
        }
        // Each row is width blanks with the line's text from offset po laid over it. Lines no
        // longer than po, and rows past the array, stay blank; with po 10, characters 10 onward
        // fill the row up to width.
        std::string row(size_t(std::max(width, 0)), ' ');
        if (size_t(i) < lines.size()) {
          const std::string& l = lines[size_t(i)];
          if (size_t(po) < l.size()) {
            size_t n = std::min(row.size(), l.size() - size_t(po));
            row.replace(0, n, l, size_t(po), n);
          }
        }
        con.PutText(top + i, left, row, nat.palette.say);
      }
      first = false;
    }
    int key = pending != 0 ? pending : con.WaitKey();
    pending = 0;
    namespace k = screen;
    int old = po;
    switch (key) {
      case k::kKeyHome:
        // po never exceeds 133, so Home always reaches 0 and End always reaches 133.
        po = std::max(0, po - kMaxOffset);
        break;
      case k::kKeyEnd:
        po = std::min(kMaxOffset, po + kMaxOffset);
        break;
      case k::kKeyRight:
        po = std::min(kMaxOffset, po + 1);
        break;
      case k::kKeyLeft:
        po = std::max(0, po - 1);
        break;
      case k::kKeyCtrlRight:
        po = std::min(kMaxOffset, po + 10);
        break;
      case k::kKeyCtrlLeft:
        po = std::max(0, po - 10);
        break;
      case k::kKeyDown:
      case k::kKeyUp:
        // Down and Up store the offset, so the next call draws the scrolled lines at the same
        // horizontal position.
        foundation::AssignOrCreatePublic(rt, "W_PO", Value::Num(po));
        return key;
      case k::kKeyPgDn:
      case k::kKeyPgUp:
      case k::kKeyCtrlPgDn:
      case k::kKeyCtrlPgUp:
      case k::kKeyEsc:
      case k::kKeyCtrlHome:
      case k::kKeyCtrlEnd:
        return key;
      default:
        // Only keys 1..255 can match extra_keys, each as one character.
        if (key > 0 && key < 256 && extra_keys.find(char(key)) != std::string_view::npos)
          return key;
        break;
    }
    // A key that leaves the offset unchanged, such as Left at 0, causes no redraw.
    if (po != old) redraw = true;
  }
}

void ALSOSOR(Runtime& rt) {
  native::Native& nat = rt.nat();
  const uint8_t say = nat.palette.say;
  // Colour 2 of the current set is palette entry set * 10 + 2; it serves as the say colour for
  // this row only.
  nat.palette.say = nat.palette.entries[size_t(nat.palette.set * 10 + 2)];
  rt.con().PutText(24, 0, std::string(screen::kCols, ' '), nat.palette.say);
  std::string help = Cp("$6 ") + char(18) + ",<->,Home,End,(Ctrl) PgDn,PgUp" +
                     Cp("$7 -Pozícionálás ") + "$6 Ctrl+Home" + "$7 -Eleje" + "$6 Ctrl+End" +
                     Cp("$7 -Vége  ");
  native::RGB_SAY(nat, 24, 0, help);
  nat.palette.say = say;
  // Keys typed before the help was drawn are dropped.
  rt.con().ClearTypeahead();
}

void RegisterViewerRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  // The lambdas keep a pointer to rt, so rt must outlive the registered routines.
  Runtime* r = &rt;
  using Args = std::vector<Value>;
  registry.Register("WLIST", [r](Args& a) -> data::Result<Value> {
    if (a.empty() || !a[0].is_char())
      return data::MakeError(data::ErrorKind::kInvalidArgument, "WLIST: expects a file name");
    return Value::Logical(WLIST(*r, a[0].str()));
  });
  registry.Register("S_VIEW_ARR", [r](Args& a) -> data::Result<Value> {
    if (a.empty() || !a[0].is_array())
      return data::MakeError(data::ErrorKind::kInvalidArgument, "S_VIEW_ARR: expects an array");
    std::vector<std::string> lines;
    // Elements that are not text become empty lines and are drawn blank.
    for (const Value& v : a[0].array()) lines.push_back(v.is_char() ? v.str() : std::string());
    std::string extra = a.size() > 1 && a[1].is_char() ? a[1].str() : std::string();
    return Value::Num(S_VIEW_ARR(*r, lines, extra));
  });
  registry.Register("ALSOSOR", [r](Args&) -> data::Result<Value> {
    ALSOSOR(*r);
    return Value();
  });
}

}  // namespace qnb::print
