// The online invoice report end to end, with real processes: invoices
// posted through the program's scripted keyboard on a demo installation,
// each leaving its document in the report folder; qnbnav sending them to
// the interface's stand-in (an HTTPS server with its own certificate and
// technical user) and following them to their end; what the interface
// answers, a sender killed at its fault points, and the refusals. The
// stand-in's log of accepted documents shows each invoice reported once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nav/report_store.h"
#include "nav/schema.h"
#include "nav/sender.h"
#include "nav/standin/standin_process.h"
#include "posting_rig.h"
#include "support/syslog_receiver.h"

namespace qnb::shell {
namespace {

using qnb::testing::InterfaceStandIn;
using qnb::testing::ReadFileBytes;
using qnb::testing::RunResult;
using qnb::testing::SysLogReceiver;
using qnb::testing::TempDir;
using qnb::testing::WriteFileBytes;
using testing::Dump;
using testing::Header;
using testing::Item;
using testing::Post;
using testing::PostingInstallation;
using testing::Row;

// The stand-in's technical user (its defaults): the secrets that must never
// show in an output, a log line or a table.
const std::vector<std::string> kSecrets = {"Jelszo123!", "ff-0000-1111222233334444TESTKEY1",
                                           "FICTIVEXCHKEY016"};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct QnbnavRun {
  int code = -1;
  std::string output;  // standard output and error
};

std::string Show(const std::string& what, const QnbnavRun& r) {
  return what + ": exit " + std::to_string(r.code) + "\n" + r.output;
}

// A posting installation whose report goes to a stand-in: qnbnav.ini's
// endpoint at the stand-in, its credentials file (mode 600) for the
// stand-in's user, and qnbnav run on it as a process.
class ReportInstallation {
 public:
  PostingInstallation& inst() { return inst_; }
  bool ok() const { return inst_.ok(); }
  std::string folder() const { return inst_.dir() + "/vkt/nav"; }
  std::string credentials() const { return inst_.dir() + "/nav.cred"; }
  std::string ini() const { return inst_.Work("qnbnav.ini"); }

  // Writes the credentials file and points qnbnav.ini at `standin`.
  void Connect(const InterfaceStandIn& standin) {
    standin_cert_ = standin.cert_file();
    WriteFileBytes(credentials(),
                   "# the interface's technical user\nlogin = tstlogin1234567\n"
                   "password = Jelszo123!\nsignature_key = ff-0000-1111222233334444TESTKEY1\n"
                   "exchange_key = FICTIVEXCHKEY016\n");
    ::chmod(credentials().c_str(), 0600);
    SetIniLine("endpoint = ", "endpoint = " + standin.base_url() + "/invoiceService/v3");
    SetIniLine("# credentials = ", "credentials = " + credentials());
  }

  // Replaces the line of qnbnav.ini that starts with `start`.
  void SetIniLine(const std::string& start, const std::string& line) {
    std::string text = ReadFileBytes(ini());
    size_t at = text.find("\n" + start);
    ASSERT_NE(at, std::string::npos) << start;
    size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, line + "\r");
    WriteFileBytes(ini(), text);
  }

  // qnbnav with `args` after "--env DIR/qnb.env"; "send" gets the stand-in's
  // certificate, short pauses and a short limit for an answer.
  QnbnavRun Qnbnav(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    if (!args.empty() && args[0] == "send")
      args.insert(args.end(), {"--ca-file", standin_cert_, "--pause-ms", "20", "--timeout", "3"});
    std::vector<std::string> argv = {qnb::testing::BuiltPath("tools/qnbnav"), "--env",
                                     inst_.dir() + "/qnb.env"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (syslog_.ok()) env["QNB_SYSLOG_SOCKET"] = syslog_.path();
    TempDir tmp;
    qnb::testing::Spawned p = qnb::testing::SpawnProgram(argv, env, {}, tmp.File("out"));
    QnbnavRun r;
    r.code = qnb::testing::WaitProgram(p, 120000);
    r.output = ReadFileBytes(tmp.File("out"));
    outputs_ += r.output;
    return r;
  }

  // The report rows, number -> row.
  std::map<std::string, nav::ReportRow> Reports() {
    std::map<std::string, nav::ReportRow> out;
    auto opened = nav::ReportFolder::Open(folder(), false);
    EXPECT_TRUE(opened.ok()) << opened.status().ToString();
    if (!opened.ok()) return out;
    auto rows = (*opened)->Rows();
    EXPECT_TRUE(rows.ok());
    if (rows.ok())
      for (const nav::ReportRow& r : *rows) out[r.number] = r;
    return out;
  }

  std::string Document(const std::string& number) {
    return ReadFileBytes(folder() + "/" + number + ".xml");
  }

  // No secret in anything qnbnav said, in the system log, in the report
  // folder's files or in the installation's work files.
  void ExpectNoSecret() {
    std::string all = outputs_;
    for (const std::string& line : syslog_.Lines()) all += line + "\n";
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      all += ReadFileBytes(e.path().string());
    for (const std::string& s : kSecrets) EXPECT_FALSE(Has(all, s)) << "a secret shows: " << s;
    EXPECT_FALSE(syslog_.Lines().empty()) << "the sender logs its outcomes";
  }

  SysLogReceiver& syslog() { return syslog_; }

  // The report folder kept aside, and put back (a fresh start of the
  // sender over the same documents).
  void KeepFolder() {
    std::filesystem::remove_all(kept_.File("nav"));
    std::filesystem::copy(folder(), kept_.File("nav"), std::filesystem::copy_options::recursive);
  }
  void RestoreFolder() {
    std::filesystem::remove_all(folder());
    std::filesystem::copy(kept_.File("nav"), folder(), std::filesystem::copy_options::recursive);
  }

 private:
  PostingInstallation inst_;
  SysLogReceiver syslog_;
  TempDir kept_;
  std::string standin_cert_;
  std::string outputs_;
};

// The text between `open` and the next '<' after it, from `from`.
std::string ValueOf(const std::string& xml, const std::string& open, size_t from = 0) {
  size_t at = xml.find(open, from);
  if (at == std::string::npos) return "";
  at += open.size();
  return xml.substr(at, xml.find('<', at) - at);
}

// A document's summary by rate: "0.27" or the exemption case -> "net/vat/gross".
std::map<std::string, std::string> ByRate(const std::string& xml) {
  std::map<std::string, std::string> out;
  for (size_t at = xml.find("<summaryByVatRate>"); at != std::string::npos;
       at = xml.find("<summaryByVatRate>", at + 1)) {
    size_t end = xml.find("</summaryByVatRate>", at);
    std::string block = xml.substr(at, end - at);
    std::string rate = ValueOf(block, "<vatPercentage>");
    if (rate.empty()) rate = ValueOf(block, "<case>");
    out[rate] = ValueOf(block, "<vatRateNetAmountHUF>") + "/" +
                ValueOf(block, "<vatRateVatAmountHUF>") + "/" +
                ValueOf(block, "<vatRateGrossAmountHUF>");
  }
  return out;
}

// The invoice totals: "net/vat/gross".
std::string Totals(const std::string& xml) {
  return ValueOf(xml, "<invoiceNetAmountHUF>") + "/" + ValueOf(xml, "<invoiceVatAmountHUF>") +
         "/" + ValueOf(xml, "<invoiceGrossAmountHUF>");
}

double Num(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Posts through the program and checks the run ended as a posting does.
void PostOk(PostingInstallation& inst, const std::string& keys) {
  RunResult r = inst.Run(keys);
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
}

// ---- The whole way: posted, sent, DONE, figure by figure ----

// A company with an 11-digit tax number (two rates), a private person, a
// 0 % (exempt) line and a return of the first invoice: each posting leaves
// one document; one qnbnav send reports all four, the return after its
// original, each once; status shows them DONE and check finds nothing; the
// documents carry the invoices' figures rate by rate and in total, as the
// invoice summaries (SZLAF) keep them.
TEST(ReportE2E, PostedInvoicesAreReportedOnceWithTheirFigures) {
  ReportInstallation rig;
  ASSERT_TRUE(rig.ok());
  PostingInstallation& inst = rig.inst();
  inst.Article("99900000", "PROBA MENTES", "1", 0, 300, 500);
  inst.Stock("99900000", "01", 10, 3000);
  ASSERT_NO_FATAL_FAILURE(
      PostOk(inst, Header("0001") + Item("99900025", "2") + Item("99900101", "1") + Post()));
  ASSERT_NO_FATAL_FAILURE(PostOk(inst, Header("0037") + Item("99900101", "2") + Post()));
  ASSERT_NO_FATAL_FAILURE(PostOk(inst, Header("0002") + Item("99900000", "3") + Post()));
  ASSERT_NO_FATAL_FAILURE(
      PostOk(inst, Header("0001", "2901") +
                       "{ENTER}99900025{ENTER}{ENTER}{ENTER}{ENTER}1{ENTER}03{ENTER}i" +
                       "{ESC}K{UNTIL Az eredeti számla száma}3000042{ENTER}{UNTIL M E G J}{ESC}"));

  const std::vector<std::string> numbers = {"01-03000042", "01-03000043", "01-03000044",
                                            "01-05000009"};
  std::map<std::string, nav::ReportRow> made = rig.Reports();
  ASSERT_EQ(made.size(), 4u);
  for (const std::string& n : numbers) {
    ASSERT_TRUE(made.count(n)) << n;
    EXPECT_EQ(made[n].status, "WAITING") << n;
    EXPECT_TRUE(nav::Validate(nav::SchemaSet::kInvoiceData, rig.Document(n)).ok()) << n;
  }
  EXPECT_EQ(made["01-05000009"].operation, "MODIFY");

  // The figures: known articles (99900025: 100 gross at 25 %, 99900101: 127
  // gross at 27 %, 99900000: 500 at 0 %, reported as TAM).
  struct Want {
    std::string number;
    std::map<std::string, std::string> by_rate;
    std::string totals;
    std::string customer;
  };
  const std::vector<Want> wants = {
      {"01-03000042",
       {{"0.25", "160.00/40.00/200.00"}, {"0.27", "100.00/27.00/127.00"}},
       "260.00/67.00/327.00",
       "DOMESTIC"},
      {"01-03000043", {{"0.27", "200.00/54.00/254.00"}}, "200.00/54.00/254.00", "PRIVATE_PERSON"},
      {"01-03000044", {{"TAM", "1500.00/0.00/1500.00"}}, "1500.00/0.00/1500.00", "DOMESTIC"},
      {"01-05000009", {{"0.25", "-80.00/-20.00/-100.00"}}, "-80.00/-20.00/-100.00", "DOMESTIC"},
  };
  for (const Want& w : wants) {
    const std::string xml = rig.Document(w.number);
    EXPECT_EQ(ByRate(xml), w.by_rate) << w.number;
    EXPECT_EQ(Totals(xml), w.totals) << w.number;
    EXPECT_EQ(ValueOf(xml, "<customerVatStatus>"), w.customer) << w.number;
    // The invoice summary the printed invoice shows (its sign the stock's
    // movement: a sale negative, a return positive).
    std::vector<Row> szlaf = inst.Where("szlaf", "BIZ_SZAM", w.number.substr(3));
    ASSERT_EQ(szlaf.size(), 1u) << w.number;
    EXPECT_NEAR(std::fabs(Num(ValueOf(xml, "<invoiceNetAmountHUF>"))), std::fabs(szlaf[0]["ARUERT"].num()),
                0.005)
        << w.number;
    EXPECT_NEAR(std::fabs(Num(ValueOf(xml, "<invoiceVatAmountHUF>"))), std::fabs(szlaf[0]["ARUAFA"].num()),
                0.005)
        << w.number;
  }
  EXPECT_EQ(ValueOf(rig.Document("01-03000042"), "<base:taxpayerId>", 
                    rig.Document("01-03000042").find("<customerTaxNumber>")).size(),
            8u);
  EXPECT_EQ(ValueOf(rig.Document("01-05000009"), "<originalInvoiceNumber>"), "01-03000042");

  InterfaceStandIn standin(QNB_NAV_STANDIN);
  ASSERT_TRUE(standin.ready()) << standin.output();
  rig.Connect(standin);
  QnbnavRun send = rig.Qnbnav({"send"});
  ASSERT_EQ(send.code, 0) << Show("send", send) << standin.output();
  EXPECT_TRUE(Has(send.output, "sent 4, done 4 (0 with warnings), aborted 0, not at their end 0"))
      << send.output;
  const std::string accepted = standin.accepted();
  for (const std::string& n : numbers)
    EXPECT_EQ(Count(accepted, "\t" + n + "\tDONE"), 1) << n << "\n" << accepted;
  EXPECT_LT(accepted.find("01-03000042"), accepted.find("01-05000009")) << accepted;
  EXPECT_TRUE(Has(accepted, "MODIFY\t01-05000009")) << accepted;

  QnbnavRun status = rig.Qnbnav({"status"});
  ASSERT_EQ(status.code, 0) << Show("status", status);
  for (const std::string& n : numbers) {
    EXPECT_EQ(rig.Reports()[n].status, "DONE") << n;
    EXPECT_TRUE(Has(status.output, n)) << status.output;
  }
  EXPECT_EQ(Count(status.output, " DONE "), 4) << status.output;
  QnbnavRun check = rig.Qnbnav({"check"});
  EXPECT_EQ(check.code, 0) << Show("check", check);
  EXPECT_TRUE(Has(check.output, "4 report(s), 0 problem(s)")) << check.output;

  // Nothing left: a second run sends nothing.
  QnbnavRun again = rig.Qnbnav({"send"});
  EXPECT_EQ(again.code, 0) << Show("send again", again);
  EXPECT_EQ(standin.accepted(), accepted);
  EXPECT_EQ(rig.syslog().Containing("reported (").size(), 4u);
  rig.ExpectNoSecret();
}

}  // namespace
}  // namespace qnb::shell
