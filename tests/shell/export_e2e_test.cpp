// qnbnav export and remake as processes on an installation where the real
// program posted invoices: one before reporting was switched on (its
// document made again from the tables), one with its document in the report
// folder; every exported document valid, the index right; a refused
// document made again once its buyer's data were mended.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "data/codepage.h"
#include "nav/report_store.h"
#include "nav/schema.h"
#include "posting_rig.h"
#include "support/e2e.h"
#include "support/installation_tables.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::shell {
namespace {

using data::Value;
using ::qnb::testing::ReadFileBytes;
using ::qnb::testing::TempDir;
using ::qnb::testing::WriteFileBytes;
using testing::Header;
using testing::Item;
using testing::Post;
using testing::PostingInstallation;
using testing::Shown;

// Holds one qnbnav process's exit code and its merged output; the code stays -1 until Qnbnav sets
// it from RunCommand.
struct ToolRun {
  int code = -1;
  std::string out;  // stdout and stderr
};

// Changes into `cwd` first, so relative paths such as `--out x1` and the default export folder
// land in the test's temporary folder. The installation's qnb.env is passed explicitly, and 2>&1
// puts stderr into `out` too.
ToolRun Qnbnav(const PostingInstallation& inst, const std::string& args, const std::string& cwd) {
  ToolRun r;
  r.code = ::qnb::testing::RunCommand("cd '" + cwd + "' && " +
                                          ::qnb::testing::BuiltPath("tools/qnbnav") + " --env '" +
                                          inst.dir() + "/qnb.env' " + args + " 2>&1",
                                      &r.out);
  return r;
}

// Rewrites the first "reporting = ..." setting in the work folder's qnbnav.ini. It looks for the
// opposite value, so asking for the value already set fails the ASSERT. Because an ASSERT only
// returns from this void function, callers wrap it in ASSERT_NO_FATAL_FAILURE to stop there.
void Reporting(const PostingInstallation& inst, bool on) {
  std::string ini = ReadFileBytes(inst.Work("qnbnav.ini"));
  const std::string from = on ? "reporting = off" : "reporting = on";
  const size_t at = ini.find(from);
  ASSERT_NE(at, std::string::npos) << ini;
  ini.replace(at, from.size(), on ? "reporting = on" : "reporting = off");
  WriteFileBytes(inst.Work("qnbnav.ini"), ini);
}

// Any path that stat can reach counts, whether it is a file or a folder.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Each test gets its own PostingInstallation with two posted invoices, plus an empty temporary
// folder as the working directory for qnbnav.
class ExportE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inst_.ok());
    // The first invoice before reporting was switched on, the second after.
    ASSERT_NO_FATAL_FAILURE(Reporting(inst_, false));
    const std::string sale = Header() + Item("99900025", "1") + Post();
    qnb::testing::RunResult run = inst_.Run(sale);
    ASSERT_EQ(run.exit_code, 1) << testing::Dump(run);
    ASSERT_NO_FATAL_FAILURE(Reporting(inst_, true));
    run = inst_.Run(Header() + Item("99900101", "2") + Post());
    ASSERT_EQ(run.exit_code, 1) << testing::Dump(run);
    // Each number is built as RAKTAR, a hyphen, then BIZ_SZAM. The tests rely on the rows coming
    // back in posting order, so index 0 is the unreported invoice.
    for (const auto& r : inst_.Rows("szlaf"))
      numbers_.push_back(Shown(r.at("RAKTAR")) + "-" + Shown(r.at("BIZ_SZAM")));
    ASSERT_EQ(numbers_.size(), 2u);
  }

  // On failure this records a non-fatal failure and returns nullptr, so callers must ASSERT_TRUE
  // on the result.
  std::unique_ptr<nav::ReportFolder> Folder() {
    auto f = nav::ReportFolder::Open(inst_.dir() + "/vkt/nav", false);
    EXPECT_TRUE(f.ok()) << f.status().ToString();
    return f.ok() ? std::move(*f) : nullptr;
  }

  PostingInstallation inst_;
  TempDir tmp_;
  std::vector<std::string> numbers_;  // as printed, in posting order
};

TEST_F(ExportE2e, TheRangesDocumentsAreGatheredWithTheirIndex) {
  auto folder = Folder();
  ASSERT_TRUE(folder);
  ASSERT_FALSE((*folder->Find(numbers_[0])).has_value());  // posted with reporting off
  ASSERT_TRUE((*folder->Find(numbers_[1])).has_value());
  // The stored document is kept so the exported copy can be compared byte for byte below.
  const std::string stored = *folder->Document(numbers_[1]);

  // By date, into the default folder of the current directory.
  ToolRun r = Qnbnav(inst_, "export --from 2026-12-12 --to 2026-12-12", tmp_.path());
  ASSERT_EQ(r.code, 0) << r.out;
  // Without --out, the folder is named invoices_<from>_<to> in the current directory, with a
  // .tar.gz of the same name beside it.
  const std::string out = tmp_.File("invoices_2026-12-12_2026-12-12");
  EXPECT_EQ(ReadFileBytes(out + "/index.csv"),
            "number;issue date;operation;source;file\n" + numbers_[0] +
                ";2026-12-12;CREATE;made again;" + numbers_[0] + ".xml\n" + numbers_[1] +
                ";2026-12-12;CREATE;report folder;" + numbers_[1] + ".xml\n");
  for (const std::string& n : numbers_) {
    const std::string xml = ReadFileBytes(out + "/" + n + ".xml");
    EXPECT_TRUE(nav::Validate(nav::SchemaSet::kInvoiceData, xml).ok()) << n;
    EXPECT_NE(xml.find("<invoiceNumber>" + n + "</invoiceNumber>"), std::string::npos) << xml;
  }
  EXPECT_EQ(ReadFileBytes(out + "/" + numbers_[1] + ".xml"), stored);
  EXPECT_TRUE(Exists(out + ".tar.gz"));

  // By number, into a folder named.
  r = Qnbnav(inst_,
             "export --first " + numbers_[0] + " --last " + numbers_[1] + " --out " +
                 tmp_.File("by_number"),
             tmp_.path());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(ReadFileBytes(tmp_.File("by_number/index.csv")), ReadFileBytes(out + "/index.csv"));

  // Refused: bad dates, an empty range, the first after the last, a
  // folder not empty; nothing is written.
  struct Case {
    std::string args;
    int code;
    const char* message;
  };
  // Argument errors end with exit code 2, while an empty range or a non-empty target ends with 1.
  // The last case reuses by_number, which already holds the export above.
  const Case cases[] = {
      {"export --from 2026-12-32 --to 2026-12-31 --out x1", 2, "not a date"},
      {"export --from 2026-12-13 --to 2026-12-12 --out x2", 2, "is after"},
      {"export --from 2026-12-13 --to 2026-12-31 --out x3", 1, "no invoice"},
      {"export --first " + numbers_[1] + " --last " + numbers_[0] + " --out x4", 2,
       "after the last"},
      {"export --from 2026-12-12 --to 2026-12-12 --out by_number", 1, "not empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    r = Qnbnav(inst_, c.args, tmp_.path());
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // by_number is left out here because it existed before the refused run.
  for (const char* x : {"x1", "x2", "x3", "x4"}) EXPECT_FALSE(Exists(tmp_.File(x))) << x;
}

TEST_F(ExportE2e, ARefusedDocumentIsMadeAgainAfterTheBuyerWasMended) {
  const std::string& n = numbers_[1];
  auto folder = Folder();
  ASSERT_TRUE(folder);
  nav::ReportRow row = **folder->Find(n);
  const std::string before = *folder->Document(n);
  // Marks the stored report row as refused by hand (status ABORTED, one attempt, a reason), so
  // that remake has something to work on.
  row.status = "ABORTED";
  row.attempts = 1;
  row.message = "INVALID_CUSTOMER";
  ASSERT_TRUE(folder->Update(row).ok());

  // Nothing mended: the same document, refused.
  ToolRun r = Qnbnav(inst_, "remake " + n, tmp_.path());
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("the document is unchanged; a refused document is never sent unchanged"),
            std::string::npos)
      << r.out;
  EXPECT_EQ((*folder->Find(n))->status, "ABORTED");
  r = Qnbnav(inst_, "status " + n, tmp_.path());
  EXPECT_NE(r.out.find("qnbnav remake NUMBER"), std::string::npos) << r.out;

  // The buyer's name mended in PARTNER.
  {
    ::qnb::testing::InstallationTables t(inst_.dir());
    ASSERT_TRUE(t.Open("PARTNER").ok());
    data::Engine& db = t.db();
    ASSERT_TRUE(db.SetOrder(0).ok());
    ASSERT_TRUE(db.GoTop().ok());
    // Walks PARTNER in order 0 from the top to partner code "0001". The record is locked before
    // Replace and unlocked after Commit.
    while (!db.cur().eof() && data::AllTrim(db.cur().Get("PARTKOD")->str()) != "0001")
      ASSERT_TRUE(db.Skip(1).ok());
    ASSERT_FALSE(db.cur().eof());
    ASSERT_TRUE(db.RLock().ok());
    ASSERT_TRUE(db.Replace("PARTNEV", Value::Char("MENDED KFT")).ok());
    ASSERT_TRUE(db.Commit().ok());
    ASSERT_TRUE(db.Unlock().ok());
    ASSERT_TRUE(t.Close());
  }
  r = Qnbnav(inst_, "remake " + n, tmp_.path());
  ASSERT_EQ(r.code, 0) << r.out;
  // A successful remake sets the row back to WAITING and clears the message, but keeps the attempt
  // count. The new document must differ from the refused one and still validate.
  const nav::ReportRow after = **folder->Find(n);
  EXPECT_EQ(after.status, "WAITING");
  EXPECT_EQ(after.attempts, 1);
  EXPECT_EQ(after.message, "");
  const std::string doc = *folder->Document(n);
  EXPECT_NE(doc, before);
  EXPECT_NE(doc.find("MENDED KFT"), std::string::npos);
  EXPECT_TRUE(nav::Validate(nav::SchemaSet::kInvoiceData, doc).ok());

  // WAITING again: not made again a second time.
  r = Qnbnav(inst_, "remake " + n, tmp_.path());
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("WAITING"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qnb::shell
