/*
 * Keeps the print routines of a posting in the runtime's own state and runs them by name. The
 * first call to Printing fills the hooks with the print layer's forms. PrintInvoice and
 * PrintDocument look the hook up and hand it to Run, which turns an empty hook into a message and
 * a failed status into the error handlers.
 */
#include "stock/print_hooks.h"

#include <source_location>
#include <string>

#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/messages.h"

namespace qnb::stock {

using data::Cp;
using data::Status;
using foundation::Runtime;

namespace {

// The forms of the print layer.
struct DefaultPrintHooks {
  PrintHooks hooks;
  // Set on the first call to Printing, so the defaults are put in only once and a hook replaced or
  // emptied afterwards stays that way.
  bool set = false;
};

// Runs `hook` (named `name`): false after the message when it is empty,
// or after the error handlers when it failed.
template <class Hook, class... Args>
bool Run(Runtime& rt, std::string_view name, const Hook& hook, Args&&... args) {
  // An empty hook is told by the name it was run under, and nothing is printed.
  if (!hook) {
    foundation::MessageCp852(rt, Cp(" A(z) ") + std::string(name) +
                                     Cp(" nyomtató rutin nem érhető el ! "));
    return false;
  }
  Status s = hook(rt, std::forward<Args>(args)...);
  if (s.ok()) return true;
  foundation::HandleError(rt, s.error(), foundation::Operation::kGeneral, name,
                          std::source_location::current());
  return false;
}

}  // namespace

PrintHooks& Printing(Runtime& rt) {
  DefaultPrintHooks& d = rt.State<DefaultPrintHooks>();
  // Only the first call fills the hooks; every later call returns the same object, with whatever a
  // caller has put in it since.
  if (!d.set) {
    d.set = true;
    // The default forms always give Ok, so Run only reports a failure from a hook put in place
    // afterwards.
    d.hooks.invoice = [](Runtime& r, const print::InvoicePrint& p) {
      print::SZ_NYOMT(r, p);
      return Status::Ok();
    };
    d.hooks.receipt = [](Runtime& r, const print::InvoicePrint& p) {
      print::KSZ_NYOMT(r, p);
      return Status::Ok();
    };
    d.hooks.document = [](Runtime& r, std::string_view alias, bool open_job,
                          std::string_view program) {
      print::BIZ_NYOMTA(r, alias, open_job, program);
      return Status::Ok();
    };
  }
  return d.hooks;
}

bool PrintInvoice(Runtime& rt, std::string_view routine, const print::InvoicePrint& p) {
  const PrintHooks& h = Printing(rt);
  // Any routine name other than "KSZ_NYOMT" picks the invoice hook, but the message of an empty
  // hook still names `routine` as given.
  return Run(rt, routine, routine == "KSZ_NYOMT" ? h.receipt : h.invoice, p);
}

bool PrintDocument(Runtime& rt, std::string_view alias, bool open_job, std::string_view program) {
  return Run(rt, "BIZ_NYOMTA", Printing(rt).document, alias, open_job, program);
}

}  // namespace qnb::stock
