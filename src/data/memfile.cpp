/*
 * Turns a memory file's bytes into a list of named values and back again, and connects that list
 * to the interpreter's variables. ParseMemFile walks the entries one 32-byte header at a time,
 * checks each value according to its type byte, and stops at the end mark. EncodeMemFile builds
 * the same layout from a list and gives up at the first entry it cannot store, so no partial
 * output is returned. ReadMemFile and WriteMemFile add reading the file and replacing it whole.
 * SaveMem and RestoreMem sit on top: one gathers the visible variables, the other declares publics
 * from the parsed list.
 */
#include "data/memfile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "data/bytes.h"
#include "data/file_io.h"

namespace qnb::data {

namespace {

constexpr unsigned char kTypeChar = 0xC3;
constexpr unsigned char kTypeNum = 0xCE;
constexpr unsigned char kTypeDate = 0xC4;
constexpr unsigned char kTypeLogical = 0xCC;

// A memory file holds a few hundred small variables; anything far larger is
// not one, and reading it whole would only waste memory.
constexpr uint64_t kMaxMemFileSize = 64u << 20;

// Computed when the program starts, not at compile time; the reader and the writer both accept day
// numbers only within this range, years 1 to 9999.
const int32_t kMinJdn = JdnFromYmd(1, 1, 1);
const int32_t kMaxJdn = JdnFromYmd(9999, 12, 31);

// Appends a double in its 8 little-endian bytes.
void PutDoubleLe(double d, std::string* out) {
  char b[8];
  StoreLeDouble(b, d);
  out->append(b, sizeof b);
}

std::string Hex2(unsigned v) {
  char buf[8];
  // The mask keeps a single byte, so the text is always two hex digits and 'h', which fits the
  // buffer with its NUL.
  std::snprintf(buf, sizeof buf, "%02Xh", v & 0xFFu);
  return buf;
}

Error Corrupt(const std::string& what, const std::string& file, size_t offset) {
  return MakeError(ErrorKind::kCorrupt, "memory file: " + what, file, int64_t(offset));
}

Error BadEntry(const std::string& name, const std::string& what) {
  return MakeError(ErrorKind::kInvalidArgument,
                   "memory variable '" + name + "' cannot be saved: " + what);
}

}  // namespace

// Worked cases: a computed 3.5 with no hints is not whole, so it gets decimals 2 and width 11 + 2
// = 13; a computed 42 gets 0 and 10. A value carrying decimals 300 and no width would get width
// 311, and both are cut to 255. A NaN counts as not whole.
void MemNumericLayout(const Value& v, int* width, int* decimals) {
  double d = v.num();
  bool whole = std::isfinite(d) && d == std::trunc(d);
  int dec = v.num_decimals() >= 0 ? v.num_decimals() : (whole ? 0 : 2);
  int w = v.num_width() > 0 ? v.num_width() : (dec > 0 ? 11 + dec : 10);
  *width = w > 255 ? 255 : w;
  *decimals = dec > 255 ? 255 : dec;
}

Result<std::vector<MemEntry>> ParseMemFile(std::string_view bytes, const std::string& file) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  std::vector<MemEntry> entries;
  size_t pos = 0;
  // Each pass consumes one header and its value, leaving pos on the next header. Reaching the end
  // without the mark ends the list normally, so empty input yields no entries.
  while (pos < size) {
    if (data[pos] == kMemEndOfFile) {
      // The mark must be the very last byte.
      if (pos + 1 != size) return Corrupt("data after the end-of-file mark", file, pos + 1);
      break;
    }
    if (size - pos < kMemHeaderSize) return Corrupt("truncated entry header", file, pos);
    const unsigned char* hdr = data + pos;

    size_t name_len = 0;
    while (name_len < kMemNameField && hdr[name_len] != 0) ++name_len;
    // All 11 bytes non-zero means there is no terminator. A 10-byte name still leaves byte 10 for
    // its NUL.
    if (name_len == kMemNameField) return Corrupt("variable name without its NUL", file, pos);
    std::string name(reinterpret_cast<const char*>(hdr), name_len);
    // RestoreMem relies on this check to declare every parsed name without failing.
    if (!IsValidMemVarName(name)) return Corrupt("invalid variable name", file, pos);

    MemEntry e;
    e.name = std::move(name);
    size_t vpos = pos + kMemHeaderSize;
    // This may be 0; each case checks it before reading. The subtraction cannot wrap, because at
    // least 32 bytes remained at pos.
    size_t left = size - vpos;
    switch (hdr[11]) {
      case kTypeChar: {
        // The stored count includes the NUL, so "ABC" is stored as 4, and a 0 could not even hold
        // the terminator.
        size_t n = LoadLe16(hdr + 16);  // length + 1
        if (n == 0) return Corrupt("character length of 0", file, pos + 16);
        if (left < n) return Corrupt("character value runs past the end of the file", file, pos);
        if (data[vpos + n - 1] != 0) {
          return Corrupt("character value without its NUL", file, vpos + n - 1);
        }
        e.value = Value::Char(std::string(reinterpret_cast<const char*>(data + vpos), n - 1));
        vpos += n;
        break;
      }
      case kTypeNum: {
        double d;
        if (!LoadLeDouble(bytes, vpos, &d)) return Corrupt("truncated numeric value", file, pos);
        if (!std::isfinite(d)) return Corrupt("numeric value is not a finite number", file, vpos);
        // Width and decimals are kept as stored, both in the entry and in the value's display
        // hints.
        e.width = hdr[16];
        e.decimals = hdr[17];
        e.value = Value::Num(d, e.width, e.decimals);
        vpos += 8;
        break;
      }
      case kTypeDate: {
        double d;
        if (!LoadLeDouble(bytes, vpos, &d)) return Corrupt("truncated date value", file, pos);
        // The empty-date test comes first, so 1e100 never reaches the whole-number and range test
        // below, which it would fail.
        if (d >= kMemEmptyDateLimit || d == 0.0) {
          e.value = Value::Date(kEmptyDate);
        } else if (d == std::trunc(d) && d >= kMinJdn && d <= kMaxJdn) {
          e.value = Value::Date(int32_t(d));
        } else {
          return Corrupt("date value is not a day number", file, vpos);
        }
        vpos += 8;
        break;
      }
      case kTypeLogical: {
        if (left < 1) return Corrupt("truncated logical value", file, pos);
        // Any byte above 1 is refused, and the message shows it in hex.
        if (data[vpos] > 1) return Corrupt("logical value " + Hex2(data[vpos]), file, vpos);
        e.value = Value::Logical(data[vpos] == 1);
        vpos += 1;
        break;
      }
      default:
        return Corrupt("unknown type byte " + Hex2(hdr[11]), file, pos + 11);
    }
    entries.push_back(std::move(e));
    pos = vpos;
  }
  return entries;
}

Result<std::string> EncodeMemFile(const std::vector<MemEntry>& entries) {
  std::string out;
  for (const MemEntry& e : entries) {
    // IsValidMemVarName sets no length limit, so length is checked here. MemVarKey would otherwise
    // cut an 11-character name to 10 bytes without notice.
    if (!IsValidMemVarName(e.name) || e.name.size() > kMemVarNameLength) {
      return BadEntry(e.name, "the name is not an identifier of 1 to 10 characters");
    }
    // The header starts as zeros, so the reserved bytes and the padding after the name stay zero.
    // A key is at most 10 bytes, so byte 10 always remains the name's NUL.
    unsigned char hdr[kMemHeaderSize] = {};
    std::string key = MemVarKey(e.name);
    std::memcpy(hdr, key.data(), key.size());
    std::string value;
    switch (e.value.type()) {
      case Type::kChar: {
        size_t n = e.value.str().size();
        if (n > kMemMaxTextLength) {
          return BadEntry(e.name, "text of " + std::to_string(n) + " bytes is longer than " +
                                      std::to_string(kMemMaxTextLength));
        }
        hdr[11] = kTypeChar;
        // The limit above keeps this cast exact: 65534 + 1 = 65535.
        StoreLe16(hdr + 16, uint16_t(n + 1));
        value = e.value.str();
        value.push_back('\0');
        break;
      }
      case Type::kNum: {
        if (!std::isfinite(e.value.num())) return BadEntry(e.name, "not a finite number");
        int width = e.width, decimals = e.decimals;
        // Width 0 (what SaveMem always passes) recomputes both width and decimals from the value,
        // ignoring the entry's decimals.
        if (width <= 0) {
          MemNumericLayout(e.value, &width, &decimals);
        } else if (width > 255 || decimals < 0 || decimals > 255) {
          return BadEntry(e.name, "width " + std::to_string(width) + " and decimals " +
                                      std::to_string(decimals) + " out of range");
        }
        hdr[11] = kTypeNum;
        hdr[16] = uint8_t(width);
        hdr[17] = uint8_t(decimals);
        PutDoubleLe(e.value.num(), &value);
        break;
      }
      case Type::kDate: {
        int32_t jdn = e.value.date();
        // The empty date is exempt from the range check and is written as its own marker double.
        if (jdn != kEmptyDate && (jdn < kMinJdn || jdn > kMaxJdn)) {
          return BadEntry(e.name, "date outside the years 1-9999");
        }
        hdr[11] = kTypeDate;
        hdr[16] = 1;
        PutDoubleLe(jdn == kEmptyDate ? kMemEmptyDate : double(jdn), &value);
        break;
      }
      case Type::kLogical:
        hdr[11] = kTypeLogical;
        hdr[16] = 1;
        value.push_back(e.value.logical() ? '\1' : '\0');
        break;
      case Type::kArray:
        return BadEntry(e.name, "arrays have no place in a memory file");
      case Type::kUndef:
        return BadEntry(e.name, "the variable has no value");
    }
    out.append(reinterpret_cast<const char*>(hdr), sizeof hdr);
    out += value;
  }
  // The end mark is always written, so an empty list encodes to this single byte.
  out.push_back(char(kMemEndOfFile));
  return out;
}

Result<std::vector<MemEntry>> ReadMemFile(const std::string& host_path) {
  auto file = File::Open(host_path, OpenFlags::kReadOnly);
  if (!file.ok()) return file.status();
  auto size = file->Size();
  if (!size.ok()) return size.status();
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (*size > kMaxMemFileSize) {
    return MakeError(ErrorKind::kCorrupt, "memory file: too large to be one", host_path, 0);
  }
  std::string bytes(size_t(*size), '\0');
  QNB_RETURN_IF_ERROR(file->ReadAt(0, bytes.data(), bytes.size()));
  return ParseMemFile(bytes, host_path);
}

Status WriteMemFile(const std::string& host_path, const std::vector<MemEntry>& entries) {
  auto bytes = EncodeMemFile(entries);
  if (!bytes.ok()) {
    // Encoding errors carry no file name; the target path is added so the message names it.
    Error e = bytes.error();
    e.file = host_path;
    return e;
  }
  // Catches a path that is empty or ends in '/': for "dir/" the part after the last slash is
  // empty. Nothing is written in that case.
  size_t slash = host_path.rfind('/');
  if (host_path.substr(slash == std::string::npos ? 0 : slash + 1).empty())
    return MakeError(ErrorKind::kInvalidArgument, "memory file name is empty", host_path);
  return ReplaceFileWith(host_path, *bytes);
}

Status SaveMem(const std::string& host_path, const MemVars& vars,
               std::string_view like_skeleton) {
  std::vector<MemEntry> entries;
  for (const MemVars::Entry& v : vars.Visible(like_skeleton)) {
    // These are skipped quietly instead of reaching EncodeMemFile, which would refuse them and
    // fail the whole save.
    if (v.value->is_array() || v.value->is_undef()) continue;
    // Width 0 makes the encoder take the layout from each value's own hints.
    entries.push_back(MemEntry{v.name, *v.value, 0, 0});
  }
  return WriteMemFile(host_path, entries);
}

Status RestoreMem(const std::string& host_path, MemVars* vars, bool additive) {
  auto entries = ReadMemFile(host_path);
  if (!entries.ok()) return entries.status();
  // Only the publics go; privates stay, and an entry restored under a private's name stays hidden
  // behind it.
  if (!additive) vars->ClearPublics();
  // DeclarePublic overwrites, so if a name appears twice in the file the later entry's value wins.
  for (MemEntry& e : *entries) {
    // Cannot fail: the reader accepts only identifier names.
    QNB_RETURN_IF_ERROR(vars->DeclarePublic(e.name, std::move(e.value)));
  }
  return Status::Ok();
}

}  // namespace qnb::data
