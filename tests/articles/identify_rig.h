// The installation of the picker tests with an article table and a bar-code
// table made for the identification: codes that begin one another, bar
// codes of 14, 12 and 5 characters, one bar code of a missing article. The
// program's tables are open as it opens them, VONAL related to ARUTOR by
// article code.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "foundation/netuse.h"
#include "stock/picker_rig.h"

namespace qnb::articles::testing {

using stock::testing::C;
using stock::testing::Cp;
using stock::testing::Row;
using data::Value;

// Articles, in code order: 120001, 1234, 130001, A100, A101, A102, B200.
inline std::vector<Row> ArticleRows() {
  return {
      {{"ARUKOD", C("A100")}, {"ARUNEV", C("CSAVAR ANYA M6")}, {"KKOD", C("0112345")},
       {"VTSZ", C("7318")}, {"ITJ", C("2511")}, {"RNEV", C("GY-100")}, {"IDNEV", C("NUT")}},
      {{"ARUKOD", C("A101")}, {"ARUNEV", C("CSAVARHÚZÓ")}, {"VTSZ", C("8205")},
       {"ITJ", C("2573")}, {"RNEV", C("GY-101")}, {"IDNEV", C("SCREWDRIVER")}},
      {{"ARUKOD", C("1234")}, {"ARUNEV", C("CSAVAR M6 HOSSZÚ")}},
      {{"ARUKOD", C("120001")}, {"ARUNEV", C("CSAVAR KICSI")}},
      {{"ARUKOD", C("130001")}, {"ARUNEV", C("CSAVAR NAGY M6")}},
      {{"ARUKOD", C("B200")}, {"ARUNEV", C("ALÁTÉT M6")}},
      {{"ARUKOD", C("A102")}, {"ARUNEV", C("SZÖG")}},
  };
}

// Bar codes, in bar-code order: 12345, 4000000000001, 599012345678,
// 59901234567890, 88888.
inline std::vector<Row> BarCodeRows() {
  return {
      {{"VONALKOD", C("59901234567890")}, {"ARUKOD", C("A100")}},
      {{"VONALKOD", C("599012345678")}, {"ARUKOD", C("A101")}},
      {{"VONALKOD", C("12345")}, {"ARUKOD", C("A102")}},
      {{"VONALKOD", C("4000000000001")}, {"ARUKOD", C("1234")}},
      {{"VONALKOD", C("88888")}, {"ARUKOD", C("X999")}},
  };
}

class IdentRig {
 public:
  IdentRig() {
    base_.MakeTable("ARUTOR", "arutor", ArticleRows());
    base_.MakeTable("VONAL", "vonal", BarCodeRows());
  }

  // A fresh console reading `script`, the tables open, VONAL related to
  // ARUTOR, work area 1 selected.
  void Start(const std::string& script) {
    base_.Start(script);
    ASSERT_TRUE(foundation::VI_NETUSE(r(), "?", "", 10, "VONAL", "*"));
    ASSERT_TRUE(db().SetRelation("arukod", "ARUTOR").ok());
    ASSERT_TRUE(db().Select(1).ok());
  }

  foundation::Runtime& r() { return base_.r(); }
  data::Engine& db() { return base_.db(); }
  stock::testing::PickerRig& base() { return base_; }
  bool Showed(const std::string& utf8) { return base_.Showed(utf8); }
  const screen::Screen* FrameShowing(const std::string& utf8) const {
    return base_.FrameShowing(utf8);
  }
  template <class F>
  void Run(const std::string& what, F&& fn) {
    base_.Run(what, std::forward<F>(fn));
  }

  data::Area& Table(const char* alias) { return db().area(db().FindAlias(alias)); }
  // The trimmed text field of a table's current record ("" past the end).
  std::string Field(const char* alias, const char* field) {
    data::Area& a = Table(alias);
    if (a.eof()) return "";
    auto v = a.Get(field);
    return v.ok() ? data::RTrim(v->str()) : "<error>";
  }
  // Puts a table on the record whose `field` is `value` (trimmed), in the
  // given order.
  void Place(const char* alias, const char* field, const std::string& value, int order) {
    data::Engine& e = db();
    const int back = e.current();
    ASSERT_TRUE(e.Select(e.FindAlias(alias)).ok());
    ASSERT_TRUE(e.SetOrder(0).ok());
    ASSERT_TRUE(e.GoTop().ok());
    while (!e.cur().eof() && data::RTrim(e.cur().Get(field)->str()) != value)
      ASSERT_TRUE(e.Skip(1).ok());
    ASSERT_FALSE(e.cur().eof()) << alias << " " << value;
    ASSERT_TRUE(e.SetOrder(order).ok());
    ASSERT_TRUE(e.Select(back).ok());
  }

 private:
  stock::testing::PickerRig base_;
};

}  // namespace qnb::articles::testing
