/*
 * Runs print jobs for the forms and list reports. Begin, behind PRN_BEGIN, reads the option string
 * into public variables, opens the status window and lets the operator choose an output and a
 * format. It then routes the console's line output to a list file, a disk file or a printer job,
 * or sends it nowhere. PRN_END closes the route and finishes the list: it shows it on screen or
 * assembles the hand-off copies. The job's state lives in one PrintState per Runtime, which the
 * console handlers reach through a captured Runtime pointer. Starting a job while one runs ends
 * the running one first.
 */
#include "print/engine.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <source_location>

#include "data/clock.h"
#include "data/codepage.h"
#include "data/file_io.h"
#include "data/paths.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/station.h"
#include "foundation/strings.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "native/dialogs.h"
#include "native/markup.h"
#include "native/printer.h"
#include "native/utils.h"
#include "native/windows.h"
#include "print/forms.h"
#include "print/handoff.h"
#include "print/literal.h"
#include "print/viewer.h"
#include "screen/keys.h"
#include "screen/picture.h"

namespace qnb::print {

using data::Cp;
using data::Value;
using foundation::MessageCp852;
using foundation::VarFlag;
using foundation::VarNum;
using foundation::VarText;

namespace {

constexpr int kWindowRows = 16;
constexpr int kWindowCols = 30;
constexpr int kPanelTop = 7;  // the chooser panel covers the status window from this row
constexpr int kPanelRows = 9;
constexpr int kEntryWidth = 28;  // chooser entries are padded to this many bytes
// The list is copied into the hand-off file in blocks of this many bytes.
constexpr size_t kCopyBlock = 512;
constexpr int kMaxCopies = 9;  // the copy label holds one digit
// Byte 26 ends a list or print file's text; CloseRoute writes it, and TypedText and AssembleCopies
// cut at it.
constexpr char kEndMark = 26;

// The state of the job that is running (and what lasts between jobs).
struct PrintState {
  bool running = false;
  // The chosen output code; kOutCancel after a cancel.
  char output = 0;
  bool handoff = false;    // list file, assembled into the hand-off at the end
  bool list_file = false;  // the alternate output goes to the list file
  bool disk_file = false;  // the alternate output goes to PRINT_NAM
  bool printer = false;    // printer output on, to `job`
  int port = 0;
  bool line_mode = true;     // PRINT_KK
  bool keep_window = false;  // "*"
  bool no_end_mark = false;  // "-"
  bool append = false;       // "+"
  int window = -1;           // status window
  int panel = -1;            // chooser panel over its lower part
  std::unique_ptr<native::PrinterJob> job;
  int dev_row = 0, dev_col = 0;  // the print head in device mode
  int last_port = 1;             // the port of the most recent printer job
};

PrintState& State(Runtime& rt) {
  // One PrintState per Runtime, kept for as long as the Runtime keeps it.
  return rt.State<PrintState>();
}

std::string ListFileName(Runtime& rt, std::string_view suffix) {
  auto n = foundation::TMPSTATION(rt, suffix);
  // The fallback when the station name cannot be had: "lista.prn" gives "w0_lista.prn".
  return n.ok() ? *n : "w0_" + std::string(suffix);
}

// A destination whose queue name is refused: the setting and the rule.
void RefusedQueue(Runtime& rt, std::string_view setting) {
  MessageCp852(rt, Cp(" Hibás nyomtató beállítás !;") + Literal(setting) +
                       Cp(";(a nyomtatósor neve csak betű, szám, _ - . lehet)"));
}
void RefusedQueue(Runtime& rt, int port) {
  RefusedQueue(rt, "QNB_LPT" + std::to_string(port) + "=" + native::LptDestination(port));
}

// ---- Errors -----------------------------------------------------------------

// A failed printer or print file write: the print error handler's diagnosis
// and question; true when the operator chose to retry (N ends the program).
bool PRN_WRITE(Runtime& rt, const data::Error& e) {
  // Returns true when the operator chose to retry.
  return foundation::HandleError(rt, e, foundation::Operation::kPrint, {},
                                 std::source_location::current());
}

void InstallErrorHandler(Runtime& rt) {
  Runtime* r = &rt;
  // The handler holds a raw Runtime pointer. PRN_END, the cancel path and ClosePrintFile clear it.
  rt.con().SetOutputErrorHandler([r](const data::Error& e) { return PRN_WRITE(*r, e); });
}

// ---- Status window -----------------------------------------------------------

int WinRow(Runtime& rt) {
  // PRINT_PS and PRINT_PO are the status window's top row and left column, 5 and 2 when unset.
  return int(VarNum(rt, "PRINT_PS", 5));
}
int WinCol(Runtime& rt) {
  return int(VarNum(rt, "PRINT_PO", 2));
}

void SayAt(Runtime& rt, int row, int col, std::string_view markup) {
  native::Native& nat = rt.nat();
  const uint8_t say = nat.palette.say;
  native::RGB_SAY(nat, WinRow(rt) + row, WinCol(rt) + col, markup);
  // RGB_SAY may change the say colour; it is restored so later PutAt calls keep the window's
  // colour.
  nat.palette.say = say;
}
// Text at a place of the status window, shown as it is.
void PutAt(Runtime& rt, int row, int col, std::string_view text) {
  rt.con().PutText(WinRow(rt) + row, WinCol(rt) + col, text, rt.nat().palette.say);
}

// The window is 30 columns wide: the left piece, 28 middle pieces, then the right piece.
std::string Divider(const char* left, const char* mid, const char* right) {
  std::string s = Cp(left);
  for (int i = 0; i < kWindowCols - 2; ++i) s += Cp(mid);
  return s + Cp(right);
}

// The frame and blank interior of rows `from`..`to` of the status window,
// with a divider for `top` and the bottom border on the last row.
void DrawBox(Runtime& rt, int from, int to, const char* tl, const char* tr) {
  PutAt(rt, from, 0, Divider(tl, "═", tr));
  std::string side = Cp("║") + std::string(kWindowCols - 2, ' ') + Cp("║");
  for (int r = from + 1; r < to; ++r) PutAt(rt, r, 0, side);
  PutAt(rt, to, 0, Divider("╚", "═", "╝"));
}

void OpenPanel(Runtime& rt) {
  PrintState& st = State(rt);
  // ABLAK_DEFQ gives the handle that ClosePanel hands back to ABLAK_UNDQ; -1 means no panel is
  // open.
  st.panel =
      native::ABLAK_DEFQ(rt.nat(), WinRow(rt) + kPanelTop, WinCol(rt), kPanelRows, kWindowCols);
  DrawBox(rt, kPanelTop, kWindowRows - 1, "╠", "╣");
}

void ClosePanel(Runtime& rt) {
  PrintState& st = State(rt);
  if (st.panel >= 0) native::ABLAK_UNDQ(rt.nat(), st.panel);
  st.panel = -1;
}

void CloseWindow(Runtime& rt) {
  PrintState& st = State(rt);
  ClosePanel(rt);
  if (st.window >= 0) native::ABLAK_UNDQ(rt.nat(), st.window);
  st.window = -1;
  foundation::AssignOrCreatePublic(rt, "PRINT_WAS", Value::Char(""));
}

// Empties the chooser panel's interior.
void ClearPanel(Runtime& rt) {
  // The panel's interior is rows 8 to 14 and columns 1 to 28; the borders are left alone.
  for (int r = kPanelTop + 1; r < kWindowRows - 1; ++r)
    PutAt(rt, r, 1, std::string(kWindowCols - 2, ' '));
}

// ---- Choosers --------------------------------------------------------------------

std::string PrinterEntry(Runtime& rt, char code) {
  const bool ansi = AnsiSwitch(rt);
  int port;
  std::string text;
  if (code == kOutPrinter1) {
    port = int(VarNum(rt, "PRINT_DEVX", 1));
    // The two printer entries swap their code-page labels with T_ANSI, as OpenRoute does. The
    // entry that will go to the hand-off file shows WTL:ANSI, and the one that goes to the port
    // shows CP-852.
    text = ansi ? "N$0(WTL:ANSI)LPT" : "N$0(D:CP-852)LPT";
  } else {
    port = int(VarNum(rt, "PRINT1_DEV", 2));
    text = ansi ? "M$0(D:CP-852)LPT" : "M$0(WTL:ANSI)LPT";
  }
  text += std::to_string(port);
  // The port's state as ISLPTX reports it now; OFF is shown in colour 5.
  text += native::ISLPTX(port) ? " ON" : " $5OFF";
  text += " LINE $";
  return text;
}

std::string OutputEntry(Runtime& rt, char code) {
  switch (code) {
    case kOutPrinter1:
    case kOutPrinter2:
      return PrinterEntry(rt, code);
    case kOutScreen:
      return Cp("C$0sak képernyőre");
    case kOutTable:
      return Cp("F$0ile - ba ( DBASE III )");
    case kOutDisk:
      return Cp("D$0iszkre ( DOS: CP-852 )");
    case kOutCancel:
      return Cp("Esc$0 Kilépés");
    default:
      return std::string(1, code);
  }
}

std::string FormatEntry(char code) {
  // Every code other than 'k' is shown as the normal format.
  return code == 'k' ? Cp("K$0eskenyített") : Cp("N$0ormál");
}

// The chooser proper over `codes` with their entry texts.
char Choose(Runtime& rt, std::string_view codes, const std::vector<std::string>& entries) {
  native::Native& nat = rt.nat();
  const int n = int(codes.size());
  if (n == 0) return kOutCancel;
  const int top = WinRow(rt) + kPanelTop + 2;  // the row under the caption
  const int left = WinCol(rt) + 1;
  const int right = WinCol(rt) + kWindowCols - 2;
  auto draw = [&](int current) {
    for (int i = 0; i < n; ++i) {
      std::string e = entries[size_t(i)];
      // Each entry is padded to 28 bytes, so every highlight bar is the same width.
      if (e.size() < size_t(kEntryWidth)) e.append(size_t(kEntryWidth) - e.size(), ' ');
      std::string text;
      if (i == current) {
        text = "$5 " + e + " $0";
        size_t z = text.find("$0");
        // The first "$0" is the one inside the entry, after its hot-key letter. Turning it into
        // "$5" keeps the rest of the current entry highlighted: "C$0sak..." is shown wholly in
        // colour 5.
        if (z != std::string::npos) text[z + 1] = '5';
      } else {
        text = "$1 " + e + " $0";
      }
      const uint8_t say = nat.palette.say;
      native::WriteMarkup(nat, top + i, left, text, nullptr, right);
      nat.palette.say = say;
    }
  };
  int p = 0;
  for (;;) {
    draw(p);
    int key = native::KeyWait(nat, -1);
    namespace k = screen;
    int chosen = -1;
    switch (key) {
      case k::kKeyEnter:
        chosen = p;
        break;
      case k::kKeyUp:
        // Wraps around: Up on the first entry goes to the last one.
        p = (p - 1 + n) % n;
        break;
      case k::kKeyDown:
        p = (p + 1) % n;
        break;
      case k::kKeyPgUp:
      case k::kKeyHome:
        p = 0;
        break;
      case k::kKeyPgDn:
      case k::kKeyEnd:
        p = n - 1;
        break;
      case k::kKeyEsc: {
        // Without kOutCancel among the codes, Esc does nothing.
        size_t e = codes.find(kOutCancel);
        if (e != std::string_view::npos) chosen = int(e);
        break;
      }
      default: {
        if (key <= 0 || key > 255) break;
        char c = char(key);
        // Upper-case letters are folded to lower case, so a code written in upper case can be
        // picked only with the arrows and Enter.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        size_t at = codes.find(c);
        if (at != std::string_view::npos) chosen = int(at);
        break;
      }
    }
    if (chosen >= 0) {
      // Drawn once more with the choice highlighted, so the screen shows what was picked.
      draw(chosen);
      return codes[size_t(chosen)];
    }
  }
}

// ---- Names --------------------------------------------------------------------------

std::string LastComponent(std::string_view name) {
  size_t bs = name.find_last_of('\\');
  return std::string(bs == std::string_view::npos ? name : name.substr(bs + 1));
}
std::string DirectoryPart(std::string_view name) {
  size_t bs = name.find_last_of('\\');
  return bs == std::string_view::npos ? std::string() : std::string(name.substr(0, bs));
}

// The disk file name prompt: the five "?" of PRINT_NAM replaced by what
// the operator types (letters and digits).
void AskFileName(Runtime& rt) {
  screen::Console& con = rt.con();
  std::string nam = VarText(rt, "PRINT_NAM");
  const std::string last = LastComponent(nam);
  const size_t q = last.find("?????");
  ClearPanel(rt);
  SayAt(rt, kPanelTop + 1, 1, Cp("$1 Kérem a lista fájl nevét ! $"));
  PutAt(rt, 10, 7, last);
  SayAt(rt, 12, 2, Cp("(csak betü v. szám lehet!)"));
  const int field_col = WinCol(rt) + 7 + int(q == std::string::npos ? 0 : q);
  // The "@!K NNNNN" picture takes five letters or digits in upper case, and the first key clears
  // the "00000" start value.
  Value typed = Value::Char("00000");
  std::string name;
  for (;;) {
    con.Get(screen::GetField::Bound(WinRow(rt) + 10, field_col, &typed, "@!K NNNNN"));
    screen::ReadResult r = con.Read();
    // Only Enter ends the prompt, and only with a name that is non-empty and has no inner blank;
    // any other exit key opens the field again.
    if (r.last_key != screen::kKeyEnter) continue;
    name = data::AllTrim(typed.str());
    if (!name.empty() && name.find(' ') == std::string::npos) break;
  }
  size_t at = nam.find("?????");
  if (at != std::string::npos) nam.replace(at, 5, name);
  foundation::AssignOrCreatePublic(rt, "PRINT_NAM", Value::Char(nam));
}

// ---- Routes -----------------------------------------------------------------

// The host path of a DOS name for a file to write; a message and nullopt
// when it cannot be had.
std::optional<std::string> CreatePath(Runtime& rt, std::string_view dos) {
  auto host = rt.db().paths().Resolve(dos, data::ResolveMode::kCreate);
  if (host.ok()) return *host;
  MessageCp852(rt, Cp(" File nyitási gond !;") + Literal(host.error().message));
  return std::nullopt;
}

bool FileExists(Runtime& rt, std::string_view dos) {
  auto e = rt.db().paths().Exists(dos);
  // An error counts as "does not exist".
  return e.ok() && *e;
}

// Reads a whole file; the error when it cannot be read.
data::Result<std::string> ReadAll(const std::string& host) {
  auto f = data::File::Open(host, data::OpenFlags::kReadOnly);
  if (!f.ok()) return f.error();
  auto size = f->Size();
  if (!size.ok()) return size.error();
  std::string bytes(size_t(*size), '\0');
  // An empty file is returned without a read.
  if (!bytes.empty()) QNB_RETURN_IF_ERROR(f->ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

// A text file as TYPE shows it: up to its end mark, every line end CR LF.
std::string TypedText(std::string_view bytes) {
  // CRs are dropped and each LF becomes CR LF, so "a\r\nb\n" + byte 26 + "x" gives "a\r\nb\r\n".
  size_t end = bytes.find(char(kEndMark));
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\r\n";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// Moves `nam` aside for an append, to the station's `suffix` file in the
// same directory (an old one erased first). The DOS name of the copy, ""
// when there was nothing to move; nullopt (after a message) when it could
// not be moved, and `nam` is then untouched.
std::optional<std::string> MoveAside(Runtime& rt, const std::string& nam, std::string_view suffix) {
  // Nothing to move: "" tells OpenRoute there is no old text to copy back.
  if (!FileExists(rt, nam)) return std::string();
  std::string dir = DirectoryPart(nam);
  // The aside file is put in the same directory, so the rename does not leave the directory; for
  // example "D:\LIST\A.PRN" moves to "D:\LIST\" followed by the station's app.prn name.
  std::string aside = (dir.empty() ? std::string() : dir + "\\") + ListFileName(rt, suffix);
  data::DosPaths& paths = rt.db().paths();
  // An old aside file is erased first, because the rename is made onto a free name.
  data::Status s = FileExists(rt, aside) ? paths.Erase(aside) : data::Status::Ok();
  if (s.ok()) s = paths.Rename(nam, aside);
  if (!s.ok()) {
    MessageCp852(rt, Cp(" File nyitási gond !;") + Literal(s.error().message));
    return std::nullopt;
  }
  return aside;
}

// In device mode the positioned writes become one byte stream. A row above the head gives a form
// feed, each row down gives CR LF, a column to the left gives CR, and blanks fill up to the
// column. For example, with the head at row 2, column 10, a write at row 4, column 5 sends
// "\r\n\r\n", then five blanks, then the text.
void DeviceSink(Runtime& rt) {
  Runtime* r = &rt;
  rt.con().SetPrinterSink([r](int row, int col, std::string_view text) {
    PrintState& st = State(*r);
    std::string bytes;
    if (row < st.dev_row) {
      bytes += '\f';
      st.dev_row = 0;
      st.dev_col = 0;
    }
    for (; st.dev_row < row; ++st.dev_row) {
      bytes += "\r\n";
      st.dev_col = 0;
    }
    if (col < st.dev_col) {
      bytes += '\r';
      st.dev_col = 0;
    }
    if (col > st.dev_col) bytes.append(size_t(col - st.dev_col), ' ');
    bytes += text;
    st.dev_col = std::max(col, st.dev_col) + int(text.size());
    // QQOut sends the bytes down the current line route: printer or file.
    r->con().QQOut(bytes);
  });
  rt.con().SetDevicePrinter(true);
}

// Routes the console line output for the chosen output. False (after a
// message) when the route cannot be opened.
bool OpenRoute(Runtime& rt) {
  PrintState& st = State(rt);
  screen::Console& con = rt.con();
  const bool ansi = AnsiSwitch(rt);
  // The ANSI route turns the printer choices into the hand-off file. Printer 1 goes to the port
  // directly only without T_ANSI, and printer 2 only with it.
  st.handoff = (st.output == kOutPrinter1 && ansi) || (st.output == kOutPrinter2 && !ansi);
  st.printer = (st.output == kOutPrinter1 && !ansi) || (st.output == kOutPrinter2 && ansi);
  // Screen output is written to the list file too; PRN_END shows it with WLIST.
  st.list_file = st.handoff || st.output == kOutScreen;
  st.disk_file = st.output == kOutDisk;
  st.dev_row = st.dev_col = 0;
  if (st.list_file || st.disk_file) {
    const std::string nam = VarText(rt, "PRINT_NAM");
    std::string aside;
    // Appending to a disk file: the old file is moved aside, the new one is opened, the old text
    // is written into it first, and then the aside copy is erased.
    if (st.disk_file && st.append) {
      std::optional<std::string> moved = MoveAside(rt, nam, "app.prn");
      if (!moved) return false;
      aside = *moved;
    }
    // A file that cannot be opened gets its earlier text back; when even
    // that fails the operator is told where the text is.
    auto put_back = [&] {
      if (aside.empty()) return;
      data::Status s = rt.db().paths().Rename(aside, nam);
      if (!s.ok())
        MessageCp852(rt, Cp(" A korábbi nyomtatás itt maradt: ") + Literal(aside) + ";" +
                             Literal(s.error().message));
    };
    auto host = CreatePath(rt, st.list_file ? ListFileName(rt, "lista.prn") : nam);
    if (!host) {
      put_back();
      return false;
    }
    data::Status s = con.SetAlternateFile(*host);
    if (!s.ok()) {
      MessageCp852(rt, Cp(" File nyitási gond !;") + Literal(s.error().message));
      put_back();
      return false;
    }
    // With the alternate file on and the console off, the output goes to the file only.
    con.SetAlternate(true);
    con.SetConsoleOutput(false);
    if (!aside.empty()) {
      auto old_host = rt.db().paths().Resolve(aside, data::ResolveMode::kExistingHere);
      auto old = old_host.ok() ? ReadAll(*old_host) : data::Result<std::string>(old_host.error());
      if (old.ok()) {
        // The old text has its end mark cut off by TypedText, so the closed file holds only the
        // one end mark CloseRoute writes.
        con.QQOut(TypedText(*old));
        // Its text is in the new file now: an erase that fails leaves a copy.
        (void)rt.db().paths().Erase(aside);
      } else {
        MessageCp852(rt, Cp(" File nyitási gond !;") + Literal(old.error().message));
      }
    }
  } else if (st.printer) {
    // Printer 1's port is in PRINT_DEVX (default 1) and printer 2's in PRINT1_DEV (default 2).
    st.port = int(VarNum(rt, st.output == kOutPrinter1 ? "PRINT_DEVX" : "PRINT1_DEV",
                         st.output == kOutPrinter1 ? 1 : 2));
    auto target = native::PrinterTargetOfPort(st.port);
    if (!target.ok()) {
      RefusedQueue(rt, st.port);
      return false;
    }
    st.last_port = st.port;
    // The job is owned by PrintState while the console's target holds a raw pointer to it;
    // CloseRoute clears the target before it resets the job.
    st.job = std::make_unique<native::PrinterJob>(*target, "LPT" + std::to_string(st.port));
    native::PrinterJob* job = st.job.get();
    con.SetPrinterTarget(
        [job](std::string_view bytes, bool again) { return job->Write(bytes, again); });
    con.SetPrinterOutput(true);
    con.SetConsoleOutput(false);
  } else if (st.output == kOutTable) {
    if (st.append) {
      std::optional<std::string> aside = MoveAside(rt, VarText(rt, "PRINT_NAM"), "app.dbf");
      if (!aside) return false;
      // Nothing is written in this mode: a failed erase only leaves the old
      // table under its aside name.
      if (!aside->empty()) (void)rt.db().paths().Erase(*aside);
    }
    con.SetConsoleOutput(false);
    // The table route returns here, so it never installs the device sink.
    return true;  // nothing is written there, in either mode
  }
  // The '@' option turns device mode on: positioned output goes through DeviceSink.
  if (!st.line_mode) DeviceSink(rt);
  return true;
}

void CloseRoute(Runtime& rt) {
  PrintState& st = State(rt);
  screen::Console& con = rt.con();
  if (st.list_file || st.disk_file) {
    con.SetAlternate(false);
    con.CloseAlternateFile(std::string(1, kEndMark));
  }
  if (st.printer) {
    con.SetPrinterOutput(false);
    if (st.job) {
      native::PrinterJob* job = st.job.get();
      // Finish is repeated through EnsurePrinted, which handles a refused finish.
      foundation::EnsurePrinted(rt, [job] { return job->Finish(); });
    }
    // The target is cleared before the job is destroyed, so no console callback is left pointing
    // at a freed job.
    con.SetPrinterTarget({});
    st.job.reset();
  }
  if (!st.line_mode) {
    con.SetDevicePrinter(false);
    con.SetPrinterSink({});
  }
  con.SetConsoleOutput(true);
}

// The ANSI route's copies: list file -> hand-off file.
void AssembleCopies(Runtime& rt) {
  PrintState& st = State(rt);
  data::DosPaths& paths = rt.db().paths();
  const std::string list = ListFileName(rt, "lista.prn");
  auto fail = [&] { MessageCp852(rt, Cp(" File nyitási gond !")); };
  auto list_host = paths.Resolve(list, data::ResolveMode::kExistingHere);
  if (!list_host.ok()) return fail();
  const std::string handoff_name = VarText(rt, "PRINT_ANSI");
  auto hand_host = paths.Resolve(handoff_name, data::ResolveMode::kCreate);
  if (handoff_name.empty() || !hand_host.ok()) return fail();
  // PT_PELDANY is clamped to 1..9: 0 or unset gives one copy, and 12 gives nine.
  const int copies = std::clamp(int(VarNum(rt, "PT_PELDANY", 0)), 1, kMaxCopies);
  data::File hand;
  uint64_t at = 0;
  for (int k = 1; k <= copies; ++k) {
    PELDANY_IR(rt, k);
    if (k == 1) {
      // The file is truncated on the first copy only; later copies are written on at `at`.
      auto h = data::File::Open(*hand_host, data::OpenFlags::kTruncate);
      if (!h.ok()) return fail();
      hand = std::move(*h);
    }
    // Reopened for each copy, so the read sees the label PELDANY_IR has just rewritten.
    auto list_file = data::File::Open(*list_host, data::OpenFlags::kReadOnly);
    if (!list_file.ok()) return fail();
    auto size = list_file->Size();
    if (!size.ok()) return fail();
    // The end: the byte 26, on printer 1's route with the line break before it.
    uint64_t length = *size;
    char last = 0;
    if (length > 0 && list_file->ReadAt(length - 1, &last, 1).ok() && last == kEndMark)
      length -= std::min<uint64_t>(st.output == kOutPrinter1 ? 3 : 1, length);
    std::string block;
    for (uint64_t off = 0; off < length; off += kCopyBlock) {
      block.resize(size_t(std::min<uint64_t>(kCopyBlock, length - off)));
      if (!list_file->ReadAt(off, block.data(), block.size()).ok()) return fail();
      if (off == 0) {  // the start: the format byte 15 with the first line break
        // Only the first block of each copy is searched, and only the first such sequence is
        // removed.
        size_t f = block.find(std::string{kCondensed, '\r', '\n'});
        if (f != std::string::npos) block.erase(f, 3);
      }
      data::Status s;
      while (!(s = hand.WriteAt(at, block.data(), block.size())).ok())
        if (!PRN_WRITE(rt, s.error())) return;
      at += block.size();
    }
  }
  if (at >= 15) {
    const char eof = kEndMark;
    data::Status s;
    // The byte 15 before the end becomes the end mark: with `at` at 2000 it is byte 1985. A
    // hand-off file shorter than 15 bytes gets no mark.
    while (!(s = hand.WriteAt(at - 15, &eof, 1)).ok())
      if (!PRN_WRITE(rt, s.error())) return;
  }
  hand.Close();
  (void)paths.Erase(list);  // copied into the hand-off file: a failed erase leaves a copy

  // A Linux installation without an outside step: the finished file to a queue.
  const char* queue = std::getenv("QNB_HANDOFF_QUEUE");
  // With QNB_HANDOFF_QUEUE unset or empty, the work ends with the finished file.
  if (queue == nullptr || *queue == '\0') return;
  if (!native::ValidQueueName(queue)) {
    RefusedQueue(rt, std::string("QNB_HANDOFF_QUEUE=") + queue);
    return;
  }
  auto handed = ReadAll(*hand_host);
  if (!handed.ok()) return fail();
  const char* raw_env = std::getenv("QNB_HANDOFF_RAW");
  const bool raw = raw_env != nullptr && std::string_view(raw_env) == "1";
  // QNB_HANDOFF_RAW=1 sends the file's bytes as they are; any other value sends HandoffToText's
  // conversion.
  const std::string payload = raw ? *handed : HandoffToText(*handed);
  foundation::EnsurePrinted(rt, [&] { return native::SubmitToQueue(queue, raw, payload); });
}

void StartJobVars(Runtime& rt, std::optional<std::pair<int, int>> place) {
  // The window defaults to row 5, column 2 when PRN_BEGIN is given no place.
  foundation::AssignOrCreatePublic(rt, "PRINT_PS", Value::Num(place ? place->first : 5));
  foundation::AssignOrCreatePublic(rt, "PRINT_PO", Value::Num(place ? place->second : 2));
  foundation::AssignOrCreatePublic(rt, "SOR_CT", Value::Num(9999));
  foundation::AssignOrCreatePublic(rt, "LAP_CT", Value::Num(0));
  // Printer 1: the SET_LPT2 file, then SET_LPT, else what it was (1 at first).
  if (FileExists(rt, "SET_LPT2")) foundation::AssignOrCreatePublic(rt, "PRINT_DEVX", Value::Num(2));
  std::string env = data::AllTrim(foundation::DOSSETGET(rt, "SET_LPT"));
  if (!env.empty() && data::ParseVal(env) >= 1)
    foundation::AssignOrCreatePublic(rt, "PRINT_DEVX",
                                     Value::Num(double(int(data::ParseVal(env)))));
  if (!foundation::VarValue(rt, "PRINT_DEVX").is_num())
    foundation::AssignOrCreatePublic(rt, "PRINT_DEVX", Value::Num(1));
  if (!foundation::VarValue(rt, "PRINT1_DEV").is_num())
    foundation::AssignOrCreatePublic(rt, "PRINT1_DEV", Value::Num(2));
}

bool Begin(Runtime& rt, std::string_view options, std::optional<std::pair<int, int>> place) {
  PrintState& st = State(rt);
  // The earlier job is finished before any of this job's variables are set.
  if (st.running) (void)PRN_END(rt);  // its output code is the earlier job's
  StartJobVars(rt, place);
  // The spaces let PRN_ANAC find a keyword at the very start. The flag characters are looked for
  // anywhere in the lowered string.
  const std::string opts = " " + data::AsciiLower(options) + " ";
  st.line_mode = opts.find('@') == std::string::npos;
  st.keep_window = opts.find('*') != std::string::npos;
  st.no_end_mark = opts.find('-') != std::string::npos;
  st.append = opts.find('+') != std::string::npos;
  foundation::AssignOrCreatePublic(rt, "PRINT_KK", Value::Logical(st.line_mode));
  foundation::AssignOrCreatePublic(rt, "PRINT_CS", Value::Logical(st.keep_window));
  foundation::AssignOrCreatePublic(rt, "PRINT_PPP", Value::Logical(st.no_end_mark));
  // Missing out= and form= both become "n". Each 's' in form= becomes 'n'.
  std::string out = PRN_ANAC(opts, "out=");
  if (out.empty()) out = "n";
  std::string form = PRN_ANAC(opts, "form=");
  if (form.empty()) form = "n";
  std::replace(form.begin(), form.end(), 's', 'n');
  std::string file = PRN_ANAC(opts, "file=");
  if (file.empty()) file = kDefaultFileTemplate;
  // When printer 1 is offered, the cancel code is added as well, so Esc can end the chooser.
  if (out.find(kOutPrinter1) != std::string::npos && out.find(kOutCancel) == std::string::npos)
    out += kOutCancel;
  foundation::AssignOrCreatePublic(rt, "PRINT_DEV", Value::Char(out));
  foundation::AssignOrCreatePublic(rt, "PRINT_FRM", Value::Char(form));
  foundation::AssignOrCreatePublic(rt, "PRINT_NAM", Value::Char(PRN_NAMGEN(rt, file)));
  foundation::AssignOrCreatePublic(rt, "PRINT_ANSI", Value::Char(PRN_ANAC(opts, "ansi=")));
  foundation::AssignOrCreatePublic(rt, "PRINT_PER", Value::Char(""));

  native::Native& nat = rt.nat();
  st.window = native::ABLAK_DEFQ(nat, WinRow(rt), WinCol(rt), kWindowRows, kWindowCols);
  foundation::AssignOrCreatePublic(rt, "PRINT_WAS", Value::Char(std::to_string(st.window)));
  PRN_WINDOW(rt);
  OpenPanel(rt);

  // The output.
  char chosen = out.size() == 1 ? out[0] : 0;
  if (chosen == 0) {
    SayAt(rt, kPanelTop + 1, 1, Cp("$1  Lista kimenet kijelölés   $"));
    chosen = PRN_MENU(rt, out)[0];
  }
  st.output = chosen;
  foundation::AssignOrCreatePublic(rt, "PRINT_PER", Value::Char(std::string(1, chosen)));
  // Undoes what Begin set up for a job that will not run. `running` stays false, so a following
  // PRN_END returns "".
  auto cancel = [&] {
    foundation::AssignOrCreatePublic(rt, "PRINT_ANSI", Value::Char(""));
    CloseWindow(rt);
    st.output = kOutCancel;
    foundation::AssignOrCreatePublic(rt, "PRINT_PER", Value::Char(std::string(1, kOutCancel)));
    rt.con().SetOutputErrorHandler({});
    return false;
  };
  if (chosen == kOutCancel) return cancel();
  // A '?' in the disk name asks for the file name. PRINT_ANSI is cleared, because no hand-off will
  // be assembled.
  if (chosen == kOutDisk && VarText(rt, "PRINT_NAM").find('?') != std::string::npos) {
    foundation::AssignOrCreatePublic(rt, "PRINT_ANSI", Value::Char(""));
    AskFileName(rt);
  }

  // What the status window shows of the output.
  const bool ansi = AnsiSwitch(rt);
  const bool handoff = (chosen == kOutPrinter1 && ansi) || (chosen == kOutPrinter2 && !ansi);
  const std::string nam = VarText(rt, "PRINT_NAM");
  std::string shown = handoff ? VarText(rt, "PRINT_ANSI") : LastComponent(nam);
  PutAt(rt, 5, 15, data::PadRight(shown, 14));
  if (chosen == kOutDisk || chosen == kOutTable)
    PutAt(rt, 6, 1, DirectoryPart(nam).substr(0, kWindowCols - 2));

  // The format.
  if (chosen == kOutPrinter1 || chosen == kOutDisk || chosen == kOutPrinter2) {
    std::string frm = VarText(rt, "PRINT_FRM");
    // One format letter is taken as it is, and several are offered in the chooser. Anything but
    // 'k' becomes 'n'. Outputs other than the printers and disk get "k" without a PRINT_CHR.
    char f = frm.empty() ? 'n' : frm[0];
    if (frm.size() > 1) {
      ClearPanel(rt);
      SayAt(rt, kPanelTop + 1, 1, Cp("$1      Formátum megadás      $"));
      std::vector<std::string> entries;
      for (char c : frm) entries.push_back(FormatEntry(c));
      f = Choose(rt, frm, entries);
    }
    if (f != 'k') f = 'n';
    foundation::AssignOrCreatePublic(rt, "PRINT_FRM", Value::Char(std::string(1, f)));
    foundation::AssignOrCreatePublic(rt, "PRINT_CHR",
                                     Value::Char(std::string(1, f == 'k' ? kCondensed : kNormal)));
    PutAt(rt, 3, 15, f == 'k' ? Cp("Keskenyített") : Cp("Normál"));
  } else {
    foundation::AssignOrCreatePublic(rt, "PRINT_FRM", Value::Char("k"));
  }

  ClosePanel(rt);
  SayAt(rt, 1, 1, Cp("$1    Türelem,  listázás !    $"));
  PutAt(rt, 9, 2, "Lap : xxxxx");
  // Without '*' the window closes before output starts, and PRN_EJECT then shows no page count.
  if (!st.keep_window) CloseWindow(rt);

  // Installed before the route opens, so write errors while old text is copied back already reach
  // PRN_WRITE.
  InstallErrorHandler(rt);
  if (!OpenRoute(rt)) {
    // The console is turned back on whatever state OpenRoute stopped in.
    rt.con().SetConsoleOutput(true);
    return cancel();
  }
  // Set only once a route is open; PRN_END does nothing for a job that never got here.
  st.running = true;
  if (chosen == kOutPrinter1 || chosen == kOutDisk || chosen == kOutPrinter2) {
    const std::string chr = VarText(rt, "PRINT_CHR");
    // The format byte is the first output. In device mode it goes through Say at 0,0, so it passes
    // through the device sink.
    if (st.line_mode)
      rt.con().QQOut(chr);
    else
      rt.con().Say(0, 0, Value::Char(chr));
  }
  return true;
}

}  // namespace

// ---- Jobs ---------------------------------------------------------------------------

bool PRN_BEGIN(Runtime& rt, std::string_view options) {
  return Begin(rt, options, std::nullopt);
}

bool PRN_BEGIN(Runtime& rt, std::string_view options, int row, int col) {
  return Begin(rt, options, std::make_pair(row, col));
}

std::string PRN_END(Runtime& rt) {
  PrintState& st = State(rt);
  // Without a running job, "" comes back and nothing is touched.
  if (!st.running) return {};
  foundation::AssignOrCreatePublic(rt, "W_PO", Value::Num(0));
  // In line mode, unless '-' was given, the output ends with a mark line and an empty line.
  if (st.line_mode && !st.no_end_mark) {
    rt.con().QOut(Cp("■■■"));
    rt.con().QOut("");
  }
  CloseRoute(rt);
  st.running = false;
  const std::string list = ListFileName(rt, "lista.prn");
  // The list file exists only on the screen and hand-off routes. It is shown by WLIST or assembled
  // into copies.
  if ((st.output == kOutScreen || st.handoff) && FileExists(rt, list)) {
    if (st.output == kOutScreen) {
      // WLIST shows its own message when the list cannot be shown; the
      // viewer's work files go either way, and one that stays is only a
      // left-over copy.
      (void)WLIST(rt, list);
      data::DosPaths& paths = rt.db().paths();
      const std::string records = ListFileName(rt, "listm.prn");
      if (FileExists(rt, records)) (void)paths.Erase(records);
      (void)paths.Erase(list);
    } else {
      AssembleCopies(rt);
    }
  }
  if (st.keep_window) CloseWindow(rt);
  rt.con().SetOutputErrorHandler({});
  // The output code of the finished job.
  return std::string(1, st.output);
}

std::string PRN_MENU(Runtime& rt, std::string_view codes) {
  std::vector<std::string> entries;
  for (char c : codes) entries.push_back(OutputEntry(rt, c));
  return std::string(1, Choose(rt, codes, entries));
}

// Keyword and options are both lowered, and the keyword must follow a blank. For example, "-?
// out=nmd form=ks" with "out=" gives "nmd". A missing keyword gives "".
std::string PRN_ANAC(std::string_view options, std::string_view keyword) {
  const std::string opts = " " + data::AsciiLower(options) + " ";
  const std::string key = " " + data::AsciiLower(keyword);
  size_t at = opts.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  size_t end = opts.find(' ', at);
  // The options end in a blank, so `end` is always found and the value stops at the next blank.
  return opts.substr(at, end - at);
}

std::string PRN_NAMGEN(Runtime& rt, std::string_view tmpl) {
  std::string name = foundation::VI_PATHPRN(rt, tmpl);
  // A bare name gets ".\" in front, so DirectoryPart has a directory to show.
  if (name.find('\\') == std::string::npos) name = ".\\" + name;
  // "0" when the station number cannot be had: the work-file routines
  // report that at start-up.
  data::Result<char> station_char = foundation::StationChar(rt);
  const char station = station_char.ok() ? *station_char : '0';
  // Every '$' in the name becomes the station character.
  std::replace(name.begin(), name.end(), '$', station);
  return name;
}

void PRN_WINDOW(Runtime& rt) {
  DrawBox(rt, 0, kWindowRows - 1, "╔", "╗");
  PutAt(rt, 2, 0, Divider("╠", "═", "╣"));
  PutAt(rt, 4, 0, Divider("╠", "═", "╣"));
  PutAt(rt, kPanelTop, 0, Divider("╠", "═", "╣"));
  PutAt(rt, 1, 2, Cp("Lista paraméterezés"));
  PutAt(rt, 3, 2, Cp("Formátum :"));
  PutAt(rt, 5, 2, Cp("Kimenet  :"));
}

// Writes "Példány : k." at kCopyLabelOffset of the list file. The digit is clamped to 0..9, so 12
// gives 9.
void PELDANY_IR(Runtime& rt, int copy) {
  auto host =
      rt.db().paths().Resolve(ListFileName(rt, "lista.prn"), data::ResolveMode::kExistingHere);
  auto f = host.ok() ? data::File::Open(*host, data::OpenFlags::kReadWrite)
                     : data::Result<data::File>(host.error());
  if (!f.ok()) {
    MessageCp852(rt, Cp(" Nyomtatandó file nyitási gond !"));
    return;
  }
  // A list too short to hold the label keeps its end mark where it is.
  auto size = f->Size();
  // A size that cannot be read also skips the label, silently.
  if (!size.ok() || *size <= kCopyLabelOffset + kCopyLabelLength) return;
  const std::string label = Cp("Példány : ") + char('0' + std::clamp(copy, 0, 9)) + ".";
  if (!f->WriteAt(kCopyLabelOffset, label.data(), label.size()).ok())
    MessageCp852(rt, Cp(" Nyomtatandó file nyitási gond !"));
}

// ---- List reports ---------------------------------------------------------------------

void INCR_SOR(Runtime& rt, double count) {
  foundation::AssignOrCreatePublic(rt, "SOR_CT", Value::Num(VarNum(rt, "SOR_CT") + count));
}

void INCR_LAP(Runtime& rt) {
  foundation::AssignOrCreatePublic(rt, "LAP_CT", Value::Num(VarNum(rt, "LAP_CT") + 1));
}

// A page is counted and SOR_CT set to 0. Without T_ANSI a form feed ends the page. With it, empty
// lines run from `from_line` to T_ANSI_S1 inclusive: from 50 to 66 that is 17 lines.
void PRN_EJECT(Runtime& rt, double from_line) {
  INCR_LAP(rt);
  foundation::AssignOrCreatePublic(rt, "SOR_CT", Value::Num(0));
  if (!AnsiSwitch(rt)) {
    rt.con().QQOut("\f");
  } else {
    const double last = VarNum(rt, "T_ANSI_S1", 0);
    for (double i = from_line; i <= last; ++i) rt.con().QOut("");
  }
  PrintState& st = State(rt);
  // The page count is shown only in a window kept open with '*', and never for screen output.
  if (st.keep_window && st.output != kOutScreen && st.window >= 0)
    PutAt(rt, 9, 8, data::FormatNumber(VarNum(rt, "LAP_CT"), 5, 0));
}

void PRN_HEADER(Runtime& rt) {
  // The line width variable is created with the default when it is missing.
  if (!rt.vars().Exists(foundation::kVarLineWidth))
    foundation::AssignOrCreatePublic(rt, foundation::kVarLineWidth,
                                     Value::Num(foundation::kDefaultLineWidth));
  const int width = int(VarNum(rt, foundation::kVarLineWidth, foundation::kDefaultLineWidth));
  PRN_EJECT(rt, VarNum(rt, "SOR_CT"));
  const data::ClockReading now = data::Clock::Instance().Now();
  const std::string right = "= " + screen::FormatDate(now.jdn, rt.con().century()) + " " +
                            now.TimeText() +
                            " === " + data::FormatNumber(VarNum(rt, "LAP_CT"), 3, 0) + ". lap ===";
  std::string left = "=== " + VarText(rt, "ALK_P0") + " =";
  // The left part is filled with '=' up to the line width. A header already wider than the width
  // gets no fill and runs over.
  if (int(left.size() + right.size()) < width)
    left.append(size_t(width) - left.size() - right.size(), '=');
  screen::Console& con = rt.con();
  con.QOut(left + right);
  con.QOut(foundation::MID3(VarText(rt, "USR_NV"), "", "", width));
  con.QOut(foundation::MID3("", VarText(rt, "CS_CIM"), "", width));
  con.QOut(foundation::MID3(VarText(rt, "TB_JEL"), VarText(rt, "TB_CIM"), "", width));
  con.QOut(" ");
  // max keeps a negative width from becoming a huge length.
  con.QOut(std::string(size_t(std::max(width, 0)), '='));
  con.QOut("");
}

void PRN_SELECT(Runtime& rt, int port) {
  foundation::AssignOrCreatePublic(rt, "PRINT_DEVX", Value::Num(port));
}
void PRN1_SELEC(Runtime& rt, int port) {
  foundation::AssignOrCreatePublic(rt, "PRINT1_DEV", Value::Num(port));
}

// ---- What the forms use ---------------------------------------------------------------

void PrintLine(Runtime& rt, std::string_view cp852) {
  rt.con().QOut(cp852);
}
void PrintText(Runtime& rt, std::string_view cp852) {
  rt.con().QQOut(cp852);
}

bool AnsiSwitch(Runtime& rt) {
  return VarFlag(rt, "T_ANSI");
}

// A default JobRoute when no job is running.
JobRoute CurrentRoute(Runtime& rt) {
  PrintState& st = State(rt);
  JobRoute r;
  if (!st.running) return r;
  r.output = st.output;
  r.handoff = st.handoff;
  r.printer = st.printer;
  r.port = st.printer ? st.port : 0;
  r.line_mode = st.line_mode;
  return r;
}

// Ends a form page like PRN_EJECT without touching the counters: a form feed without T_ANSI,
// otherwise empty lines from `line` to T_ANSI_S1.
void FormPageEnd(Runtime& rt, int line) {
  if (!AnsiSwitch(rt)) {
    rt.con().QOut("\f");
    return;
  }
  const int last = int(VarNum(rt, "T_ANSI_S1", 0));
  for (int i = line; i <= last; ++i) rt.con().QOut("");
}

bool OpenPrintFile(Runtime& rt, std::string_view dos_name) {
  screen::Console& con = rt.con();
  con.SetConsoleOutput(false);
  (void)con.SetAlternateFile("");  // an empty name only closes: never refused
  auto host = CreatePath(rt, dos_name);
  // No host path means a message has already been shown, so only a refused open needs one here.
  data::Status s = host ? con.SetAlternateFile(*host) : data::Status::Ok();
  if (!host || !s.ok()) {
    if (host) MessageCp852(rt, Cp(" File nyitási gond !;") + Literal(s.error().message));
    con.SetConsoleOutput(true);
    return false;
  }
  InstallErrorHandler(rt);
  con.SetAlternate(true);
  return true;
}

void ClosePrintFile(Runtime& rt) {
  screen::Console& con = rt.con();
  con.SetAlternate(false);
  con.CloseAlternateFile(std::string(1, kEndMark));
  con.SetConsoleOutput(true);
  // The handler is kept while a job runs, because the job's route still writes through it.
  if (!State(rt).running) con.SetOutputErrorHandler({});
}

bool WaitPrinterReady(Runtime& rt, int port, std::string_view message) {
  while (!native::ISLPTX(port)) {
    // The message is shown again until the port reports ready; Esc gives up with false.
    if (native::WMESS(rt.nat(), -1, -1, message) == screen::kKeyEsc) return false;
  }
  return true;
}

int CurrentPrinterPort(Runtime& rt) {
  return State(rt).last_port;
}

// Sends a whole file, as CR LF text up to its end mark, to the port of the most recent printer
// job.
bool TypeToPrinter(Runtime& rt, std::string_view dos_name) {
  auto host = rt.db().paths().Resolve(dos_name, data::ResolveMode::kExistingHere);
  auto bytes = host.ok() ? ReadAll(*host) : data::Result<std::string>(host.error());
  if (!bytes.ok()) {
    MessageCp852(rt, Cp(" Nyomtatandó file nyitási gond !;") + Literal(bytes.error().message));
    return false;
  }
  const int port = CurrentPrinterPort(rt);
  auto target = native::PrinterTargetOfPort(port);
  if (!target.ok()) {
    RefusedQueue(rt, port);
    return false;
  }
  native::PrinterJob job(*target, "LPT" + std::to_string(port));
  const std::string text = TypedText(*bytes);
  bool again = false;
  foundation::EnsurePrinted(rt, [&] {
    data::Status s = job.Write(text, again);
    // The first Write is made with again false, and every retry with true.
    again = true;
    return s;
  });
  foundation::EnsurePrinted(rt, [&] { return job.Finish(); });
  return true;
}

// ---- Registration -----------------------------------------------------------------------

namespace {

using Args = std::vector<Value>;

std::string ArgText(const Args& a, size_t i) {
  // Missing or non-character arguments give "".
  return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
}
bool HasNum(const Args& a, size_t i) {
  return i < a.size() && a[i].is_num();
}
int ArgInt(const Args& a, size_t i, int def) {
  return HasNum(a, i) ? data::RoutineIntArg(a[i]) : def;
}

}  // namespace

void RegisterPrintRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  Runtime* r = &rt;
  registry.Register("PRN_BEGIN", [r](Args& a) -> data::Result<Value> {
    // The positioned form is used only when both row and column are numbers; a lone number is
    // ignored.
    if (HasNum(a, 1) && HasNum(a, 2))
      return Value::Logical(PRN_BEGIN(*r, ArgText(a, 0), ArgInt(a, 1, 5), ArgInt(a, 2, 2)));
    return Value::Logical(PRN_BEGIN(*r, ArgText(a, 0)));
  });
  registry.Register("PRN_END",
                    [r](Args&) -> data::Result<Value> { return Value::Char(PRN_END(*r)); });
  registry.Register("PRN_MENU", [r](Args& a) -> data::Result<Value> {
    return Value::Char(PRN_MENU(*r, ArgText(a, 0)));
  });
  registry.Register("PRN_ANAC", [](Args& a) -> data::Result<Value> {
    return Value::Char(PRN_ANAC(ArgText(a, 0), ArgText(a, 1)));
  });
  registry.Register("PRN_NAMGEN", [r](Args& a) -> data::Result<Value> {
    return Value::Char(PRN_NAMGEN(*r, ArgText(a, 0)));
  });
  registry.Register("PRN_WINDOW", [r](Args&) -> data::Result<Value> {
    PRN_WINDOW(*r);
    return Value();
  });
  registry.Register("PELDANY_IR", [r](Args& a) -> data::Result<Value> {
    PELDANY_IR(*r, ArgInt(a, 0, 1));
    return Value();
  });
  registry.Register("INCR_SOR", [r](Args& a) -> data::Result<Value> {
    // INCR_SOR adds 1 when no number is given.
    INCR_SOR(*r, HasNum(a, 0) ? a[0].num() : 1);
    return Value();
  });
  registry.Register("INCR_LAP", [r](Args&) -> data::Result<Value> {
    INCR_LAP(*r);
    return Value();
  });
  registry.Register("PRN_EJECT", [r](Args& a) -> data::Result<Value> {
    // Without a number, PRN_EJECT fills from the current SOR_CT.
    PRN_EJECT(*r, HasNum(a, 0) ? a[0].num() : VarNum(*r, "SOR_CT"));
    return Value();
  });
  registry.Register("PRN_HEADER", [r](Args&) -> data::Result<Value> {
    PRN_HEADER(*r);
    return Value();
  });
  registry.Register("PRN_SELECT", [r](Args& a) -> data::Result<Value> {
    PRN_SELECT(*r, ArgInt(a, 0, 1));
    return Value();
  });
  registry.Register("PRN1_SELEC", [r](Args& a) -> data::Result<Value> {
    PRN1_SELEC(*r, ArgInt(a, 0, 2));
    return Value();
  });
  // The viewer and form routines are registered with the same registry.
  RegisterViewerRoutines(rt, registry);
  RegisterFormRoutines(rt, registry);
}

}  // namespace qnb::print
