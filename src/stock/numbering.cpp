#include "stock/numbering.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "data/clock.h"
#include "data/codepage.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/input.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/shell_frame.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "stock/journal_settle.h"
#include "stock/stock_records.h"

namespace qnb::stock {

using data::Value;
using foundation::AreaGuard;
using foundation::Guard;
using foundation::MessageUtf8;
using foundation::Runtime;
using foundation::SelectAlias;

namespace {

constexpr double kLastSerial = 999999;
constexpr double kPadWait = 5;    // seconds to open BIZTOMB
constexpr double kLockWait = 10;  // seconds of one attempt at its file lock

// The pads' alias, as BIZTOMB is opened here and by posting.
constexpr char kPadAlias[] = "BIZTOMB";

const char kNoPad[] = " A Bizonylattömb állomány nem megfelelő !";

// Seeks warehouse + type under the raktar+biztip order, comparing both whole.
bool SeekPad(Runtime& rt, std::string_view raktar, std::string_view biztip) {
  OrderByKey(rt, "raktar+biztip");
  const std::string r = foundation::PadToField(rt, "RAKTAR", raktar, 2);
  const std::string t = foundation::PadToField(rt, "BIZTIP", biztip, 2);
  if (!Guard(rt, [&] { return rt.db().Seek(Value::Char(r + t)); }).ok()) return false;
  return rt.db().cur().found() && !rt.db().cur().eof() && foundation::FieldText(rt, "RAKTAR") == r &&
         foundation::FieldText(rt, "BIZTIP") == t;
}

// The pad row's SORSZ; nullopt after a message naming the table, record and
// field when it cannot be read.
std::optional<double> ReadSerial(Runtime& rt) {
  foundation::RecordReader read(rt);
  double sorsz = read.Num("SORSZ");
  if (!read.Report()) return std::nullopt;
  return sorsz;
}

// The BIZ_TJ of `mnem`, MNEM left on its row in its own order; nullopt
// after the message when the code is missing.
std::optional<std::string> DocumentType(Runtime& rt, std::string_view mnem) {
  AreaGuard keep(rt);
  bool opened = false;
  if (rt.db().FindAlias("MNEM") == 0) {
    foundation::AssignOrCreatePublic(rt, "OK_USE", Value::Logical(true));
    opened = foundation::VI_NETUSE(rt, "?", "", 10000, "MNEM", "=MNEM1");
  }
  std::optional<std::string> type;
  if (SelectAlias(rt, "MNEM")) {
    data::Area& a = rt.db().cur();
    const int order = a.order();
    const uint32_t recno = a.recno();
    OrderByKey(rt, "mnem");
    const std::string code = foundation::PadToField(rt, "MNEM", mnem, 4);
    bool found = Guard(rt, [&] { return rt.db().Seek(Value::Char(code)); }).ok() &&
                 a.found() && !a.eof() && foundation::FieldText(rt, "MNEM") == code;
    if (found) {
      foundation::RecordReader read(rt);
      std::string biztip = read.Text("BIZ_TJ");
      if (read.Report()) type = biztip;
    }
    (void)rt.db().SetOrder(order);  // an order the table had: cannot fail
    if (!found) foundation::Ensure(rt, [&] { return rt.db().Goto(recno); });
    if (opened) foundation::VI_CLOSE(rt, rt.db().current());
    if (!found) MessageUtf8(rt, " Nem létező Mozgásnem paramétert kaptam !");
  } else {
    MessageUtf8(rt, " Nem létező Mozgásnem paramétert kaptam !");
  }
  return type;
}

// The document date at row, col until it is not empty.
int32_t AskDate(Runtime& rt, int row, int col) {
  int32_t date = data::Clock::Instance().Today();
  for (;;) {
    Value v = foundation::DATUM_OLVA(rt, Value::Date(date), false, row, col);
    if (v.is_date() && v.date() != data::kEmptyDate) return v.date();
    MessageUtf8(rt, " Kitöltése kötelező !");
  }
}

}  // namespace

std::string DocumentNumber(std::string_view biztip, double serial) {
  int type = std::atoi(std::string(data::AllTrim(biztip)).c_str());
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%06ld", type % 100, long(serial));
  return buf;
}

double NextSerial(double sorsz) {
  return sorsz >= kLastSerial ? 1 : std::floor(sorsz) + 1;
}

std::string BIZSZAM_OL(Runtime& rt, std::string_view mnem, std::string_view raktar, bool reserve,
                       int num_row, int num_col, int date_row, int date_col, bool ask_date,
                       int32_t* date) {
  AreaGuard keep(rt);
  // 1. The document type of the movement code.
  std::optional<std::string> biztip = DocumentType(rt, mnem);
  if (!biztip) return {};
  // 2. The pads.
  foundation::AssignOrCreatePublic(rt, "OK_USE", Value::Logical(true));
  if (!foundation::VI_NETUSE(rt, "?", "", kPadWait, "BIZTOMB", "*")) {
    MessageUtf8(rt, " *** BIZTOMB file nyitási hiba ***");
    foundation::MU_MENU(rt);
    return {};
  }
  foundation::MU_MENU(rt);
  const int pads = rt.db().current();
  auto close = [&] { foundation::VI_CLOSE(rt, pads); };
  // 3. The pad row.
  if (!SeekPad(rt, raktar, *biztip)) {
    close();
    MessageUtf8(rt, kNoPad);
    return {};
  }
  double serial = 0;
  if (!reserve) {
    // 4. Only read.
    std::optional<double> sorsz = ReadSerial(rt);
    if (!sorsz) {
      close();
      return {};
    }
    serial = NextSerial(*sorsz);
  } else {
    // 5. Reserved under the file lock, on the row as it is now; a write of
    // the row that another station's posting journal left open is settled
    // first, and one a running station settles is waited for unlocked.
    std::optional<double> sorsz;
    bool settled = false;
    while (!settled) {
      while (!foundation::LOCK_FIL(rt, kLockWait))
        MessageUtf8(rt, " Egy kis türelmet. Foglalt a BIZTOMB állomány.");
      if (!SeekPad(rt, raktar, *biztip)) {
        MessageUtf8(rt, kNoPad);
        break;
      }
      const RecordWrites others = SettleDeadWrites(rt, kPadAlias, {rt.db().cur().recno()});
      settled = others == RecordWrites::kFree;
      if (others == RecordWrites::kFailed) break;
      if (settled) {
        sorsz = ReadSerial(rt);
      } else if (Guard(rt, [&] { return rt.db().Unlock(); }).ok()) {
        PauseForJournal();
      } else {
        break;
      }
    }
    if (sorsz) {
      serial = NextSerial(*sorsz);
      const std::vector<std::pair<std::string, Value>> values = {{"SORSZ", Value::Num(serial)}};
      if (!foundation::FieldsFit(rt, values, data::Cp("A bizonylattömb nem változott. ")) ||
          !Guard(rt, [&] { return rt.db().ReplaceMany(values); }).ok())
        sorsz.reset();
    }
    // The write reaches the table while the lock is still held (a failed
    // write or unlock ends the run through the error handlers).
    if (!Guard(rt, [&] { return rt.db().Unlock(); }).ok()) sorsz.reset();
    if (!sorsz) {
      close();
      return {};
    }
  }
  // 6, 7.
  const std::string number = DocumentNumber(*biztip, serial);
  screen::Console& con = rt.con();
  if (num_row != 0) con.SayText(num_row, num_col, number);
  int32_t shown = date ? *date : data::Clock::Instance().Today();
  if (ask_date) {
    shown = AskDate(rt, date_row, date_col);
    foundation::AssignOrCreatePublic(rt, "W_BIZ_DAT", Value::Date(shown));
    if (date) *date = shown;
  } else if (date_row != 0) {
    con.Say(date_row, date_col, Value::Date(shown));
  }
  // 8.
  close();
  return number;
}

void RegisterNumberingRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  Runtime* r = &rt;
  registry.Register("BIZSZAM_OL", [r](std::vector<Value>& a) -> data::Result<Value> {
    auto text = [&](size_t i) {
      return i < a.size() && a[i].is_char() ? a[i].str() : std::string();
    };
    auto num = [&](size_t i) { return i < a.size() && a[i].is_num() ? int(a[i].num()) : 0; };
    auto flag = [&](size_t i) { return i < a.size() && a[i].is_logical() && a[i].logical(); };
    return Value::Char(BIZSZAM_OL(*r, text(0), text(1), flag(2), num(3), num(4), num(5), num(6),
                                  flag(7)));
  });
}

}  // namespace qnb::stock
