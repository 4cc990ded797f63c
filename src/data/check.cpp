/*
 * Checks a table file and its index files while other stations may be writing to them, by reading
 * everything again until two passes agree. Each pass is one Checker::Run. It checks the version
 * byte, then walks each index and compiles its key expression. It reads the record count before
 * and after the walks, then checks file size against the count, checks every field of every
 * record, and compares each index's entries with the keys computed from the records.
 * CheckTableAndIndexes repeats the passes and keeps only what the last two agree on. Memory files
 * are checked separately: they are parsed, then each entry's numeric width and decimals are
 * validated.
 */
#include "data/check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "data/bytes.h"
#include "data/codepage.h"
#include "data/engine.h"
#include "data/file_io.h"
#include "data/file_system.h"
#include "data/memfile.h"
#include "data/ntx.h"
#include "data/ntx_key.h"

namespace qnb::data {

namespace {

// Field problems listed in one pass before the rest are only counted.
constexpr size_t kMaxFieldProblems = 50;
// Index entries listed per index before the rest are only counted.
constexpr size_t kMaxEntryProblems = 10;
// Passes read before the check settles for what the last two agree on.
constexpr int kMaxPasses = 8;

// Falls back to the path as given when std::filesystem::absolute fails, so Use still gets a path
// to open.
std::string Absolute(const std::string& p) {
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  return ec ? p : a.string();
}

std::string Num(uint64_t v) { return std::to_string(v); }

// Only the low byte is printed, so 0x1A gives "0x1A" and 0x1FF gives "0xFF".
std::string Hex2(unsigned b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b & 0xFFu);
  return buf;
}

// An empty view also counts as blank, since find_first_not_of returns npos.
bool Blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Empty text is not digits, so a lone "-" or "." cannot pass as a number part.
bool Digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Worked case: "  -12.50" with dec 2 gives body "-12.50", whole "12", frac "50" and have 2, so no
// problem. "  12." with dec 0 gives have 0 and the decimal point message. "-" leaves whole and
// frac both empty, so it is not a number.
std::string NumberProblem(std::string_view raw, int dec) {
  if (Blank(raw)) return {};
  if (raw.find('*') != std::string_view::npos) return "holds asterisks (a value that did not fit)";
  size_t start = raw.find_first_not_of(' ');
  std::string_view body = raw.substr(start);
  // The Blank test above guarantees start is found and body is non-empty, so back() is safe.
  if (body.back() == ' ') return "is not right-aligned";
  size_t i = body[0] == '-' ? 1 : 0;
  size_t point = body.find('.', i);
  std::string_view whole = body.substr(i, point == std::string_view::npos ? body.npos : point - i);
  std::string_view frac =
      point == std::string_view::npos ? std::string_view() : body.substr(point + 1);
  bool whole_ok = whole.empty() || Digits(whole);
  bool frac_ok = frac.empty() || Digits(frac);
  if (!whole_ok || !frac_ok || (whole.empty() && frac.empty())) return "is not a number";
  // -1 means there is no point at all, which keeps "12" apart from "12." (have 0).
  int have = point == std::string_view::npos ? -1 : int(frac.size());
  if (dec == 0 && have >= 0) return "has a decimal point; the field has no decimals";
  if (dec > 0 && have != dec)
    return "has " + Num(uint64_t(std::max(have, 0))) + " decimals; the field has " +
           Num(uint64_t(dec));
  return {};
}

// One run's findings: problems are compared between passes, while notes are taken only from the
// last pass.
struct Pass {
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  uint32_t records = 0;
};

// What one index walk found, and the label of its lines.
struct IndexWalk {
  std::string label;  // "name.ntx: "
  std::unique_ptr<NtxIndex> ntx;
  ExprPtr key;
  // Filled by NtxIndex::Check with the entries found and facts about the tree.
  NtxCheckInfo info;
  // (key, record) pairs computed from the records counted before the walks; CompareIndex sorts
  // this list.
  std::vector<NtxEntry> want;
  std::set<uint32_t> unkeyed;  // records whose key could not be computed
  bool usable = false;         // walked and its key expression compiles
};

// Records that appear to begin `shift` bytes away from where the header puts
// them: a header length that does not match the data. 0 when the flags
// sit where they should or no other place fits better.
int MisalignedShift(const std::string& path, uint32_t header_length, uint32_t record_length,
                    uint32_t count) {
  auto f = File::Open(path, OpenFlags::kReadOnly);
  if (!f.ok()) return 0;
  // At most 64 records are sampled; fewer than two give no evidence either way.
  const uint32_t sample = std::min<uint32_t>(count, 64);
  if (sample < 2) return 0;
  // The buffer covers the header plus one record more than the sample, so shifts up to a record
  // length still land inside it. ReadSome may return less, which is why it is resized to what was
  // read.
  std::string bytes(size_t(sample + 1) * record_length + header_length, '\0');
  size_t got = 0;
  if (!f->ReadSome(0, bytes.data(), bytes.size(), &got).ok()) return 0;
  bytes.resize(got);
  // Counts sampled flag positions holding a blank or '*', stopping at the first position outside
  // the bytes read.
  auto fits = [&](int64_t shift) {
    uint32_t n = 0;
    for (uint32_t k = 0; k < sample; ++k) {
      int64_t at = int64_t(header_length) + shift + int64_t(k) * record_length;
      if (at < 0 || at >= int64_t(bytes.size())) return n;
      char c = bytes[size_t(at)];
      if (c == ' ' || c == '*') ++n;
    }
    return n;
  };
  // Most flags out of place at the header length, and all of them in place
  // a few bytes away.
  if (fits(0) * 2 >= sample) return 0;
  // Tries shifts by growing distance, positive before negative (1, -1, 2, -2, …), and returns the
  // first one at which every sampled flag fits.
  for (int64_t d = 1; d < int64_t(record_length); ++d)
    for (int64_t shift : {d, -d})
      if (fits(shift) == sample) return int(shift);
  return 0;
}

// A single object serves all passes. It keeps references to the caller's table path, index list
// and progress callback, so those must outlive it. pass_ and the progress state carry across Run
// calls.
class Checker {
 public:
  Checker(const std::string& table, const std::vector<std::string>& indexes,
          const ProgressFn& progress)
      : table_(table), indexes_(indexes), progress_(progress) {}

  // One pass over every file; an error only when a file cannot be read.
  Status Run(int pass_number, Pass* out) {
    // Progress reads this to decide which share of the bar the pass fills.
    pass_ = pass_number;
    DosPaths paths;
    QNB_RETURN_IF_ERROR(paths.Configure("C=/"));
    // Each pass builds its own paths and engine, so every pass opens the files anew.
    Engine engine;
    engine.SetPaths(&paths);
    QNB_RETURN_IF_ERROR(engine.Use(Absolute(table_), "CHECKED", ShareMode::kShared));
    DbfTable& t = *engine.cur().table();
    const std::string tname = std::filesystem::path(table_).filename().string() + ": ";

    QNB_RETURN_IF_ERROR(CheckHeader(t, tname, out));

    // The count before the walks: every record up to it was appended (and
    // normally entered in the indexes) before the walks began.
    auto before = t.RefreshCount();
    if (!before.ok()) return before.status();
    std::vector<IndexWalk> walks;
    // An index that cannot be opened still gets a walk, with usable false. It is reported once
    // here and then skipped by key computing and comparison.
    for (const std::string& ix_path : indexes_) {
      IndexWalk w;
      w.label = std::filesystem::path(ix_path).filename().string() + ": ";
      auto ntx = NtxIndex::Open(ix_path, false);
      if (!ntx.ok()) {
        out->problems.push_back(w.label + ntx.error().ToString());
        walks.push_back(std::move(w));
        continue;
      }
      w.ntx = std::move(ntx.value());
      std::string text;
      Status s = w.ntx->Check(UINT32_MAX, &text, &w.info);
      if (!s.ok()) out->problems.push_back(w.label + s.ToString());
      if (!w.info.uniform_depth)
        out->problems.push_back(w.label + "leaves of the tree lie at unequal depths");
      // Unreachable pages are only a note, and only when the walk itself succeeded.
      if (s.ok() && w.info.unreachable_pages > 0)
        out->notes.push_back(w.label + Num(w.info.unreachable_pages) +
                             " pages neither in the tree nor on the free list (left by an "
                             "update that did not finish; reindex drops them)");
      auto expr = engine.Compile(w.ntx->key_expr());
      if (!expr.ok()) {
        out->problems.push_back(w.label + "key expression '" + EscapeBytes(w.ntx->key_expr()) +
                                "' does not parse: " + expr.error().message);
      } else {
        w.key = *expr;
        // An index is usable only when both its walk and its key compile succeeded.
        w.usable = s.ok();
      }
      walks.push_back(std::move(w));
    }
    // Records between the two counts may have been appended during the walks. They are
    // field-checked, but their index entries are not compared.
    auto after = t.RefreshCount();
    if (!after.ok()) return after.status();
    out->records = *after;

    // Size and records are judged against the count taken after the walks.
    QNB_RETURN_IF_ERROR(CheckSize(t, *after, tname, out));
    QNB_RETURN_IF_ERROR(CheckRecords(engine, t, *before, *after, tname, &walks, out));
    for (IndexWalk& w : walks)
      if (w.usable) CompareIndex(t, *before, *after, &w, out);
    return Status::Ok();
  }

 private:
  // Strict to the format: the version byte.
  Status CheckHeader(const DbfTable& t, const std::string& tname, Pass* out) {
    // The file is opened on its own to read byte 0; only 0x03 and 0x83 pass.
    auto f = File::Open(t.path(), OpenFlags::kReadOnly);
    if (!f.ok()) return f.status();
    uint8_t version = 0;
    QNB_RETURN_IF_ERROR(f->ReadAt(0, &version, 1));
    if (version != 0x03 && version != 0x83)
      out->problems.push_back(tname + "unknown version byte " + Hex2(version) +
                              " (0x03 or 0x83 expected) (" + t.path() + " at offset 0)");
    return Status::Ok();
  }

  // The header's count against the file size. An end-of-file byte after the
  // last record is allowed; up to one record and that byte more is what an
  // append leaves between its record and the header update.
  Status CheckSize(DbfTable& t, uint32_t count, const std::string& tname, Pass* out) {
    FileInfo st;
    // If the file cannot be statted, the size check is skipped without a finding.
    if (FileSystem::Process().Stat(t.path(), /*follow_links=*/true, &st) != 0)
      return Status::Ok();
    // Example: header 130 and 10 records of 50 bytes need 630 bytes.
    const uint64_t need = uint64_t(t.header_length()) + uint64_t(count) * t.record_length();
    // A file no longer than needed is not judged here; a short table shows up when CheckRecords
    // runs out of records to read.
    if (st.size <= need) return Status::Ok();
    // The first byte after the records: the end-of-file mark, or the flag
    // byte of a record an append left.
    uint8_t first = 0;
    {
      auto f = File::Open(t.path(), OpenFlags::kReadOnly);
      if (!f.ok()) return f.status();
      QNB_RETURN_IF_ERROR(f->ReadAt(need, &first, 1));
    }
    // With 630 needed, a 631-byte file has extra 1: just the end-of-file byte, which is checked
    // next.
    const uint64_t extra = st.size - need;
    if (extra == 1) {
      if (first != 0x1A)
        out->notes.push_back(tname + "the byte after the last of the " + Num(count) +
                             " records is " + Hex2(first) +
                             ", not the end-of-file mark 0x1A (" + t.path() + " at offset " +
                             Num(need) + ")");
      return Status::Ok();
    }
    if (first == 0x1A) {
      out->notes.push_back(tname + Num(extra - 1) + " bytes after the end-of-file mark that "
                           "follows the last of the " + Num(count) + " records: left over, "
                           "not records (" + t.path() + " at offset " + Num(need + 1) + ")");
      return Status::Ok();
    }
    // With 50-byte records, up to 51 extra bytes pass as an unfinished append; 52 or more is a
    // count that does not match the size.
    if (extra <= uint64_t(t.record_length()) + 1) {
      out->notes.push_back(tname + Num(extra) + " bytes after the last of the " + Num(count) +
                           " records: an append that did not finish (the next append writes "
                           "over them)");
    } else {
      out->problems.push_back(tname + "header count " + Num(count) + " needs " + Num(need) +
                              " bytes, the file has " + Num(st.size) + " (" + t.path() +
                              " at offset 4)");
    }
    return Status::Ok();
  }

  // Every field of every record; the keys of the records counted before
  // the walks, for each index.
  Status CheckRecords(Engine& engine, DbfTable& t, uint32_t keyed, uint32_t count,
                      const std::string& tname, std::vector<IndexWalk>* walks, Pass* out) {
    const uint32_t reclen = t.record_length();
    // About 1 MiB of records per read, and at least one: 50-byte records give 20971 per block.
    const uint32_t per_block = std::max<uint32_t>(1, uint32_t((1u << 20) / reclen));
    std::string block;
    size_t field_problems = 0;
    bool flags_bad = false;
    // Progress units: records counted before the walks times the number of indexes, the same
    // measure reported at the end.
    uint64_t total = uint64_t(keyed) * walks->size();
    Progress(0, total);
    for (uint32_t first = 1; first <= count;) {
      uint32_t got = 0;
      QNB_RETURN_IF_ERROR(
          t.ReadBlock(first, std::min(per_block, count - first + 1), &block, &got));
      // A read that returns nothing would never advance, so it ends the pass with an error.
      if (got == 0)
        return MakeError(ErrorKind::kCorrupt, "table ends before its record count", t.path());
      for (uint32_t k = 0; k < got; ++k) {
        const uint32_t r = first + k;
        std::string_view rec(block.data() + size_t(k) * reclen, reclen);
        const uint64_t at = uint64_t(t.header_length()) + uint64_t(r - 1) * reclen;
        // Field and flag problems share one cap across the pass; those beyond it are only counted.
        auto report = [&](const std::string& what) {
          if (++field_problems <= kMaxFieldProblems) out->problems.push_back(tname + what);
        };
        if (rec[0] != ' ' && rec[0] != '*') {
          flags_bad = true;
          report("record " + Num(r) + ": flag byte " + Hex2(uint8_t(rec[0])) +
                 " is neither blank nor '*' (" + t.path() + " at offset " + Num(at) + ")");
        }
        for (const DbfField& f : t.fields()) {
          std::string p = FieldProblem(f, rec.substr(f.offset, f.len));
          if (!p.empty())
            report("record " + Num(r) + ", field " + EscapeBytes(f.name) + ": \"" +
                   EscapeBytes(rec.substr(f.offset, f.len)) + "\" " + p + " (" + t.path() +
                   " at offset " + Num(at + f.offset) + ")");
        }
        // Records appended after the first count get field checks only, with no keys computed.
        if (r > keyed) continue;
        for (IndexWalk& w : *walks) {
          if (!w.usable) continue;
          // The key is the expression evaluated on the raw record, then encoded to the index's key
          // size and decimals.
          auto v = engine.EvalOnRecord(w.key, rec);
          auto key = v.ok() ? EncodeKey(*v, w.ntx->key_size(), w.ntx->key_dec())
                            : Result<std::string>(v.error());
          if (!key.ok()) {
            // Remembering the record lets CompareIndex drop the index's own entry for it, so one
            // failure is not also reported as a stray.
            w.unkeyed.insert(r);
            out->problems.push_back(w.label + "record " + Num(r) + ": its key cannot be made: " +
                                    key.error().message);
            continue;
          }
          w.want.push_back({std::move(key.value()), r});
        }
        // Progress is reported every 4096 records, not per record.
        if (r % 4096 == 0) Progress(uint64_t(r) * walks->size(), total);
      }
      first += got;
    }
    if (field_problems > kMaxFieldProblems)
      out->problems.push_back(tname + Num(field_problems - kMaxFieldProblems) +
                              " more field problems not listed");
    if (flags_bad) {
      // Misalignment is only searched for once some flag byte was found to be bad.
      int shift = MisalignedShift(t.path(), t.header_length(), reclen, count);
      if (shift != 0)
        out->problems.push_back(
            tname + "records are misaligned to the header length " + Num(t.header_length()) +
            ": they appear to begin " + Num(uint64_t(std::abs(shift))) + " bytes " +
            (shift > 0 ? "later" : "earlier") + " (" + t.path() + " at offset 8)");
    }
    return Status::Ok();
  }

  // The entries found against the records' keys. Entries of records
  // appended after the walk began are not compared; a missing entry of a
  // record another station holds locked is a write in progress.
  void CompareIndex(DbfTable& t, uint32_t keyed, uint32_t count, IndexWalk* w, Pass* out) {
    // Orders by key bytes, then by record number. set_difference needs both lists sorted by this
    // same order.
    auto less = [](const NtxEntry& x, const NtxEntry& y) {
      int c = CompareBytes(x.key, y.key);
      return c != 0 ? c < 0 : x.recno < y.recno;
    };
    std::vector<NtxEntry>& want = w->want;
    std::sort(want.begin(), want.end(), less);
    // A unique index keeps one entry per key. After the sort, std::unique keeps the lowest record
    // number of each run of equal keys.
    if (w->ntx->unique()) {
      want.erase(std::unique(want.begin(), want.end(),
                             [](const NtxEntry& x, const NtxEntry& y) { return x.key == y.key; }),
                 want.end());
    }
    std::vector<NtxEntry> have;
    size_t beyond = 0;
    for (const NtxEntry& e : w->info.entries) {
      if (e.recno > count) {
        if (++beyond <= kMaxEntryProblems)
          out->problems.push_back(w->label + "entry '" + Cp852ReportText(e.key) +
                                  "' names record " + Num(e.recno) + ", beyond the " + Num(count) +
                                  " records of the table");
        continue;
      }
      // Entries for records counted after the walks began, or whose key could not be made, have no
      // counterpart in want and are left out.
      if (e.recno > keyed || w->unkeyed.count(e.recno)) continue;
      have.push_back(e);
    }
    std::sort(have.begin(), have.end(), less);
    std::vector<NtxEntry> missing, extra;
    // Because key and record number both matter, an entry with a wrong key shows up both as
    // missing and as stray.
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                        std::back_inserter(missing), less);
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                        std::back_inserter(extra), less);
    size_t shown = 0, really_missing = 0;
    for (const NtxEntry& m : missing) {
      // If the lock query fails, the record is treated as not locked and reported missing.
      auto locked = t.RecordLockedElsewhere(m.recno);
      if (locked.ok() && *locked) {
        out->notes.push_back(w->label + "record " + Num(m.recno) +
                             " is not in the index yet: another station holds it locked (a "
                             "write in progress)");
        continue;
      }
      ++really_missing;
      if (++shown <= kMaxEntryProblems)
        out->problems.push_back(w->label + "record " + Num(m.recno) + " with key '" +
                                Cp852ReportText(m.key) + "' is missing");
    }
    for (size_t i = 0; i < extra.size() && i < kMaxEntryProblems; ++i)
      out->problems.push_back(w->label + "entry '" + Cp852ReportText(extra[i].key) +
                              "' -> record " + Num(extra[i].recno) + " matches no record");
    // A summary is added only when more than twice the listing cap were found in total.
    if (really_missing + extra.size() + beyond > 2 * kMaxEntryProblems)
      out->problems.push_back(w->label + Num(really_missing) + " missing, " + Num(extra.size()) +
                              " stray and " + Num(beyond) + " out-of-range entries in all");
  }

  // The first two passes share the progress: the first up to half, the
  // second up to the whole (less one); later passes add nothing. The caller
  // reports the whole at the end.
  void Progress(uint64_t done, uint64_t total) {
    // Only the first two passes (pass_ 0 and 1) move the bar, and whole_ stays at the first total
    // seen.
    if (!progress_ || total == 0 || pass_ > 1) return;
    if (whole_ == 0) whole_ = total;
    // With whole 1000: pass 0 with done 500 gives 250; pass 1 with done 1000 gives 1000, held to
    // 999 by the next line.
    uint64_t v = (uint64_t(pass_) * whole_ + std::min(done, whole_)) / 2;
    v = std::min(v, whole_ - 1);
    // A value at or below the last one reported is dropped, so the bar never goes back.
    if (started_ && v <= reported_) return;
    started_ = true;
    reported_ = v;
    progress_(v, whole_);
  }

  const std::string& table_;
  const std::vector<std::string>& indexes_;
  const ProgressFn& progress_;
  int pass_ = 0;
  uint64_t whole_ = 0;
  uint64_t reported_ = 0;
  bool started_ = false;
};

}  // namespace

std::string FieldProblem(const DbfField& f, std::string_view raw) {
  switch (f.type) {
    case 'N':
      return NumberProblem(raw, f.dec);
    case 'D': {
      // A blank or all-zero date is an empty date, not a problem.
      if (Blank(raw) || raw == "00000000") return {};
      int32_t jdn = 0;
      if (raw.size() == 8 && Digits(raw) && ParseDtos(raw, &jdn)) return {};
      return "is not a date (YYYYMMDD of a real day, or blank)";
    }
    case 'L': {
      char c = raw.empty() ? ' ' : raw[0];
      // Only the first byte counts, and an empty field reads as blank.
      if (std::string_view("TtYyFfNn? ").find(c) != std::string_view::npos) return {};
      return "is not a logical (T, t, Y, y, F, f, N, n, ? or blank)";
    }
    case 'M': {
      size_t start = raw.find_first_not_of(' ');
      // Leading blanks then digits pass, as does an all-blank field; "12  " fails because trailing
      // blanks are not digits.
      if (start == std::string_view::npos || Digits(raw.substr(start))) return {};
      return "is not a memo block number";
    }
  }
  // Any other type, character fields among them, holds anything.
  return {};
}

Status CheckTableAndIndexes(const std::string& host_table,
                            const std::vector<std::string>& host_indexes, CheckReport* report,
                            const ProgressFn& progress) {
  report->problems.clear();
  report->notes.clear();
  Checker checker(host_table, host_indexes, progress);
  Pass prev, now;
  int passes = 0;
  bool agreed = false;
  // Runs at most kMaxPasses passes. It stops once a pass from the second on lists the same
  // problems, in the same order, as the pass before.
  while (passes < kMaxPasses) {
    Pass cur;
    QNB_RETURN_IF_ERROR(checker.Run(passes, &cur));
    ++passes;
    // Vector equality, so the order of the problems matters. Notes are never compared.
    agreed = passes >= 2 && cur.problems == now.problems;
    prev = std::move(now);
    now = std::move(cur);
    if (agreed) break;
  }
  report->records = now.records;
  report->passes = passes;
  if (agreed) {
    report->problems = now.problems;
  } else {
    // Only what both of the last two passes found.
    for (const std::string& p : now.problems)
      if (std::find(prev.problems.begin(), prev.problems.end(), p) != prev.problems.end())
        report->problems.push_back(p);
    // Reached only when all passes ran without two in a row agreeing.
    report->notes.push_back("the files changed during each of " + Num(uint64_t(passes)) +
                            " passes; reported is what the last two passes both found");
  }
  for (std::string& p : report->problems) p = ValidUtf8(p);
  // Notes come only from the last pass and follow any note about passes added above.
  for (const std::string& n : now.notes) report->notes.push_back(ValidUtf8(n));
  const uint64_t total = uint64_t(now.records) * host_indexes.size();
  // The final call reports the whole, measured on the last pass's record count.
  if (progress && total > 0) progress(total, total);
  return Status::Ok();
}

Status CheckMemFile(const std::string& host_path, CheckReport* report) {
  report->problems.clear();
  report->notes.clear();
  auto file = File::Open(host_path, OpenFlags::kReadOnly);
  if (!file.ok()) return file.status();
  auto size = file->Size();
  if (!size.ok()) return size.status();
  // A file over 64 MiB is reported as one problem without being read.
  if (*size > (64u << 20)) {
    report->passes = 1;
    report->problems.push_back(
        ValidUtf8(MakeError(ErrorKind::kCorrupt, "memory file: too large to be one", host_path, 0)
                      .ToString()));
    return Status::Ok();
  }
  std::string bytes(size_t(*size), '\0');
  QNB_RETURN_IF_ERROR(file->ReadAt(0, bytes.data(), bytes.size()));
  CheckMemBytes(bytes, host_path, report);
  return Status::Ok();
}

void CheckMemBytes(std::string_view bytes, const std::string& file, CheckReport* report) {
  report->problems.clear();
  report->notes.clear();
  report->passes = 1;
  report->records = 0;
  // When parsing fails, its error is the only problem and records stays 0.
  auto entries = ParseMemFile(bytes, file);
  if (!entries.ok()) {
    report->problems.push_back(ValidUtf8(entries.error().ToString()));
    return;
  }
  report->records = uint32_t(entries->size());
  // The bytes parsed: every entry's size is known.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t pos = 0;
  for (const MemEntry& e : *entries) {
    const unsigned char* h = b + pos;
    // Value length depends on the header byte at offset 11: for 0xC3 it is a 16-bit little-endian
    // count at offset 16, for 0xCC one byte, and for anything else 8 bytes.
    size_t value = h[11] == 0xC3 ? LoadLe16(h + 16) : h[11] == 0xCC ? 1 : 8;
    if (h[11] == 0xCE) {
      int width = h[16], dec = h[17];
      // Width at offset 16 and decimals at 17: width 3 with 2 decimals fails (3 < 4), while width
      // 4 with 2 decimals passes.
      if (width == 0 || (dec > 0 && width < dec + 2))
        report->problems.push_back(ValidUtf8(
            "memory file: variable " + EscapeBytes(e.name) + " has width " +
            Num(uint64_t(width)) + " and " + Num(uint64_t(dec)) +
            " decimals, which no number can have (" + file + " at offset " + Num(pos + 16) + ")"));
    }
    // Each entry is its fixed header followed by its value, so this lands on the next header.
    pos += kMemHeaderSize + value;
  }
}

}  // namespace qnb::data
