/*
 * Builds the 30-entry palette and turns its entries into say and get attributes. SetUpPalette runs
 * the set-up in order: mode letter, all entries 7, set 0 from a palette text, sets 1 and 2 copied
 * from it, then one colour table file as an override. Unreadable parts are appended to the
 * warnings and leave earlier values in place. COLOR_SAY and COLOR_SG pass SETCOLOR_2's text to the
 * Console.
 */
#include "native/palette.h"

#include <cstdio>

#include "data/file_io.h"

namespace qnb::native {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsColourLetter(char c) {
  return c == 'N' || c == 'B' || c == 'G' || c == 'R' || c == 'W';
}

// The message quotes the item as written, before blanks were dropped and letters upper-cased.
data::Error BadItem(std::string_view item, std::string_view why) {
  return data::MakeError(data::ErrorKind::kInvalidArgument,
                         "palette item \"" + std::string(item) + "\": " + std::string(why));
}

// A colour description: letters, "+", "*", one "/".
data::Result<int> ParseDescription(std::string_view s, std::string_view item) {
  int fore = 0, back = 0, extra = 0;
  bool after_slash = false;
  for (char c : s) {
    int bits = -1;
    switch (c) {
      case 'N':
        bits = 0;
        break;
      case 'B':
        bits = 1;
        break;
      case 'G':
        bits = 2;
        break;
      case 'R':
        bits = 4;
        break;
      case 'W':
        bits = 7;
        break;
      case '+':
        extra |= 0x08;
        continue;
      case '*':
        extra |= 0x80;
        continue;
      case '/':
        if (after_slash) return BadItem(item, "two '/'");
        after_slash = true;
        continue;
      default:
        return BadItem(item, std::string("'") + c + "' is neither a colour letter nor + * /");
    }
    (after_slash ? back : fore) |= bits;
  }
  return fore | (back << 4) | extra;
}

std::string JoinPath(const std::string& dir, std::string_view name) {
  // An empty directory leaves the bare name, relative to the current directory; a trailing '/' is
  // not doubled.
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// False when the file cannot be opened; a read that fails midway keeps
// what came before it.
bool ReadFile(const std::string& path, std::string* out) {
  // Each read starts at the offset equal to the bytes gathered so far, so the file is read front
  // to back in 4096-byte pieces.
  auto f = data::File::Open(path, data::OpenFlags::kReadOnly);
  if (!f.ok()) return false;
  out->clear();
  char buf[4096];
  for (;;) {
    size_t got = 0;
    if (!f->ReadSome(out->size(), buf, sizeof buf, &got).ok() || got == 0) break;
    out->append(buf, got);
  }
  return true;
}

// The record of the current mode from "rgb_tabl.set": C and S read the
// first, M the second, P the third; each holds the 30 entries as 16-bit
// little-endian words. A missing record or a word that is no attribute
// refuses the file (the table keeps its defaults).
void ApplySetFile(Native& n, const std::string& path, const std::string& bytes) {
  constexpr int kRecord = kPaletteSize * 2;
  // C and S both read record 0; with 60-byte records, mode P needs at least 180 bytes in the file.
  int index = n.palette.mode == 'M' ? 1 : n.palette.mode == 'P' ? 2 : 0;
  int64_t start = static_cast<int64_t>(index) * kRecord;
  if (static_cast<int64_t>(bytes.size()) < start + kRecord) {
    n.palette.warnings.push_back(data::MakeError(
        data::ErrorKind::kCorrupt,
        std::string("no complete record for screen type ") + n.palette.mode + " (the file has " +
            std::to_string(bytes.size()) + " bytes, records are 60 bytes)",
        path, static_cast<int64_t>(bytes.size())));
    return;
  }
  // Words go into a local table first, so a file refused at entry 17 leaves every entry unchanged
  // rather than half applied.
  std::array<uint8_t, kPaletteSize> table{};
  for (int i = 0; i < kPaletteSize; ++i) {
    int64_t at = start + 2 * i;
    // Little-endian: bytes 1F 00 give 0x1F; any nonzero high byte refuses the whole file.
    unsigned word = static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8);
    if (word > 0xFF) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "entry %d holds %04X hex, which is no screen attribute", i,
                    word);
      n.palette.warnings.push_back(data::MakeError(data::ErrorKind::kCorrupt, buf, path, at));
      return;
    }
    table[i] = static_cast<uint8_t>(word);
  }
  n.palette.entries = table;
}

// "rgb_tabl.bat": lines end at a line feed or after 80 characters; a line
// beginning with "." ends the reading. Lines of the form mode letter, set
// digit, "_" or "-", palette text apply to that set when the mode letter is
// the current one; other lines (the batch file's own commands) are skipped.
void ApplyBatFile(Native& n, const std::string& path, const std::string& bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t start = pos;
    size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\n' && end - start < 80) ++end;
    std::string_view line(bytes.data() + start, end - start);
    // When a line was cut at 80 characters, pos stays at end, so the rest is read as the next
    // line.
    pos = (end < bytes.size() && bytes[end] == '\n') ? end + 1 : end;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '.') break;
    if (line.size() < 3) continue;
    char mode = line[0];
    if (mode != 'C' && mode != 'M' && mode != 'P') continue;
    // The set digit picks the base: "C1_..." fills entries 10-19. Mode S never matches, because
    // only C, M and P lines are accepted.
    if (line[1] < '0' || line[1] > '2') continue;
    if (line[2] != '_' && line[2] != '-') continue;
    if (mode != n.palette.mode) continue;
    ApplyPaletteText(line.substr(3), (line[1] - '0') * 10, &n.palette.entries, &n.palette.warnings,
                     path, static_cast<int64_t>(start));
  }
}

}  // namespace

data::Result<int> ParsePaletteItem(std::string_view item) {
  std::string s;
  for (char c : item) {
    // Control characters and blanks are dropped anywhere in the item, so " 1 f " reads as "1F".
    if (static_cast<unsigned char>(c) <= ' ') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    s.push_back(c);
  }
  if (s.size() > 8) s.resize(8);
  if (s.empty()) return -1;
  // Only the first two characters are tested, so "BB" is attribute 0xBB rather than blue, and in
  // "1F+" the "+" is ignored.
  if (s.size() >= 2 && HexDigit(s[0]) >= 0 && HexDigit(s[1]) >= 0) {
    return HexDigit(s[0]) * 16 + HexDigit(s[1]);
  }
  if (s.size() == 1 && !IsColourLetter(s[0]) && HexDigit(s[0]) >= 0) return HexDigit(s[0]);
  return ParseDescription(s, item);
}

void ApplyPaletteText(std::string_view text, int base, std::array<uint8_t, kPaletteSize>* entries,
                      std::vector<data::Error>* warnings, std::string_view origin, int64_t offset) {
  size_t start = 0;
  // Because start may equal the size, a trailing separator yields a final empty item, which leaves
  // its entry alone; items past the tenth are never read.
  for (int n = 0; n < 10 && start <= text.size(); ++n) {
    size_t sep = text.find_first_of("_,", start);
    std::string_view item =
        text.substr(start, sep == std::string_view::npos ? text.npos : sep - start);
    int entry = base + n;
    if (entry >= 0 && entry < kPaletteSize) {
      auto v = ParsePaletteItem(item);
      if (!v.ok()) {
        if (warnings) {
          data::Error e = v.error();
          e.file = std::string(origin);
          e.offset = offset;
          warnings->push_back(std::move(e));
        }
      } else if (*v >= 0) {
        (*entries)[entry] = static_cast<uint8_t>(*v);
      }
    }
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
}

void SetUpPalette(Native& n) {
  PaletteState& p = n.palette;
  p.warnings.clear();
  // An absent SCREEN and an empty one both give colour mode without a warning.
  std::string screen_var = n.Env("SCREEN").value_or("");
  char mode = 'C';
  if (!screen_var.empty()) {
    mode = screen_var[0];
    if (mode >= 'a' && mode <= 'z') mode = static_cast<char>(mode - 'a' + 'A');
    if (mode != 'C' && mode != 'M' && mode != 'P' && mode != 'S') {
      p.warnings.push_back(data::MakeError(
          data::ErrorKind::kInvalidArgument,
          "SCREEN=\"" + screen_var + "\": unknown screen type, colour assumed", "SCREEN"));
      mode = 'C';
    }
  }
  p.mode = mode;
  p.monochrome = mode == 'M';

  p.entries.fill(0x07);
  std::string_view text;
  switch (mode) {
    case 'M':
      text = kPaletteMono;
      break;
    case 'P':
      text = kPalettePlasma;
      break;
    case 'S':
      // In mode S the palette text is everything after the first two characters of SCREEN; with
      // two characters or fewer, set 0 stays at 7.
      text = screen_var.size() > 2 ? std::string_view(screen_var).substr(2) : "";
      break;
    default:
      text = kPaletteColour;
      break;
  }
  ApplyPaletteText(text, 0, &p.entries, &p.warnings, "SCREEN");
  // Copied before the files are read, so a set file replaces all three sets while a batch file can
  // change each set separately.
  for (int i = 0; i < 10; ++i) p.entries[10 + i] = p.entries[20 + i] = p.entries[i];

  std::string bytes;
  std::string set_path = JoinPath(n.options().config_dir, kPaletteSetFile);
  std::string bat_path = JoinPath(n.options().config_dir, kPaletteBatFile);
  // The batch file is read only when the set file cannot be opened; a set file that opens but is
  // refused still keeps the batch file from being read.
  if (ReadFile(set_path, &bytes)) {
    ApplySetFile(n, set_path, bytes);
  } else if (ReadFile(bat_path, &bytes)) {
    ApplyBatFile(n, bat_path, bytes);
  }

  p.set = 0;
  // Say and get are taken after the files, so they reflect any override of entries 0 and 5.
  p.say = p.entries[0];
  p.get = p.entries[5];
  std::string trace = n.Env("TRACE").value_or("");
  n.trace = !trace.empty() && (trace[0] == 'y' || trace[0] == 'Y');
}

namespace {

void UpdateConsoleColour(Native& n) {
  // The text is always readable: two-digit numbers 0-15; never refused.
  (void)n.console().SetColour(SETCOLOR_2(n));
}

}  // namespace

void COLOR_SAY(Native& n, int entry) {
  if (entry < 0 || entry >= kPaletteSize) return;
  n.palette.say = n.palette.entries[entry];
  UpdateConsoleColour(n);
}

void COLOR_SG(Native& n) {
  COLOR_SG(n, 0, 5);
}

void COLOR_SG(Native& n, int say, int get) {
  if (say < 0 || say >= kPaletteSize || get < 0 || get >= kPaletteSize) return;
  n.palette.say = n.palette.entries[say];
  n.palette.get = n.palette.entries[get];
  UpdateConsoleColour(n);
}

std::string SETCOLOR_2(Native& n) {
  char buf[16];
  uint8_t s = n.palette.say, g = n.palette.get;
  std::snprintf(buf, sizeof buf, "%02d/%02d,%02d/%02d", s & 15, s >> 4, g & 15, g >> 4);
  return buf;
}

void TraceDisplay(Native& n) {
  static constexpr int kColumns[3] = {3, 18, 33};
  // Entry i goes to group i / 10 at offset i % 10: entry 13 is the digit 3 at column 21, in its
  // own attribute.
  for (int i = 0; i < kPaletteSize; ++i) {
    n.screen().Put(0, kColumns[i / 10] + i % 10, static_cast<uint8_t>('0' + i % 10),
                   n.palette.entries[i]);
  }
}

}  // namespace qnb::native
