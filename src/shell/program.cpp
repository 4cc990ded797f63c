#include "shell/program.h"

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
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "invoice/buyer.h"
#include "invoice/cash_register.h"
#include "invoice/header.h"
#include "invoice/items.h"
#include "invoice/posting.h"
#include "invoice/totals.h"
#include "invoice/validators.h"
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

// Builds the work table of `var` from the catalogue's field list.
bool CreateFromLayout(Runtime& rt, std::string_view var) {
  const data::TableLayout* l = data::FindLayout(var);
  if (!l) return ConfigMessage(rt, "no field list for " + std::string(var));
  data::Status s = foundation::INISTR(rt);
  for (const data::FieldDef& f : l->fields) {
    if (!s.ok()) break;
    std::string type(1, f.type);
    if (f.type == 'C' || f.type == 'N')
      s = foundation::GENSTR(rt, f.name, type, f.len, f.dec);
    else
      s = foundation::GENSTR(rt, f.name, type);
  }
  if (s.ok()) s = foundation::INISTR(rt, WorkPath(rt, var));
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

struct Setting {
  const char* name;
  char type;
};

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
data::Result<std::string> RunMark(Runtime& rt) {
  std::string dos = WorkPath(rt, "W_FEJF");  // the table's name with its extension
  const size_t dot = dos.rfind('.');
  if (dot != std::string::npos && dos.find_first_of("\\/:", dot) == std::string::npos)
    dos.resize(dot);
  return rt.db().HostPath(dos + ".run", "", true);
}

bool RunMarkLeft(Runtime& rt) {
  data::Result<std::string> mark = RunMark(rt);
  data::FileInfo info;
  return mark.ok() && data::FileSystem::Process().Stat(*mark, true, &info) == 0;
}

// Marks this run until the program ends.
void MarkRun(Runtime& rt) {
  data::Result<std::string> mark = RunMark(rt);
  if (!mark.ok()) return;
  if (!RunMarkLeft(rt)) {
    data::Result<data::File> f = data::File::CreateNew(*mark);
    if (!f.ok()) return;  // no mark: a run cut off leaves its invoice unasked, as before
  }
  // A mark that cannot be removed makes only the next start ask whether the
  // invoice left (if any) is continued: nothing to tell at the end.
  rt.con().AddEndHook([path = *mark] { (void)data::RemoveFile(path); });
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
  struct Group {
    const char* file;
    std::vector<Setting> settings;
  };
  std::vector<Group> groups = {
      {"vkt.mem", {{"V_USR_ID", 'C'}}},
      {"ZAR.MEM", {{"Z_IDOSZAK", 'L'}}},
      {"qnb_dptg.mem", {{"PT_NYUGTA", 'L'}, {"PT_PELDANY", 'N'}, {"PT_NEGATIV", 'L'}}},
      {"QNB.MEM",
       {{"T_GY_ELAD", 'L'},  {"T_NY_AR", 'L'},    {"T_PART_AR", 'L'},  {"T_AR_VALT", 'L'},
        {"T_TOBB_AR", 'L'},  {"T_ENG_ENG", 'L'},  {"T_ENG_PF", 'L'},   {"T_ENG_PF_S", 'L'},
        {"T_PART_ENG", 'L'}, {"T_FIZM_ENG", 'L'}, {"T_FIZM_E1", 'N'},  {"T_FIZM_E2", 'N'},
        {"T_FIZM_E3", 'N'},  {"T_FIZM_E4", 'N'},  {"T_FIZM_E5", 'N'},  {"T_FIZM_E6", 'N'},
        {"T_FIZM_E7", 'N'},  {"T_FIZM_E8", 'N'},  {"T_FIZM_E9", 'N'},  {"T_BLK_CP85", 'L'},
        {"T_NY_KERDE", 'L'}, {"T_ANSI", 'L'},     {"V_ATUT_NAP", 'N'}, {"V_ZELMOR", 'L'},
        {"V_AFA1", 'N'},     {"V_AFA2", 'N'},     {"V_AFA3", 'N'},     {"V_AFA4", 'N'},
        {"V_AFA5", 'N'},     {"V_ATLAG_AR", 'L'}, {"V_ARKALK", 'L'},   {"V_BETET", 'C'},
        {"PR_NYARFIG", 'C'},
        // Printing: the route switch's page lengths, disk output, the
        // receipt printer, and the seller's texts of the printed forms.
        {"T_ANSI_S1", 'N'},  {"T_ANSI_S2", 'N'},  {"T_CP852_S1", 'N'}, {"T_CP852_S2", 'N'},
        {"T_NY_DISZK", 'L'}, {"T_PR_TYPE", 'N'},  {"T_PR_FFEED", 'L'}, {"T_BLK_LF", 'N'},
        {"V_K_E_L", 'C'},    {"V_T_U_N", 'C'},    {"V_VKT", 'C'},      {"V_IRSZ", 'C'},
        {"V_CIM1", 'C'},     {"V_CIM2", 'C'},     {"V_BANKKOD", 'C'},  {"V_MNB", 'C'},
        {"V_ADOIG", 'C'},    {"V_ADOIG_EU", 'C'}, {"V_TELEFON", 'C'},  {"V_TELEFAX", 'C'}}},
  };
  std::vector<std::string> out;
  for (const Group& g : groups) {
    std::string line;
    for (const Setting& s : g.settings) {
      const Value* v = rt.vars().Find(s.name);
      if (v && char(v->type()) == s.type) continue;
      if (!line.empty()) line += ", ";
      line += std::string(s.name) + " (" + s.type + ")";
    }
    // The optional settings are checked only for their type.
    // T_KP_KEREK (cash rounding) is on when the site has not set it.
    for (const Setting& opt : {Setting{"V_DEVIZA", 'L'}, Setting{"V_ATUT", 'L'},
                               Setting{"V_ATUTSZ1", 'C'}, Setting{"V_ATUTSZ2", 'C'},
                               Setting{"V_ATUTSZ3", 'C'}, Setting{"T_KP_KEREK", 'L'}}) {
      if (std::string_view(g.file) != "QNB.MEM") break;
      const Value* v = rt.vars().Find(opt.name);
      if (!v || char(v->type()) == opt.type) continue;
      if (!line.empty()) line += ", ";
      line += std::string(opt.name) + " (" + opt.type + ")";
    }
    if (!line.empty()) out.push_back(std::string(g.file) + ": " + line);
  }
  return out;
}

void QNB_Z624(Runtime& rt) {
  screen::Console& con = rt.con();
  con.SetCentury(true);
  con.SetDecimals(2);
  // 1. Site, screen and login.
  DeclarePublicVar(rt, "P_MP", Value::Num(1));
  DeclarePublicVar(rt, "TET_MP", Value::Num(0));
  DeclarePublicVar(rt, "T_GY_ELAD", Value::Logical(false));
  DeclarePublicVar(rt, "T_NY_AR", Value::Logical(true));
  if (!USR_VKT(rt, "0001")) {
    foundation::SysLog(LOG_WARNING, "start refused: no login or no right to function 0001, "
                                    "station " + foundation::StationCharText(rt));
    Finish(rt, 0);
  }
  // 2-5. Settings files.
  if (!Restore(rt, "VKT") || !Restore(rt, "ZAR")) Finish(rt, 0);
  data::Result<bool> dptg = rt.db().paths().Exists("qnb_dptg.mem");
  if (dptg.ok() && *dptg) {
    if (!Restore(rt, "QNB_DPTG")) Finish(rt, 0);
  } else {
    DeclarePublicVar(rt, "PT_NYUGTA", Value::Logical(false));
    DeclarePublicVar(rt, "PT_PELDANY", Value::Num(0));
    DeclarePublicVar(rt, "PT_NEGATIV", Value::Logical(false));
  }
  if (!Restore(rt, "QNB")) Finish(rt, 0);
  const std::string station_file = "QNB_" + foundation::StationCharText(rt) + ".MEM";
  data::Result<bool> has_station = rt.db().paths().Exists(station_file);
  if (has_station.ok() && *has_station) {
    if (!Restore(rt, station_file)) Finish(rt, 0);
    DeclarePublicVar(rt, "T_PROGRAM", Value::Char("qnb_z624"));
    data::Status s = rt.db().SaveVars(station_file, "T_*");
    if (!s.ok()) {
      ConfigMessage(rt, s.error().ToString());
      Finish(rt, 0);
    }
  }
  std::vector<std::string> missing = MissingSettings(rt);
  if (!missing.empty()) {
    std::string text = Cp(" Hiányzó vagy hibás beállítás :");
    for (const std::string& m : missing) {
      // Long lists are broken into lines the window can show.
      std::string line;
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
    ConfigMessage(rt, text);
    Finish(rt, 0);
  }
  // 6. Operator.
  DeclarePublicVar(rt, "T_ANSI_BAT", Value::Logical(true));
  DeclarePublicVar(rt, "PRINT_ANSI", Value::Char(""));
  const std::string site = data::AsciiUpper(MEM_VKT(rt, "ID"));
  const bool logged =
      site.rfind("KV", 0) == 0 || site.rfind("LW", 0) == 0 || site.rfind("XY", 0) == 0;
  DeclarePublicVar(rt, "W_NYILV_KO", Value::Char(logged ? VarText(rt, "PR_GKEZ") : TK_OPERATO(rt)));
  // 7.
  if (con.LastKey() == screen::kKeyEsc || data::AllTrim(VarText(rt, "W_NYILV_KO")).empty())
    Finish(rt, 0);
  // 8.
  for (const char* v : {"V_DEVIZA", "V_ATUT"})
    if (!rt.vars().Exists(v)) DeclarePublicVar(rt, v, Value::Logical(false));
  DeclarePublicVar(rt, "R_PTG", Value::Char(foundation::DOSSETGET(rt, "PTG_SZAM")));
  con.SetConfirm(true);
  con.SetWrap(true);
  DeclarePublicVar(rt, "WW_FEJSZ", Value::Char(Cp(" S Z Á M L A ")));
  foundation::MU_PAGE(rt, VarText(rt, "WW_FEJSZ"));
  // 9. Monthly close; a posting left unfinished waits until it is over.
  if (VarValue(rt, "Z_IDOSZAK").logical()) {
    MessageUtf8(rt, " HAVI ZÁRÁS FOLYAMATBAN, KÉSZLETMOZGÁS NEM MEGENGEDETT !");
    foundation::SysLog(LOG_WARNING, "start refused: monthly close in progress, station " +
                                        foundation::StationCharText(rt) + ", operator " +
                                        data::AllTrim(VarText(rt, "W_NYILV_KO")));
    if (invoice::PostingJournalsLeft(rt))
      MessageUtf8(rt, " Befejezetlen könyvelés maradt; a zárás után a program "
                      "következő indítása befejezi. ");
    Finish(rt, 0);
  }
  // 10. Program variables and work-table names.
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
      Finish(rt, 0);
    }
    DeclarePublicVar(rt, w.var, Value::Char(*n));
  }
  for (auto [var, suffix] :
       {std::pair{"WM_SZLAF", "szm_"}, {"WM_FORG", "fm_"}, {"W_KESZH", "kh__"}})
    DeclarePublicVar(rt, var, Value::Char(foundation::TMPSTATION(rt, suffix).value()));
  // 11. Header, total and item variables.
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
    Finish(rt, 0);
  }
  invoice::FEJ_V_INI(rt);
  foundation::CLOSE_ALL(rt, ";MNEM;KOD;");
  invoice::DeclareTotals(rt);
  invoice::SUM_V_INI(rt);
  invoice::TET_V_INI(rt);
  for (const char* v : {"WZ_ENGF_SZ", "WZ_ENGF_ER"})
    if (!rt.vars().Exists(v)) DeclarePublicVar(rt, v, Value::Logical(false));
  DeclarePublicVar(rt, "OK_USE", Value::Logical(true));
  // 12. Header and item work tables, new and empty (unless the invoice a
  // run cut off left in them is continued).
  const bool resume = ContinueUnfinishedInvoice(rt);
  if (!resume && (!CreateFromLayout(rt, "W_FEJF") || !CreateFromLayout(rt, "W_TETF")))
    Finish(rt, 0);
  // 13. The other work tables take the shared tables' structures.
  for (auto [table, var] :
       {std::pair{"SZLAF", "W_SZLAF"}, {"FORG", "W_FORG"}, {"INFO", "PR_INFO"}}) {
    if (!OpenShared(rt, table, "")) {
      OpenFailed(rt);
      Finish(rt, 0);
    }
    std::string target = WorkPath(rt, var);
    Ensure(rt, [&] { return rt.db().CopyStructure(target); });
    foundation::VI_CLOSE(rt, rt.db().current());
  }
  AssignVar(rt, "OK_USE", Value::Logical(true));
  if (!foundation::VI_NETUSE(rt, "?", "E", 500, WorkPath(rt, "PR_INFO"), "",
                             invoice::WorkAlias(rt, "PR_INFO"))) {
    OpenFailed(rt);
    Finish(rt, 0);
  }
  std::string info_ntx = WorkPath(rt, "PR_INFO", ".ntx");
  Ensure(rt, [&] { return rt.db().IndexOn("arukod", info_ntx); });
  foundation::VI_CLOSE(rt, rt.db().current());
  // Postings that a crash or a failed write cut off, of any station. A
  // completion rebuilds this station's work tables: while they hold the
  // invoice being continued, other stations' postings are left to the next
  // start (this station's own was ruled out by ContinueUnfinishedInvoice).
  if (!resume) invoice::RecoverPostings(rt);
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
