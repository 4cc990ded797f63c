// The print routines a posting calls, as a typed seam in the runtime's
// state (PrintHooks): the invoice (SZ_NYOMT), the cash receipt (KSZ_NYOMT)
// and the stock document of the usage lines (BIZ_NYOMTA). They are the
// print layer's forms (print/forms.h) unless the program, at start-up, or a
// test puts others in place; a hook left empty is told as a print routine
// that is not there.
//
// A hook gives an error only for what the form itself could not do (a
// table it could not move in): the caller hands it to the error handlers.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "data/status.h"
#include "data/value.h"
#include "foundation/runtime.h"
#include "print/forms.h"

namespace qnb::stock {

struct PrintHooks {
  // SZ_NYOMT: the invoice; KIMENT holds the output chosen afterwards.
  std::function<data::Status(foundation::Runtime&, const print::InvoicePrint&)> invoice;
  // KSZ_NYOMT: the cash receipt; KIMENT is "" afterwards.
  std::function<data::Status(foundation::Runtime&, const print::InvoicePrint&)> receipt;
  // BIZ_NYOMTA: the stock document of the lines the table `alias` shows,
  // as a print job of its own when `open_job`, for program identifier
  // `program`.
  std::function<data::Status(foundation::Runtime&, std::string_view alias, bool open_job,
                             std::string_view program)>
      document;
};

// The hooks of `rt`: the print layer's forms until set otherwise.
PrintHooks& Printing(foundation::Runtime& rt);

// Runs the invoice print `routine` ("SZ_NYOMT" or "KSZ_NYOMT") of the hooks
// with `p`. False after a message naming it when its hook is empty, or
// after the error handlers when it failed.
bool PrintInvoice(foundation::Runtime& rt, std::string_view routine, const print::InvoicePrint& p);
// Runs BIZ_NYOMTA of the hooks, false as PrintInvoice.
bool PrintDocument(foundation::Runtime& rt, std::string_view alias, bool open_job,
                   std::string_view program);

}  // namespace qnb::stock
