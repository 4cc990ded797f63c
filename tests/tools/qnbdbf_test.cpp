// The admin tool run as a real process on temporary files: what it prints,
// its exit codes, and the bytes it leaves in tables, indexes and memory files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "data/dbf.h"
#include "data/engine.h"
#include "data/paths.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::tools {
namespace {

using qnb::testing::Child;
using qnb::testing::ReadFileBytes;
using qnb::testing::RunCommand;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;

const std::string kTool = std::string(QNB_BINARY_DIR) + "/tools/qnbdbf";

// NAME C 20, AR N 8 2, DATUM D, JO L: header 32 + 4 * 32 + 1, record 1 + 37.
constexpr int kHeaderLen = 161;
constexpr int kRecordLen = 38;

const char* const kFields = "NAME C 20, AR N 8 2, DATUM D, JO L";
const char* const kFruitCsv =
    "NAME,AR,DATUM,JO\n"
    "Körte,99,,F\n"
    "Alma Jonatán,120.5,2024-03-01,T\n"
    "\"Szőlő, alma\",350.00,2023-12-31,\n"
    "Tűzhely gáz,80.25,2024-02-29,Y\n"
    "Alma Golden,50,2024-01-15,F\n";

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

std::string Show(const std::vector<std::string>& args, const ToolRun& r) {
  std::string cmd = "qnbdbf";
  for (const auto& a : args) cmd += " " + ShellQuote(a);
  return cmd + "\n exit " + std::to_string(r.code) + "\n stdout:\n" + r.out + " stderr:\n" + r.err;
}

uint32_t U32(const std::string& b, size_t off) {
  return uint32_t(uint8_t(b[off])) | uint32_t(uint8_t(b[off + 1])) << 8 |
         uint32_t(uint8_t(b[off + 2])) << 16 | uint32_t(uint8_t(b[off + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t off) {
  return uint16_t(uint8_t(b[off]) | uint8_t(b[off + 1]) << 8);
}

class QnbdbfTest : public ::testing::Test {
 protected:
  // Runs the tool in the temporary directory (names are relative to it),
  // with the environment's settings of an installation removed and `env`
  // ("NAME=value ..." words for the shell) added.
  ToolRun Tool(const std::vector<std::string>& args, const std::string& env = "") {
    std::string cmd = "cd " + ShellQuote(dir_.path()) +
                      " && unset PATH_NTX PATH_PAR QNB_DRIVES && " + env + " " + ShellQuote(kTool);
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    std::string err_file = dir_.File(".stderr");
    cmd += " 2>" + ShellQuote(err_file) + " </dev/null";
    ToolRun r;
    r.code = RunCommand(cmd, &r.out);
    r.err = ReadFileBytes(err_file);
    return r;
  }
  // Runs the tool and expects exit code 0.
  ToolRun Ok(const std::vector<std::string>& args, const std::string& env = "") {
    ToolRun r = Tool(args, env);
    EXPECT_EQ(r.code, 0) << Show(args, r);
    return r;
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Read(const std::string& name) const { return ReadFileBytes(Path(name)); }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(Path(name), bytes);
  }

  // fruit.dbf with the five rows of kFruitCsv.
  void MakeFruit() {
    Ok({"create", "fruit.dbf", "--fields", kFields});
    Write("fruit.csv", kFruitCsv);
    Ok({"import", "fruit.dbf", "fruit.csv"});
  }

  TempDir dir_;
};

TEST_F(QnbdbfTest, StructShowsHeaderAndFields) {
  MakeFruit();
  ToolRun r = Ok({"struct", "fruit.dbf"});
  for (const char* want : {"Version:       0x03 (no memo file)\n", "Records:       5\n",
                           "Header length: 161\n", "Record length: 38\n", "Fields:        4\n"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  }
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(Last update:   \d{4}-\d\d-\d\d\n)"))) << r.out;
  for (const char* field : {R"(1\s+NAME\s+C\s+20\s+0\n)", R"(2\s+AR\s+N\s+8\s+2\n)",
                            R"(3\s+DATUM\s+D\s+8\s+0\n)", R"(4\s+JO\s+L\s+1\s+0\n)"}) {
    EXPECT_TRUE(std::regex_search(r.out, std::regex(field))) << field << "\n" << r.out;
  }
}

TEST_F(QnbdbfTest, StructOfAnIndexShowsKeyAndKeyCount) {
  MakeFruit();
  Ok({"index", "fruit.dbf", "upper(name)", "byname.ntx"});
  Ok({"index", "fruit.dbf", "ar", "byprice.ntx"});
  Ok({"index", "fruit.dbf", "jo", "bygood.ntx", "--unique"});
  struct Case {
    const char* name;  // as typed
    const char* file;  // as stored
    std::string want;
  };
  const Case cases[] = {
      {"byname.ntx", "byname.ntx",
       "Key expression: upper(name)\nKey length:     20\nUnique:         no\n"
       "Keys:           5\n"},
      {"BYPRICE.NTX", "byprice.ntx",
       "Key expression: ar\nKey length:     8\nKey decimals:   2\nUnique:         no\n"
       "Keys:           5\n"},
      // Unique: one key for T, one for F (the blank logical reads as F).
      {"bygood.ntx", "bygood.ntx",
       "Key expression: jo\nKey length:     1\nUnique:         yes\nKeys:           2\n"},
  };
  for (const Case& c : cases) {
    ToolRun r = Ok({"struct", c.name});
    EXPECT_NE(r.out.find("Index:          " + Path(c.file) + "\n" + c.want), std::string::npos)
        << c.name << "\n"
        << r.out;
  }

  // A tree of several pages whose first leaf is damaged: the header is
  // shown, the count refused.
  std::string csv = "NAME\n";
  for (int i = 0; i < 200; ++i) csv += "name " + std::to_string(1000 + i) + "\n";
  Write("many.csv", csv);
  Ok({"create", "many", "--fields", "NAME C 20"});
  Ok({"import", "many", "many.csv"});
  Ok({"index", "many", "name", "many.ntx"});
  EXPECT_NE(Ok({"struct", "many.ntx"}).out.find("Keys:           200\n"), std::string::npos);
  std::string ntx = Read("many.ntx");
  uint32_t root = U32(ntx, 4);
  uint32_t leaf = U32(ntx, root + U16(ntx, root + 2));  // child of the root's first item
  ASSERT_GT(leaf, 0u);
  ASSERT_LT(leaf + 1, ntx.size());
  ntx[leaf] = char(0xFF);  // its key count, far above a page's maximum
  ntx[leaf + 1] = char(0x7F);
  Write("many.ntx", ntx);
  ToolRun bad = Tool({"struct", "many.ntx"});
  EXPECT_EQ(bad.code, 2) << Show({"struct", "many.ntx"}, bad);
  EXPECT_NE(bad.out.find("Key expression: name\n"), std::string::npos) << bad.out;
  EXPECT_EQ(bad.out.find("Keys:           200"), std::string::npos) << bad.out;
  EXPECT_NE(bad.err.find("many.ntx"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("reindex"), std::string::npos) << bad.err;
}

TEST_F(QnbdbfTest, ListsInNaturalAndIndexOrderWithFilters) {
  MakeFruit();
  Ok({"index", "fruit.dbf", "upper(name)", "byname.ntx"});
  Ok({"index", "fruit", "ar", "byprice"});  // default extensions
  const std::string r1 = "1 |Körte|99.00||F\n";
  const std::string r2 = "2 |Alma Jonatán|120.50|2024-03-01|T\n";
  const std::string r3 = "3 |Szőlő, alma|350.00|2023-12-31|\n";
  const std::string r4 = "4 |Tűzhely gáz|80.25|2024-02-29|T\n";
  const std::string r5 = "5 |Alma Golden|50.00|2024-01-15|F\n";
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{}, r1 + r2 + r3 + r4 + r5},
      // UPPER changes a-z only; the accented bytes sort above every ASCII letter.
      {{"--index", "byname.ntx"}, r5 + r2 + r1 + r3 + r4},
      {{"--index", "BYPRICE"}, r5 + r4 + r1 + r2 + r3},
      {{"--filter", "AR > 100 .AND. 'ALMA' $ UPPER(NAME)"}, r2 + r3},
      {{"--filter", "'Szőlő' $ NAME"}, r3},  // the literal typed in UTF-8
      {{"--filter", "JO"}, r2 + r4},
      {{"--filter", "DTOS(DATUM) >= '2024'"}, r2 + r4 + r5},
      {{"--index", "byname", "--filter", "AR < 100"}, r5 + r1 + r4},
      {{"--filter", "AR > 1000"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "fruit.dbf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun r = Ok(args);
    EXPECT_EQ(r.out, c.want) << Show(args, r);
  }
}

TEST_F(QnbdbfTest, DeletedRecordsHiddenUnlessAsked) {
  MakeFruit();
  std::string t = Read("fruit.dbf");
  t[kHeaderLen + 1 * kRecordLen] = '*';  // record 2
  Write("fruit.dbf", t);
  ToolRun hidden = Ok({"list", "fruit.dbf", "--filter", "AR > 100"});
  EXPECT_EQ(hidden.out, "3 |Szőlő, alma|350.00|2023-12-31|\n");
  ToolRun shown = Ok({"list", "fruit.dbf", "--filter", "AR > 100", "--deleted"});
  EXPECT_EQ(shown.out,
            "2*|Alma Jonatán|120.50|2024-03-01|T\n"
            "3 |Szőlő, alma|350.00|2023-12-31|\n");
  // Export leaves deleted records out too.
  Ok({"export", "fruit.dbf", "out.csv"});
  EXPECT_EQ(Read("out.csv").find("Jonat"), std::string::npos) << Read("out.csv");
}

TEST_F(QnbdbfTest, CheckPassesThenReportsADamagedIndexAndReindexRepairsIt) {
  MakeFruit();
  Ok({"index", "fruit.dbf", "upper(name)", "byname.ntx"});
  ToolRun good = Ok({"check", "fruit.dbf", "byname.ntx"});
  EXPECT_EQ(good.out, "OK: 5 records, 1 index\n");

  // Flip the case of the first key byte of the root page: the order and the
  // keys no longer match the table.
  std::string ntx = Read("byname.ntx");
  uint32_t root = U32(ntx, 4);
  size_t key = root + U16(ntx, root + 2) + 8;
  ASSERT_LT(key, ntx.size());
  ASSERT_EQ(ntx[key], 'A');
  ntx[key] = 'a';
  Write("byname.ntx", ntx);
  ToolRun bad = Tool({"check", "fruit.dbf", "byname.ntx"});
  EXPECT_EQ(bad.code, 1) << Show({"check"}, bad);
  EXPECT_NE(bad.out.find("byname.ntx: "), std::string::npos) << bad.out;
  EXPECT_NE(bad.err.find("fruit.dbf"), std::string::npos) << bad.err;

  // reindex takes the key from the damaged file's own header.
  Ok({"reindex", "fruit.dbf", "byname.ntx"});
  EXPECT_EQ(Ok({"check", "fruit.dbf", "byname.ntx"}).out, "OK: 5 records, 1 index\n");
  EXPECT_EQ(Read("byname.ntx")[key], 'A');

  // A table whose header is cut short is a finding of the check, too.
  Write("short.dbf", Read("fruit.dbf").substr(0, 20));
  ToolRun cut = Tool({"check", "short.dbf"});
  EXPECT_EQ(cut.code, 1) << Show({"check", "short.dbf"}, cut);
  EXPECT_NE(cut.out.find("short.dbf"), std::string::npos) << cut.out;
}

// An index damaged in use: a listing that meets it stops with the index,
// the offset and what is wrong, and how to rebuild it; an import whose key
// would go where the damage is writes nothing at all.
TEST_F(QnbdbfTest, DamageMetInUseStopsTheListingAndTheImport) {
  std::string csv = "NAME\n";
  for (int i = 0; i < 200; ++i) csv += "name " + std::to_string(1000 + i) + "\n";
  Write("many.csv", csv);
  Ok({"create", "many", "--fields", "NAME C 20"});
  Ok({"import", "many", "many.csv"});
  Ok({"index", "many", "name", "many.ntx"});
  std::string ntx = Read("many.ntx");
  uint32_t root = U32(ntx, 4);
  uint32_t leaf = U32(ntx, root + U16(ntx, root + 4));  // the root's second child
  size_t key = leaf + U16(ntx, leaf + 2 + 2 * 3) + 8;   // its fourth key
  ASSERT_LT(key + 6, ntx.size());
  ASSERT_EQ(ntx.substr(key, 5), "name ");
  ntx[key] = 'z';  // out of order: a listing that once went round forever
  Write("many.ntx", ntx);
  const std::string table = Read("many.dbf");

  ToolRun list = Tool({"list", "many", "--index", "many.ntx"});
  EXPECT_EQ(list.code, 2) << Show({"list"}, list);
  EXPECT_LT(list.out.size(), 200u * 20) << "the listing did not stop";
  EXPECT_NE(list.err.find("out of order"), std::string::npos) << list.err;
  EXPECT_NE(list.err.find("(" + Path("many.ntx") + " at offset "), std::string::npos) << list.err;
  EXPECT_NE(list.err.find("rebuild it with: qnbdbf reindex many " + Path("many.ntx")),
            std::string::npos)
      << list.err;

  Write("one.csv", "NAME\nname 1050x\n");  // its key belongs in the damaged leaf
  ToolRun imp = Tool({"import", "many", "one.csv", "--index", "many.ntx"});
  EXPECT_EQ(imp.code, 2) << Show({"import"}, imp);
  EXPECT_NE(imp.err.find("out of order"), std::string::npos) << imp.err;
  EXPECT_NE(imp.err.find("0 records imported"), std::string::npos) << imp.err;
  EXPECT_TRUE(Read("many.dbf") == table) << "the table changed";
  EXPECT_TRUE(Read("many.ntx") == ntx) << "the index changed";

  ToolRun check = Tool({"check", "many", "many.ntx"});
  EXPECT_EQ(check.code, 1) << Show({"check"}, check);
  EXPECT_NE(check.err.find("the indexes are rebuilt with: qnbdbf reindex many many.ntx"),
            std::string::npos)
      << check.err;
  Ok({"reindex", "many", "many.ntx"});
  EXPECT_EQ(Ok({"check", "many", "many.ntx"}).out, "OK: 200 records, 1 index\n");
  const std::string all = Ok({"list", "many", "--index", "many.ntx"}).out;
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 200);
}

// addkeys mends what a station killed between its records and their keys
// left, while another station (a real process) goes on appending: it adds
// exactly the missing keys, and the check gives OK once the appender stops.
TEST_F(QnbdbfTest, AddkeysAddsTheMissingKeysWhileAnotherStationAppends) {
  MakeFruit();
  Ok({"index", "fruit.dbf", "upper(name)", "byname.ntx"});
  Ok({"index", "fruit.dbf", "ar", "byprice.ntx"});
  {
    // Records 6..8 in the table only.
    auto t = data::DbfTable::Open(Path("fruit.dbf"), data::ShareMode::kShared);
    ASSERT_TRUE(t.ok());
    for (int i = 0; i < 3; ++i) {
      std::string rec = (*t)->BlankRecord();
      ASSERT_TRUE((*t)->PutField(0, data::Value::Char("Unkeyed " + std::to_string(i)), &rec).ok());
      ASSERT_TRUE((*t)->PutField(1, data::Value::Num(7 + i), &rec).ok());
      ASSERT_TRUE((*t)->AppendRecord(rec).ok());
    }
  }
  ToolRun before = Tool({"check", "fruit.dbf", "byname.ntx", "byprice.ntx"});
  EXPECT_EQ(before.code, 1) << Show({"check"}, before);
  EXPECT_NE(before.out.find("byprice.ntx: record 8 with key"), std::string::npos) << before.out;

  Child appender([&](Child& c) {
    data::DosPaths paths;
    (void)paths.Configure("C=" + dir_.path());
    (void)paths.SetDefault("C:\\");
    data::Engine db;
    db.SetPaths(&paths);
    if (!db.Use("FRUIT", "", data::ShareMode::kShared, {"byname", "byprice"}).ok()) return 3;
    for (int i = 0; i < 1000000; ++i) {
      if (!db.AppendBlank().ok() ||
          !db.ReplaceMany({{"NAME", data::Value::Char("Appended " + std::to_string(i))},
                           {"AR", data::Value::Num(i % 500)}})
               .ok() ||
          !db.Unlock().ok())
        return 4;
      if (i == 0) c.Signal();
      if (c.Await(0)) break;
    }
    return db.CloseArea().ok() ? 0 : 5;
  });
  ASSERT_TRUE(appender.Await(-1));
  // The tool runs again and again while the appender works, until the
  // appender has added a good many records meanwhile.
  static const std::regex kDone(R"(^records 6-(\d+): (\d+) keys? added to (\d+) records?\n)");
  static const std::regex kBusy(R"(^note: record (\d+) is locked by another station \(a write in progress\): left to it$)");
  int keys = 0, records = 0, runs = 0;
  unsigned long last = 0;
  for (; runs < 1000 && last < 8 + 100; ++runs) {
    ToolRun r = Ok({"addkeys", "fruit.dbf", "byname.ntx", "byprice.ntx", "--after", "5"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, kDone)) << r.out;
    last = std::stoul(m[1]);
    keys += std::stoi(m[2]);
    records += std::stoi(m[3]);
    std::istringstream notes(m.suffix().str());
    for (std::string line; std::getline(notes, line);) {
      std::smatch b;
      ASSERT_TRUE(std::regex_match(line, b, kBusy)) << r.out;
      EXPECT_GT(std::stoul(b[1]), 8u) << r.out;  // only the appender's own records
    }
  }
  appender.Signal();
  EXPECT_EQ(appender.Wait(), 0);
  EXPECT_GE(last, 8u + 100) << runs << " runs";
  EXPECT_EQ(keys, 6);
  EXPECT_EQ(records, 3);
  ToolRun after = Ok({"check", "fruit.dbf", "byname.ntx", "byprice.ntx"});
  EXPECT_EQ(after.out.rfind("OK: ", 0), 0u) << after.out;

  // Nothing after the count: nothing to do.
  ToolRun none = Ok({"addkeys", "fruit.dbf", "byname.ntx", "--after", "4000000000"});
  EXPECT_EQ(none.out.rfind("no records after record 4000000000 (the table has ", 0), 0u)
      << none.out;
}

// check reads every field: what list and export refuse, check reports with
// record, field and offset; its output is valid UTF-8 whatever the bytes.
TEST_F(QnbdbfTest, CheckReportsEveryFieldThatCannotBeRead) {
  MakeFruit();
  std::string t = Read("fruit.dbf");
  t.replace(kHeaderLen + 2 * kRecordLen + 21, 8, "  ***.**");  // record 3, AR
  t[32 + 2] = char(0xFF);                                      // NAME's name: "NA\xFFE"
  Write("fruit.dbf", t);
  ToolRun exp = Tool({"export", "fruit.dbf", "out.csv"});
  EXPECT_EQ(exp.code, 2) << Show({"export"}, exp);
  ToolRun bad = Tool({"check", "fruit.dbf"});
  EXPECT_EQ(bad.code, 1) << Show({"check"}, bad);
  EXPECT_EQ(bad.out, "fruit.dbf: record 3, field AR: \"  ***.**\" holds asterisks (a value that "
                     "did not fit) (" + Path("fruit.dbf") + " at offset " +
                     std::to_string(kHeaderLen + 2 * kRecordLen + 21) + ")\n");

  // A field name byte FFh where a field holds what it may not: escaped.
  t = Read("fruit.dbf");
  t.replace(kHeaderLen + 2 * kRecordLen + 21, 8, "  350.00");
  t.replace(kHeaderLen + 1 * kRecordLen + 1, 3, "\xA0\xFF\x1B");  // a character field: fine
  t[kHeaderLen + 1 * kRecordLen + 37] = char(0x8E);                // JO of record 2: no logical
  Write("fruit.dbf", t);
  bad = Tool({"check", "fruit.dbf"});
  EXPECT_EQ(bad.code, 1) << Show({"check"}, bad);
  EXPECT_EQ(bad.out, "fruit.dbf: record 2, field JO: \"\\x8E\" is not a logical (T, t, Y, y, F, "
                     "f, N, n, ? or blank) (" + Path("fruit.dbf") + " at offset " +
                     std::to_string(kHeaderLen + 1 * kRecordLen + 37) + ")\n");

  // An append that did not finish is named, and is no problem.
  t = Read("fruit.dbf");
  t[kHeaderLen + 1 * kRecordLen + 37] = 'T';
  t.pop_back();
  t += std::string(kRecordLen, ' ') + "\x1A";
  Write("fruit.dbf", t);
  ToolRun tail = Ok({"check", "fruit.dbf"});
  EXPECT_EQ(tail.out, "OK: 5 records, 0 indexes\nnote: fruit.dbf: " + std::to_string(kRecordLen + 1) +
                          " bytes after the last of the 5 records: an append that did not finish "
                          "(the next append writes over them)\n");
}

TEST_F(QnbdbfTest, CheckOfAMemoryFile) {
  Ok({"mem", "set", "m.mem", "SZAM", "N", "12.5"});
  Ok({"mem", "set", "m.mem", "NEV", "C", "Körte"});
  EXPECT_EQ(Ok({"check", "m.mem"}).out, "OK: 2 variables\n");
  std::string m = Read("m.mem");
  m[16] = 0;  // SZAM's width
  Write("m.mem", m);
  ToolRun bad = Tool({"check", "m.mem"});
  EXPECT_EQ(bad.code, 1) << Show({"check"}, bad);
  EXPECT_EQ(bad.out, "memory file: variable SZAM has width 0 and 1 decimals, which no number can "
                     "have (" + Path("m.mem") + " at offset 16)\n");
  EXPECT_EQ(Tool({"check", "m.mem", "x.ntx"}).code, 2);
}

TEST_F(QnbdbfTest, ExportImportRoundTripKeepsCodePageBytesAndIndexes) {
  MakeFruit();
  Write("extra.csv", "NAME,AR\n\"Kávé \"\"Extra\"\", őrölt\",1\n");
  Ok({"import", "fruit.dbf", "extra.csv"});
  Ok({"export", "fruit.dbf", "out.csv"});
  const std::string want =
      "NAME,AR,DATUM,JO\r\n"
      "Körte,99.00,,F\r\n"
      "Alma Jonatán,120.50,2024-03-01,T\r\n"
      "\"Szőlő, alma\",350.00,2023-12-31,\r\n"
      "Tűzhely gáz,80.25,2024-02-29,T\r\n"
      "Alma Golden,50.00,2024-01-15,F\r\n"
      "\"Kávé \"\"Extra\"\", őrölt\",1.00,,\r\n";
  EXPECT_EQ(Read("out.csv"), want);

  // Code page 852 inside: ű FB, á A0, ő 8B, ö 94.
  std::string t = Read("fruit.dbf");
  EXPECT_EQ(t.substr(kHeaderLen + 3 * kRecordLen, kRecordLen),
            std::string(" T\xFBzhely g\xA0z         ") + "   80.2520240229T");
  EXPECT_EQ(t.substr(kHeaderLen + 5 * kRecordLen + 1, 20),
            std::string("K\xA0v\x82 \"Extra\", \x8Br\x94lt "));

  // Into an empty copy whose index is kept current by the import.
  Ok({"create", "copy.dbf", "--fields", kFields});
  Ok({"index", "copy.dbf", "upper(name)", "copy.ntx"});
  Ok({"import", "copy.dbf", "out.csv", "--index", "copy.ntx"});
  EXPECT_EQ(Read("copy.dbf").substr(kHeaderLen), t.substr(kHeaderLen));
  EXPECT_EQ(Ok({"check", "copy.dbf", "copy.ntx"}).out, "OK: 6 records, 1 index\n");
  Ok({"export", "copy.dbf", "again.csv"});
  EXPECT_EQ(Read("again.csv"), want);
}

TEST_F(QnbdbfTest, ImportRefusesBadInputAndWritesNothing) {
  MakeFruit();
  Ok({"index", "fruit.dbf", "upper(name)", "byname.ntx"});
  struct Case {
    const char* name;
    std::string csv;
    std::vector<std::string> want;  // each must appear on stderr
  };
  const Case cases[] = {
      {"unknown column", "NAME,PRICE,COLOR\nx,1,red\n", {"unknown columns \"PRICE\", \"COLOR\""}},
      {"too wide number", "NAME,AR\nok,1\nx,1234567.5\n", {"line 3, column 2 (AR)", "too wide"}},
      {"too many decimals", "NAME,AR\nx,1.234\n", {"line 2, column 2 (AR)", "decimals"}},
      {"not a number", "NAME,AR\nx,12a\n", {"line 2, column 2 (AR)", "not a number"}},
      {"bad date",
       "DATUM,NAME\n2024-01-01,ok\n2024-02-30,x\n",
       {"line 3, column 1 (DATUM)", "2024-02-30"}},
      {"unmappable", "NAME\nok\nEuró €\n", {"line 3, column 1 (NAME)", "U+20AC"}},
      {"text too long",
       "NAME\n" + std::string(21, 'x') + "\n",
       {"line 2, column 1 (NAME)", "longer"}},
      {"bad logical", "NAME,JO\nx,maybe\n", {"line 2, column 2 (JO)"}},
      {"value count", "NAME,AR\nx,1\ny\n", {"line 3", "1 values, the header has 2"}},
      {"unterminated quote", "NAME\nok\n\"open\n", {"line 3", "closing quote"}},
      {"text after quote", "NAME\n\"a\"b\n", {"line 2", "after a closing quote"}},
  };
  const std::string table = Read("fruit.dbf");
  const std::string index = Read("byname.ntx");
  for (const Case& c : cases) {
    Write("bad.csv", c.csv);
    std::vector<std::string> args = {"import", "fruit.dbf", "bad.csv", "--index", "byname.ntx"};
    ToolRun r = Tool(args);
    EXPECT_EQ(r.code, 2) << c.name << "\n" << Show(args, r);
    EXPECT_NE(r.err.find("bad.csv"), std::string::npos) << c.name << "\n" << r.err;
    for (const std::string& w : c.want)
      EXPECT_NE(r.err.find(w), std::string::npos) << c.name << ": want \"" << w << "\"\n" << r.err;
    EXPECT_TRUE(Read("fruit.dbf") == table) << c.name << ": table changed";
    EXPECT_TRUE(Read("byname.ntx") == index) << c.name << ": index changed";
  }
}

// What a Hungarian spreadsheet writes by default: ";" between cells, a
// decimal comma, dates as 2024.03.01., IGAZ/HAMIS, and (Excel) Windows-1250
// text; the same rows as kFruitCsv must arrive whichever way they come.
TEST_F(QnbdbfTest, ImportReadsHungarianSpreadsheetCsv) {
  const std::string want =
      "1 |Körte|99.00||F\n"
      "2 |Alma Jonatán|120.50|2024-03-01|T\n"
      "3 |Szőlő; alma|350.00|2023-12-31|\n"
      "4 |Tűzhely gáz|80.25|2024-02-29|T\n"
      "5 |Alma Golden|-50.00|2024-01-15|F\n";
  const std::string utf8 =
      "NAME;AR;DATUM;JO\r\n"
      "Körte;99;;HAMIS\r\n"
      "Alma Jonatán;120,5;2024.03.01.;IGAZ\r\n"
      "\"Szőlő; alma\";350,00;2023. 12. 31.;\r\n"
      "Tűzhely gáz;80,25;2024.2.29;TRUE\r\n"
      "Alma Golden;-50;2024-01-15;F\r\n";
  // The same text in Windows-1250: ö F6, á E1, ő F5, ű FB.
  const std::string cp1250 =
      "NAME;AR;DATUM;JO\r\n"
      "K\xF6rte;99;;HAMIS\r\n"
      "Alma Jonat\xE1n;120,5;2024.03.01.;IGAZ\r\n"
      "\"Sz\xF5l\xF5; alma\";350,00;2023. 12. 31.;\r\n"
      "T\xFBzhely g\xE1z;80,25;2024.2.29;TRUE\r\n"
      "Alma Golden;-50;2024-01-15;F\r\n";
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> options;
    std::string report;  // in the summary line
  };
  const Case cases[] = {
      {"UTF-8", utf8, {}, "(UTF-8, separator \";\", decimal comma)"},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8, {}, "(UTF-8, separator \";\""},
      {"Windows-1250", cp1250, {}, "(Windows-1250, separator \";\", decimal comma)"},
      {"Windows-1250 named", cp1250, {"--encoding", "windows-1250"}, "(Windows-1250"},
      {"separator named", utf8, {"--separator", ";"}, "(UTF-8, separator \";\", decimal comma)"},
  };
  for (const Case& c : cases) {
    Ok({"create", "fruit.dbf", "--fields", kFields, "--replace"});
    Write("hu.csv", c.csv);
    std::vector<std::string> args = {"import", "fruit", "hu.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolRun r = Ok(args);
    EXPECT_NE(r.out.find("5 records imported from hu.csv " + c.report), std::string::npos)
        << c.what << "\n"
        << r.out;
    EXPECT_EQ(Ok({"list", "fruit"}).out, want) << c.what;
  }
  // Code page 852 in the table whichever the file's code page: ő 8B, ű FB.
  EXPECT_EQ(Read("fruit.dbf").substr(kHeaderLen + 2 * kRecordLen + 1, 5), "Sz\x8Bl\x8B");
  EXPECT_EQ(Read("fruit.dbf").substr(kHeaderLen + 3 * kRecordLen + 1, 2), "T\xFB");

  // A single column needs no separator; a comma file keeps its decimal point.
  Ok({"create", "fruit.dbf", "--fields", kFields, "--replace"});
  Write("one.csv", "NAME\nKörte\n");
  Write("comma.csv", "NAME,AR\n\"Alma; Jonatán\",120.5\n");
  Ok({"import", "fruit", "one.csv"});
  EXPECT_NE(Ok({"import", "fruit", "comma.csv"}).out.find("separator \",\")"), std::string::npos);
  EXPECT_EQ(Ok({"list", "fruit"}).out, "1 |Körte|||\n2 |Alma; Jonatán|120.50||\n");
}

TEST_F(QnbdbfTest, ImportRefusesWhatItCannotReadSafely) {
  MakeFruit();
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> options;
    std::vector<std::string> want;  // each must appear on stderr
  };
  const Case cases[] = {
      {"decimal point in a ; file",
       "NAME;AR\nx;1,5\ny;12.5\n",
       {},
       {"line 3, column 2 (AR)", "\"12.5\" is not a number", "decimal mark is a comma"}},
      {"decimal comma in a , file", "NAME,AR\nx,\"12,5\"\n", {}, {"line 2, column 2 (AR)"}},
      {"both separators in the header", "NAME,AR;JO\nx,1;T\n", {}, {"--separator"}},
      {"not UTF-8 when told so",
       "NAME\nok\nK\xF6rte\n",
       {"--encoding", "utf-8"},
       {"line 3: not UTF-8"}},
      {"a byte Windows-1250 lacks", "NAME\nK\xF6rte\n\x81\n", {}, {"line 3", "81h"}},
      {"a date that is no date", "NAME;DATUM\nx;2024.02.30.\n", {}, {"line 2, column 2 (DATUM)"}},
      {"a half Hungarian date", "NAME;DATUM\nx;2024.02\n", {}, {"line 2, column 2 (DATUM)"}},
  };
  const std::string table = Read("fruit.dbf");
  for (const Case& c : cases) {
    Write("bad.csv", c.csv);
    std::vector<std::string> args = {"import", "fruit.dbf", "bad.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolRun r = Tool(args);
    EXPECT_EQ(r.code, 2) << c.what << "\n" << Show(args, r);
    EXPECT_NE(r.err.find("bad.csv"), std::string::npos) << c.what << "\n" << r.err;
    for (const std::string& w : c.want)
      EXPECT_NE(r.err.find(w), std::string::npos) << c.what << ": want \"" << w << "\"\n" << r.err;
    EXPECT_TRUE(Read("fruit.dbf") == table) << c.what << ": table changed";
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"import", "fruit.dbf", "bad.csv", "--separator", "|"},
           {"import", "fruit.dbf", "bad.csv", "--encoding", "latin-2"}}) {
    ToolRun r = Tool(args);
    EXPECT_EQ(r.code, 2) << Show(args, r);
    EXPECT_TRUE(Read("fruit.dbf") == table) << Show(args, r);
  }
}

// Tables whose layout keys on a code take no second record of a code: the
// whole import is refused, every such row named, unless --allow-duplicates.
TEST_F(QnbdbfTest, ImportRefusesCodesThatExistUnlessAllowed) {
  Ok({"create", "arutor", "--layout", "ARUTOR", "--with-indexes"});
  Write("first.csv", "ARUKOD;ARUNEV;FOGY_AR\n10100001;ALMA;249\n10100002;KÖRTE;449\n");
  Ok({"import", "arutor", "first.csv", "--index", "arutor1", "arutor2"});
  Ok({"create", "kod", "--layout", "KOD"});
  Write("kod.csv", "SZOTARKOD,KOD,MEGNEVEZES\n02,0001,KÉSZPÉNZ\n05,0001,Minőségi kifogás\n");
  Ok({"import", "kod", "kod.csv"});  // the same KOD in two dictionaries
  Ok({"create", "p4", "--layout", "PARTNER"});
  Write("p4.csv", "PARTKOD,PARTNEV\n0001,ALFA KFT.\n");
  Ok({"import", "p4", "p4.csv"});

  struct Case {
    const char* what;
    const char* table;
    std::string csv;
    std::vector<std::string> want;  // each must appear on stderr
  };
  const Case cases[] = {
      {"article codes in the table and twice in the file",
       "arutor",
       "ARUKOD;ARUNEV\n10100003;SZŐLŐ\n10100002;KÖRTE II.\n10100003;SZŐLŐ FEHÉR\n",
       {"dup.csv line 3: ARUKOD \"10100002\" is in", "arutor.dbf already (record 2)",
        "dup.csv line 4: ARUKOD \"10100003\" is on line 2 as well",
        "the ARUTOR layout keeps one record per ARUKOD"}},
      {"dictionary row",
       "kod",
       "SZOTARKOD,KOD,MEGNEVEZES\n02,0002,ÁTUTALÁS\n02,0001,KP\n",
       {"dup.csv line 3: SZOTARKOD+KOD \"02\"+\"0001\" is in", "kod.dbf already (record 1)"}},
      {"a table of another name in a code-keyed layout",
       "p4",
       "PARTKOD,PARTNEV\n0001,X\n",
       {"dup.csv line 2: PARTKOD \"0001\" is in", "p4.dbf already (record 1)",
        "the PARTNER layout keeps one record per PARTKOD"}},
  };
  for (const Case& c : cases) {
    const std::string table = Read(std::string(c.table) + ".dbf");
    Write("dup.csv", c.csv);
    ToolRun r = Tool({"import", c.table, "dup.csv"});
    EXPECT_EQ(r.code, 2) << c.what << "\n" << Show({"import", c.table}, r);
    for (const std::string& w : c.want)
      EXPECT_NE(r.err.find(w), std::string::npos) << c.what << ": want \"" << w << "\"\n" << r.err;
    EXPECT_NE(r.err.find("nothing imported"), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_TRUE(Read(std::string(c.table) + ".dbf") == table) << c.what << ": table changed";
  }
  EXPECT_TRUE(Ok({"check", "arutor", "arutor1", "arutor2"}).out.find("OK: 2 records") == 0);

  // Asked for, the rows go in all the same.
  Write("dup.csv", "ARUKOD;ARUNEV\n10100002;KÖRTE II.\n");
  Ok({"import", "arutor", "dup.csv", "--index", "arutor1", "arutor2", "--allow-duplicates"});
  EXPECT_EQ(Ok({"list", "arutor", "--filter", "ARUKOD = '10100002'"}).out.substr(0, 2), "2 ");
  EXPECT_EQ(Ok({"check", "arutor", "arutor1", "arutor2"}).out, "OK: 3 records, 2 indexes\n");

  // A deleted record's code is free again.
  std::string t = Read("p4.dbf");
  t[U16(t, 8)] = '*';  // record 1, at the header length
  Write("p4.dbf", t);
  Write("dup.csv", "PARTKOD,PARTNEV\n0001,ALFA ÚJ KFT.\n");
  Ok({"import", "p4", "dup.csv"});
}

// Without --index an import keeps current the indexes the index directory
// table beside the table lists for it, found where PATH_NTX places them (or
// beside the table); one it cannot find refuses the import whole.
TEST_F(QnbdbfTest, ImportWithoutIndexKeepsTheListedIndexesCurrent) {
  ::mkdir(Path("ntx").c_str(), 0755);
  Ok({"create", "open_ind", "--layout", "OpEn_iNd"});
  Write("dir.csv", "FILE_NAME,IND_FILE_N\nARUK,aruk1\nMAS,mas1\nARUK,aruk2\n");
  Ok({"import", "open_ind", "dir.csv"});
  Ok({"create", "aruk", "--fields", "KOD C 6, NEV C 20"});
  Ok({"index", "aruk", "kod", "aruk1"});
  Ok({"index", "aruk", "upper(nev)", "aruk2"});
  Ok({"create", "egyeb", "--fields", "KOD C 6"});
  Write("one.csv", "KOD,NEV\nA1,alma\n");
  Write("two.csv", "KOD,NEV\nB2,körte\n");

  // Beside the table.
  ToolRun r = Ok({"import", "aruk", "one.csv"});
  EXPECT_NE(r.out.find("aruk1.ntx kept current"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("aruk2.ntx kept current"), std::string::npos) << r.out;
  EXPECT_EQ(Ok({"check", "aruk", "aruk1", "aruk2"}).out, "OK: 1 records, 2 indexes\n");

  // Moved where the installation keeps its indexes: not found beside the
  // table, the import is refused before anything is written, naming both.
  for (const char* ix : {"aruk1.ntx", "aruk2.ntx"})
    ASSERT_EQ(::rename(Path(ix).c_str(), Path(std::string("ntx/") + ix).c_str()), 0);
  const std::string table = Read("aruk.dbf");
  ToolRun refused = Tool({"import", "aruk", "two.csv"});
  EXPECT_EQ(refused.code, 2) << Show({"import", "aruk", "two.csv"}, refused);
  EXPECT_NE(refused.err.find("open_ind.dbf lists aruk1, aruk2 for it, not found beside the table"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("nothing imported"), std::string::npos) << refused.err;
  EXPECT_TRUE(Read("aruk.dbf") == table) << "table changed";

  // Placed by PATH_NTX on drive C, as the program places them.
  const std::string program_env =
      "QNB_DRIVES=" + ShellQuote("C=" + dir_.path()) + " PATH_NTX=" + ShellQuote("C:\\ntx");
  r = Ok({"import", "aruk", "two.csv"}, program_env);
  EXPECT_NE(r.out.find("ntx/aruk1.ntx kept current"), std::string::npos) << r.out;
  EXPECT_EQ(Ok({"check", "aruk", "ntx/aruk1", "ntx/aruk2"}).out, "OK: 2 records, 2 indexes\n");
  EXPECT_EQ(Ok({"list", "aruk", "--index", "ntx/aruk2"}).out, "1 |A1|alma\n2 |B2|körte\n");

  // A table the directory does not list, and one without a directory, are
  // imported with a note that no index was kept current.
  Write("k.csv", "KOD\nC3\n");
  r = Ok({"import", "egyeb", "k.csv"});
  EXPECT_NE(r.out.find("note: " + Path("open_ind.dbf") + " lists no index for the table"),
            std::string::npos)
      << r.out;
  ::unlink(Path("open_ind.dbf").c_str());
  r = Ok({"import", "egyeb", "k.csv"});
  EXPECT_NE(r.out.find("note: no index directory table beside the table"), std::string::npos)
      << r.out;
}

// A key check finds wrong is shown as the text it holds: code page 852
// letters in UTF-8, only control bytes escaped.
TEST_F(QnbdbfTest, CheckShowsKeysAsText) {
  Ok({"create", "nevek", "--fields", "NEV C 12"});
  Ok({"index", "nevek", "nev", "nevek1"});
  Write("a.csv", "NEV\nNÉLKÜL\n\"Ár\x01vált\"\n");
  Ok({"import", "nevek", "a.csv"});  // no index directory: nevek1 is not kept current
  ToolRun r = Tool({"check", "nevek", "nevek1"});
  EXPECT_EQ(r.code, 1) << Show({"check", "nevek", "nevek1"}, r);
  EXPECT_NE(r.out.find("record 1 with key 'NÉLKÜL      ' is missing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("record 2 with key 'Ár\\x01vált     ' is missing"), std::string::npos)
      << r.out;
}

// export writes what a Hungarian spreadsheet opens when asked: ";" between
// cells with a decimal comma, Windows-1250 text; and import reads it back.
TEST_F(QnbdbfTest, ExportForAHungarianSpreadsheet) {
  MakeFruit();
  struct Case {
    std::vector<std::string> options;
    std::string want;
  };
  const Case cases[] = {
      {{},
       "NAME,AR,DATUM,JO\r\nKörte,99.00,,F\r\nAlma Jonatán,120.50,2024-03-01,T\r\n"
       "\"Szőlő, alma\",350.00,2023-12-31,\r\nTűzhely gáz,80.25,2024-02-29,T\r\n"
       "Alma Golden,50.00,2024-01-15,F\r\n"},
      {{"--separator", ";"},
       "NAME;AR;DATUM;JO\r\nKörte;99,00;;F\r\nAlma Jonatán;120,50;2024-03-01;T\r\n"
       "Szőlő, alma;350,00;2023-12-31;\r\nTűzhely gáz;80,25;2024-02-29;T\r\n"
       "Alma Golden;50,00;2024-01-15;F\r\n"},
      // ö F6, á E1, ő F5, ű FB.
      {{"--separator", ";", "--encoding", "windows-1250"},
       "NAME;AR;DATUM;JO\r\nK\xF6rte;99,00;;F\r\nAlma Jonat\xE1n;120,50;2024-03-01;T\r\n"
       "Sz\xF5l\xF5, alma;350,00;2023-12-31;\r\nT\xFBzhely g\xE1z;80,25;2024-02-29;T\r\n"
       "Alma Golden;50,00;2024-01-15;F\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export", "fruit", "out.csv", "--replace"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Ok(args);
    EXPECT_EQ(Read("out.csv"), c.want) << Show(args, {});
    // Read back, the rows are the table's.
    Ok({"create", "back", "--fields", kFields, "--replace"});
    Ok({"import", "back", "out.csv"});
    EXPECT_EQ(Ok({"list", "back"}).out, Ok({"list", "fruit"}).out) << Show(args, {});
  }
  // A cell holding ";" is quoted.
  Write("semi.csv", "NAME\nAlma; Golden\n");
  Ok({"import", "fruit", "semi.csv"});
  Ok({"export", "fruit", "semi_out.csv", "--separator", ";"});
  EXPECT_NE(Read("semi_out.csv").find("\r\n\"Alma; Golden\";;;\r\n"), std::string::npos)
      << Read("semi_out.csv");

  // A character Windows-1250 lacks (the box drawing of code page 852) is
  // refused with its record and field, and no file is written.
  Write("box.csv", "NAME\n\xE2\x95\x94 keret\n");
  Ok({"import", "fruit", "box.csv"});
  ToolRun r = Tool({"export", "fruit", "box_out.csv", "--encoding", "windows-1250"});
  EXPECT_EQ(r.code, 2) << Show({"export"}, r);
  EXPECT_NE(r.err.find("record 7, field NAME: \"\xE2\x95\x94\" (U+2554) has no Windows-1250 byte"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(::access(Path("box_out.csv").c_str(), F_OK) == 0) << "a file was written";
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--separator", "|"}, {"--encoding", "latin-2"}}) {
    std::vector<std::string> args = {"export", "fruit", "x.csv"};
    args.insert(args.end(), bad.begin(), bad.end());
    ToolRun u = Tool(args);
    EXPECT_EQ(u.code, 2) << Show(args, u);
    EXPECT_NE(u.err.find("usage:"), std::string::npos) << u.err;
  }
}

TEST_F(QnbdbfTest, MemSetAndListRoundTrip) {
  Ok({"mem", "set", "site.mem", "T_CEG", "C", "Minta Kft."});
  Ok({"mem", "set", "site", "V_AFA", "N", "27.5"});
  Ok({"mem", "set", "site", "D_NAP", "D", "2024-02-29"});
  Ok({"mem", "set", "site", "JO", "L", "T"});
  Ok({"mem", "set", "site", "URES", "D", ""});
  ToolRun rep = Ok({"mem", "set", "site", "t_ceg", "C", "Győri Kft."});  // replaces, any case
  EXPECT_NE(rep.out.find("T_CEG replaced"), std::string::npos) << rep.out;
  ToolRun list = Ok({"mem", "list", "site.mem"});
  EXPECT_EQ(list.out,
            "T_CEG      C \"Győri Kft.\"\n"
            "V_AFA      N 27.5  (width 12, decimals 1)\n"
            "D_NAP      D 2024-02-29\n"
            "JO         L .T.\n"
            "URES       D (empty date)\n");
  std::string mem = Read("site.mem");
  EXPECT_EQ(mem.substr(0, 6), std::string("T_CEG\0", 6));
  EXPECT_EQ(mem.substr(32, 11), std::string("Gy\x8Bri Kft.\0", 11));  // code page 852 inside
  EXPECT_EQ(mem.back(), '\x1A');

  // A garbled file is refused, by list and by set, and left as it was.
  std::string garbled = mem;
  garbled[11] = 'X';  // the first entry's type byte
  Write("bad.mem", garbled);
  ToolRun l = Tool({"mem", "list", "bad.mem"});
  EXPECT_EQ(l.code, 2) << Show({"mem", "list"}, l);
  EXPECT_NE(l.err.find("bad.mem at offset 11"), std::string::npos) << l.err;
  ToolRun s = Tool({"mem", "set", "bad.mem", "A", "C", "x"});
  EXPECT_EQ(s.code, 2) << Show({"mem", "set"}, s);
  EXPECT_TRUE(Read("bad.mem") == garbled);
  Write("cut.mem", mem.substr(0, 40));
  EXPECT_EQ(Tool({"mem", "list", "cut.mem"}).code, 2);

  // Values that do not fit their type change nothing.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"mem", "set", "site", "X", "N", "12a"},
                                             {"mem", "set", "site", "X", "D", "2024-13-01"},
                                             {"mem", "set", "site", "X", "L", "maybe"},
                                             {"mem", "set", "site", "X", "C", "€"},
                                             {"mem", "set", "site", "1X", "C", "a"},
                                             {"mem", "set", "site", "X", "Q", "a"}}) {
    ToolRun r = Tool(args);
    EXPECT_EQ(r.code, 2) << Show(args, r);
    EXPECT_TRUE(Read("site.mem") == mem) << Show(args, r);
  }
}

TEST_F(QnbdbfTest, CreateFromTheCatalogueWithIndexes) {
  Ok({"create", "ARUTOR.DBF", "--layout", "arutor", "--with-indexes"});
  // New files get lower-case names, as the program creates them.
  std::vector<std::string> check = {"check", "arutor.dbf"};
  for (int i = 1; i <= 6; ++i) check.push_back("arutor" + std::to_string(i) + ".ntx");
  EXPECT_EQ(Ok(check).out, "OK: 0 records, 6 indexes\n");
  EXPECT_NE(Ok({"struct", "arutor"}).out.find("Fields:        33\n"), std::string::npos);

  // An existing table is not overwritten unless asked.
  const std::string before = Read("arutor.dbf");
  ToolRun again = Tool({"create", "arutor.dbf", "--fields", "A C 1"});
  EXPECT_EQ(again.code, 2) << Show({"create"}, again);
  EXPECT_NE(again.err.find("--replace"), std::string::npos) << again.err;
  EXPECT_TRUE(Read("arutor.dbf") == before);
  Ok({"create", "arutor.dbf", "--fields", "A C 1", "--replace"});
  EXPECT_NE(Ok({"struct", "arutor"}).out.find("Fields:        1\n"), std::string::npos);
}

TEST_F(QnbdbfTest, IndexesOfATableNamedOtherwiseAreNamedAfterIt) {
  Ok({"create", "partner", "--layout", "PARTNER", "--with-indexes"});
  Write("partner.csv", "PARTKOD,PARTNEV\n0001,ALFA KFT.\n0002,BÉTA BT.\n");
  Ok({"import", "partner", "partner.csv", "--index", "partner1", "partner2", "partner3"});
  const std::string own_index = Read("partner1.ntx");

  ToolRun r = Ok({"create", "p4", "--layout", "partner", "--with-indexes"});
  for (const char* want : {"p41.ntx: ", "p42.ntx: ", "p43.ntx: "})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  EXPECT_TRUE(Read("partner1.ntx") == own_index) << "partner1.ntx was overwritten";
  EXPECT_EQ(Ok({"check", "partner", "partner1", "partner2", "partner3"}).out,
            "OK: 2 records, 3 indexes\n");
  EXPECT_EQ(Ok({"check", "p4", "p41", "p42", "p43"}).out, "OK: 0 records, 3 indexes\n");
  // The numbering follows the layout's order: p42 has PARTNER2's key.
  EXPECT_EQ(Read("p42.ntx").substr(22, 8), std::string("partnev\0", 8));
}

TEST_F(QnbdbfTest, NoCommandOverwritesAFileWithoutReplace) {
  MakeFruit();
  Ok({"index", "fruit.dbf", "upper(name)", "byname.ntx"});
  // Commands whose work is to rewrite the file they name need no --replace.
  Ok({"reindex", "fruit.dbf", "byname.ntx"});
  Ok({"mem", "set", "site", "A", "C", "x"});
  Ok({"mem", "set", "site", "A", "C", "y"});
  Write("fruit_out.csv", "kept\n");
  Write("k1.ntx", "another table's index");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string kept;    // this file stays as it is
    std::string absent;  // and this one is not created ("" none)
  };
  const Case cases[] = {
      {"index over an index", {"index", "fruit.dbf", "ar", "byname.ntx"}, "byname.ntx", ""},
      {"index, name without extension",
       {"index", "fruit", "upper(name)", "BYNAME"},
       "byname.ntx",
       ""},
      {"export over a file", {"export", "fruit.dbf", "fruit_out.csv"}, "fruit_out.csv", ""},
      {"create over a table", {"create", "fruit", "--fields", "A C 1"}, "fruit.dbf", ""},
      {"create over an index",
       {"create", "k", "--layout", "KOD", "--with-indexes"},
       "k1.ntx",
       "k.dbf"},
  };
  for (const Case& c : cases) {
    const std::string before = Read(c.kept);
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.code, 2) << c.what << "\n" << Show(c.args, r);
    EXPECT_NE(r.err.find("exists already (give --replace to overwrite it)"), std::string::npos)
        << c.what << "\n"
        << r.err;
    EXPECT_NE(r.err.find(c.kept), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_TRUE(Read(c.kept) == before) << c.what << ": " << c.kept << " changed";
    if (!c.absent.empty()) {
      EXPECT_NE(access(Path(c.absent).c_str(), F_OK), 0) << c.what << ": " << c.absent;
    }
    // With --replace the same command goes through.
    std::vector<std::string> replace = c.args;
    replace.push_back("--replace");
    Ok(replace);
    EXPECT_FALSE(Read(c.kept) == before) << c.what << ": " << c.kept << " not rewritten";
  }
  EXPECT_EQ(Ok({"check", "k", "k1"}).out, "OK: 0 records, 1 index\n");
}

// Long work draws a progress bar on the standard error when that is a
// terminal, and writes nothing extra otherwise.
TEST_F(QnbdbfTest, ProgressBarOnlyOnATerminal) {
  std::string csv = "NAME,AR\n";
  for (int i = 0; i < 5000; ++i)
    csv += "name " + std::to_string(i) + "," + std::to_string(i) + "\n";
  Write("many.csv", csv);
  const std::vector<std::vector<std::string>> work = {
      {"create", "many", "--fields", "NAME C 20, AR N 8 2"},
      {"index", "many", "name", "many.ntx"},
      {"import", "many", "many.csv", "--index", "many.ntx"},
      {"reindex", "many", "many.ntx"},
      {"check", "many", "many.ntx"},
      {"create", "arutor", "--layout", "ARUTOR", "--with-indexes"},
      {"import", "arutor", "many.csv"},  // refused: no such columns
  };
  for (const auto& args : work) {
    ToolRun r = Tool(args);
    EXPECT_EQ(r.code, args[1] == "arutor" && args[0] == "import" ? 2 : 0) << Show(args, r);
    if (r.code == 0) {
      EXPECT_EQ(r.err, "") << Show(args, r);
    }
    EXPECT_EQ(r.err.find('%'), std::string::npos) << Show(args, r);
  }

  // On a terminal: the bar, then wiped ("\r", blanks, "\r") before the
  // tool's own line.
  struct Case {
    std::vector<std::string> args;
    std::string label;
    std::string summary;
  };
  const Case cases[] = {
      {{"reindex", Path("many.dbf"), Path("many.ntx")}, "many.ntx", Path("many.ntx") + ": 5000"},
      {{"check", Path("many.dbf"), Path("many.ntx")}, "checking many.dbf", "OK: 5000 records"},
      {{"import", Path("many.dbf"), Path("many.csv")},
       "importing many.csv",
       Path("many.dbf") + ": 5000 records imported"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out;
    ASSERT_EQ(qnb::testing::RunOnTerminal(argv, {}, &out), 0) << c.label << "\n" << out;
    const std::string tail = out.substr(out.size() > 400 ? out.size() - 400 : 0);
    size_t bar = out.find(c.label);
    size_t full = out.find("] 100%", bar);
    size_t wiped = out.find("\r" + std::string(40, ' '), full);
    size_t summary = out.find("\r" + c.summary, wiped);
    EXPECT_NE(bar, std::string::npos) << c.label << "\n..." << tail;
    EXPECT_NE(full, std::string::npos) << c.label << "\n..." << tail;
    EXPECT_NE(wiped, std::string::npos) << c.label << "\n..." << tail;
    EXPECT_NE(summary, std::string::npos) << c.label << "\n..." << tail;
  }
}

TEST_F(QnbdbfTest, UsageErrorsAndBadFilesExitTwo) {
  MakeFruit();
  Ok({"index", "fruit.dbf", "upper(name)", "byname.ntx"});
  std::string hdr = Read("fruit.dbf");
  hdr[10] = 99;  // record length that does not match the fields
  Write("garbled.dbf", hdr);
  std::string ntx = Read("byname.ntx");
  ntx[0] = 0x7F;  // signature
  Write("garbled.ntx", ntx);
  Write("empty.ntx", "");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"list"},
      {"list", "fruit.dbf", "extra"},
      {"list", "fruit.dbf", "--bogus"},
      {"list", "fruit.dbf", "--index"},
      {"list", "missing.dbf"},
      {"list", "fruit.dbf", "--filter", "AR >"},
      {"list", "fruit.dbf", "--filter", "NOSUCH > 1"},
      {"list", "fruit.dbf", "--filter", "AR"},
      {"list", "fruit.dbf", "--index", "garbled.ntx"},
      {"list", "garbled.dbf"},
      {"struct", "garbled.dbf"},
      {"export", "garbled.dbf", "x.csv"},
      {"index", "fruit.dbf", "upper(name)"},
      {"index", "fruit.dbf", "nosuch", "x.ntx"},
      {"reindex", "fruit.dbf"},
      {"reindex", "fruit.dbf", "garbled.ntx"},
      {"reindex", "fruit.dbf", "empty.ntx"},
      {"addkeys", "fruit.dbf", "byname.ntx"},
      {"addkeys", "fruit.dbf", "--after", "2"},
      {"addkeys", "fruit.dbf", "byname.ntx", "--after", "x"},
      {"addkeys", "fruit.dbf", "byname.ntx", "--after", "99999999999"},
      {"addkeys", "fruit.dbf", "garbled.ntx", "--after", "2"},
      {"check"},
      {"check", "fruit.dbf", "missing.ntx"},
      {"create", "x.dbf"},
      {"create", "x.dbf", "--layout", "ARUTOR", "--fields", "A C 1"},
      {"create", "x.dbf", "--layout", "NOSUCH"},
      {"create", "x.dbf", "--fields", "A C 1", "--with-indexes"},
      {"create", "x.dbf", "--fields", "A C"},
      {"create", "x.dbf", "--fields", "A N 3 2"},
      {"create", "x.dbf", "--fields", "A X 3"},
      {"create", "nodir/x.dbf", "--fields", "A C 1"},
      {"import", "fruit.dbf"},
      {"import", "fruit.dbf", "missing.csv"},
      {"export", "fruit.dbf"},
      {"mem"},
      {"mem", "show", "x.mem"},
      {"mem", "list", "missing.mem"},
      {"mem", "set", "x.mem", "A", "C"},
  };
  for (const auto& args : cases) {
    ToolRun r = Tool(args);
    EXPECT_EQ(r.code, 2) << Show(args, r);
    EXPECT_EQ(r.err.rfind("qnbdbf: ", 0), 0u) << Show(args, r);
  }
  EXPECT_EQ(Read("x.dbf"), "");  // no failed create left a table behind
}

}  // namespace
}  // namespace qnb::tools
