/*
 * Decides which invoice codes count as returns, and exposes the three print forms and the stock
 * document's identification lines to the routine registry. Each registered routine turns its
 * argument list into the form's parameters, using empty text or 1 for missing or mistyped
 * arguments. It then calls the form with the captured runtime and returns a character value.
 */
#include "print/forms.h"

#include <vector>

#include "foundation/vars.h"

namespace qnb::print {

using data::Value;

bool IsReturnInvoiceCode(std::string_view mnem) {
  return mnem == "2901" || mnem == "2321";
}

void RegisterFormRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  using Args = std::vector<Value>;
  // The routines hold a raw pointer, so `rt` must outlive every call made through the registry.
  Runtime* r = &rt;
  // Missing or non-character arguments read as empty strings, so a short call never indexes past
  // the vector.
  auto text = [](const Args& a, size_t i) {
    return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
  };
  // The seven arguments of the invoice and receipt forms; with fewer than
  // seven the invoice is in forints.
  auto invoice = [text](const Args& a) {
    InvoicePrint p;
    p.invoice_table = text(a, 0);
    p.movement_table = text(a, 1);
    p.title = text(a, 2);
    p.issuer = text(a, 3);
    // Currency fields are taken only when all seven arguments are present; a non-numeric unit or
    // rate falls back to 1.
    if (a.size() >= 7) {
      p.currency = text(a, 4);
      p.currency_unit = a[5].is_num() ? a[5].num() : 1;
      p.exchange_rate = a[6].is_num() ? a[6].num() : 1;
    }
    return p;
  };
  registry.Register("SZ_NYOMT", [r, invoice](Args& a) -> data::Result<Value> {
    return Value::Char(SZ_NYOMT(*r, invoice(a)));
  });
  registry.Register("KSZ_NYOMT", [r, invoice](Args& a) -> data::Result<Value> {
    // KSZ_NYOMT returns nothing, so the routine answers with the KIMENT variable it sets.
    KSZ_NYOMT(*r, invoice(a));
    return Value::Char(foundation::VarText(*r, "KIMENT"));
  });
  registry.Register("BIZ_NYOMTA", [r, text](Args& a) -> data::Result<Value> {
    const bool open_job = a.size() > 1 && a[1].logical();
    return Value::Char(BIZ_NYOMTA(*r, text(a, 0), open_job, text(a, 2)));
  });
  // The stock document's identification lines, by the routine names the
  // program identifiers choose.
  for (const char* id : {"N", "V", "T", "S", "G"}) {
    const std::string program = std::string("QNB_") + id + "623.EXE2";
    // For example, "N623_232" is bound to "QNB_N623.EXE2"; each lambda captures its own copy of
    // the program string.
    registry.Register(std::string(id) + "623_232", [program](Args&) -> data::Result<Value> {
      return Value::Char(DocumentIdentLine(program));
    });
  }
}

}  // namespace qnb::print
