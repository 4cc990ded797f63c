// BIZ_NYOMTA: the stock movement document, 132 columns.
//
// Each page: the header (BIZFEJIR, 15 lines: the seller, date and time,
// page number "01", "02", ..., the document number, partner, warehouses,
// movement code, delivery note, column headings), three print lines per
// movement line (BIZTETIR), and the footer (BIZLABIR, empty lines up to
// S2 - 4, then 14 lines: the totals carried on from page to page, the
// references, the copy mark, the signature places, the identification
// line) and the page end of the route. S2 is T_CP852_S2 on the direct
// route, T_ANSI_S2 on the ANSI route.
//
// The copy label of the hand-off route (byte 337 of the output) falls on
// header line 4 in columns 69-80, inside its blanks.
#include <cmath>

#include "articles/article_data.h"
#include "data/clock.h"
#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/strings.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "print/engine.h"
#include "print/form_data.h"
#include "print/forms.h"
#include "print/literal.h"

namespace qnb::print {

using data::Cp;
using data::Value;
using foundation::VarNum;
using foundation::VarText;
using internal::DateText;
using internal::Pad;
using internal::RightIn;
using internal::Str;

namespace {

// Rule lines and the closing blank line of each page are this wide.
constexpr int kWidth = 132;

// One movement record. `recno` lets MarkPrinted return to the record after the whole table has
// been read.
struct DocLine {
  uint32_t recno = 0;
  std::string biz_tet, arukod, arukod2, me, visszaruok;
  double menny = 0, sakt_me = 0, nyilv_ar = 0, fogy_ar = 0, besz_ar = 0;
  bool nyomt_jel = false;  // printed before
  // Looked up: article name (65), tariff number (10), return reason (30).
  std::string name, tariff, reason;
};

// Header fields come from the first record only; the 30-wide names are filled after reading.
struct Document {
  std::string biz_szam, partner, mnem, szall_lev, hiv_biz, bel_biz, raktar, raktar2;
  int32_t biz_dat = 0, szall_dat = 0, belb_dat = 0;
  std::string warehouse, warehouse2, partner_name, mnem_name;  // 30 each
  std::vector<DocLine> lines;
};

// The dictionary key of a code held as a number: "07" + 4 digits.
std::string NumberedKey(const char* dictionary, std::string_view code) {
  // The code is taken as a number and written as four digits, so "3" with "07" gives "070003". If
  // STRZERO fails, "****" is used, and the lookup finds nothing.
  data::Result<std::string> z = foundation::STRZERO(data::ParseVal(code), 4);
  return dictionary + (z.ok() ? *z : std::string("****"));
}

std::string DictionaryName(Runtime& rt, internal::FormReader& rd, const std::string& key) {
  std::string name;
  (void)internal::LookUp(rt, "KOD", "szotarkod+kod", key,
                         [&](int a) { name = rd.Text(a, "MEGNEVEZES"); });
  // When no record matches, `name` stays empty and 30 blanks come back.
  return Pad(name, 30);
}

// Reads the document from the table of `area` (from its top, in its
// order) with every lookup.
bool ReadDocument(Runtime& rt, internal::FormReader& rd, int area, Document* doc) {
  data::Engine& db = rt.db();
  db.Reselect(area);
  foundation::Ensure(rt, [&] { return db.GoTop(); });
  while (!db.cur().eof() && !rd.failed()) {
    DocLine l;
    l.recno = db.cur().recno();
    // Header fields are taken from the first record only; the same fields on later records are
    // ignored.
    if (doc->lines.empty()) {
      doc->biz_szam = rd.Text(area, "BIZ_SZAM");
      doc->biz_dat = rd.Date(area, "BIZ_DAT");
      doc->partner = rd.Text(area, "PARTNER");
      doc->mnem = rd.Text(area, "MNEM");
      doc->szall_lev = rd.Text(area, "SZALL_LEV");
      doc->szall_dat = rd.Date(area, "SZALL_DAT");
      doc->hiv_biz = Pad(rd.Text(area, "HIV_BIZ"), 8);
      doc->bel_biz = Pad(rd.Text(area, "BEL_BIZ"), 8);
      doc->belb_dat = rd.Date(area, "BELB_DAT");
      doc->raktar = rd.Text(area, "RAKTAR");
      doc->raktar2 = rd.Text(area, "RAKTAR2");
    }
    l.biz_tet = rd.Text(area, "BIZ_TET");
    l.arukod = rd.Text(area, "ARUKOD");
    l.arukod2 = rd.Text(area, "ARUKOD2");
    l.me = rd.Text(area, "ME");
    l.menny = rd.Num(area, "MENNY");
    l.sakt_me = rd.Num(area, "SAKT_ME");
    l.nyilv_ar = rd.Num(area, "NYILV_AR");
    l.fogy_ar = rd.Num(area, "FOGY_AR");
    l.besz_ar = rd.Num(area, "BESZ_AR");
    l.visszaruok = rd.Text(area, "VISSZARUOK");
    l.nyomt_jel = rd.Logical(area, "NYOMT_JEL");
    doc->lines.push_back(std::move(l));
    // The lookups made while reading may select other areas. The skip has to move this table's
    // pointer, so the area is selected again before it.
    db.Reselect(area);
    foundation::Ensure(rt, [&] { return db.Skip(1); });
  }
  if (rd.failed()) return false;
  // An empty table fails with a message, and BIZ_NYOMTA then prints nothing.
  if (doc->lines.empty()) {
    rd.Fail(Cp(" A(z) ") + Literal(db.area(area).alias()) +
            Cp(" állományban nincs nyomtatandó tétel !"));
    return false;
  }

  doc->warehouse = DictionaryName(rt, rd, NumberedKey("07", doc->raktar));
  if (doc->biz_szam.rfind("09", 0) == 0) {
    doc->warehouse2 = DictionaryName(rt, rd, NumberedKey("07", doc->raktar2));
  } else {
    doc->raktar2 = "  ";
    doc->warehouse2 = std::string(30, ' ');
  }
  (void)internal::LookUp(rt, "PARTNER", "partkod", doc->partner,
                         [&](int a) { doc->partner_name = rd.Text(a, "PARTNEV"); });
  doc->partner_name = Pad(doc->partner_name, 30);
  (void)internal::LookUp(rt, "MNEM", "mnem", doc->mnem,
                         [&](int a) { doc->mnem_name = rd.Text(a, "MEGNEVEZES"); });
  doc->mnem_name = Pad(doc->mnem_name, 30);

  // Zero when ARUTOR is not open, and then the reselect below is skipped.
  const int arutor = db.FindAlias("ARUTOR");
  for (DocLine& l : doc->lines) {
    if (rd.failed()) break;
    l.reason = DictionaryName(rt, rd, NumberedKey("05", l.visszaruok));
    {
      // UARU_INFO leaves ARUTOR on the article: its place is given back.
      foundation::AreaGuard selected(rt);
      if (arutor) db.Reselect(arutor);
      // The guards are built with ARUTOR selected, so PlaceGuard records ARUTOR's place. When the
      // block ends, both guards restore it and the selected area.
      foundation::PlaceGuard place(rt);
      db.Reselect(selected.area());
      l.name = Pad(articles::UARU_INFO(rt, l.arukod), 65);
    }
    (void)internal::LookUp(rt, "ARUTOR", "arukod", l.arukod, [&](int a) {
      const std::string min_kod = rd.Text(a, "MIN_KOD");
      // A MIN_KOD of "7" or "8" takes the SZJ field; any other value takes VTSZ.
      l.tariff = rd.Text(a, min_kod == "7" || min_kod == "8" ? "SZJ" : "VTSZ");
    });
    l.tariff = Pad(l.tariff, 10);
  }
  return !rd.failed();
}

// Prints one Document page by page. PR_SOR_ counts the lines used on the current page, PR_LAP_
// counts pages, and the three totals run on across pages. Print must run once per instance,
// because the counters are never reset.
class DocumentForm {
 public:
  DocumentForm(Runtime& rt, const Document& doc, int area, std::string ident)
      : rt_(rt), doc_(doc), area_(area), ident_(std::move(ident)) {
    // The page length depends on the route: T_ANSI_S2 on the ANSI route, T_CP852_S2 otherwise.
    s2_ = int(VarNum(rt, AnsiSwitch(rt) ? "T_ANSI_S2" : "T_CP852_S2"));
  }

  // PROC_NEVE: the document body.
  void Print() {
    BIZFEJIR();
    for (const DocLine& l : doc_.lines) {
      // Each movement takes three lines after a 15-line header. With s2_ at 60, lines start at 15,
      // 18, ... 57, and 57 > 56 breaks the page, so 14 movements fit on one page.
      if (PR_SOR_ > s2_ - 4) {
        Out("");
        BIZLABIR();
        BIZFEJIR();
      }
      BIZTETIR(l);
      // Taken from the record as it was read, before it is marked, so the footer's copy mark shows
      // whether the page's last line had been printed in an earlier run.
      PR_NYOMT_J_ = l.nyomt_jel;
      MarkPrinted(l);
    }
    BIZLABIR();
  }

 private:
  // Every form line passes through here, so PR_SOR_ always matches the lines written.
  void Out(const std::string& line) {
    PrintLine(rt_, line);
    ++PR_SOR_;
  }

  void BIZFEJIR() {
    ++PR_LAP_;
    const std::string rule(kWidth, '-');
    // A two-digit page number; "**" when STRZERO fails.
    auto lap = foundation::STRZERO(PR_LAP_, 2);
    Out("");
    Out("   " + Pad(VarText(rt_, "V_K_E_L"), 30) + std::string(68, ' ') + Cp("Dátum:  ") +
        DateText(doc_.biz_dat) + ".  " + data::Clock::Instance().TimeOfDay());
    Out("   " + Pad(VarText(rt_, "V_T_U_N"), 30) + std::string(76, ' ') + Cp("Lapszám:") +
        std::string(11, ' ') + (lap.ok() ? *lap : std::string("**")));
    Out("   " + Pad(VarText(rt_, "V_VKT"), 30) + std::string(70, ' ') + Cp("Bizonylatszám:") +
        std::string(5, ' ') + doc_.biz_szam);
    Out(rule);
    Out(std::string(100, ' ') + "Partner         :       " + RightIn(doc_.partner, 6));
    Out(std::string(4, ' ') + Pad(doc_.raktar, 2) + std::string(4, ' ') + doc_.warehouse +
        std::string(9, ' ') + doc_.mnem + std::string(4, ' ') + doc_.mnem_name +
        std::string(13, ' ') + doc_.partner_name);
    Out(std::string(100, ' ') + Cp("Száll.lev. kelte:   ") + DateText(doc_.szall_dat) + ".");
    Out(std::string(4, ' ') + Pad(doc_.raktar2, 2) + std::string(4, ' ') + doc_.warehouse2 +
        std::string(71, ' ') + Cp("száma:     ") + doc_.szall_lev);
    Out("");
    Out(rule);
    Out(Cp("Ssz. Termék azonosító     ME         Mennyiség  Akt.készlet  Nyilv.ár  ") +
        Cp("   Elad.ár  Beszerz.ár    Nyilv.ért    Elad.ért  Beszerz.ért"));
    Out(Cp("----  Megnevezés ----------------------------------------------------- ") +
        Cp("     VTSZ/SZJ   -------- Megjegyzés -----------------------"));
    Out(rule);
    Out("");
    // The header is 15 Out calls. Setting the count to 15 drops the lines carried from the
    // previous page.
    PR_SOR_ = 15;
  }

  void BIZTETIR(const DocLine& l) {
    // The registered and purchase values are rounded half away from zero to 2 places before they
    // are added to the totals; for example 10.125 becomes 10.13. The sale value is added
    // unrounded.
    const double registered = data::RoundHalfAway(l.nyilv_ar * l.menny, 2);
    const double sale = l.fogy_ar * l.menny;
    const double purchase = data::RoundHalfAway(l.besz_ar * l.menny, 2);
    // fabs makes negative quantities, such as returns, print and total as positive.
    Out(" " + Pad(l.biz_tet, 3) + " " + Pad(l.arukod, 20) + " " + Pad(l.me, 4) + "  " +
        Str(std::fabs(l.menny), 12, 2) + Str(l.sakt_me, 13, 2) + Str(l.nyilv_ar, 12, 2) +
        Str(l.fogy_ar, 12, 2) + Str(l.besz_ar, 12, 2) + Str(std::fabs(registered), 13, 2) +
        Str(std::fabs(sale), 12, 2) + Str(std::fabs(purchase), 13, 2));
    Out(std::string(6, ' ') + l.name + std::string(4, ' ') + l.tariff + "  " +
        data::AllTrim(l.arukod2) + " " + l.visszaruok + " " + l.reason);
    Out("");
    PR_GYUJT1_ += std::fabs(registered);
    PR_GYUJT2_ += std::fabs(sale);
    PR_GYUJT3_ += std::fabs(purchase);
  }

  void BIZLABIR() {
    const std::string rule(kWidth, '-');
    while (PR_SOR_ < s2_ - 4) Out("");
    Out("");
    Out(rule);
    Out("");
    Out(Cp(" Hiv.biz.  száma:   ") + doc_.hiv_biz + std::string(48, ' ') + Cp("Forgalom értéke:") +
        Str(PR_GYUJT1_, 14, 2) + Str(PR_GYUJT2_, 12, 2) + Str(PR_GYUJT3_, 13, 2));
    Out(Cp(" Belsőbiz. száma:   ") + doc_.bel_biz);
    Out("           kelte: " + DateText(doc_.belb_dat));
    Out("");
    Out("");
    // The copy mark, or 26 blanks, keeps the signature dashes in the same columns.
    Out((PR_NYOMT_J_ ? Cp("    M  Á  S  O  L  A  T  !") : std::string(26, ' ')) +
        std::string(20, ' ') +
        "- - - - - - - - - -            - - - - - - - - - -            - - - - - - - - - -");
    Out(std::string(46, ' ') +
        Cp("      Átvette                      Ellenőrizte                     Könyvelte"));
    Out("");
    Out(ident_);
    Out(rule);
    Out(std::string(kWidth, ' '));
    FormPageEnd(rt_, PR_SOR_);
  }

  // NYOMT_JEL true on the line's record, under its lock.
  void MarkPrinted(const DocLine& l) {
    data::Engine& db = rt_.db();
    const int selected = db.current();
    db.Reselect(area_);
    foundation::Ensure(rt_, [&] { return db.Goto(l.recno); });
    while (!foundation::LOCK_REC(rt_, 10))
      foundation::MessageCp852(
          rt_, Cp(" Egy kis türelmet. Foglalt a ") + Literal(db.cur().alias()) + Cp(" állomány."));
    foundation::Ensure(rt_, [&] { return db.Replace("NYOMT_JEL", Value::Logical(true)); });
    foundation::Ensure(rt_, [&] { return db.Unlock(); });
    db.Reselect(selected);
  }

  Runtime& rt_;
  const Document& doc_;
  int area_;
  std::string ident_;
  int s2_ = 0;
  int PR_LAP_ = 0;  // page number
  int PR_SOR_ = 0;  // lines used on the page
  // Totals of the registered, sale and purchase values.
  double PR_GYUJT1_ = 0, PR_GYUJT2_ = 0, PR_GYUJT3_ = 0;
  bool PR_NYOMT_J_ = false;  // the last printed line was printed before
};

// The five identification lines.
std::string IdentLine(int lead, size_t width) {
  // The literal is padded to `width` after `lead` blanks; for example lead 1 and width 103 give
  // 104 characters.
  return std::string(size_t(lead), ' ') + Pad(Cp(kDocumentIdentUtf8), width);
}
std::string N623_232() {
  return IdentLine(1, 103);
}
std::string V623_232() {
  return IdentLine(1, 103);
}
std::string T623_232() {
  return IdentLine(1, 103);
}
std::string S623_232() {
  return IdentLine(1, 103);
}
std::string G623_232() {
  return IdentLine(2, 105);
}

// The routine of each program identifier, chosen by its first 12
// characters.
struct IdentRoutine {
  const char* id;
  std::string (*line)();
};
// The program identifiers that BIZ_NYOMTA accepts.
constexpr IdentRoutine kIdents[] = {{"QNB_N623.EXE", N623_232},
                                    {"QNB_V623.EXE", V623_232},
                                    {"QNB_T623.EXE", T623_232},
                                    {"QNB_S623.EXE", S623_232},
                                    {"QNB_G623.EXE", G623_232}};

const IdentRoutine* FindIdent(std::string_view program_id) {
  for (const IdentRoutine& r : kIdents)
    if (program_id.size() == 13 && program_id.substr(0, 12) == r.id && program_id[12] == '2')
      return &r;
  return nullptr;
}

}  // namespace

std::string DocumentIdentLine(std::string_view program_id) {
  const IdentRoutine* r = FindIdent(program_id);
  // Empty for an unknown identifier, and BIZ_NYOMTA then prints nothing.
  return r ? r->line() : std::string();
}

std::string BIZ_NYOMTA(Runtime& rt, std::string_view alias, bool open_job,
                       std::string_view program_id) {
  foundation::MU_MENU(rt);
  // Cleared first, so every early return leaves S_PR_KIMEN empty.
  foundation::AssignOrCreatePublic(rt, "S_PR_KIMEN", Value::Char(""));
  const std::string ident = DocumentIdentLine(program_id);
  if (ident.empty()) return "";
  data::Engine& db = rt.db();
  const int remembered = db.current();
  // On every exit: the caller's area is selected again and set to order 1 when it has indexes.
  auto finish = [&] {
    db.Reselect(remembered);
    if (db.Used(remembered) && db.cur().index_count() > 0)
      foundation::Ensure(rt, [&] { return db.SetOrder(1); });
  };

  internal::FormReader rd(rt);
  const int area = internal::NeedTable(rt, rd, alias);
  Document doc;
  if (area != 0) {
    db.Reselect(area);
    // Read in order 2 when the table has at least two indexes; otherwise in its current order.
    if (db.cur().index_count() >= 2) foundation::Ensure(rt, [&] { return db.SetOrder(2); });
    (void)ReadDocument(rt, rd, area, &doc);
  }
  if (rd.failed()) {
    rd.Tell();
    finish();
    return "";
  }
  // Without open_job the form goes into whatever print route the caller already opened, and the
  // returned code stays empty.
  if (open_job) {
    auto handoff = foundation::TMPSTATION(rt, "qnbs2.prn");
    // The option string is parsed by PRN_BEGIN; the ansi= value becomes PRINT_ANSI, the hand-off
    // file's name. Its 's' in form= becomes 'n' there.
    const std::string options =
        "-? out=nmd form=ks ansi=" + (handoff.ok() ? *handoff : std::string("w0_qnbs2.prn"));
    if (!PRN_BEGIN(rt, options)) {
      finish();
      return "";
    }
  }
  DocumentForm(rt, doc, area, ident).Print();
  std::string code;
  if (open_job) {
    // PRN_END's output code is returned and also stored in S_PR_KIMEN.
    code = PRN_END(rt);
    foundation::AssignOrCreatePublic(rt, "S_PR_KIMEN", Value::Char(code));
  }
  finish();
  return code;
}

}  // namespace qnb::print
