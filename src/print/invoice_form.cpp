// SZ_NYOMT: the invoice on the 129-column condensed form.
//
// Page layout (every line begins with a line break; SOR counts the lines
// of the page):
//
//   [from page 2: the carry-forward block "ÁTVITEL:" and the page end]
//   19 header lines: seller and buyer, title, addresses, bank, tax numbers,
//      telephones, the page number, dates and the invoice number, the
//      payment mode                                             SOR = 19
//   the remark lines (when filled)
//   4 column heading lines
//   [from page 2: the brought-forward block "ÁTHOZAT:"]
//   invoice lines, 3 print lines each (5 with a discount), while SOR <= S2
//   ...
//   last page: the VAT breakdown and totals, empty lines up to S2 - 3, the
//   legal remarks, the copies line, the signatures, the identification
//   line, and the page end.
//
// S1 and S2 are T_CP852_S1/S2 on the direct route (T_ANSI false) and
// T_ANSI_S1/S2 on the ANSI route. On the direct route the seller lines and
// the title are printed emphasized and double-width (ESC "G" SO ... ESC
// "H" SI) and a page ends with a form feed; on the ANSI route they carry
// no control bytes and a page ends with empty lines up to S1. The invoice
// number carries its control bytes on both.
//
// A return (IsReturnInvoiceCode) prints as the modifying invoice of its
// original: the title " M Ó D O S Í T Ó   S Z Á M L A ", a line with the
// original's number (and date when known) after the payment mode (SOR =
// 20), each line's return reason under it when V_ZELMOR is on, and every
// amount as the change it makes: quantities, values, VAT and totals
// negative for the goods taken back, discounts positive; unit prices stay
// as they are, and the payable is the refund ("VISSZATÉRÍTENDŐ").
#include <algorithm>
#include <cmath>

#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "native/utils.h"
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
using internal::RightIn;
using internal::Str;
using internal::StrTLev;

namespace {

constexpr int kWidth = 129;
const std::string kEmphOn = "\x1bG\x0e";   // ESC "G" SO: emphasized, double width
const std::string kEmphOff = "\x1bH\x0f";  // ESC "H" SI
constexpr char kSection = 21;              // the section sign of the printer's code page

double Round0(double v) {
  return data::RoundHalfAway(v, 0);
}

// "  " followed by 127 of `c`.
std::string Rule(char c) {
  return "  " + std::string(kWidth - 2, c);
}

// An amount trimmed, with 2 decimals.
std::string Trimmed(double v) {
  return data::AllTrim(Str(v, 20, 2));
}

// The VAT rate of the breakdown: without decimals when they are zero,
// with two otherwise.
std::string RateText(double rate) {
  const double r = data::RoundHalfAway(rate, 2);
  return data::AllTrim(Str(r, 20, r == std::trunc(r) ? 0 : 2));
}

class InvoiceForm {
 public:
  InvoiceForm(Runtime& rt, const InvoicePrint& p, const internal::InvoiceData& d)
      : rt_(rt), p_(p), d_(d) {
    ansi_ = AnsiSwitch(rt);
    sg_ = d.modifying ? -1 : 1;
    title_ = d.modifying ? Cp(kModifyingTitleUtf8) : p.title;
    s1_ = int(VarNum(rt, ansi_ ? "T_ANSI_S1" : "T_CP852_S1"));
    s2_ = int(VarNum(rt, ansi_ ? "T_ANSI_S2" : "T_CP852_S2"));
  }

  void Print() {
    LAP_ = 1;
    // The page length is larger than S2, so the first line opens page 1
    // (also when the settings say otherwise).
    SOR_ = std::max(s1_, s2_ + 1);
    for (const internal::InvoiceLine& l : d_.lines) {
      if (SOR_ > s2_) PageHeader();
      const internal::LineValues v = internal::ComputeLine(l);
      SUM_ELAD_E_ += v.elad_ert;
      SUM_ENGEDM_ += v.engedm;
      SUM_AFA_ER_ += v.afa_ert;
      Item(l, v);
    }
    if (SOR_ > s2_) PageHeader();
    Closing();
  }

 private:
  void Out(const std::string& line) {
    PrintLine(rt_, line);
    ++SOR_;
  }

  // An amount unsigned as the sale prints it, signed as the document
  // changes it (never a negative zero).
  double S(double v) const {
    const double r = sg_ * v;
    return r == 0 ? 0 : r;
  }

  // The running sums as the page blocks show them.
  double NetSum() const { return Round0(std::fabs(SUM_ELAD_E_)); }
  double DiscountSum() const { return Round0(std::fabs(SUM_ENGEDM_)); }
  double VatSum() const { return Round0(std::fabs(SUM_AFA_ER_)); }
  double GrossSum() const { return NetSum() - DiscountSum() + VatSum(); }

  // "ÁTVITEL: " / "ÁTHOZAT: " with the sums, the discount lines and the VAT.
  void SumsBlock(const char* label_utf8) {
    Out(RightIn(Cp(label_utf8), 100) + Str(S(NetSum()), 14, 2) + " " + Str(S(GrossSum()), 14, 2));
    if (SUM_ENGEDM_ != 0) {
      Out(RightIn(Cp("ENGEDMÉNY: ") + Trimmed(S(-DiscountSum())), 114));
      Out(RightIn(
          Cp("Adóalap  : ") + Trimmed(S(Round0(std::fabs(SUM_ELAD_E_) - std::fabs(SUM_ENGEDM_)))),
          114));
    }
    Out(std::string(100, ' ') + Str(S(VatSum()), 14, 2));
  }

  void PageHeader() {
    // The foot of the page being closed.
    if (LAP_ > 1) {
      Out(Rule('-'));
      SumsBlock("ÁTVITEL: ");
      for (int i = 0; i < 3; ++i) Out("");
      Out(Rule('='));
      FormPageEnd(rt_, SOR_);
    }
    const std::string blank(kWidth, ' ');
    const internal::Buyer& b = d_.buyer;
    const std::string kel = VarText(rt_, "V_K_E_L"), tun = VarText(rt_, "V_T_U_N"),
                      vkt = VarText(rt_, "V_VKT");
    PrintLine(rt_, blank);
    PrintLine(rt_, Pad(Cp("  Szállító neve,címe:"), 68) + Cp("Vevő neve, címe:"));
    PrintLine(rt_, blank);
    if (ansi_) {
      PrintLine(rt_, Pad("  " + kel, 68) + b.name);
      PrintLine(rt_, Pad("  " + tun, 68) + b.name2);
      PrintLine(rt_, "  " + vkt);
    } else {
      PrintLine(rt_, Pad("  " + kEmphOn + kel + kEmphOff, 41) + kEmphOn + b.name + kEmphOff);
      PrintLine(rt_, Pad("  " + kEmphOn + tun + kEmphOff, 41) + kEmphOn + b.name2 + kEmphOff);
      PrintLine(rt_, "  " + kEmphOn + vkt + kEmphOff);
    }
    PrintLine(rt_, blank);
    const int title_len = int(title_.size());
    if (ansi_)
      PrintLine(rt_, "  " + Centre(title_, 128 - title_len));
    else
      PrintLine(rt_, "  " + Centre(kEmphOn + title_ + kEmphOff, 128 - 2 * title_len));
    PrintLine(rt_, blank);
    PrintLine(rt_, Pad("  " + VarText(rt_, "V_IRSZ") + " " + VarText(rt_, "V_CIM1"), 86) +
                       b.postcode + " " + b.town);
    PrintLine(rt_, Pad("  " + VarText(rt_, "V_CIM2"), 86) + b.street);
    PrintLine(rt_, blank);
    PrintLine(rt_, Pad(Cp("  Bankszámla: ") + data::AllTrim(VarText(rt_, "V_BANKKOD")) + " " +
                           VarText(rt_, "V_MNB"),
                       86) +
                       Cp("Bankszámla: ") + VarText(rt_, "VEVO_BANK"));
    PrintLine(
        rt_,
        Pad(Cp("  Adószám: ") + VarText(rt_, "V_ADOIG") + "  " + VarText(rt_, "V_ADOIG_EU"), 86) +
            Cp("Adószám: ") + internal::TaxNumberText(b.tax) + " " + b.tax_eu);
    PrintLine(rt_, Pad("  Telefon   : " + VarText(rt_, "V_TELEFON") +
                           " Telefax : " + VarText(rt_, "V_TELEFAX"),
                       86) +
                       "Tel.: " + VarText(rt_, "VEVO_TEL") + "  Fax: " + VarText(rt_, "VEVO_FAX"));
    PrintLine(rt_, RightIn(Str(LAP_, 3, 0) + ".lap", kWidth));
    PrintLine(rt_, Rule('-'));
    const Value telj = foundation::VarValue(rt_, "W_TELJ_DAT");
    const int32_t telj_dat = telj.is_date() ? telj.date() : data::kEmptyDate;
    const std::string performance =
        telj_dat == data::JdnFromYmd(2999, 12, 31) ? "Folyamatos" : DateText(telj_dat) + ".";
    PrintLine(rt_, Pad("  Telj. kelte : " + performance, 29) +
                       Pad(Cp(" Fiz. határidő : ") + DateText(d_.head.fizhi) + ".", 30) +
                       Pad(Cp(" Számla kelte : ") + DateText(d_.head.biz_dat) + ".", 30) +
                       Cp("Számlaszám: ") + kEmphOn + d_.head.raktar + "-" + d_.head.biz_szam +
                       kEmphOff);
    PrintLine(rt_, Cp("  Fizetési mód: ") + d_.payment_name);
    SOR_ = 19;
    if (d_.modifying) {
      const int32_t original = d_.head.hivbiz_dat;
      Out(Cp("  Az eredeti számla száma: ") + d_.head.raktar + "-" + d_.head.hiv_biz +
          (original == data::kEmptyDate ? std::string()
                                        : Cp("   Kelte: ") + DateText(original) + "."));
    }
    const std::string m1 = VarText(rt_, "WW_MEGJ_1"), m2 = VarText(rt_, "WW_MEGJ_2"),
                      m3 = VarText(rt_, "WW_MEGJ_3"), m4 = VarText(rt_, "WW_MEGJ_4");
    if (!Blank(m1) || !Blank(m2)) Out(Cp("  Megjegyzés  : ") + m1 + m2);
    if (!Blank(m3) || !Blank(m4)) Out(std::string(16, ' ') + m3 + m4);
    Out(Rule('-'));
    Out(
        Cp("  T E R M É K / S Z O L G Á L T A T Á S   M E G N E V E Z É S           MENNYISÉG  "
           "ME      NETTÓ ÁR    NETTÓ ÉRTÉK   BRUTTÓ ÉRTÉK"));
    Out(
        Cp("  VTSZ/SZJ   A Z O N O S Í T Ó    IDEGEN NÉV / M E G J E G Y Z É S                  "
           "      BRUTTÓ ÁR      ÁFA ÉRTÉK   ÁFA %"));
    Out(Rule('-'));
    if (LAP_ > 1) {
      Out(Rule('-'));
      SumsBlock("ÁTHOZAT: ");
      Out("");
    }
    ++LAP_;
  }

  void Item(const internal::InvoiceLine& l, const internal::LineValues& v) {
    const double net = Round0(std::fabs(v.elad_ert));
    const double disc = Round0(std::fabs(v.engedm));
    const double vat = Round0(std::fabs(v.afa_ert));
    Out("");
    Out("  " + l.name + "    " + StrTLev(S(std::fabs(l.menny)), 11, 3) + " " + Pad(l.unit, 6) +
        Str(std::fabs(v.egysar), 11, 2) + Str(S(net), 14, 2) + " " +
        Str(S(net - disc + vat), 14, 2));
    if (v.engedm != 0) {
      Out(RightIn(Cp("ENGEDMÉNY: ") + Trimmed(S(-disc)), 114));
      Out(RightIn(
          Cp("Adóalap  : ") + Trimmed(S(Round0(std::fabs(v.elad_ert) - std::fabs(v.engedm)))),
          114));
    }
    const bool vat_applies = l.afa_jel == "I" || l.afa_jel == "i";
    Out(Pad("  " + l.tariff + " " + Pad(l.arukod, 20) + " " + Pad(l.foreign, 36), 86) +
        Str(internal::GrossUnitPrice(l, v), 14, 2) + Str(S(vat), 14, 2) + "   " +
        (vat_applies ? StrTLev(l.afa_szaz, 6, 2) : std::string("MENTES")));
    if (d_.modifying && !Blank(l.visszaruok) && VarFlag(rt_, "V_ZELMOR"))
      Out(Cp("  Visszáru oka: ") + data::AllTrim(l.visszaruok) + " " + l.reason_name);
  }

  void Closing() {
    const internal::InvoiceHead& h = d_.head;
    Out("");
    Out(Rule('='));
    Out(Cp("   ÁFA        Adóalap          Adó    Br. érték"));
    // The breakdown rows (78 columns on the left).
    auto rate_row = [&](int n) {
      const double base = h.adoal[size_t(n - 1)];
      const double rate = VarNum(rt_, "V_AFA" + std::to_string(n));
      return Pad(RightIn(RateText(rate) + "% ", 7) + Str(S(Round0(std::fabs(base))), 14, 2) + " " +
                     Str(S(Round0(std::fabs(base) * rate / 100)), 12, 0) + " " +
                     Str(S(Round0(std::fabs(base + h.ado[size_t(n - 1)]))), 12, 0),
                 78);
    };
    const std::string none(78, ' ');
    const std::string exempt =
        h.adoalm != 0
            ? Pad(RightIn("MENTES", 7) + Str(S(Round0(std::fabs(h.adoalm))), 14, 2) + " " +
                      Str(0, 12, 0) + " " + Str(S(Round0(std::fabs(h.adoalm))), 12, 0),
                  78)
            : none;
    double net_total = Round0(std::fabs(h.adoalm));
    double vat_total = 0;
    for (int n = 1; n <= 5; ++n) {
      net_total += Round0(std::fabs(h.adoal[size_t(n - 1)]));
      vat_total += Round0(
          std::fabs(h.adoal[size_t(n - 1)] * VarNum(rt_, "V_AFA" + std::to_string(n)) / 100));
    }
    Out(exempt);
    Out((h.adoal[0] != 0 ? rate_row(1) : none) + Cp("Nettó érték összesen:") +
        Str(S(net_total), 15, 2));
    if (h.eng_ert != 0) {
      Out(none + Cp("Engedmény összesen  :") + Str(S(Round0(-std::fabs(h.eng_ert))), 15, 2));
      Out(none + Cp("Adóalap összesen    :") + Str(S(Round0(std::fabs(h.aruert))), 15, 2));
    }
    Out((h.ado[1] != 0 ? rate_row(2) : none) + Cp("ÁFA érték összesen  :") +
        Str(S(vat_total), 15, 2));
    Out((h.ado[2] != 0 ? rate_row(3) : none) + std::string(21, ' ') + std::string(15, '-'));
    // A cash invoice in forints: the rounding beside rate 5 and the cash
    // to pay under it, in the place of the currency line it never has.
    const internal::CashLines cash = internal::CashLinesOf(rt_, h, p_.currency);
    // A return's payable is the refund to the buyer.
    Out((h.ado[3] != 0 ? rate_row(4) : none) +
        Cp(d_.modifying ? "VISSZATÉRÍTENDŐ     :" : "FIZETENDŐ VÉGÖSSZEG :") +
        Str(cash.exact, 15, 2) + " Ft");
    Out((h.ado[4] != 0 ? rate_row(5) : none) +
        (cash.rounded ? Cp("Kerekítés           :") + Str(cash.rounding, 15, 2) + " Ft"
                      : std::string()));
    if (cash.rounded)
      Out(none + Cp(d_.modifying ? "Visszajáró készpénz :" : "Fizetendő készpénz  :") +
          Str(cash.payable, 15, 2) + " Ft");

    // The net value in the invoice's currency.
    if (VarFlag(rt_, "V_DEVIZA") && !Blank(p_.currency)) {
      double net = h.adoalm;
      for (double a : h.adoal) net += a;
      const double foreign = S(data::RoundHalfAway(
          std::fabs(internal::Div(net, p_.exchange_rate) * p_.currency_unit), 2));
      Out(none + Cp("NETTÓ ÉRT.DEVIZÁBAN: ") + Str(foreign, 14, 2) + " " + p_.currency);
    }

    while (SOR_ <= s2_ - 4) Out("");

    // Legal remarks and the copies line.
    const Value fizmod_var = foundation::VarValue(rt_, "W_FIZMOD");
    const std::string fizmod = fizmod_var.is_char() ? fizmod_var.str() : h.fizmod;
    if (fizmod != "2") {
      std::string interest =
          Cp("          Késedelmi kamat számítás esetén a PTK 232.§-a értelmében járunk el ! ");
      interest[interest.find(Cp("§"))] = kSection;
      Out("");
      Out(Cp("          Az eladó a tulajdonjogot a vételár teljes kifizetéséig fenntartja ! "));
      Out("");
      Out(interest);
      Out("");
    } else {
      for (int i = 0; i < 5; ++i) Out("");
    }
    Out(CopiesLine());
    Out("");

    // Signatures.
    if (VarFlag(rt_, "V_ATUT") &&
        native::HUPPER(d_.payment_name).find(Cp("ÁTUTALÁS")) != std::string::npos) {
      Out("  " + VarText(rt_, "V_ATUTSZ1"));
      Out("  " + VarText(rt_, "V_ATUTSZ2"));
      Out("  " + VarText(rt_, "V_ATUTSZ3"));
    } else {
      Out("");
      Out("");
      Out(Cp("    Átvétel igazolása :..............................") +
          Cp("                    Aláírás :...................................."));
    }
    Out(std::string(kWidth, ' '));
    Out("  " + Pad(Cp(kInvoiceIdentUtf8), 105));
    Out(Cp("      A számla megfelel a 24/1995. PM és a 34/1999. PM rendeleteknek."));
    Out(std::string(kWidth, ' '));
    FormPageEnd(rt_, SOR_);
  }

  std::string CopiesLine() {
    const double copies = VarNum(rt_, "PT_PELDANY");
    if (copies == 2)
      return Cp("                         A SZÁMLA kettő példányban készült.                  ");
    if (copies == 3)
      return Cp("                         A SZÁMLA három példányban készült.                  ");
    if (copies == 4)
      return Cp("                         A SZÁMLA négy példányban készült.                   ");
    if (copies == 5)
      return Cp("                         A SZÁMLA öt példányban készült.                     ");
    return "";
  }

  Runtime& rt_;
  const InvoicePrint& p_;
  const internal::InvoiceData& d_;
  bool ansi_ = false;
  double sg_ = 1;      // -1 for a return: its amounts print as changes
  std::string title_;  // the title printed: the caller's, or a return's own
  int s1_ = 0, s2_ = 0;
  int LAP_ = 1;  // the page number
  int SOR_ = 0;  // lines used on the page
  // Running sums over the printed lines: net before discount, discount, VAT.
  double SUM_ELAD_E_ = 0, SUM_ENGEDM_ = 0, SUM_AFA_ER_ = 0;
};

// The option string of the invoice job: printers, the disk when allowed,
// and the screen after them.
std::string InvoiceOptions(Runtime& rt) {
  auto handoff = foundation::TMPSTATION(rt, "qnbs1.prn");
  const std::string name = handoff.ok() ? *handoff : "w0_qnbs1.prn";
  return std::string(VarFlag(rt, "T_NY_DISZK") ? "-? form=k out=nmdc ansi="
                                               : "-? form=k out=nmc ansi=") +
         name;
}

void DefineIfMissing(Runtime& rt, std::string_view name, Value v) {
  if (!rt.vars().Exists(name)) (void)rt.vars().DeclarePublic(name, std::move(v));
}

}  // namespace

std::string SZ_NYOMT(Runtime& rt, const InvoicePrint& p) {
  rt.con().SetCentury(true);
  DefineIfMissing(rt, "V_DEVIZA", Value::Logical(false));
  DefineIfMissing(rt, "V_ATUT", Value::Logical(false));
  for (const char* v : {"V_ATUTSZ1", "V_ATUTSZ2", "V_ATUTSZ3"})
    DefineIfMissing(rt, v, Value::Char(""));
  foundation::AssignOrCreatePublic(rt, "KIMENT", Value::Char(""));

  internal::FormReader rd(rt);
  internal::InvoiceData d;
  if (!internal::ReadInvoice(rt, rd, p.invoice_table, p.movement_table, &d)) {
    rd.Tell();
    return "";
  }
  if (!PRN_BEGIN(rt, InvoiceOptions(rt))) return "";
  // The sales loop's info table is left in its raktar+arukod+biz_szam order.
  if (int info = rt.db().FindAlias("INFO")) {
    data::Area& a = rt.db().area(info);
    for (int i = 1; i <= a.index_count(); ++i) {
      if (data::AsciiLower(a.IndexKey(i)) != "raktar+arukod+biz_szam") continue;
      const int selected = rt.db().current();
      rt.db().Reselect(info);
      foundation::Ensure(rt, [&] { return rt.db().SetOrder(i); });
      rt.db().Reselect(selected);
      break;
    }
  }
  InvoiceForm(rt, p, d).Print();
  const std::string kiment = PRN_END(rt);
  foundation::AssignOrCreatePublic(rt, "KIMENT", Value::Char(kiment));
  return kiment;
}

}  // namespace qnb::print
