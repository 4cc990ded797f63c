#include "stock/stock_posting.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <source_location>
#include <thread>
#include <utility>

#include "data/clock.h"
#include "data/codepage.h"
#include "data/fault_point.h"
#include "data/file_system.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/station.h"
#include "foundation/syslog.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "native/dialogs.h"
#include "stock/journal_settle.h"
#include "stock/movements.h"
#include "stock/numbering.h"
#include "stock/stock_records.h"

namespace qnb::stock {

using data::Cp;
using data::Status;
using data::Value;
using foundation::AssignOrCreatePublic;
using foundation::Guard;
using foundation::MessageCp852;
using foundation::MessageUtf8;
using foundation::RecordReader;
using foundation::Runtime;
using foundation::SelectAlias;
using foundation::VarFlag;
using foundation::VarText;

namespace {

using Values = std::vector<std::pair<std::string, Value>>;

constexpr char kKeszlet[] = "KESZLET";
constexpr char kBiztomb[] = "BIZTOMB";
constexpr char kForg[] = "FORG";
constexpr char kSzlaf[] = "SZLAF";
// Quantities are stored with 3 decimals: a shortfall smaller than half of
// the last one is no shortfall.
constexpr double kQuantityEpsilon = 0.0005;

using data::In;

std::string Num(double v, int dec) {
  return data::AllTrim(data::FormatNumber(v, 20, dec));
}

// A quantity as people write it: no trailing zeros of its 3 decimals.
std::string Qty(double v) {
  std::string t = Num(v, 3);
  while (t.find('.') != std::string::npos && (t.back() == '0' || t.back() == '.')) {
    const bool point = t.back() == '.';
    t.pop_back();
    if (point) break;
  }
  return t;
}

// The derived documents of an invoice code (for the numbering): the
// offset and usage document codes and their opposites.
struct DerivedCodes {
  const char* offset;
  const char* usage;
  const char* opposite_offset;
  const char* opposite_usage;
};
std::optional<DerivedCodes> Derived(std::string_view code) {
  if (In(code, {"2322", "2902", "2332"})) return DerivedCodes{"6801", "3182", "6802", "3181"};
  if (In(code, {"2321", "2901"})) return DerivedCodes{"6802", "3181", "6801", "3182"};
  return std::nullopt;
}

// Ends the run through the error handlers when `s` failed (a handler that
// gives up returns the status; the caller stops).
bool Ok(Runtime& rt, const std::function<Status()>& op,
        std::source_location loc = std::source_location::current()) {
  return Guard(rt, op, loc).ok();
}

// A journal write that failed is an I/O error of the posting: it ends the
// run with the diagnosis (the journal is kept for the next start).
bool Journalled(Runtime& rt, Status s, std::source_location loc = std::source_location::current()) {
  if (s.ok()) return true;
  foundation::HandleError(rt, s.error(), foundation::Operation::kGeneral, "posting journal", loc);
  return false;
}

// ---- The tables of one run ------------------------------------------------------

struct Run {
  Run(Runtime& r, ActivePosting& a) : rt(r), ap(a) {}
  Runtime& rt;
  ActivePosting& ap;
  std::string mov, szlaf, fejf, program;
  std::string invoice_code, warehouse, provisional;
  int32_t doc_date = data::kEmptyDate;
  std::vector<std::string> codes;
  bool recovering = false;
};

// Opens `table` until it opens (the busy message after each failed try).
bool OpenWaiting(Runtime& rt, std::string_view share, std::string_view table,
                 std::string_view indexes) {
  return foundation::FILE_USE(rt, share, table, indexes, true);
}

// Step 2: the tables of the stock posting, and the header and invoice work
// tables the journal and the summary need.
bool OpenTables(Run& r) {
  Runtime& rt = r.rt;
  for (auto [share, table, indexes] :
       {std::tuple{"", "keszlet", "*"}, {"", "szolgal", "*"}, {"e", r.mov.c_str(), ""},
        {"", "szlaf", "*"}, {"", "forg", "*"}, {"", "arutor", "*"}, {"", "kod", "*"},
        {"", "partner", "+1"}, {"e", r.fejf.c_str(), ""}, {"e", r.szlaf.c_str(), ""}}) {
    if (!OpenWaiting(rt, share, table, indexes)) return false;
  }
  if (rt.db().FindAlias("MNEM") == 0 && !OpenWaiting(rt, "", "mnem", "+1")) return false;
  return true;
}

// The live records of the current area in record order.
std::vector<uint32_t> LiveRecords(Runtime& rt) {
  std::vector<uint32_t> out;
  // The records are read from disk: what is buffered goes there first.
  if (!Ok(rt, [&] { return rt.db().Commit(); })) return out;
  data::Area& a = rt.db().cur();
  const uint32_t n = a.lastrec();
  std::string rec;
  for (uint32_t i = 1; i <= n; ++i) {
    if (!a.table()->ReadRecord(i, &rec).ok()) continue;
    if (!data::DbfTable::IsDeletedFlag(rec)) out.push_back(i);
  }
  return out;
}

bool GotoRecord(Runtime& rt, uint32_t recno) {
  return Ok(rt, [&] { return rt.db().Goto(recno); });
}

// The table of the current area as the journal keeps it.
TableImage Image(Runtime& rt) {
  TableImage t;
  for (const data::FieldInfo& f : rt.db().cur().Fields())
    t.fields.push_back({f.name, f.type, f.len, f.dec});
  std::string rec;
  for (uint32_t recno : LiveRecords(rt))
    if (rt.db().cur().table()->ReadRecord(recno, &rec).ok()) t.records.push_back(rec);
  return t;
}

// The record `rec` of table `from` in the structure of `to`, fields matched
// by name and type (as APPEND FROM matches them). False after a message
// naming the record when a field cannot be read or does not fit.
bool Convert(Runtime& rt, const data::DbfTable& from, std::string_view rec,
             const data::DbfTable& to, std::string* out) {
  *out = to.BlankRecord();
  for (size_t i = 0; i < from.fields().size(); ++i) {
    const data::DbfField& f = from.fields()[i];
    const int j = to.FieldIndex(f.name);
    if (j < 0 || to.fields()[size_t(j)].type != f.type || f.type == 'M') continue;
    auto v = from.GetField(int(i), rec);
    Status s = v.ok() ? to.PutField(j, *v, out) : v.status();
    if (!s.ok()) {
      MessageCp852(rt, Cp(" A(z) " + f.name + " mező nem írható át : ") + s.error().message +
                           Cp(" ; A könyvelés nem folytatható. "));
      return false;
    }
  }
  return true;
}

// The value of `field` in the record bytes `rec` of the current area's
// table; an undefined value when it cannot be read.
Value FieldOf(Runtime& rt, std::string_view rec, std::string_view field) {
  const data::DbfTable* t = rt.db().cur().table();
  const int i = t ? t->FieldIndex(field) : -1;
  if (i < 0) return Value();
  auto v = t->GetField(i, rec);
  return v.ok() ? *v : Value();
}

// ---- Journalled writes ------------------------------------------------------------

// Journals every write of the table `alias` while it lives: the entry
// before the record is written, the done mark after, synced then when
// `sync_each` (the lock that protects the record goes right after).
class JournalledWrites {
 public:
  JournalledWrites(Run& r, std::string alias, bool sync_each)
      : r_(r), alias_(std::move(alias)), sync_each_(sync_each) {
    r_.rt.db().SetWriteObserver([this](const data::RecordWrite& w) { return Observe(w); });
  }
  ~JournalledWrites() { r_.rt.db().SetWriteObserver({}); }
  JournalledWrites(const JournalledWrites&) = delete;
  JournalledWrites& operator=(const JournalledWrites&) = delete;

  void Step(WriteStep step, uint32_t line, DocKind kind = DocKind::kInvoice) {
    step_ = step;
    line_ = line;
    kind_ = kind;
  }

 private:
  Status Observe(const data::RecordWrite& w) {
    if (data::AsciiUpper(w.alias) != alias_) return Status::Ok();
    PostingJournal& j = *r_.ap.journal;
    const bool pad = step_ == WriteStep::kPad;
    if (!w.done) {
      JournalWrite jw;
      jw.seq = ++r_.ap.last_seq;
      jw.alias = alias_;
      jw.step = step_;
      jw.line = line_;
      jw.kind = kind_;
      jw.recno = w.recno;
      jw.before = std::string(w.before);
      jw.after = std::string(w.after);
      QNB_RETURN_IF_ERROR(j.Write(jw));
      r_.ap.state.writes.push_back(std::move(jw));
      data::FaultPoint(pad ? fault::kPadWrite : fault::kStockWrite);
      return Status::Ok();
    }
    data::FaultPoint(pad ? fault::kPadWritten : fault::kStockWritten);
    QNB_RETURN_IF_ERROR(j.WriteDone(r_.ap.last_seq));
    r_.ap.state.writes.back().done = true;
    return sync_each_ ? j.Sync() : Status::Ok();
  }

  Run& r_;
  std::string alias_;
  bool sync_each_;
  WriteStep step_ = WriteStep::kApplication;
  uint32_t line_ = 0;
  DocKind kind_ = DocKind::kInvoice;
};

// ---- Step 4: lines of missing articles ------------------------------------------

bool ArticleExists(Runtime& rt, std::string_view arukod) {
  foundation::AreaGuard keep(rt);
  if (!SelectAlias(rt, "ARUTOR")) return false;
  OrderByKey(rt, "arukod");
  const std::string k = foundation::PadToField(rt, "ARUKOD", data::RTrim(arukod), 20);
  if (!Ok(rt, [&] { return rt.db().Seek(Value::Char(k)); })) return false;
  return rt.db().cur().found() && !rt.db().cur().eof() && foundation::FieldText(rt, "ARUKOD") == k;
}

// The totals of the invoice lines left (code `code`) into the SUM_
// variables, and the summary record built again from them (SZLAF_K).
bool RecomputeSummary(Run& r) {
  Runtime& rt = r.rt;
  static const char* const kRate[5][2] = {{"SUM_ADOAL1", "SUM_ADO1"}, {"SUM_ADOAL2", "SUM_ADO2"},
                                          {"SUM_ADOAL3", "SUM_ADO3"}, {"SUM_ADOAL4", "SUM_ADO4"},
                                          {"SUM_ADOAL5", "SUM_ADO5"}};
  std::map<std::string, double> sum;
  for (const char* n : {"SUM_ARUERT", "SUM_ARUAFA", "SUM_ENG_ER", "SUM_E_F_AF", "SUM_ADOALM"})
    sum[n] = 0;
  for (const auto& rate : kRate) sum[rate[0]] = sum[rate[1]] = 0;
  if (!SelectAlias(rt, r.mov)) return false;
  for (uint32_t recno : LiveRecords(rt)) {
    if (!GotoRecord(rt, recno)) return false;
    RecordReader line(rt);
    if (line.Text("MNEM") != r.invoice_code) continue;
    const double nfogy_ert = line.Num("NFOGY_ERT"), afa_ert = line.Num("AFA_ERT");
    const double menny = line.Num("MENNY"), nfogy_ar = line.Num("NFOGY_AR");
    const double e_f_ert = line.Num("E_F_ERT"), e_f_afa = line.Num("E_F_AFA");
    const std::string afa_jel = line.Text("AFA_JEL");
    const double afa_szaz = line.Num("AFA_SZAZ");
    if (!line.Report()) return false;
    sum["SUM_ARUERT"] += nfogy_ert;
    sum["SUM_ARUAFA"] += afa_ert;
    sum["SUM_ENG_ER"] += e_f_ert;
    sum["SUM_E_F_AF"] += e_f_afa;
    if (afa_jel == "n" || afa_jel == "N") {
      sum["SUM_ADOALM"] += nfogy_ert;
    } else if (int slot = VatRateSlot(rt, afa_szaz)) {
      sum[kRate[slot - 1][0]] += menny * nfogy_ar;
      sum[kRate[slot - 1][1]] += afa_ert;
    }
  }
  for (const auto& [name, v] : sum) AssignOrCreatePublic(rt, name, Value::Num(v));
  if (!SelectAlias(rt, r.szlaf) || !Ok(rt, [&] { return rt.db().Zap(); })) return false;
  return SZLAF_K(rt);
}

// Deletes the lines whose article is missing; true when some were.
bool DropMissingArticles(Run& r, bool* dropped) {
  Runtime& rt = r.rt;
  *dropped = false;
  if (!SelectAlias(rt, r.mov)) return false;
  for (uint32_t recno : LiveRecords(rt)) {
    if (!GotoRecord(rt, recno)) return false;
    RecordReader line(rt);
    std::string arukod = line.Text("ARUKOD");
    if (!line.Report()) return false;
    if (ArticleExists(rt, arukod)) continue;
    if (!SelectAlias(rt, r.mov) || !Ok(rt, [&] { return rt.db().Delete(); })) return false;
    *dropped = true;
  }
  if (!*dropped) return true;
  if (!Ok(rt, [&] { return rt.db().Pack(); })) return false;
  native::WMESS(rt.nat(),
                Cp("               F I G Y E L E M ; ; A forgalom rekordok között hibás "
                   "termékkódot találtam! ; ; A készülő bizonylatot jól nézze át, és az arról hi- ; "
                   " ányzó tétel(eke)t egy újabb bizonylaton vegye fel újra. "));
  return true;
}

// ---- Steps 6, 7: the code list and the line numbers ------------------------------------

bool CodesAndLineNumbers(Run& r) {
  Runtime& rt = r.rt;
  r.codes.clear();
  std::map<std::string, int> count;
  if (!SelectAlias(rt, r.mov)) return false;
  for (uint32_t recno : LiveRecords(rt)) {
    if (!GotoRecord(rt, recno)) return false;
    RecordReader line(rt);
    const std::string code = line.Text("MNEM");
    if (!line.Report()) return false;
    if (std::find(r.codes.begin(), r.codes.end(), code) == r.codes.end() && r.codes.size() < 10)
      r.codes.push_back(code);
    char tet[8];
    std::snprintf(tet, sizeof tet, "%03d", ++count[code] % 1000);
    if (!Ok(rt, [&] { return rt.db().Replace("BIZ_TET", Value::Char(tet)); })) return false;
  }
  return true;
}

// ---- The stock ------------------------------------------------------------------

struct StockLine {
  uint32_t recno = 0;
  std::string raktar, arukod, min_kod, code;
  double menny = 0;
};

using Pair = std::pair<std::string, std::string>;  // warehouse, article (padded)

bool ReadLines(Run& r, std::vector<StockLine>* out) {
  Runtime& rt = r.rt;
  out->clear();
  if (!SelectAlias(rt, r.mov)) return false;
  for (uint32_t recno : LiveRecords(rt)) {
    if (!GotoRecord(rt, recno)) return false;
    RecordReader line(rt);
    StockLine l;
    l.recno = recno;
    l.raktar = line.Text("RAKTAR");
    l.arukod = line.Text("ARUKOD");
    l.min_kod = line.Text("MIN_KOD");
    l.code = line.Text("MNEM");
    l.menny = line.Num("MENNY");
    if (!line.Report()) return false;
    out->push_back(l);
  }
  return true;
}

// Seeks the stock record of a pair in KESZLET (selected); its record number
// or 0.
uint32_t StockRecord(Runtime& rt, const Pair& p) {
  OrderByKey(rt, "raktar+arukod");
  const std::string r = foundation::PadToField(rt, "RAKTAR", p.first, 2);
  const std::string k = foundation::PadToField(rt, "ARUKOD", p.second, 20);
  if (!Ok(rt, [&] { return rt.db().Seek(Value::Char(r + k)); })) return 0;
  data::Area& a = rt.db().cur();
  if (!a.found() || a.eof() || foundation::FieldText(rt, "RAKTAR") != r ||
      foundation::FieldText(rt, "ARUKOD") != k)
    return 0;
  return a.recno();
}

// Shortfalls of the stock-reducing lines of articles that keep stock, with
// `stock` giving the current quantity of a pair; their message, "" when
// every line is covered.
std::string Shortfalls(const std::vector<StockLine>& lines,
                       const std::function<std::optional<double>(const Pair&)>& stock) {
  std::map<Pair, double> need;
  for (const StockLine& l : lines)
    if (l.menny < 0 && l.min_kod != "7" && l.min_kod != "8")
      need[{l.raktar, l.arukod}] += l.menny;
  for (const auto& [pair, n] : need) {
    std::optional<double> left = stock(pair);
    if (!left) return "?";
    if (*left + n >= -kQuantityEpsilon) continue;
    return Cp(" Ennyi készlet már nincs : ") + data::RTrim(pair.second) + Cp(" (raktár ") +
           pair.first + ") ; " + Cp("Készleten : ") + Qty(*left) + Cp(", a számlán : ") +
           Qty(-n) + " ; " + Cp(" A számla nincs könyvelve, a tételek változatlanok. ");
  }
  return {};
}

// The KESZLET file lock (the table selected), with the stock routines'
// message after each 5-second attempt.
void LockStockTable(Runtime& rt) {
  while (!foundation::LOCK_FIL(rt, 5))
    native::WMESS(rt.nat(), Cp(" Egy kis türelmet. Foglalt keszlet állomány."));
}

// Makes the stock record of a pair when it is missing: under the KESZLET
// file lock, sought again, then appended whole with one write (no blank
// record is ever left by a write cut off), as KESZLET_AT makes one:
// warehouse, article, the article's derived code, today.
bool CreateStockRecord(Run& r, const Pair& p) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, kKeszlet)) return false;
  if (StockRecord(rt, p) != 0) return true;
  Value kkod = Value::Char("");
  {
    foundation::AreaGuard keep(rt);
    if (!SelectAlias(rt, "ARUTOR")) return false;
    OrderByKey(rt, "arukod");
    if (!Ok(rt, [&] { return rt.db().Seek(Value::Char(p.second)); })) return false;
    if (rt.db().cur().found() && !rt.db().cur().eof()) {
      RecordReader art(rt);
      kkod = art.Value("KKOD");
      if (!art.Report()) return false;
    }
  }
  LockStockTable(rt);
  if (StockRecord(rt, p) == 0) {
    const data::DbfTable& t = *rt.db().cur().table();
    std::string rec = t.BlankRecord();
    const Values values = {{"RAKTAR", Value::Char(p.first)},
                           {"ARUKOD", Value::Char(p.second)},
                           {"KKOD", kkod},
                           {"KESZL_DAT", Value::Date(data::Clock::Instance().Today())}};
    for (const auto& [field, v] : values) {
      const int i = t.FieldIndex(field);
      if (i >= 0 && !Ok(rt, [&] { return t.PutField(i, v, &rec); })) return false;
    }
    if (!Ok(rt, [&] { return rt.db().AppendImage(rec).status(); })) return false;
  }
  return Ok(rt, [&] { return rt.db().Unlock(); });
}

// Completing a posting: the stock records it made after its start whose
// index keys a cut-off append left out get them, so they are found again
// instead of being made twice.
bool SettleStockRecords(Run& r, const std::set<Pair>& pairs) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, kKeszlet)) return false;
  LockStockTable(rt);
  auto count = rt.db().cur().table()->RefreshCount();
  if (!Journalled(rt, count.status())) return false;
  std::string rec;
  for (uint32_t recno = r.ap.state.begin.stock_count + 1; recno <= *count; ++recno) {
    if (!Ok(rt, [&] { return rt.db().cur().table()->ReadRecord(recno, &rec); })) return false;
    if (data::DbfTable::IsDeletedFlag(rec)) continue;
    const Pair p = {FieldOf(rt, rec, "RAKTAR").str(), FieldOf(rt, rec, "ARUKOD").str()};
    if (!pairs.count(p)) continue;
    if (!GotoRecord(rt, recno) || !Ok(rt, [&] { return rt.db().AddMissingKeys(); })) return false;
  }
  return Ok(rt, [&] { return rt.db().Unlock(); });
}

// True when the stock record `recno` (KESZLET selected, the record held) is
// one this posting made for a line that lacked one and no movement has
// reached yet: it lies after the count the posting began with, and holds
// nothing but what making it wrote (warehouse, article, derived code, the
// date it was made). For the first line of its pair it stands for the
// record that is not there yet: the correction finds none and leaves it,
// and the application makes it.
bool MadeAndUntouched(Run& r, uint32_t recno) {
  Runtime& rt = r.rt;
  if (recno <= r.ap.state.begin.stock_count) return false;
  const data::DbfTable& t = *rt.db().cur().table();
  std::string rec;
  if (!Ok(rt, [&] { return t.ReadRecord(recno, &rec); })) return false;
  for (int i = 0; i < int(t.fields().size()); ++i) {
    const data::DbfField& f = t.fields()[size_t(i)];
    if (f.name == "RAKTAR" || f.name == "ARUKOD" || f.name == "KKOD" || f.name == "KESZL_DAT")
      continue;
    auto v = t.GetField(i, rec);
    if (!v.ok()) return false;
    if ((v->is_num() && v->num() != 0) || (v->is_date() && v->date() != data::kEmptyDate) ||
        (v->is_char() && !data::AllTrim(v->str()).empty()))
      return false;
  }
  return true;
}

void ReleaseHeld(Runtime& rt) {
  foundation::AreaGuard keep(rt);
  if (SelectAlias(rt, kKeszlet)) (void)Ok(rt, [&] { return rt.db().ReleaseHeld(); });
}

// Puts the lines not yet on stock onto it; kRefused after the message when
// a stock-reducing line is no longer covered (nothing changed then).
std::optional<PostingOutcome> PostStock(Run& r) {
  Runtime& rt = r.rt;
  std::vector<StockLine> all, lines;
  if (!ReadLines(r, &all)) return std::nullopt;
  for (const StockLine& l : all)
    if (!r.ap.state.applied.count(l.recno)) lines.push_back(l);
  std::set<Pair> pairs;
  for (const StockLine& l : lines) pairs.insert({l.raktar, l.arukod});

  // Records missing for a line are made first (empty), one at a time.
  for (const Pair& p : pairs)
    if (!CreateStockRecord(r, p)) return std::nullopt;
  // Every record held, in warehouse and article order; a write another
  // station's journal left open on one of them is settled first, and one
  // that a running station settles is waited for with every record let go.
  // A record another station keeps locked is waited for with every record
  // let go too: the operator's message never keeps the records of the
  // lines before it from the other stations.
  std::map<Pair, uint32_t> recnos;
  for (;;) {
    recnos.clear();
    bool busy = false;
    for (const Pair& p : pairs) {
      if (!SelectAlias(rt, kKeszlet)) return std::nullopt;
      uint32_t recno = StockRecord(rt, p);
      if (recno == 0) {
        ReleaseHeld(rt);
        MessageCp852(rt, Cp(" Nincs készlet-rekord : ") + data::RTrim(p.second) + Cp(" (raktár ") +
                             p.first + Cp(") ; A számla nincs könyvelve. "));
        return PostingOutcome::kRefused;
      }
      if (!GotoRecord(rt, recno)) return std::nullopt;
      if (!foundation::LOCK_REC(rt, 5)) {
        busy = true;
        break;
      }
      if (!Ok(rt, [&] { return rt.db().HoldRecord(recno); })) return std::nullopt;
      recnos[p] = recno;
    }
    if (busy) {
      ReleaseHeld(rt);
      native::WMESS(rt.nat(), Cp("    Foglalt a készlet-rekord! ; Az ENTER után újra próbálkozom. "));
      continue;
    }
    std::vector<uint32_t> held;
    for (const auto& [p, recno] : recnos) held.push_back(recno);
    const RecordWrites others = SettleDeadWrites(rt, kKeszlet, held);
    if (others == RecordWrites::kFree) break;
    ReleaseHeld(rt);
    if (others == RecordWrites::kFailed) return std::nullopt;
    PauseForJournal();
  }
  // With negative stock not allowed, every reducing line must be covered by
  // the stock as it is now, under the locks.
  if (!r.recovering && !VarFlag(rt, "PT_NEGATIV")) {
    std::string refusal = Shortfalls(lines, [&](const Pair& p) -> std::optional<double> {
      if (!SelectAlias(rt, kKeszlet) || !GotoRecord(rt, recnos[p])) return std::nullopt;
      RecordReader rd(rt);
      double me = rd.Num("SAKT_ME");
      if (!rd.Report()) return std::nullopt;
      return me;
    });
    if (!refusal.empty()) {
      ReleaseHeld(rt);
      if (refusal != "?") MessageCp852(rt, refusal);
      return PostingOutcome::kRefused;
    }
  }
  // The pairs that a line has reached already (in an earlier run of a
  // posting being completed too).
  std::set<Pair> reached;
  for (const StockLine& l : all)
    if (r.ap.state.applied.count(l.recno)) reached.insert({l.raktar, l.arukod});
  // Each line in record order.
  {
    JournalledWrites writes(r, kKeszlet, false);
    for (const StockLine& l : lines) {
      const Pair p = {l.raktar, l.arukod};
      bool first_of_made = false;
      if (reached.insert(p).second) {
        if (!SelectAlias(rt, kKeszlet)) return std::nullopt;
        first_of_made = MadeAndUntouched(r, recnos[p]);
      }
      if (!SelectAlias(rt, r.mov) || !GotoRecord(rt, l.recno)) return std::nullopt;
      PK_KESZ_ER(rt);
      writes.Step(WriteStep::kCorrection, l.recno);
      if (!first_of_made) (void)KESZLET_EL(rt, r.mov);  // always true
      writes.Step(WriteStep::kApplication, l.recno);
      (void)KESZLET_AT(rt, r.mov);  // always true
      if (!SelectAlias(rt, r.mov) || !GotoRecord(rt, l.recno)) return std::nullopt;
      if (rt.db().cur().deleted()) continue;  // its article went missing meanwhile
      RecordReader line(rt);
      const double me = line.Num("SAKT_ME"), ert = line.Num("SAKT_ERT");
      if (!line.Report()) return std::nullopt;
      if (!Journalled(rt, r.ap.journal->LineApplied(l.recno, me, ert))) return std::nullopt;
      r.ap.state.applied[l.recno] = {me, ert};
      data::FaultPoint(fault::kLineApplied);
    }
  }
  if (!Journalled(rt, r.ap.journal->StockDone()) || !Journalled(rt, r.ap.journal->Sync()))
    return std::nullopt;
  r.ap.state.stock_done = true;
  ReleaseHeld(rt);
  data::FaultPoint(fault::kStockPosted);
  return PostingOutcome::kPosted;
}

// ---- Numbers ------------------------------------------------------------------

// The documents to number and the code each is reserved for.
std::vector<std::pair<DocKind, std::string>> Documents(const Run& r) {
  std::vector<std::pair<DocKind, std::string>> out = {{DocKind::kInvoice, r.invoice_code}};
  std::optional<DerivedCodes> d = Derived(r.invoice_code);
  if (d && r.codes.size() > 1) out.emplace_back(DocKind::kOffset, d->offset);
  if (d && r.codes.size() == 3) out.emplace_back(DocKind::kUsage, d->usage);
  return out;
}

bool ReserveNumbers(Run& r) {
  Runtime& rt = r.rt;
  for (const auto& [kind, code] : Documents(r)) {
    if (r.ap.state.numbers.count(kind)) continue;
    std::string number;
    {
      // Journalled and synced while the BIZTOMB lock is held.
      JournalledWrites writes(r, kBiztomb, true);
      writes.Step(WriteStep::kPad, 0, kind);
      // An empty number has had its message (which waits for ENTER).
      while (number.empty()) number = BIZSZAM_OL(rt, code, r.warehouse, true);
    }
    if (!Journalled(rt, r.ap.journal->Reserved(kind, code, number))) return false;
    r.ap.state.numbers[kind] = number;
    data::FaultPoint(fault::kNumberReserved);
  }
  return true;
}

// The final numbers into the lines, and the references between the
// documents of one posting.
bool NumberLines(Run& r) {
  Runtime& rt = r.rt;
  const auto& numbers = r.ap.state.numbers;
  auto number = [&](DocKind k) {
    auto it = numbers.find(k);
    return it == numbers.end() ? std::string() : it->second;
  };
  const std::string invoice = number(DocKind::kInvoice), offset = number(DocKind::kOffset),
                    usage = number(DocKind::kUsage);
  r.ap.number = invoice;
  std::optional<DerivedCodes> d = Derived(r.invoice_code);
  if (!SelectAlias(rt, r.mov)) return false;
  for (uint32_t recno : LiveRecords(rt)) {
    if (!GotoRecord(rt, recno)) return false;
    RecordReader line(rt);
    const std::string code = line.Text("MNEM");
    if (!line.Report()) return false;
    Values v;
    if (!d) {
      v.emplace_back("BIZ_SZAM", Value::Char(invoice));
    } else {
      const bool inv = code == r.invoice_code;
      const bool off = code == d->offset || code == d->opposite_offset;
      const bool use = code == d->usage || code == d->opposite_usage;
      std::string own = inv ? invoice : off ? offset : use ? usage : std::string();
      if (!own.empty()) v.emplace_back("BIZ_SZAM", Value::Char(own));
      std::string ref;
      if (r.codes.size() == 3) ref = inv ? offset : off ? usage : use ? invoice : std::string();
      if (r.codes.size() == 2) ref = inv ? offset : off ? invoice : std::string();
      if (!ref.empty()) {
        v.emplace_back("BEL_BIZ", Value::Char(ref));
        v.emplace_back("BELB_DAT", Value::Date(r.doc_date));
      }
    }
    if (!v.empty() && !Ok(rt, [&] { return rt.db().ReplaceMany(v); })) return false;
  }
  return true;
}

// Step 11: the usage lines alone to the document print.
bool PrintUsage(Run& r) {
  Runtime& rt = r.rt;
  std::optional<DerivedCodes> d = Derived(r.invoice_code);
  if (!d || r.codes.size() != 3 || r.ap.state.usage_printed) return true;
  if (!SelectAlias(rt, r.mov)) return false;
  const std::string filter =
      std::string("MNEM = '") + d->usage + "' .OR. MNEM = '" + d->opposite_usage + "'";
  if (!Ok(rt, [&] { return rt.db().SetFilter(filter); }) ||
      !Ok(rt, [&] { return rt.db().GoTop(); }))
    return false;
  const bool printed = CallPrintRoutine(
      rt, "BIZ_NYOMTA", {Value::Char(r.mov), Value::Logical(true), Value::Char(r.program + "2")});
  if (!SelectAlias(rt, r.mov) || !Ok(rt, [&] { return rt.db().SetFilter(""); })) return false;
  if (!printed) return true;
  r.ap.state.usage_printed = true;
  return Journalled(rt, r.ap.journal->UsagePrinted());
}

// ---- Appends ------------------------------------------------------------------------

// Takes the file lock of `table` (selected), " Egy kis türelmet. Foglalt a
// TABLE állomány!" after each 5-second attempt.
void LockTable(Runtime& rt, std::string_view table) {
  while (!foundation::LOCK_FIL(rt, 5))
    MessageCp852(rt, Cp(" Egy kis türelmet. Foglalt a ") + std::string(table) + Cp(" állomány!"));
}

// The live records of the work table `work` in the structure of `table`.
bool Images(Run& r, const std::string& work, const char* table, std::vector<std::string>* out) {
  Runtime& rt = r.rt;
  out->clear();
  const int t = rt.db().FindAlias(table), w = rt.db().FindAlias(work);
  if (!t || !w) return false;
  const data::DbfTable& to = *rt.db().area(t).table();
  const data::DbfTable& from = *rt.db().area(w).table();
  if (!SelectAlias(rt, work)) return false;
  std::string rec, img;
  for (uint32_t recno : LiveRecords(rt)) {
    if (!Ok(rt, [&] { return from.ReadRecord(recno, &rec); })) return false;
    if (!Convert(rt, from, rec, to, &img)) return false;
    out->push_back(img);
  }
  return true;
}

// Appends the records to `table` under its file lock, the count journalled
// first, the records and their keys each with one write.
bool AppendRecords(Run& r, const char* table, const std::vector<std::string>& images,
                   const char* begin_point, const char* end_point) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, table)) return false;
  LockTable(rt, table);
  JournalAppend a;
  a.table = table;
  auto count = rt.db().cur().table()->RefreshCount();
  if (!Journalled(rt, count.status())) return false;
  a.count = *count;
  a.images = images;
  if (!Journalled(rt, r.ap.journal->Append(a))) return false;
  r.ap.state.appends.push_back(a);
  data::FaultPoint(begin_point);
  for (const std::string& img : images) {
    if (!Ok(rt, [&] { return rt.db().AppendImage(img).status(); })) return false;
    if (std::string_view(table) == kForg) data::FaultPoint(fault::kForgRecord);
  }
  data::FaultPoint(end_point);
  if (!Journalled(rt, r.ap.journal->AppendDone(table)) || !Journalled(rt, r.ap.journal->Sync()))
    return false;
  r.ap.state.appends.back().done = true;
  return Ok(rt, [&] { return rt.db().Unlock(); });
}

bool AppendForgAndSzlaf(Run& r) {
  Runtime& rt = r.rt;
  std::vector<std::string> images;
  const JournalAppend* forg = r.ap.state.Append(kForg);
  if (!forg) {
    if (!Images(r, r.mov, kForg, &images) ||
        !AppendRecords(r, kForg, images, fault::kForgAppend, fault::kForgAppended))
      return false;
  }
  // The final number into the summary when it is not the one shown; also
  // when SZLAF has it already: a posting being completed rebuilt the work
  // table from its first image, and the print reads the number there.
  if (!SelectAlias(rt, r.szlaf)) return false;
  for (uint32_t recno : LiveRecords(rt))
    if (!GotoRecord(rt, recno) ||
        !Ok(rt, [&] { return rt.db().Replace("BIZ_SZAM", Value::Char(r.ap.number)); }))
      return false;
  if (!r.ap.state.Append(kSzlaf)) {
    if (!Images(r, r.szlaf, kSzlaf, &images) ||
        !AppendRecords(r, kSzlaf, images, fault::kSzlafAppend, fault::kSzlafAppended))
      return false;
  }
  return true;
}

// Step 14: only the invoice lines stay.
bool KeepInvoiceLines(Run& r) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, r.mov)) return false;
  for (uint32_t recno : LiveRecords(rt)) {
    if (!GotoRecord(rt, recno)) return false;
    RecordReader line(rt);
    const std::string code = line.Text("MNEM");
    if (!line.Report()) return false;
    if (code != r.invoice_code && !Ok(rt, [&] { return rt.db().Delete(); })) return false;
  }
  return Ok(rt, [&] { return rt.db().GoTop(); });
}

// Everything after the journal is begun (or settled, when completing):
// stock, numbers, usage print, appends, the invoice lines left.
std::optional<PostingOutcome> Continue(Run& r) {
  if (!r.ap.state.stock_done) {
    std::optional<PostingOutcome> stock = PostStock(r);
    if (!stock || *stock != PostingOutcome::kPosted) return stock;
  }
  if (!ReserveNumbers(r) || !NumberLines(r) || !PrintUsage(r) || !AppendForgAndSzlaf(r) ||
      !KeepInvoiceLines(r))
    return std::nullopt;
  data::FaultPoint(fault::kPosted);
  return PostingOutcome::kPosted;
}

// The invoice code, warehouse, provisional number and date of the first
// line.
bool FirstLine(Run& r) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, r.mov)) return false;
  std::vector<uint32_t> live = LiveRecords(rt);
  if (live.empty() || !GotoRecord(rt, live.front())) return false;
  RecordReader line(rt);
  r.invoice_code = line.Text("MNEM");
  r.warehouse = line.Text("RAKTAR");
  r.provisional = line.Text("BIZ_SZAM");
  r.doc_date = line.Date("BIZ_DAT");
  return line.Report();
}

std::string Stamp() {
  data::ClockReading now = data::Clock::Instance().Now();
  int y = 0, m = 0, d = 0;
  data::YmdFromJdn(now.jdn, &y, &m, &d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d ", y, m, d);
  return buf + now.TimeText();
}

// The journal of this station, created and begun with the invoice as it
// stands in the work tables.
bool BeginJournal(Run& r) {
  Runtime& rt = r.rt;
  const std::string station = foundation::StationCharText(rt);
  const std::string dos = foundation::VI_PATHDBF(rt, PostingJournal::FileName(station.empty() ? '0' : station[0]));
  auto host = rt.db().paths().Resolve(dos, data::ResolveMode::kCreate);
  auto j = host.ok() ? PostingJournal::Create(*host)
                     : data::Result<std::unique_ptr<PostingJournal>>(host.status());
  if (!j.ok() && j.status().error().dos_code == data::kDosFileExists) {
    MessageCp852(rt, Cp(" A könyvelési napló már megvan : ") + dos +
                         Cp(" ; Egy korábbi könyvelés befejezetlen: indítsa újra a programot! "));
    return false;
  }
  if (!Journalled(rt, j.status())) return false;
  r.ap.journal = std::move(*j);
  r.ap.state = JournalState();
  r.ap.last_seq = 0;
  PostingBegin b;
  b.station = station;
  b.stamp = Stamp();
  b.invoice_code = r.invoice_code;
  b.warehouse = r.warehouse;
  b.provisional = r.provisional;
  b.doc_date = r.doc_date;
  const PrintPlan& p = r.ap.plan;
  b.fizmod = p.fizmod;
  b.receipt_mode = p.receipt_mode;
  b.print_routine = p.routine;
  b.title = p.title;
  b.issuer = p.issuer;
  b.currency = p.currency;
  b.unit = p.unit;
  b.rate = p.rate;
  if (!SelectAlias(rt, kKeszlet)) return false;
  auto stock_count = rt.db().cur().table()->RefreshCount();
  if (!Journalled(rt, stock_count.status())) return false;
  b.stock_count = *stock_count;
  for (auto [alias, image] : {std::pair{&r.fejf, &b.header}, {&r.mov, &b.lines}, {&r.szlaf, &b.summary}}) {
    if (!SelectAlias(rt, *alias)) return false;
    *image = Image(rt);
  }
  if (!Journalled(rt, r.ap.journal->Begin(b))) return false;
  r.ap.state.begun = true;
  r.ap.state.begin = b;
  data::FaultPoint(fault::kJournalBegun);
  return true;
}

void AbandonJournal(Run& r) {
  if (!r.ap.journal) return;
  (void)Journalled(r.rt, r.ap.journal->Remove());
  r.ap.journal.reset();
}

// Step 1 and 15 around a run.
struct Frame {
  explicit Frame(Runtime& rt) : rt_(rt), screen_(rt.con().SaveScreen()) {
    foundation::MU_CIM(rt, Cp("Forgalom átvezetése a készleten"));
  }
  ~Frame() {
    foundation::VI_CLOSE(rt_);
    rt_.con().RestoreScreen(screen_);
  }
  Runtime& rt_;
  std::string screen_;
};

// ---- Completing a posting ---------------------------------------------------------

// The work table `alias` made to hold `image`'s records; false after a
// message when its structure is not the journal's.
bool Rebuild(Runtime& rt, const std::string& alias, const TableImage& image) {
  if (!SelectAlias(rt, alias)) return false;
  std::vector<data::FieldInfo> fields = rt.db().cur().Fields();
  bool same = fields.size() == image.fields.size();
  for (size_t i = 0; same && i < fields.size(); ++i)
    same = fields[i].name == image.fields[i].name && fields[i].type == image.fields[i].type &&
           fields[i].len == image.fields[i].len && fields[i].dec == image.fields[i].dec;
  if (!same) {
    MessageCp852(rt, Cp(" A könyvelési napló ") + alias +
                         Cp(" táblája más szerkezetű, a könyvelés nem fejezhető be itt. "));
    return false;
  }
  if (!Ok(rt, [&] { return rt.db().Zap(); })) return false;
  for (const std::string& rec : image.records)
    if (!Ok(rt, [&] { return rt.db().AppendImage(rec).status(); })) return false;
  return true;
}

// The figures of a stock record's bytes the operator is shown.
std::string StockFigures(Runtime& rt, std::string_view rec) {
  return Num(FieldOf(rt, rec, "SAKT_ME").num(), 3) + " / " + Num(FieldOf(rt, rec, "SAKT_ERT").num(), 2);
}

// Asks whether the write `w` (its record neither as before nor as after)
// was applied.
bool AskApplied(Run& r, const JournalWrite& w, std::string_view now) {
  Runtime& rt = r.rt;
  std::string text;
  if (w.step == WriteStep::kPad) {
    text = Cp(" Befejezetlen könyvelés : bizonylattömb ") + data::RTrim(FieldOf(rt, now, "RAKTAR").str()) +
           "/" + data::RTrim(FieldOf(rt, now, "BIZTIP").str()) + Cp(" ; sorszám előtte : ") +
           Num(FieldOf(rt, w.before, "SORSZ").num(), 0) + Cp(", utána : ") +
           Num(FieldOf(rt, w.after, "SORSZ").num(), 0) + Cp(", most : ") +
           Num(FieldOf(rt, now, "SORSZ").num(), 0);
  } else {
    auto reserved = r.ap.state.numbers.find(DocKind::kInvoice);
    const std::string number =
        reserved == r.ap.state.numbers.end() ? r.provisional : reserved->second;
    text = Cp(" Befejezetlen könyvelés : számla ") + number + ", " +
           std::to_string(w.line) + Cp(". tétel, áru ") + data::RTrim(FieldOf(rt, now, "ARUKOD").str()) +
           Cp(", raktár ") + FieldOf(rt, now, "RAKTAR").str() + Cp(" ; készlet előtte : ") +
           StockFigures(rt, w.before) + Cp(" ; utána : ") + StockFigures(rt, w.after) +
           Cp(" ; most : ") + StockFigures(rt, now);
  }
  MessageCp852(rt, text);
  int answer = 0;
  while (answer != 1 && answer != 2)
    answer = native::WCASE(rt.nat(), -1, -1, Cp(" Átvezetődött ez a tétel ?;Átvezetve;Nincs átvezetve"));
  return answer == 1;
}

// Settles the journalled writes: one without its done mark is done when
// its record is as after it, written again when as before it, and asked
// otherwise; then what an applied write gave (a line's stock, a document
// number) is taken into the state where the journal does not say it yet.
bool SettleWrites(Run& r) {
  Runtime& rt = r.rt;
  JournalState& st = r.ap.state;
  for (JournalWrite& w : st.writes) {
    // A correction is made again, from the record as it is, when its line
    // is applied again: nothing to settle.
    if (w.step == WriteStep::kCorrection) continue;
    const bool pad = w.step == WriteStep::kPad;
    const bool pending = !w.done && !w.decision;
    if (!pending && !(w.done || *w.decision)) continue;  // not applied: done again later
    if (!pending && (pad ? st.numbers.count(w.kind) > 0 : st.applied.count(w.line) > 0)) continue;
    int area = 0;
    if (pad) {
      if (!OpenWaiting(rt, "", "biztomb", "*")) return false;
      area = rt.db().current();
    } else if (!SelectAlias(rt, kKeszlet)) {
      return false;
    }
    bool applied = w.done || (w.decision && *w.decision);
    bool asked = false;
    if (pending) {
      if (pad) LockTable(rt, kBiztomb);
      if (!GotoRecord(rt, w.recno)) return false;
      if (!pad)
        while (!foundation::LOCK_REC(rt, 5))
          native::WMESS(rt.nat(),
                        Cp("    Foglalt a készlet-rekord! ; Az ENTER után újra próbálkozom. "));
      std::string now;
      if (!Ok(rt, [&] { return rt.db().cur().table()->ReadRecord(w.recno, &now); })) return false;
      if (now == w.after) {
        if (!Journalled(rt, r.ap.journal->WriteDone(w.seq))) return false;
        w.done = applied = true;
      } else if (now == w.before) {
        if (!Ok(rt, [&] { return rt.db().ReplaceRecord(w.after); }) ||
            !Ok(rt, [&] { return rt.db().Commit(); }) ||
            !Journalled(rt, r.ap.journal->WriteDone(w.seq)))
          return false;
        w.done = applied = true;
      } else {
        applied = AskApplied(r, w, now);
        asked = true;
        foundation::SysLog(LOG_WARNING,
                           "interrupted posting: " +
                               (pad ? std::string("document pad")
                                    : "invoice line " + std::to_string(w.line) + ", stock") +
                               " record " + std::to_string(w.recno) + " was neither as before " +
                               "nor as after its write; operator " +
                               data::AllTrim(VarText(rt, "W_NYILV_KO")) + " decided: " +
                               (applied ? "applied" : "not applied"));
        if (!Journalled(rt, r.ap.journal->Decision(w.seq, applied))) return false;
        w.decision = applied;
      }
      if (!Journalled(rt, r.ap.journal->Sync()) || !Ok(rt, [&] { return rt.db().Unlock(); }))
        return false;
    }
    if (pad) {
      const std::string raktar = data::RTrim(FieldOf(rt, w.after, "RAKTAR").str());
      const std::string biztip = FieldOf(rt, w.after, "BIZTIP").str();
      const std::string number = DocumentNumber(biztip, FieldOf(rt, w.after, "SORSZ").num());
      foundation::VI_CLOSE(rt, area);
      if (applied) {
        if (!Journalled(rt, r.ap.journal->Reserved(w.kind, "", number))) return false;
        st.numbers[w.kind] = number;
      } else if (asked) {
        MessageCp852(rt, Cp(" A(z) ") + number +
                             Cp(" számot nem ez a könyvelés kapta meg; ha mégis lefoglalódott, ") +
                             Cp("kimarad a bizonylattömbből : ") + raktar + "/" +
                             data::RTrim(biztip) + " ");
        foundation::SysLog(LOG_WARNING, "reserved number " + number + " left unused (pad " +
                                            raktar + "/" + data::RTrim(biztip) + ")");
      }
    } else if (applied && !st.applied.count(w.line)) {
      const double me = FieldOf(rt, w.after, "SAKT_ME").num();
      const double ert = FieldOf(rt, w.after, "SAKT_ERT").num();
      if (!Journalled(rt, r.ap.journal->LineApplied(w.line, me, ert))) return false;
      st.applied[w.line] = {me, ert};
    }
  }
  return true;
}

// Completes the appends the journal began: the records after the journalled
// count that are the posting's get their missing keys, the others are
// appended.
bool SettleAppends(Run& r) {
  Runtime& rt = r.rt;
  for (JournalAppend& a : r.ap.state.appends) {
    if (a.done) continue;
    if (!SelectAlias(rt, a.table)) return false;
    LockTable(rt, a.table);
    auto count = rt.db().cur().table()->RefreshCount();
    if (!Journalled(rt, count.status())) return false;
    std::vector<bool> found(a.images.size(), false);
    std::string rec;
    for (uint32_t recno = a.count + 1; recno <= *count; ++recno) {
      if (!Ok(rt, [&] { return rt.db().cur().table()->ReadRecord(recno, &rec); })) return false;
      for (size_t i = 0; i < a.images.size(); ++i) {
        if (found[i] || a.images[i] != rec) continue;
        found[i] = true;
        if (!GotoRecord(rt, recno) || !Ok(rt, [&] { return rt.db().AddMissingKeys(); }))
          return false;
        break;
      }
    }
    for (size_t i = 0; i < a.images.size(); ++i)
      if (!found[i] && !Ok(rt, [&] { return rt.db().AppendImage(a.images[i]).status(); }))
        return false;
    if (!Journalled(rt, r.ap.journal->AppendDone(a.table)) ||
        !Journalled(rt, r.ap.journal->Sync()) || !Ok(rt, [&] { return rt.db().Unlock(); }))
      return false;
    a.done = true;
  }
  return true;
}

// The stock after each applied line into the line, as the application wrote
// it.
bool RestoreStockFigures(Run& r) {
  Runtime& rt = r.rt;
  if (!SelectAlias(rt, r.mov)) return false;
  for (const auto& [line, figures] : r.ap.state.applied) {
    if (!GotoRecord(rt, line)) return false;
    if (!Ok(rt, [&] {
          return rt.db().ReplaceMany(
              {{"SAKT_ME", Value::Num(figures.first)}, {"SAKT_ERT", Value::Num(figures.second)}});
        }))
      return false;
  }
  return true;
}

}  // namespace

bool CallPrintRoutine(Runtime& rt, std::string_view name, std::vector<Value> args) {
  const data::Routine* fn = data::RoutineRegistry::Global().Find(name);
  if (!fn) {
    MessageCp852(rt, Cp(" A(z) ") + std::string(name) + Cp(" nyomtató rutin nem érhető el ! "));
    return false;
  }
  data::Result<Value> result = (*fn)(args);
  if (!result.ok()) {
    foundation::HandleError(rt, result.error(), foundation::Operation::kGeneral, name,
                            std::source_location::current());
    return false;
  }
  return true;
}

PostingOutcome KESZLET2_K(Runtime& rt, std::string_view mov_alias, std::string_view szlaf_alias,
                          std::string_view program) {
  ActivePosting& ap = Active(rt);
  Run r(rt, ap);
  r.mov = data::AsciiUpper(data::AllTrim(mov_alias));
  r.szlaf = data::AsciiUpper(data::AllTrim(szlaf_alias));
  r.fejf = foundation::WorkTableAlias(rt, "W_FEJF");
  r.program = std::string(program);
  Frame frame(rt);
  // A step that cannot go on has shown why; nothing shared changed before
  // the journal was begun, and the journal keeps what changed after.
  const auto failed = PostingOutcome::kRefused;
  // 2, 3.
  if (!OpenTables(r) || !SelectAlias(rt, r.mov) ||
      !Ok(rt, [&] { return rt.db().SetRelation("MNEM", "MNEM"); }))
    return failed;
  // 4. Lines of missing articles; with none of the invoice's lines left,
  // nothing is posted.
  if (!FirstLine(r)) return PostingOutcome::kNothingLeft;
  const std::string invoice_code = r.invoice_code;
  bool dropped = false;
  if (!DropMissingArticles(r, &dropped)) return failed;
  if (!SelectAlias(rt, r.mov) || LiveRecords(rt).empty()) return PostingOutcome::kNothingLeft;
  if (dropped && !RecomputeSummary(r)) return failed;
  // 5-7.
  if (!FORG2_BOVI(rt, r.mov, invoice_code) || !CodesAndLineNumbers(r)) return failed;
  // A first look at the stock before anything is written.
  if (!VarFlag(rt, "PT_NEGATIV")) {
    std::vector<StockLine> lines;
    if (!ReadLines(r, &lines)) return failed;
    std::string refusal = Shortfalls(lines, [&](const Pair& p) -> std::optional<double> {
      return AKT_KESZ(rt, kKeszlet, p.first, data::RTrim(p.second));
    });
    if (!refusal.empty()) {
      MessageCp852(rt, refusal);
      return PostingOutcome::kRefused;
    }
  }
  if (!BeginJournal(r)) return failed;
  std::optional<PostingOutcome> outcome = Continue(r);
  if (outcome == PostingOutcome::kRefused) AbandonJournal(r);
  if (!outcome) return PostingOutcome::kInterrupted;
  return *outcome;
}

bool ResumePosting(Runtime& rt) {
  ActivePosting& ap = Active(rt);
  Run r(rt, ap);
  r.recovering = true;
  r.mov = foundation::WorkTableAlias(rt, "W_FORG");
  r.szlaf = foundation::WorkTableAlias(rt, "W_SZLAF");
  r.fejf = foundation::WorkTableAlias(rt, "W_FEJF");
  r.program = kPostingProgram;
  ap.last_seq = 0;
  for (const JournalWrite& w : ap.state.writes) ap.last_seq = std::max(ap.last_seq, w.seq);
  const PostingBegin& b = ap.state.begin;
  r.invoice_code = b.invoice_code;
  r.warehouse = b.warehouse;
  r.provisional = b.provisional;
  r.doc_date = b.doc_date;
  Frame frame(rt);
  if (!OpenTables(r) || !Rebuild(rt, r.fejf, b.header) || !Rebuild(rt, r.mov, b.lines) ||
      !Rebuild(rt, r.szlaf, b.summary) || !SelectAlias(rt, r.mov) ||
      !Ok(rt, [&] { return rt.db().SetRelation("MNEM", "MNEM"); }))
    return false;
  r.codes.clear();
  for (const std::string& rec : b.lines.records) {
    std::string code = FieldOf(rt, rec, "MNEM").str();
    if (std::find(r.codes.begin(), r.codes.end(), code) == r.codes.end() && r.codes.size() < 10)
      r.codes.push_back(code);
  }
  std::vector<StockLine> lines;
  if (!ReadLines(r, &lines)) return false;
  std::set<Pair> pairs;
  for (const StockLine& l : lines) pairs.insert({l.raktar, l.arukod});
  if (!SettleStockRecords(r, pairs) || !SettleWrites(r) || !SettleAppends(r) ||
      !RestoreStockFigures(r))
    return false;
  std::optional<PostingOutcome> outcome = Continue(r);
  return outcome == PostingOutcome::kPosted;
}

void RegisterStockPostingRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  Runtime* r = &rt;
  registry.Register("KESZLET2_K", [r](std::vector<Value>& a) -> data::Result<Value> {
    auto text = [&](size_t i) {
      return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
    };
    return Value::Logical(KESZLET2_K(*r, text(0), text(1), text(2)) == PostingOutcome::kPosted);
  });
}

}  // namespace qnb::stock
