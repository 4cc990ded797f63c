// The operator's side of a posting (PostingOperator): the questions a
// posting asks and the waits it shows while another station holds what it
// needs. The program answers on the screen (the default, ScreenOperator);
// a test puts its own in place (SetPostingOperator) and so meets the rules
// of posting without a key script.
//
// Every wait returns when the thing is to be tried again; the screen's
// waits end with ENTER (or their message's own time), and the screen says
// yes to trying a reservation again, without end.
#pragma once

#include <memory>
#include <string_view>

#include "foundation/runtime.h"

namespace qnb::stock {

class PostingOperator {
 public:
  virtual ~PostingOperator() = default;

  // KESZLET's file lock is held by another station (after each 5-second
  // attempt): " Egy kis türelmet. Foglalt keszlet állomány."
  virtual void StockTableBusy() = 0;
  // A stock record is locked by another station, every record of the
  // posting let go meanwhile: "    Foglalt a készlet-rekord! ; Az ENTER
  // után újra próbálkozom. "
  virtual void StockRecordBusy() = 0;
  // The file lock of `table` (FORG, SZLAF, BIZTOMB) is held by another
  // station (after each 5-second attempt): " Egy kis türelmet. Foglalt a "
  // + table + " állomány!"
  virtual void TableBusy(std::string_view table) = 0;
  // A number reservation gave no number (BIZSZAM_OL has shown why): true
  // to try again; false stops the posting there (the journal keeps it).
  virtual bool RetryReservation() = 0;
  // Completing a posting left behind: the record of a journalled write is
  // neither as before nor as after it. `what` (code page 852) names the
  // invoice, line, article or pad and the figures. True when the write was
  // applied (" Átvezetődött ez a tétel ?").
  virtual bool WasApplied(std::string_view what) = 0;
  // After a print that needs the question: true when the invoice was made
  // (" Sikerült elkészíteni a számlát ? "); false prints it again.
  virtual bool InvoicePrinted() = 0;
};

// The screen's answers, as the program gives them.
std::unique_ptr<PostingOperator> ScreenOperator(foundation::Runtime& rt);

// The operator in place for `rt`: the screen's unless one was set.
PostingOperator& Operator(foundation::Runtime& rt);
// Puts `op` in place (nullptr: the screen's again).
void SetPostingOperator(foundation::Runtime& rt, std::unique_ptr<PostingOperator> op);

}  // namespace qnb::stock
