/*
 * Answers a posting's questions and waits on the screen, and keeps one operator per Runtime in its
 * state. Operator creates the screen's operator on first use, and SetPostingOperator replaces it.
 * After a null is set, the next Operator call puts the screen's operator back.
 */
#include "stock/posting_operator.h"

#include <string>
#include <utility>

#include "data/codepage.h"
#include "foundation/shell_frame.h"
#include "foundation/messages.h"
#include "native/dialogs.h"

namespace qnb::stock {

using data::Cp;
using foundation::Runtime;

namespace {

class Screen : public PostingOperator {
 public:
  explicit Screen(Runtime& rt) : rt_(rt) {}

  void StockTableBusy() override {
    native::WMESS(rt_.nat(), Cp(" Egy kis türelmet. Foglalt keszlet állomány."));
  }
  void StockRecordBusy() override {
    native::WMESS(rt_.nat(), Cp("    Foglalt a készlet-rekord! ; Az ENTER után újra próbálkozom. "));
  }
  void TableBusy(std::string_view table) override {
    foundation::MessageCp852(rt_, Cp(" Egy kis türelmet. Foglalt a ") + std::string(table) +
                                      Cp(" állomány!"));
  }
  // The screen always agrees, so a caller that retries while this returns true keeps reserving
  // until a number is given.
  bool RetryReservation() override { return true; }
  bool WasApplied(std::string_view what) override {
    foundation::MessageCp852(rt_, std::string(what));
    int answer = 0;
    // Any answer other than 1 or 2 repeats the question, so only the first choice ("Átvezetve")
    // counts as applied.
    while (answer != 1 && answer != 2)
      answer = native::WCASE(rt_.nat(), -1, -1,
                             Cp(" Átvezetődött ez a tétel ?;Átvezetve;Nincs átvezetve"));
    return answer == 1;
  }
  bool InvoicePrinted() override {
    return foundation::G_WCASE_TF(rt_, -1, -1, false, Cp(" Sikerült elkészíteni a számlát ? "));
  }

 private:
  Runtime& rt_;
};

struct OperatorSlot {
  std::unique_ptr<PostingOperator> op;
};

}  // namespace

std::unique_ptr<PostingOperator> ScreenOperator(Runtime& rt) { return std::make_unique<Screen>(rt); }

PostingOperator& Operator(Runtime& rt) {
  OperatorSlot& slot = rt.State<OperatorSlot>();
  // An empty slot, whether never filled or cleared by SetPostingOperator(nullptr), gets a new
  // screen operator here.
  if (!slot.op) slot.op = ScreenOperator(rt);
  return *slot.op;
}

void SetPostingOperator(Runtime& rt, std::unique_ptr<PostingOperator> op) {
  rt.State<OperatorSlot>().op = std::move(op);
}

}  // namespace qnb::stock
