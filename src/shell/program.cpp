#include "shell/program.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "articles/article_data.h"
#include "articles/identify.h"
#include "data/catalog.h"
#include "data/codepage.h"
#include "data/file_io.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/station.h"
#include "foundation/syslog.h"
#include "foundation/table_place.h"
#include "foundation/var_catalog.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "invoice/buyer.h"
#include "invoice/cash_register.h"
#include "invoice/header.h"
#include "invoice/items.h"
#include "invoice/posting.h"
#include "invoice/totals.h"
#include "invoice/validators.h"
#include "nav/report_settings.h"
#include "nav/report_store.h"
#include "native/dialogs.h"
#include "print/engine.h"
#include "screen/keys.h"
#include "shell/login.h"
#include "shell/posting_run.h"
#include "stock/movements.h"
#include "stock/numbering.h"
#include "stock/stock_posting.h"
#include "stock/registered_price.h"
#include "stock/search.h"

namespace qnb::shell {
namespace {

using data::Cp;
using data::Value;
using foundation::AssignVar;
using foundation::DeclarePublicVar;
using foundation::Ensure;
using foundation::MessageCp852;
using foundation::MessageUtf8;
using foundation::VarText;
using foundation::VarValue;

[[noreturn]] void Finish(Runtime& rt, int code) {
  foundation::VI_CLOSE(rt);
  rt.con().End(code);
}

// Restores a settings file of the work directory; false after the
// configuration message when it is missing or damaged.
bool Restore(Runtime& rt, std::string_view name) {
  data::Status s = rt.db().RestoreVars(name);
  if (s.ok()) return true;
  return ConfigMessage(rt, s.error().ToString());
}

// The work-table file of `var` as the opens find it.
using invoice::WorkPath;

bool OpenShared(Runtime& rt, std::string_view table, std::string_view indexes) {
  AssignVar(rt, "OK_USE", Value::Logical(true));
  return foundation::VI_NETUSE(rt, "?", "", 10000, table, indexes);
}

void OpenFailed(Runtime& rt) {
  MessageCp852(rt, VarText(rt, "OPEN_ERR") + VarText(rt, "OK_USE_FN_"));
  foundation::SysLog(LOG_ERR, "start refused: a table cannot be opened: " +
                                  data::AllTrim(VarText(rt, "OK_USE_FN_")) + ", station " +
                                  foundation::StationCharText(rt));
}

// Builds the work table of `var` from the catalogue's field list, as a
// structure table of those rows would build it (INISTR, GENSTR, INISTR),
// without writing and reading one: the table's bytes are the same.
bool CreateFromLayout(Runtime& rt, std::string_view var) {
  const data::TableLayout* l = data::FindLayout(var);
  if (!l) return ConfigMessage(rt, "no field list for " + std::string(var));
  std::vector<data::FieldSpec> specs;
  for (const data::FieldDef& f : l->fields) {
    data::FieldSpec spec{f.name, f.type, 0, 0};
    if (f.type == 'C' || f.type == 'N') {
      spec.len = f.len;
      spec.dec = f.dec;
    }
    specs.push_back(spec);
  }
  data::Status s = rt.db().CloseArea();
  if (s.ok()) s = rt.db().CreateTable(WorkPath(rt, var), specs);
  if (s.ok()) return true;
  return ConfigMessage(rt, s.error().ToString());
}

void DrawFrame(Runtime& rt) {
  screen::Console& c = rt.con();
  c.Box(4, 0, 22, 79, VarText(rt, "KERET1"));
  c.SayText(4, 33, Cp("┤ Fej adatok ├"));
  std::string sep = Cp("├");
  for (int i = 0; i < 78; ++i) sep += Cp("─");
  sep += Cp("┤");
  c.SayText(13, 0, sep);
  c.SayText(13, 32, Cp("┤ Tétel adatok ├"));
  invoice::FEJ_KONST(rt);
}

// True when the work table of `var` holds a live record (a table that
// cannot be read holds none).
bool WorkTableHoldsRecords(Runtime& rt, std::string_view var) {
  data::Result<std::string> host = rt.db().HostPath(WorkPath(rt, var), ".dbf", false);
  if (!host.ok()) return false;
  auto t = data::DbfTable::Open(*host, data::ShareMode::kShared);
  if (!t.ok()) return false;
  std::string rec;
  for (uint32_t r = 1; r <= (*t)->record_count(); ++r)
    if ((*t)->ReadRecord(r, &rec).ok() && !data::DbfTable::IsDeletedFlag(rec)) return true;
  return false;
}

// The mark of a run of this station at the sales screen: beside the header
// work table, with the extension ".run". It is made when the sales screen
// is reached and removed by every end of the program; a station killed or
// without power leaves it.
// The mark is this station's own file, made and removed by this run alone:
// its host name, once resolved, is kept for the run (a name not there is
// looked for again in a listing of its directory at every resolution).
struct RunMarkName {
  std::string host;
};

data::Result<std::string> RunMark(Runtime& rt) {
  RunMarkName& kept = rt.State<RunMarkName>();
  if (!kept.host.empty()) return kept.host;
  std::string dos = WorkPath(rt, "W_FEJF");  // the table's name with its extension
  const size_t dot = dos.rfind('.');
  if (dot != std::string::npos && dos.find_first_of("\\/:", dot) == std::string::npos)
    dos.resize(dot);
  data::Result<std::string> host = rt.db().HostPath(dos + ".run", "", true);
  if (host.ok()) kept.host = *host;
  return host;
}

bool RunMarkLeft(Runtime& rt) {
  data::Result<std::string> mark = RunMark(rt);
  data::FileInfo info;
  return mark.ok() && data::FileSystem::Process().Stat(*mark, true, &info) == 0;
}

// The reports of the online invoice report that need the administrator
// (refused, without a document, waiting past the limit): said at the
// start, and logged; the program goes on. A folder that cannot be read is
// said too: the reports' state is then unknown.
void WarnOfFailingReports(Runtime& rt) {
  const nav::ReportSettings& settings = rt.State<nav::ReportSettings>();
  if (!settings.reporting) return;
  data::Result<std::string> dir = nav::ReportFolderHost(settings, rt.db().paths(), false);
  auto folder = dir.ok() ? nav::ReportFolder::Open(*dir, true)
                         : data::Result<std::unique_ptr<nav::ReportFolder>>(dir.status());
  auto rows = folder.ok() ? (*folder)->Rows()
                          : data::Result<std::vector<nav::ReportRow>>(folder.status());
  if (!rows.ok()) {
    foundation::SysLogUtf8(LOG_WARNING, "the report folder cannot be read: " +
                                            rows.status().ToString());
    MessageUtf8(rt, " Az online számla jelentések állapota nem olvasható ! ; " +
                        rows.status().error().message.substr(0, 70) + " ");
    return;
  }
  const nav::ReportTrouble t =
      nav::TroubleOf(*rows, settings.waiting_limit_hours, nav::MomentSeconds(nav::NowText()));
  if (!t.any()) return;
  const std::string counts = std::to_string(t.aborted) + " elutasított, " +
                             std::to_string(t.faulty) + " hibás adatú, " +
                             std::to_string(t.overdue) + " késő";
  foundation::SysLogUtf8(LOG_WARNING, "invoice reports need attention: " +
                                          std::to_string(t.aborted) + " aborted, " +
                                          std::to_string(t.faulty) + " faulty, " +
                                          std::to_string(t.overdue) + " overdue (first " +
                                          t.first + ")");
  MessageUtf8(rt, " Az online számla adatszolgáltatás hibás ! ; " + counts + " jelentés (első: " +
                      t.first + ") ; A rendszergazda teendője: qnbnav status " + t.first + " ");
}

// Marks this run until the program ends.
void MarkRun(Runtime& rt) {
  data::Result<std::string> mark = RunMark(rt);
  if (!mark.ok()) return;
  if (!RunMarkLeft(rt)) {
    data::Result<data::File> f = data::File::CreateNew(*mark);
    if (!f.ok()) {
      // Without the mark a run cut off leaves its invoice unasked, as
      // before marks: the sales screen goes on, the log says why.
      foundation::SysLog(LOG_WARNING, "run mark not made: " + f.error().ToString() +
                                          ", station " + foundation::StationCharText(rt));
      return;
    }
  }
  // The screen is ending when the mark goes; a mark left behind only makes
  // the next start ask about an invoice left (if any): the log says why.
  rt.con().AddEndHook([path = *mark] {
    data::Status s = data::RemoveFile(path);
    if (!s.ok()) foundation::SysLog(LOG_WARNING, "run mark not removed: " + s.error().ToString());
  });
}

// An invoice entered and not posted, left in this station's header and
// item work tables by a run that did not end normally (its mark is left;
// leaving the sales screen and posting both empty the tables): the
// operator chooses whether to go on with it. A posting of this station
// that was begun is completed from its journal instead, and nothing is
// asked.
bool ContinueUnfinishedInvoice(Runtime& rt) {
  if (!RunMarkLeft(rt) || !WorkTableHoldsRecords(rt, "W_FEJF") ||
      !WorkTableHoldsRecords(rt, "W_TETF"))
    return false;
  data::Result<char> station = foundation::StationChar(rt);
  if (!station.ok()) return false;
  const std::string journal =
      foundation::VI_PATHDBF(rt, stock::PostingJournal::FileName(char(std::tolower(*station))));
  if (rt.db().HostPath(journal, "", false).ok()) return false;
  return foundation::G_WCASE_TF(
      rt, -1, -1, true, Cp(" Az előző futásból könyveletlen számla maradt. Folytatja ? "));
}

}  // namespace

const std::vector<WorkTable>& WorkTables() {
  static const std::vector<WorkTable> t = {{"W_FEJF", "_f_"},
                                           {"W_TETF", "_t_"},
                                           {"W_FORG", "f__"},
                                           {"W_SZLAF", "sz__"},
                                           {"PR_INFO", "inf"}};
  return t;
}

std::vector<std::string> MissingSettings(Runtime& rt) {
  using foundation::Supply;
  std::vector<std::string> out;
  for (std::string_view file : foundation::SettingsFiles()) {
    std::string line;
    // A required setting must be there with its type; an optional one is
    // checked only for its type (the catalogue says what its absence means).
    for (Supply supply : {Supply::kRequired, Supply::kOptional}) {
      for (const foundation::VarDef& d : foundation::VarCatalog()) {
        if (d.writer != file || d.supply != supply) continue;
        for (const std::string& name : foundation::VarNames(d)) {
          const Value* v = rt.vars().Find(name);
          if (v ? char(v->type()) == d.type : supply == Supply::kOptional) continue;
          if (!line.empty()) line += ", ";
          line += name + " (" + d.type + ")";
        }
      }
    }
    if (!line.empty()) out.push_back(std::string(file) + ": " + line);
  }
  return out;
}

namespace {

// Adds the payment mode of a KOD record (dictionary "02", code "000" +
// mode) to `out` once; mode 1 is refused by the invoice header: no invoice
// has it.
void AddPaymentMode(const data::Value& dict, const data::Value& kod,
                    std::vector<std::string>* out) {
  if (dict.str() != "02" || kod.str().size() != 4 || kod.str().rfind("000", 0) != 0) return;
  const std::string code = kod.str().substr(3);
  if (code != "1" && code != " " && std::find(out->begin(), out->end(), code) == out->end())
    out->push_back(code);
}

// The payment modes from the records of KOD read in blocks straight from
// the file, in record order, deleted records left out: what a walk of the
// area in natural order gives while it has no filter and KOD, a dictionary
// this program only reads, holds no changed record. False (nothing read)
// for an area with a filter or an exclusive table.
data::Result<bool> PaymentModesFromFile(data::Area& a, std::vector<std::string>* out) {
  data::DbfTable* t = a.table();
  if (!t || t->exclusive() || !a.filter_text().empty()) return false;
  const int dict_at = t->FieldIndex("SZOTARKOD"), kod_at = t->FieldIndex("KOD");
  if (dict_at < 0 || kod_at < 0) return false;
  auto count = t->RefreshCount();
  if (!count.ok()) return count.status();
  std::string block;
  for (uint32_t next = 1; next <= *count;) {
    uint32_t got = 0;
    QNB_RETURN_IF_ERROR(t->ReadBlock(next, *count - next + 1, &block, &got));
    if (got == 0) return false;  // the file ends before its count: the walk says what it finds
    for (uint32_t i = 0; i < got; ++i) {
      std::string_view rec(block.data() + size_t(i) * t->record_length(), t->record_length());
      if (data::DbfTable::IsDeletedFlag(rec)) continue;
      data::Result<Value> dict = t->GetField(dict_at, rec), kod = t->GetField(kod_at, rec);
      if (dict.ok() && kod.ok()) AddPaymentMode(*dict, *kod, out);
    }
    next += got;
  }
  return true;
}

}  // namespace

std::vector<std::string> PaymentModeCodes(Runtime& rt) {
  std::vector<std::string> out;
  data::Engine& db = rt.db();
  const int area = db.FindAlias("KOD");
  if (area == 0) return out;
  data::Result<bool> read = PaymentModesFromFile(db.area(area), &out);
  if (read.ok() && *read) return out;
  out.clear();
  foundation::AreaGuard selected(rt);
  db.Reselect(area);
  foundation::PlaceGuard place(rt);  // the order and record given back
  if (!db.SetOrder(0).ok() || !db.GoTop().ok()) return out;
  while (!db.cur().eof()) {
    data::Result<Value> dict = db.cur().Get("SZOTARKOD"), kod = db.cur().Get("KOD");
    if (!db.cur().deleted() && dict.ok() && kod.ok()) AddPaymentMode(*dict, *kod, &out);
    if (!db.Skip(1).ok()) break;
  }
  return out;
}

std::vector<std::string> ReportingProblems(Runtime& rt) {
  data::Result<nav::ReportSettings> settings = nav::ReadReportSettings(rt.db().paths());
  if (!settings.ok()) return {settings.status().error().message};
  rt.State<nav::ReportSettings>() = *settings;
  if (!settings->reporting) return {};
  nav::SiteFacts site;
  site.tax_number = VarText(rt, "V_ADOIG");
  for (int i = 0; i < 5; ++i)
    site.vat_rates[i] = foundation::VarNum(rt, "V_AFA" + std::to_string(i + 1));
  site.payment_codes = PaymentModeCodes(rt);
  return nav::CheckReportSettings(*settings, site, rt.db().paths());
}

namespace {

// ---- The start-up of QNB_Z624, step by step ----------------------------------
// Each step gives false when the run must end (its message shown).

// 1. The first publics, and the login with the right to the invoice
// function "0001".
bool Login(Runtime& rt) {
  DeclarePublicVar(rt, "P_MP", Value::Num(1));
  DeclarePublicVar(rt, "TET_MP", Value::Num(0));
  DeclarePublicVar(rt, "T_GY_ELAD", Value::Logical(false));
  DeclarePublicVar(rt, "T_NY_AR", Value::Logical(true));
  if (USR_VKT(rt, "0001")) return true;
  foundation::SysLog(LOG_WARNING, "start refused: no login or no right to function 0001, "
                                  "station " + foundation::StationCharText(rt));
  return false;
}

// 2-5. The settings files: the site's, the monthly close's, the cash
// register's (receipt mode off without its file), the program's, and the
// station's when it has one (written back with T_PROGRAM set, "T_*" only).
bool RestoreSettings(Runtime& rt) {
  if (!Restore(rt, "VKT") || !Restore(rt, "ZAR")) return false;
  data::Result<bool> dptg = rt.db().paths().Exists("qnb_dptg.mem");
  if (dptg.ok() && *dptg) {
    if (!Restore(rt, "QNB_DPTG")) return false;
  } else {
    DeclarePublicVar(rt, "PT_NYUGTA", Value::Logical(false));
    DeclarePublicVar(rt, "PT_PELDANY", Value::Num(0));
    DeclarePublicVar(rt, "PT_NEGATIV", Value::Logical(false));
  }
  if (!Restore(rt, "QNB")) return false;
  const std::string station_file = "QNB_" + foundation::StationCharText(rt) + ".MEM";
  data::Result<bool> has_station = rt.db().paths().Exists(station_file);
  if (!has_station.ok() || !*has_station) return true;
  if (!Restore(rt, station_file)) return false;
  DeclarePublicVar(rt, "T_PROGRAM", Value::Char("qnb_z624"));
  data::Status s = rt.db().SaveVars(station_file, "T_*");
  if (s.ok()) return true;
  ConfigMessage(rt, s.error().ToString());
  return false;
}

// The lines of a configuration message after its heading: each item on
// lines the window can show (long lists broken after a comma).
std::string MessageLines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& m : items) {
    size_t pos = 0;
    while (pos < m.size()) {
      size_t end = std::min(m.size(), pos + 64);
      if (end < m.size()) {
        size_t comma = m.rfind(", ", end);
        if (comma != std::string::npos && comma > pos) end = comma + 1;
      }
      text += "; " + data::AllTrim(m.substr(pos, end - pos));
      pos = end;
    }
  }
  return text;
}

// The settings the files left missing or of the wrong type, listed in the
// configuration message; false when there are any.
bool SettingsComplete(Runtime& rt) {
  const std::vector<std::string> missing = MissingSettings(rt);
  if (missing.empty()) return true;
  ConfigMessage(rt, Cp(" Hiányzó vagy hibás beállítás :") + MessageLines(missing));
  return false;
}

// The online invoice report's settings (needs KOD open), in the
// configuration message as missing settings are; false when there are
// problems.
bool ReportingReady(Runtime& rt) {
  const std::vector<std::string> problems = ReportingProblems(rt);
  if (problems.empty()) return true;
  std::vector<std::string> lines;
  for (const std::string& p : problems) lines.push_back(Cp(p));
  ConfigMessage(rt, Cp(" Online számla adatszolgáltatás :") + MessageLines(lines));
  return false;
}

// 6. The operator of the postings: at the sites with a login window the
// one who logged in, elsewhere the one TK_OPERATO finds.
void ChooseOperator(Runtime& rt) {
  DeclarePublicVar(rt, "T_ANSI_BAT", Value::Logical(true));
  DeclarePublicVar(rt, "PRINT_ANSI", Value::Char(""));
  const std::string site = data::AsciiUpper(MEM_VKT(rt, "ID"));
  const bool logged =
      site.rfind("KV", 0) == 0 || site.rfind("LW", 0) == 0 || site.rfind("XY", 0) == 0;
  DeclarePublicVar(rt, "W_NYILV_KO", Value::Char(logged ? VarText(rt, "PR_GKEZ") : TK_OPERATO(rt)));
}

// 8. The optional switches, the cash-register number, the input and menu
// switches, and the page with the program's title.
void SetUpScreen(Runtime& rt) {
  screen::Console& con = rt.con();
  for (const char* v : {"V_DEVIZA", "V_ATUT"})
    if (!rt.vars().Exists(v)) DeclarePublicVar(rt, v, Value::Logical(false));
  DeclarePublicVar(rt, "R_PTG", Value::Char(foundation::DOSSETGET(rt, "PTG_SZAM")));
  con.SetConfirm(true);
  con.SetWrap(true);
  DeclarePublicVar(rt, "WW_FEJSZ", Value::Char(Cp(" S Z Á M L A ")));
  foundation::MU_PAGE(rt, VarText(rt, "WW_FEJSZ"));
}

// 9. True (the message shown) while a monthly close runs; a posting left
// unfinished then waits until it is over.
bool MonthlyCloseRunning(Runtime& rt) {
  if (!VarValue(rt, "Z_IDOSZAK").logical()) return false;
  MessageUtf8(rt, " HAVI ZÁRÁS FOLYAMATBAN, KÉSZLETMOZGÁS NEM MEGENGEDETT !");
  foundation::SysLog(LOG_WARNING, "start refused: monthly close in progress, station " +
                                      foundation::StationCharText(rt) + ", operator " +
                                      data::AllTrim(VarText(rt, "W_NYILV_KO")));
  if (invoice::PostingJournalsLeft(rt))
    MessageUtf8(rt, " Befejezetlen könyvelés maradt; a zárás után a program "
                    "következő indítása befejezi. ");
  return true;
}

// 10. The program's messages, frames and flags, and the names of the
// station's work tables.
bool DeclareProgramVars(Runtime& rt) {
  DeclarePublicVar(rt, "OPEN_ERR", Value::Char(Cp(" Nem sikerült megnyitni : ")));
  DeclarePublicVar(rt, "KI_KELL", Value::Char(Cp(" Ki kell tölteni !")));
  DeclarePublicVar(rt, "CSAK_POZ", Value::Char(Cp(" Csak pozitív szám lehet !")));
  DeclarePublicVar(rt, "KERET1", Value::Char(Cp("┌─┐│┘─└│ ")));
  DeclarePublicVar(rt, "KERET2", Value::Char(Cp("╔═╗║╝═╚║ ")));
  DeclarePublicVar(rt, "HIBA", Value::Logical(false));
  DeclarePublicVar(rt, "W_JOE", Value::Char("M"));
  DeclarePublicVar(rt, "KONYVELVE", Value::Logical(false));
  DeclarePublicVar(rt, "W_K_OK", Value::Logical(false));
  DeclarePublicVar(rt, "W_BIZ_TET", Value::Num(0));
  DeclarePublicVar(rt, "W_LIS_JEL", Value::Char(std::string(10, ' ')));
  DeclarePublicVar(rt, "W_GYUJT_J", Value::Char(" "));
  for (const WorkTable& w : WorkTables()) {
    data::Result<std::string> n = foundation::TMPSTATION(rt, w.suffix);
    if (!n.ok()) {
      ConfigMessage(rt, n.error().ToString());
      return false;
    }
    DeclarePublicVar(rt, w.var, Value::Char(*n));
  }
  for (auto [var, suffix] :
       {std::pair{"WM_SZLAF", "szm_"}, {"WM_FORG", "fm_"}, {"W_KESZH", "kh__"}})
    DeclarePublicVar(rt, var, Value::Char(foundation::TMPSTATION(rt, suffix).value()));
  return true;
}

// 11. The header, buyer, remark, total and item variables with their
// defaults (the header's need MNEM and KOD open).
bool DeclareEntryVars(Runtime& rt) {
  invoice::DeclareHeaderVars(rt);
  // The one-off buyer's data and the remarks, asked after posting.
  for (auto [var, width] : {std::pair{"WW_VEVO_NE", 30},
                            {"WW_VEVO1_N", 30},
                            {"WW_VEVO_IR", 4},
                            {"WW_VEVO_VA", 30},
                            {"WW_VEVO_UT", 30},
                            {"WW_VEVO_AD", 11},
                            {"WW_V_ADO_E", 20}})
    DeclarePublicVar(rt, var, Value::Char(std::string(size_t(width), ' ')));
  for (const char* var : {"WW_MEGJ_1", "WW_MEGJ_2", "WW_MEGJ_3", "WW_MEGJ_4"})
    DeclarePublicVar(rt, var, Value::Char(""));
  DeclarePublicVar(rt, "FIZETENDO", Value::Num(0));
  DeclarePublicVar(rt, "OLD_ENG", VarValue(rt, "T_ENG_ENG"));
  if (!OpenShared(rt, "MNEM", "=MNEM1") || !OpenShared(rt, "KOD", "=KOD1")) {
    OpenFailed(rt);
    return false;
  }
  if (!ReportingReady(rt)) return false;
  invoice::FEJ_V_INI(rt);
  foundation::CLOSE_ALL(rt, ";MNEM;KOD;");
  invoice::DeclareTotals(rt);
  invoice::SUM_V_INI(rt);
  invoice::TET_V_INI(rt);
  for (const char* v : {"WZ_ENGF_SZ", "WZ_ENGF_ER"})
    if (!rt.vars().Exists(v)) DeclarePublicVar(rt, v, Value::Logical(false));
  DeclarePublicVar(rt, "OK_USE", Value::Logical(true));
  return true;
}

// 13. The invoice, movement and info work tables take the structures of
// SZLAF, FORG and INFO; the info work table gets its index on arukod.
bool CopyWorkStructures(Runtime& rt) {
  for (auto [table, var] :
       {std::pair{"SZLAF", "W_SZLAF"}, {"FORG", "W_FORG"}, {"INFO", "PR_INFO"}}) {
    if (!OpenShared(rt, table, "")) {
      OpenFailed(rt);
      return false;
    }
    std::string target = WorkPath(rt, var);
    Ensure(rt, [&] { return rt.db().CopyStructure(target); });
    foundation::VI_CLOSE(rt, rt.db().current());
  }
  AssignVar(rt, "OK_USE", Value::Logical(true));
  if (!foundation::VI_NETUSE(rt, "?", "E", 500, WorkPath(rt, "PR_INFO"), "",
                             invoice::WorkAlias(rt, "PR_INFO"))) {
    OpenFailed(rt);
    return false;
  }
  std::string info_ntx = WorkPath(rt, "PR_INFO", ".ntx");
  // The station's own work index, made again at every start: not flushed.
  Ensure(rt, [&] {
    return rt.db().IndexOn("arukod", info_ntx, false, data::Durability::kScratch);
  });
  foundation::VI_CLOSE(rt, rt.db().current());
  return true;
}

}  // namespace

void QNB_Z624(Runtime& rt) {
  screen::Console& con = rt.con();
  con.SetCentury(true);
  con.SetDecimals(2);
  // 1. Site, screen and login.
  if (!Login(rt)) Finish(rt, 0);
  // 2-5. Settings files.
  if (!RestoreSettings(rt) || !SettingsComplete(rt)) Finish(rt, 0);
  // 6. Operator.
  ChooseOperator(rt);
  // 7. ESC at the login, or no operator: the end.
  if (con.LastKey() == screen::kKeyEsc || data::AllTrim(VarText(rt, "W_NYILV_KO")).empty())
    Finish(rt, 0);
  // 8. Switches and the page.
  SetUpScreen(rt);
  // 9. Monthly close: nothing is opened.
  if (MonthlyCloseRunning(rt)) Finish(rt, 0);
  // 10. Program variables and work-table names.
  if (!DeclareProgramVars(rt)) Finish(rt, 0);
  // 11. Header, total and item variables.
  if (!DeclareEntryVars(rt)) Finish(rt, 0);
  // 12. Header and item work tables, new and empty (unless the invoice a
  // run cut off left in them is continued).
  const bool resume = ContinueUnfinishedInvoice(rt);
  if (!resume && (!CreateFromLayout(rt, "W_FEJF") || !CreateFromLayout(rt, "W_TETF")))
    Finish(rt, 0);
  // 13. The other work tables take the shared tables' structures.
  if (!CopyWorkStructures(rt)) Finish(rt, 0);
  // Postings that a crash or a failed write cut off, of any station. A
  // completion rebuilds this station's work tables: while they hold the
  // invoice being continued, other stations' postings are left to the next
  // start (this station's own was ruled out by ContinueUnfinishedInvoice).
  if (!resume) invoice::RecoverPostings(rt);
  WarnOfFailingReports(rt);
  MarkRun(rt);
  // 14, 15.
  ERTEKESIT(rt, resume);
  Finish(rt, 0);
}

void ERTEKESIT(Runtime& rt) { ERTEKESIT(rt, false); }

void ERTEKESIT(Runtime& rt, bool resume) {
  screen::Console& con = rt.con();
  foundation::MU_CIM(rt, VarText(rt, "WW_FEJSZ"));
  DrawFrame(rt);
  // 2. Opens.
  if (!invoice::OpenSalesTables(rt)) {
    OpenFailed(rt);
    return;
  }
  // 3. Empty work tables, the info index, bar codes related to articles.
  int choice = 1;
  if (resume) {
    // The header and items kept: the header is shown with its payable
    // amount, and the menu stands on "Módosítás".
    for (const char* var : {"W_FORG", "W_SZLAF", "PR_INFO"})
      if (invoice::SelectWork(rt, var)) Ensure(rt, [&] { return rt.db().Zap(); });
    if (!invoice::ContinueHeader(rt))
      MessageUtf8(rt, " A számlafej adatait ellenőrizze a Módosítás menüpontban ! ");
    DeclarePublicVar(rt, "FIZETENDO", Value::Num(invoice::FizetendoFromItems(rt)));
    invoice::FIZ_DOBOZ(rt);
    choice = 2;
  } else {
    invoice::MUNKA_URIT(rt);
  }
  invoice::PrepareSalesTables(rt);
  // 4. The first showing of the menu chooses "Felvitel".
  if (!resume) con.StuffText("F");
  native::ScreenKeyHelp help(rt.nat(), invoice::HeaderKeyHelp());
  for (;;) {
    foundation::MU_FUNC(rt, Cp(" Számlafej adatok karbantartása menü "));
    con.ClearToEol(23, 0);
    con.Prompt(23, 1, "Felvitel");
    con.Prompt(23, 22, Cp("Módosítás"));
    con.Prompt(23, 46, Cp("Könyvelés"));
    con.Prompt(23, 70, Cp("Kilépés"));
    choice = con.MenuTo(choice);
    if (choice == 1) {
      DeclarePublicVar(rt, "FIZETENDO", Value::Num(0));
      invoice::FEJ_FELV(rt);
    } else if (choice == 2) {
      if (VarValue(rt, "T_GY_ELAD").logical()) {
        DrawFrame(rt);
        invoice::FIZ_DOBOZ(rt);
      }
      invoice::FEJ_MOD(rt);
    } else if (choice == 3) {
      PostingSequence(rt);  // returns only when nothing was posted
    } else {
      bool items = false;
      if (invoice::SelectWork(rt, "W_TETF")) {
        Ensure(rt, [&] { return rt.db().GoTop(); });
        items = !rt.db().cur().eof();
      }
      if (items && !VarValue(rt, "KONYVELVE").logical() &&
          foundation::G_WCASE_TF(rt, -1, -1, true, Cp(" Nem volt könyvelés! Könyveljünk? ")))
        PostingSequence(rt);  // returns only when nothing was posted
      for (const char* t : {"W_FEJF", "W_TETF"})
        if (invoice::SelectWork(rt, t)) Ensure(rt, [&] { return rt.db().Zap(); });
      QNB_KILEP(rt);
      return;
    }
  }
}

void QNB_KILEP(Runtime& rt) {
  const std::string name = "\\vkt\\adat\\qnb_men" + foundation::StationCharText(rt) + ".men";
  data::Result<std::string> host = rt.db().paths().Resolve(name, data::ResolveMode::kExisting);
  data::Result<data::File> f = host.ok() ? data::File::Open(*host, data::OpenFlags::kReadWrite)
                                         : data::Result<data::File>(host.error());
  if (!f.ok()) {
    MessageCp852(rt, Cp(" Nem lehet megnyitni a ") + name + Cp(" file - t ! "));
    return;
  }
  char buf[11];
  size_t got = 0;
  data::Status s = f->ReadSome(0, buf, sizeof buf, &got);
  if (!s.ok() || got < sizeof buf) {
    MessageCp852(rt, Cp(" Hiba a ") + name + Cp(" file olvasásakor ! "));
    return;
  }
  s = f->WriteAt(0, kMenuStateBytes, sizeof kMenuStateBytes);
  if (!s.ok()) MessageCp852(rt, Cp(" Nem lehet írni a ") + name + Cp(" file - be ! "));
}

}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// The typed calls a layer makes into a layer above it, and the seams a
// test fills with stand-ins, wired for the run.
void InstallHooks(Runtime& rt) {
  rt.State<articles::IdentifyHooks>().collection_search = stock::A_KERES;
  invoice::HeaderHooks& header = rt.State<invoice::HeaderHooks>();
  header.mnem_ell = invoice::MNEM_ELL;
  header.rakt_ell = invoice::RAKT_ELL;
  header.partn_ell = invoice::PARTN_ELL;
  header.fizmod_ell = invoice::FIZMOD_ELL;
  header.fiz_hido_e = invoice::FIZ_HIDO_E;
  header.telj_kelt_ = invoice::TELJ_KELT_;
  header.dnem_ell = invoice::DNEM_ELL;
  header.item_menu = invoice::TETEL_FELD;
}

}  // namespace

void RegisterProgramRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  InstallHooks(rt);
  invoice::RegisterHeaderRoutines(rt, registry);
  invoice::RegisterTotalRoutines(rt, registry);
  invoice::RegisterHeaderValidators(rt, registry);
  stock::RegisterSearchRoutines(rt, registry);
  print::RegisterPrintRoutines(rt, registry);
  articles::RegisterIdentifyRoutines(rt, registry);
  articles::RegisterArticleDataRoutines(rt, registry);
  invoice::RegisterItemRoutines(rt, registry);
  stock::RegisterRegisteredPriceRoutines(rt, registry);
  stock::RegisterMovementRoutines(rt, registry);
  invoice::RegisterCashRegisterRoutines(rt, registry);
  invoice::RegisterBuyerRoutines(rt, registry);
  invoice::RegisterPostingRoutines(rt, registry);
  stock::RegisterNumberingRoutines(rt, registry);
  stock::RegisterStockPostingRoutines(rt, registry);
  // Every price-setting movement applied to stock recomputes the average
  // registered price.
  stock::InstallRegisteredPrice(rt);
  auto text_arg = [](std::vector<Value>& a, size_t i) {
    return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
  };
  registry.Register("MEM_VKT", [&rt, text_arg](std::vector<Value>& a) -> data::Result<Value> {
    return Value::Char(MEM_VKT(rt, text_arg(a, 0)));
  });
  registry.Register("TK_OPERATO", [&rt](std::vector<Value>&) -> data::Result<Value> {
    return Value::Char(TK_OPERATO(rt));
  });
  registry.Register("JOGOSULT", [&rt, text_arg](std::vector<Value>& a) -> data::Result<Value> {
    if (a.empty() || !a[0].is_char())
      return data::MakeError(data::ErrorKind::kInvalidArgument,
                             "JOGOSULT: the function code must be a text");
    return Value::Logical(JOGOSULT(rt, text_arg(a, 0)));
  });
  using Proc = void (*)(Runtime&);
  const std::pair<const char*, Proc> procs[] = {
      {"QNB_KILEP", QNB_KILEP}, {"ERTEKESIT", ERTEKESIT}};
  for (const auto& [name, fn] : procs)
    registry.Register(name, [&rt, fn](std::vector<Value>&) -> data::Result<Value> {
      fn(rt);
      return Value();
    });
}

}  // namespace qnb::shell
