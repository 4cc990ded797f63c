// The lines of an invoice being posted: what its first line says, the
// lines of articles gone missing dropped (and the summary built again
// without them), and the line numbers.
#include "stock/posting_steps.h"

#include <cstdio>
#include <map>

#include "data/codepage.h"
#include "foundation/fields.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "native/dialogs.h"
#include "stock/movements.h"
#include "stock/stock_records.h"

namespace qnb::stock::posting {

using data::Cp;
using data::Value;
using foundation::AssignOrCreatePublic;
using foundation::RecordReader;
using foundation::SelectAlias;

namespace {

// Calls `each` with every live line of the movement work table in record
// order, the table selected and the line current; false as soon as a line
// cannot be reached or `each` gives false (having shown why).
bool EachLine(Run& r, const std::function<bool(uint32_t recno)>& each) {
  // The live record numbers are taken once, before the loop, so a line that `each` deletes does
  // not change which records are visited; any failed select or goto ends the walk with false.
  if (!SelectAlias(r.rt, r.mov)) return false;
  for (uint32_t recno : LiveRecords(r.rt))
    if (!GotoRecord(r.rt, recno) || !each(recno)) return false;
  return true;
}

// The code is right-trimmed and padded to ARUKOD's width of 20 before the seek, and a hit is
// confirmed by comparing the field, so a seek that lands at end of file or on a different key
// counts as missing; a failed select or seek also gives false.
bool ArticleExists(Runtime& rt, std::string_view arukod) {
  foundation::AreaGuard keep(rt);
  if (!SelectAlias(rt, "ARUTOR")) return false;
  OrderByKey(rt, "arukod");
  const std::string k = foundation::PadToField(rt, "ARUKOD", data::RTrim(arukod), 20);
  if (!Ok(rt, [&] { return rt.db().Seek(Value::Char(k)); })) return false;
  return rt.db().cur().found() && !rt.db().cur().eof() && foundation::FieldText(rt, "ARUKOD") == k;
}

}  // namespace

// The posting's invoice code, warehouse, provisional number and date come from the first live line
// in record order; an empty movement table gives false with no message.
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

bool RecomputeSummary(Run& r) {
  Runtime& rt = r.rt;
  // Row n-1 belongs to VAT slot n (1 to 5) from VatRateSlot: the net base total, then the VAT
  // total for that rate.
  static const char* const kRate[5][2] = {{"SUM_ADOAL1", "SUM_ADO1"}, {"SUM_ADOAL2", "SUM_ADO2"},
                                          {"SUM_ADOAL3", "SUM_ADO3"}, {"SUM_ADOAL4", "SUM_ADO4"},
                                          {"SUM_ADOAL5", "SUM_ADO5"}};
  std::map<std::string, double> sum;
  for (const char* n : {"SUM_ARUERT", "SUM_ARUAFA", "SUM_ENG_ER", "SUM_E_F_AF", "SUM_ADOALM"})
    sum[n] = 0;
  // Every total starts at zero, so each public variable is set even when no line is summed.
  for (const auto& rate : kRate) sum[rate[0]] = sum[rate[1]] = 0;
  const bool each = EachLine(r, [&](uint32_t) {
    RecordReader line(rt);
    // Lines of derived documents carry another MNEM and are skipped, so only the invoice's own
    // lines are summed.
    if (line.Text("MNEM") != r.invoice_code) return true;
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
    // Lines marked n or N add their net value to the exempt total and to no rate slot, and a slot
    // of 0 adds nowhere; otherwise, for example, MENNY 2 at NFOGY_AR 150 adds 300 to that slot's
    // base and the line's AFA_ERT to its VAT.
    if (afa_jel == "n" || afa_jel == "N") {
      sum["SUM_ADOALM"] += nfogy_ert;
    } else if (int slot = VatRateSlot(rt, afa_szaz)) {
      sum[kRate[slot - 1][0]] += menny * nfogy_ar;
      sum[kRate[slot - 1][1]] += afa_ert;
    }
    return true;
  });
  if (!each) return false;
  for (const auto& [name, v] : sum) AssignOrCreatePublic(rt, name, Value::Num(v));
  // The summary table is emptied only after the totals are stored, and then SZLAF_K runs on it.
  if (!SelectAlias(rt, r.szlaf) || !Ok(rt, [&] { return rt.db().Zap(); })) return false;
  return SZLAF_K(rt);
}

bool DropMissingArticles(Run& r, bool* dropped) {
  Runtime& rt = r.rt;
  *dropped = false;
  const bool each = EachLine(r, [&](uint32_t) {
    RecordReader line(rt);
    std::string arukod = line.Text("ARUKOD");
    if (!line.Report()) return false;
    if (ArticleExists(rt, arukod)) return true;
    // Deleted lines are only marked here; the pack runs after the walk, because packing renumbers
    // the records that are still to be visited.
    if (!SelectAlias(rt, r.mov) || !Ok(rt, [&] { return rt.db().Delete(); })) return false;
    *dropped = true;
    return true;
  });
  if (!each) return false;
  if (!*dropped) return true;
  if (!Ok(rt, [&] { return rt.db().Pack(); })) return false;
  // The warning appears once, after the pack, however many lines were dropped.
  native::WMESS(rt.nat(),
                Cp("               F I G Y E L E M ; ; A forgalom rekordok között hibás "
                   "termékkódot találtam! ; ; A készülő bizonylatot jól nézze át, és az arról hi- ; "
                   " ányzó tétel(eke)t egy újabb bizonylaton vegye fel újra. "));
  return true;
}

bool LineNumbers(Run& r) {
  Runtime& rt = r.rt;
  std::map<std::string, int> count;
  const bool each = EachLine(r, [&](uint32_t) {
    RecordReader line(rt);
    const std::string code = line.Text("MNEM");
    if (!line.Report()) return false;
    char tet[8];
    std::snprintf(tet, sizeof tet, "%03d", ++count[code] % 1000);
    if (!Ok(rt, [&] { return rt.db().Replace("BIZ_TET", Value::Char(tet)); })) return false;
    return true;
  });
  return each;
}

}  // namespace qnb::stock::posting
