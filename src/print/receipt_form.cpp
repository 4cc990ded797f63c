// KSZ_NYOMT: the 40-column cash receipt.
//
// The receipt is written into the station's receipt file "w<s>_szaml.prn"
// through the alternate output, then typed to the printer once port 1 is
// ready. Layout:
//
//   the normal-width control of the printer type (a line of its own)
//   [sheet printer: the shop header]
//   "KÉSZPÉNZFIZETÉSI  S Z Á M L A", the buyer, dates and number, remarks
//   column headings
//   per invoice line (article code not blank): 5 or 6 lines
//   totals, the VAT table, the copies line, the identification block
//   T_BLK_LF empty lines and the paper end of the type
//   [roll printer: the shop header, the head of the next receipt]
//
// Printer types (T_PR_TYPE) and their control bytes:
//
//   type  normal width    paper end
//   1, 4  18              form feed 12 with T_PR_FFEED (a sheet printer)
//   2     ESC "M"         -
//   3     ESC "M"         ESC "d0" ESC "d1" (cut)
//   5     ESC "!" 1       -
//   6     ESC "!" 1       ESC "i" (cut)
//   7     -               -
//
// A return (IsReturnInvoiceCode) prints as a modifying invoice: the title
// "M Ó D O S Í T Ó   S Z Á M L A", the original's number (and date when
// known) under the invoice's, each line's return reason when V_ZELMOR is
// on, and its amounts as changes: quantities, values, VAT and totals
// negative, discounts positive, unit prices as they are; the payable is
// the refund ("VISSZATÉRÍTENDŐ ÖSSZEG").
#include <cmath>

#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/netuse.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "print/engine.h"
#include "print/form_data.h"
#include "print/forms.h"

namespace qnb::print {

using data::Cp;
using data::Value;
using foundation::VarFlag;
using foundation::VarNum;
using foundation::VarText;
using internal::Blank;
using internal::Centre;
using internal::DateText;
using internal::Pad;
using internal::Str;
using internal::StrTLev;

namespace {

constexpr int kWidth = 40;

double Round0(double v) {
  return data::RoundHalfAway(v, 0);
}

std::string SZAGG() {
  return std::string(kWidth, '-');
}
std::string SZAGG_13() {
  return std::string(13, '-');
}

class Receipt {
 public:
  Receipt(Runtime& rt, const InvoicePrint& p, const internal::InvoiceData& d)
      : rt_(rt), p_(p), d_(d) {
    type_ = int(VarNum(rt, "T_PR_TYPE"));
    sheet_ = (type_ == 1 || type_ == 4) && VarFlag(rt, "T_PR_FFEED");
    sg_ = d.modifying ? -1 : 1;
  }

  void Print() {
    U_AFA_FEJ0();
    for (const internal::InvoiceLine& l : d_.lines)
      if (!Blank(l.arukod)) U_AFA_TET0(l, internal::ComputeLine(l));
    Foot();
  }

 private:
  void Out(const std::string& line) { PrintLine(rt_, line); }

  // An amount unsigned as the sale prints it, signed as the document
  // changes it (never a negative zero).
  double S(double v) const {
    const double r = sg_ * v;
    return r == 0 ? 0 : r;
  }

  // The normal-width control of the type (NORMSZELES).
  void NORMSZELES() {
    switch (type_) {
      case 1:
      case 4:
        Out("\x12");
        break;
      case 2:
      case 3:
        Out("\x1bM");
        break;
      case 5:
      case 6:
        Out(std::string("\x1b!\x01", 3));
        break;
      default:
        break;
    }
  }

  // The paper end (TEPOVAGO): T_BLK_LF empty lines, then the type's control.
  void TEPOVAGO() {
    const int lf = int(VarNum(rt_, "T_BLK_LF"));
    for (int i = 0; i < lf; ++i) Out("");
    if (sheet_)
      Out("\f");
    else if (type_ == 3)
      Out("\x1b"
          "d0\x1b"
          "d1");
    else if (type_ == 6)
      Out("\x1bi");
  }

  // The shop header (U_BLK_FEJ).
  void U_BLK_FEJ() {
    Out("");
    Out("");
    for (const std::string& t :
         {VarText(rt_, "V_K_E_L"), VarText(rt_, "V_T_U_N"), VarText(rt_, "V_VKT"),
          VarText(rt_, "V_IRSZ") + " " + VarText(rt_, "V_CIM1"), VarText(rt_, "V_CIM2"),
          Cp("Adószám: ") + VarText(rt_, "V_ADOIG") + "  " + VarText(rt_, "V_ADOIG_EU")})
      Out(Centre(data::AllTrim(t), kWidth));
    Out("");
    Out("");
  }

  // The receipt head.
  void U_AFA_FEJ0() {
    const internal::InvoiceHead& h = d_.head;
    const internal::Buyer& b = d_.buyer;
    NORMSZELES();
    if (sheet_) U_BLK_FEJ();
    const char* title =
        d_.modifying ? "M Ó D O S Í T Ó   S Z Á M L A" : "KÉSZPÉNZFIZETÉSI  S Z Á M L A";
    Out(Centre(Cp(title), kWidth));
    Out("");
    Out(Cp("VEVŐ NEVE, CÍME:"));
    Out(SZAGG());
    Out(b.name);
    if (!Blank(b.name2)) Out(b.name2);
    Out(b.postcode + " " + b.town);
    Out(b.street);
    if (!Blank(b.tax)) Out(Cp("Adószám: ") + internal::TaxNumberText(b.tax));
    Out(SZAGG());
    const Value telj = foundation::VarValue(rt_, "W_TELJ_DAT");
    Out(Cp("TELJESÍTÉS KELTE : ") + DateText(telj.is_date() ? telj.date() : data::kEmptyDate));
    Out(Cp("SZ. KELTE,SZÁMA: ") + DateText(h.biz_dat) + ". " + h.raktar + "-" + h.biz_szam);
    if (d_.modifying) {
      Out(Cp("Az eredeti számla száma: ") + h.raktar + "-" + h.hiv_biz);
      if (h.hivbiz_dat != data::kEmptyDate)
        Out(Cp("Az eredeti számla kelte: ") + DateText(h.hivbiz_dat) + ".");
    }
    const std::string m1 = VarText(rt_, "WW_MEGJ_1");
    if (!Blank(m1)) {
      Out(SZAGG());
      Out(m1);
    }
    for (const char* m : {"WW_MEGJ_2", "WW_MEGJ_3", "WW_MEGJ_4"}) {
      const std::string text = VarText(rt_, m);
      if (!Blank(text)) Out(text);
    }
    Out(SZAGG());
    Out(Cp("TERMÉK  AZONOSÍTÓ          B. EGYSÉGÁR "));
    Out(Cp("        M E G N E V E Z É S            "));
    Out(Cp("VTSZ/SZJ    IDEGENNÉV/MEGJEGYZÉS       "));
    Out(Cp("ÁFA %    MENNYISÉG   ME    N. EGYSÉGÁR "));
    Out(Cp("ÉRTÉK          N. ÉRTÉK       B. ÉRTÉK "));
    Out(SZAGG());
  }

  // One invoice line. Its gross value ("B. ÉRTÉK") is the net value after
  // the discount plus the VAT, the same gross that the unit prices and the
  // invoice form show; the net value before the discount plus the VAT on
  // the discounted value would be the gross of nothing.
  void U_AFA_TET0(const internal::InvoiceLine& l, const internal::LineValues& v) {
    const bool vat_applies = l.afa_jel == "I" || l.afa_jel == "i";
    const double gross_unit = internal::GrossUnitPrice(l, v);
    Out(Pad(l.arukod, 20) + " " + std::string(8, ' ') + Str(Round0(gross_unit), 11, 2));
    Out(Pad(l.name, 39));
    const std::string tariff = Pad(l.tariff, 10), foreign = Pad(l.foreign, 27);
    if (!Blank(tariff) || !Blank(foreign)) Out(tariff + " " + foreign);
    Out((vat_applies ? Str(l.afa_szaz, 6, 2) : Cp("  ÁFA ")) + " " +
        StrTLev(S(std::fabs(l.menny)), 9, 2) + "  " + Pad(l.unit, 6) + "  " +
        Str(gross_unit, 14, 2));
    Out((vat_applies ? Str(S(Round0(std::fabs(v.afa_ert))), 9, 2) : std::string(" MENTES  ")) +
        "  " + Str(S(std::fabs(v.elad_ert)), 12, 2) + "   " +
        Str(S(Round0(std::fabs(v.elad_ert) - std::fabs(v.engedm) + std::fabs(v.afa_ert))), 14, 2));
    if (d_.modifying && !Blank(l.visszaruok) && VarFlag(rt_, "V_ZELMOR"))
      Out(Pad(Cp("Visszáru oka: ") + data::AllTrim(l.visszaruok) + " " + l.reason_name, kWidth));
    Out(SZAGG());
  }

  void Foot() {
    const internal::InvoiceHead& h = d_.head;
    const double net = S(Round0(std::fabs(h.aruert + h.eng_ert)));
    const double vat = S(Round0(std::fabs(h.aruafa)));
    Out(Cp("        NETTÓ ÉRTÉK ÖSSZ. :") + Str(net, 13, 2));
    if (h.eng_ert != 0) {
      Out(Cp("        Engedmény összesen:") + Str(S(Round0(-std::fabs(h.eng_ert))), 13, 2));
      Out(Cp("        Adóalap összesen  :") + Str(S(Round0(std::fabs(h.aruert))), 13, 2));
    }
    Out(Cp("           ÁFA ÉRTÉK ÖSSZ.:") + Str(vat, 13, 2));
    Out(std::string(27, ' ') + SZAGG_13());
    // A cash invoice in forints: the rounding and the cash to pay under it.
    const internal::CashLines cash = internal::CashLinesOf(rt_, h, p_.currency);
    // A return's payable is the refund to the buyer.
    Out(Cp(d_.modifying ? "    VISSZATÉRÍTENDŐ ÖSSZEG:" : "          FIZETENDŐ ÖSSZEG:") +
        Str(cash.exact, 13, 2));
    if (cash.rounded) {
      Out(Cp("                 Kerekítés:") + Str(cash.rounding, 13, 2));
      Out(Cp(d_.modifying ? "       Visszajáró készpénz:" : "        Fizetendő készpénz:") +
          Str(cash.payable, 13, 2));
    }
    Out("");
    Out(Cp("   ÁFA       ADÓALAP            ADÓ"));
    Out(SZAGG());
    if (h.adoalm != 0)
      Out(Centre(" MENTES  " + Str(S(Round0(std::fabs(h.adoalm))), 12, 2) + "   " + Str(0, 12, 2),
                 kWidth));
    for (int n = 1; n <= 5; ++n) {
      const double base = h.adoal[size_t(n - 1)];
      const bool due = n == 1 ? base != 0 : h.ado[size_t(n - 1)] != 0;
      if (!due) continue;
      const double rate = VarNum(rt_, "V_AFA" + std::to_string(n));
      Out(Centre(Str(rate, 6, 2) + "%  " + Str(S(Round0(std::fabs(base))), 12, 2) + "   " +
                     Str(S(Round0(std::fabs(base) * rate / 100)), 12, 0),
                 kWidth));
    }
    Out(Centre(std::string(8, ' ') + SZAGG_13() + "  " + SZAGG_13(), kWidth));
    Out(Centre(Cp("Össz.:  ") + Str(net, 13, 2) + "  " + Str(vat, 13, 2), kWidth));
    Out(SZAGG());
    Out("");
    const double copies = VarNum(rt_, "PT_PELDANY");
    const char* copies_text = copies == 2   ? " A SZÁMLA kettő példányban készült. "
                              : copies == 3 ? " A SZÁMLA három példányban készült. "
                              : copies == 4 ? " A SZÁMLA négy példányban készült. "
                              : copies == 5 ? " A SZÁMLA öt példányban készült. "
                                            : nullptr;
    Out(copies_text ? Centre(Cp(copies_text), kWidth) : std::string());
    Out("");
    for (const char* line : kReceiptIdentUtf8) Out(Centre(Cp(line), kWidth));
    Out("");
    TEPOVAGO();
    if (!sheet_) U_BLK_FEJ();
  }

  Runtime& rt_;
  const InvoicePrint& p_;
  const internal::InvoiceData& d_;
  int type_ = 0;
  bool sheet_ = false;  // a sheet printer: the shop header at the top
  double sg_ = 1;       // -1 for a return: its amounts print as changes
};

// The end of the run after an ESC at the printer message: as a posting
// ends, with the invoice posted and not printed.
[[noreturn]] void EndAsPosted(Runtime& rt, const internal::InvoiceData& d) {
  foundation::Ensure(rt, [&] { return rt.db().UnlockAll(); });
  foundation::Ensure(rt, [&] { return rt.db().Commit(); });
  foundation::VI_CLOSE(rt);
  const Value fizmod = foundation::VarValue(rt, "W_FIZMOD");
  const std::string mode = fizmod.is_char() ? fizmod.str() : d.head.fizmod;
  rt.con().End(mode == "2" && VarFlag(rt, "PT_NYUGTA") ? 0 : 1);
}

}  // namespace

void KSZ_NYOMT(Runtime& rt, const InvoicePrint& p) {
  rt.con().SetCentury(true);
  foundation::AssignOrCreatePublic(rt, "KIMENT", Value::Char(""));
  internal::FormReader rd(rt);
  internal::InvoiceData d;
  if (!internal::ReadInvoice(rt, rd, p.invoice_table, p.movement_table, &d)) {
    rd.Tell();
    return;
  }
  auto file = foundation::TMPSTATION(rt, "szaml.prn");
  const std::string name = file.ok() ? *file : "w0_szaml.prn";
  if (!OpenPrintFile(rt, name)) return;
  Receipt(rt, p, d).Print();
  ClosePrintFile(rt);
  if (!WaitPrinterReady(rt, 1, Cp(" Valami baj van a nyomtatóval!"))) EndAsPosted(rt, d);
  (void)TypeToPrinter(rt, name);
}

}  // namespace qnb::print
