/*
 * Builds the cash-register transfer of a cash invoice. Each line of the movement work table, in
 * record order, becomes a row in a table created fresh from the catalogue's QNB_NY layout and a
 * fixed-width line in a text file; both are named from R_PTG. QNB_SAMS creates and opens the
 * table, truncates the text file, then walks the movement table, switching the selected area
 * between the movement alias and the transfer alias for each line. CashGroup and CashLine derive
 * each entry's group and text. MUNKA_URIT empties the work tables after a posting.
 */
#include "invoice/cash_register.h"

#include <cmath>
#include <vector>

#include "articles/prices.h"
#include "data/catalog.h"
#include "data/codepage.h"
#include "data/dbf.h"
#include "data/file_io.h"
#include "foundation/errors.h"
#include "foundation/fields.h"
#include "foundation/messages.h"
#include "foundation/netuse.h"
#include "foundation/table_place.h"
#include "foundation/vars.h"
#include "foundation/workfiles.h"
#include "stock/movements.h"

namespace qnb::invoice {

using data::Value;
using foundation::AreaGuard;
using foundation::Guard;
using foundation::MessageCp852;
using foundation::MessageUtf8;
using foundation::SelectAlias;
using foundation::VarText;

namespace {

// Width of a text line without its CR LF; CashLine pads every line to it.
constexpr size_t kLineWidth = 42;

// Creates the transfer table anew from the catalogue's layout; false after
// the open-failure message.
bool CreateTable(Runtime& rt, const std::string& dos_name) {
  // The field list is copied from the catalogue's QNB_NY layout, so any earlier table under the
  // name is replaced by one of exactly that layout.
  std::vector<data::FieldSpec> fields;
  for (const data::FieldDef& f : data::FindLayout("QNB_NY")->fields)
    fields.push_back({f.name, f.type, f.len, f.dec});
  // A path that cannot be resolved becomes the same failing status as a failed create, so one
  // OPEN_ERR message covers both.
  data::Result<std::string> host = rt.db().HostPath(dos_name, ".dbf", true);
  data::Status s = host.ok() ? data::DbfTable::Create(*host, fields) : data::Status(host.error());
  if (s.ok()) return true;
  MessageCp852(rt, VarText(rt, "OPEN_ERR") + dos_name);
  return false;
}

}  // namespace

// VatRateSlot's 0 (no V_AFAn matched) falls to "06"; any other slot n gives "0" + n, e.g. slot 3
// gives "03".
std::string CashGroup(Runtime& rt, double afa_szaz) {
  const int slot = stock::VatRateSlot(rt, afa_szaz);
  return slot == 0 ? "06" : "0" + std::to_string(slot);
}

// Example: group "01", code "ABC", value 1500. "01** " is 5 characters, the code padded to 20
// reaches 25, and " **" reaches 28. STR(1500,13,2) trimmed to "1500.00" reaches 35, and blanks pad
// it to 42.
std::string CashLine(std::string_view group, std::string_view arukod, double value) {
  std::string line = std::string(group) + "** " + data::PadRight(arukod, 20) + " **";
  line = data::PadRight(line, 28);
  line += data::AllTrim(data::FormatNumber(value, 13, 2));
  return data::PadRight(line, kLineWidth);
}

bool QNB_SAMS(Runtime& rt) {
  AreaGuard keep(rt);
  // E.g. R_PTG " 3" gives "qnb_ny3"; the table and the ".txt" file share this base name.
  const std::string name = "qnb_ny" + data::AllTrim(VarText(rt, "R_PTG"));
  const std::string mov = foundation::WorkTableAlias(rt, "W_FORG");
  // 1. The table, new, opened exclusively.
  const std::string table = foundation::VI_PATHDBF(rt, name);
  // Created before the exclusive open, so the open always finds the new, empty table; a failed
  // create has already shown its message.
  if (!CreateTable(rt, table)) return false;
  foundation::AssignVar(rt, "OK_USE", Value::Logical(true));
  if (!foundation::VI_NETUSE(rt, "?", "E", 100, table, "")) {
    MessageCp852(rt, VarText(rt, "OPEN_ERR") + table);
    return false;
  }
  // Kept so the loop can return to the transfer table after each switch to the movement table.
  const std::string alias = data::AsciiUpper(rt.db().cur().alias());
  auto close_table = [&] { foundation::VI_CLOSE(rt, alias); };
  // 2. The text file in the work directory, replacing an old one.
  data::Result<std::string> host =
      rt.db().paths().Resolve(name + ".txt", data::ResolveMode::kCreate);
  data::Result<data::File> text = host.ok()
                                      ? data::File::Open(*host, data::OpenFlags::kTruncate)
                                      : data::Result<data::File>(host.error());
  if (!text.ok()) {
    close_table();
    MessageUtf8(rt, " Nem lehet létrehozni a QNB_NYxx.TXT file - t ! ");
    return false;
  }
  // 3. One row and one line per movement line, in record order.
  if (!SelectAlias(rt, mov)) {
    close_table();
    return false;
  }
  // The movement table is walked from its top in natural order (order 0), and the guard puts it
  // back where it stood afterwards.
  foundation::PlaceGuard place(rt);
  if (!Guard(rt, [&] { return rt.db().SetOrder(0); }).ok() ||
      !Guard(rt, [&] { return rt.db().GoTop(); }).ok()) {
    close_table();
    return false;
  }
  // Running byte position: each line is written where the previous one ended.
  uint64_t offset = 0;
  bool ok = true;
  while (ok && !rt.db().cur().eof()) {
    foundation::RecordReader rd(rt);
    const std::string arukod = rd.Text("ARUKOD");
    const double afa_szaz = rd.Num("AFA_SZAZ");
    // E.g. NFOGY_ERT -1000 and AFA_ERT -270 give ROUND(-1270,0) = -1270, stored and printed as
    // 1270.
    const double value =
        std::fabs(articles::ROUND(rd.Num("NFOGY_ERT") + rd.Num("AFA_ERT"), 0));
    // The three reads are checked together; a failed read stops the transfer with ok false.
    if (!rd.Report()) {
      ok = false;
      break;
    }
    const std::string group = CashGroup(rt, afa_szaz);
    const std::vector<std::pair<std::string, Value>> row = {{"GYUJTO", Value::Char(group)},
                                                            {"TERMEK_AZ", Value::Char(arukod)},
                                                            {"ERTEK", Value::Num(value)}};
    // The row is checked against the field widths before the blank record is appended, so a
    // too-wide value stops the transfer without leaving a blank row behind.
    ok = SelectAlias(rt, alias) &&
         foundation::FieldsFit(rt, row, data::Cp("A pénztárgép-átadás nem készült el. ")) &&
         Guard(rt, [&] { return rt.db().AppendBlank(); }).ok() &&
         Guard(rt, [&] { return rt.db().ReplaceMany(row); }).ok();
    if (!ok) break;
    const std::string line = CashLine(group, arukod, value) + "\r\n";
    if (!text->WriteAt(offset, line.data(), line.size()).ok()) {
      MessageUtf8(rt, " Nem lehet írni a QNB_NYxx.TXT file - be ! ");
      ok = false;
      break;
    }
    offset += line.size();
    // The movement alias is selected again before Skip, because the append left the transfer table
    // selected.
    ok = SelectAlias(rt, mov) && Guard(rt, [&] { return rt.db().Skip(); }).ok();
  }
  // 4. Both closed; the table's rows written first.
  if (ok) ok = Guard(rt, [&] { return rt.db().Commit(); }).ok();
  close_table();
  return ok;
}

// A var with no alias, or whose table is not open, is skipped. The first zap that fails returns,
// and the tables after it are left as they are.
void MUNKA_URIT(Runtime& rt) {
  AreaGuard keep(rt);
  for (const char* var : {"W_FEJF", "W_TETF", "W_FORG", "W_SZLAF", "PR_INFO"}) {
    const std::string alias = foundation::WorkTableAlias(rt, var);
    if (alias.empty() || !SelectAlias(rt, alias)) continue;
    // A zap that fails reaches the error handlers, which end the program.
    if (!Guard(rt, [&] { return rt.db().Zap(); }).ok()) return;
  }
}

void RegisterCashRegisterRoutines(Runtime& rt, data::RoutineRegistry& registry) {
  registry.Register("QNB_SAMS", [&rt](std::vector<Value>&) -> data::Result<Value> {
    return Value::Logical(QNB_SAMS(rt));
  });
  registry.Register("MUNKA_URIT", [&rt](std::vector<Value>&) -> data::Result<Value> {
    MUNKA_URIT(rt);
    return Value();
  });
}

}  // namespace qnb::invoice
