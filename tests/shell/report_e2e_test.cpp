// The online invoice report end to end, with real processes: invoices
// posted through the program's scripted keyboard on a demo installation,
// each leaving its document in the report folder; qnbnav sending them to
// the interface's stand-in (an HTTPS server with its own certificate and
// technical user) and following them to their end; what the interface
// answers, a sender killed at its fault points, and the refusals. The
// stand-in's log of accepted documents shows each invoice reported once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/codepage.h"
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
    SetIniLine("credentials = ", "credentials = " + credentials());
  }

  // Replaces the line of qnbnav.ini that starts with `start`, or with
  // "# " and `start` (a key commented out).
  void SetIniLine(const std::string& start, const std::string& line) {
    std::string text = ReadFileBytes(ini());
    size_t at = text.find("\n" + start);
    if (at == std::string::npos) at = text.find("\n# " + start);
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
    // The log's socket holds a few lines only: they are taken while the
    // sender runs, or it would wait on its log.
    std::atomic<bool> ended = false;
    std::thread drain([&] {
      while (!ended) {
        syslog_.Lines();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    QnbnavRun r;
    r.code = qnb::testing::WaitProgram(p, 120000);
    ended = true;
    drain.join();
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
  return ValueOf(xml, "<invoiceNetAmountHUF>") + "/" + ValueOf(xml, "<invoiceVatAmountHUF>") + "/" +
         ValueOf(xml, "<invoiceGrossAmountHUF>");
}

double Num(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// Posts through the program and checks the run ended as a posting does.
void PostOk(PostingInstallation& inst, const std::string& keys) {
  RunResult r = inst.Run(keys);
  ASSERT_EQ(r.exit_code, 1) << Dump(r);
}

// ---- The whole way: posted, sent, DONE, figure by figure ----

// A company with an 11-digit tax number (two rates), a private person, a
// 0 % (exempt) line, a return of the first invoice and an invoice in euros:
// each posting leaves one document; one qnbnav send reports all five, the
// return after its original, each once; status shows them DONE and check
// finds nothing; the documents carry the invoices' figures rate by rate and
// in total, as the invoice summaries (SZLAF) keep them.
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
  // In euros: the header's last field is the currency.
  ASSERT_NO_FATAL_FAILURE(
      PostOk(inst, std::string(testing::kLogin) +
                       "{ENTER}{ENTER}0005{ENTER}{ENTER}{ENTER}{ENTER}EUR{ENTER}"
                       "{UNTIL Jól írta}i" +
                       Item("99900101", "4") + Post()));

  const std::vector<std::string> numbers = {"01-03000042", "01-03000043", "01-03000044",
                                            "01-05000009", "01-03000045"};
  std::map<std::string, nav::ReportRow> made = rig.Reports();
  ASSERT_EQ(made.size(), 5u);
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
      {"01-03000045", {{"0.27", "400.00/108.00/508.00"}}, "400.00/108.00/508.00", "DOMESTIC"},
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
    EXPECT_NEAR(std::fabs(Num(ValueOf(xml, "<invoiceNetAmountHUF>"))),
                std::fabs(szlaf[0]["ARUERT"].num()), 0.005)
        << w.number;
    EXPECT_NEAR(std::fabs(Num(ValueOf(xml, "<invoiceVatAmountHUF>"))),
                std::fabs(szlaf[0]["ARUAFA"].num()), 0.005)
        << w.number;
  }
  EXPECT_EQ(ValueOf(rig.Document("01-03000042"), "<base:taxpayerId>",
                    rig.Document("01-03000042").find("<customerTaxNumber>"))
                .size(),
            8u);
  EXPECT_EQ(ValueOf(rig.Document("01-05000009"), "<originalInvoiceNumber>"), "01-03000042");
  // The euro invoice: its amounts in euros at the day's rate beside the forints.
  const std::string euro = rig.Document("01-03000045");
  EXPECT_EQ(ValueOf(euro, "<currencyCode>"), "EUR");
  EXPECT_EQ(ValueOf(euro, "<exchangeRate>"), "395.25");
  EXPECT_EQ(ValueOf(euro, "<invoiceNetAmount>") + "/" + ValueOf(euro, "<invoiceVatAmount>") + "/" +
                ValueOf(euro, "<invoiceGrossAmount>"),
            "1.01/0.27/1.29");
  EXPECT_EQ(ValueOf(rig.Document("01-03000042"), "<currencyCode>"), "HUF");

  InterfaceStandIn standin(QNB_NAV_STANDIN);
  ASSERT_TRUE(standin.ready()) << standin.output();
  rig.Connect(standin);
  QnbnavRun send = rig.Qnbnav({"send"});
  ASSERT_EQ(send.code, 0) << Show("send", send) << standin.output();
  EXPECT_TRUE(Has(send.output, "sent 5, done 5 (0 with warnings), aborted 0, not at their end 0"))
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
  EXPECT_EQ(Count(status.output, " DONE "), 5) << status.output;
  QnbnavRun check = rig.Qnbnav({"check"});
  EXPECT_EQ(check.code, 0) << Show("check", check);
  EXPECT_TRUE(Has(check.output, "5 report(s), 0 problem(s)")) << check.output;

  // Nothing left: a second run sends nothing.
  QnbnavRun again = rig.Qnbnav({"send"});
  EXPECT_EQ(again.code, 0) << Show("send again", again);
  EXPECT_EQ(standin.accepted(), accepted);
  EXPECT_EQ(rig.syslog().Containing("reported (").size(), 5u) << "the sender logs its outcomes";
  rig.ExpectNoSecret();
}

// ---- What the interface answers, through the real sender ----

// Two invoices posted (01-03000042 to a company, 01-03000043 to another),
// their report folder kept aside for fresh starts.
class ReportSender : public ::testing::Test {
 protected:
  const std::vector<std::string> kNumbers = {"01-03000042", "01-03000043"};

  void SetUp() override {
    ASSERT_TRUE(rig_.ok());
    ASSERT_NO_FATAL_FAILURE(PostOk(rig_.inst(), Header("0001") + Item("99900025", "2") + Post()));
    ASSERT_NO_FATAL_FAILURE(PostOk(rig_.inst(), Header("0002") + Item("99900101", "1") + Post()));
    ASSERT_EQ(rig_.Reports().size(), 2u);
    rig_.KeepFolder();
  }

  // A stand-in playing `steps`, the installation pointed at it.
  std::unique_ptr<InterfaceStandIn> StandIn(const std::vector<std::string>& steps) {
    auto s = std::make_unique<InterfaceStandIn>(QNB_NAV_STANDIN, steps);
    EXPECT_TRUE(s->ready()) << s->output();
    rig_.Connect(*s);
    return s;
  }

  // Each invoice accepted exactly once by `standin`, all DONE in the folder.
  void ExpectReportedOnceAndDone(const InterfaceStandIn& standin) {
    const std::string accepted = standin.accepted();
    for (const std::string& n : kNumbers) {
      EXPECT_EQ(Count(accepted, "\t" + n + "\t"), 1) << n << "\n" << accepted;
      EXPECT_EQ(rig_.Reports()[n].status, "DONE") << n;
    }
  }

  ReportInstallation rig_;
};

// A WARN is kept with a DONE document and shown by status; an ABORTED
// document shows its ERROR in status and check, and is not sent again.
TEST_F(ReportSender, WarningsAreKeptAndARefusedDocumentIsNotSentAgain) {
  auto standin = StandIn({"document 01-03000042 warn", "document 01-03000043 abort"});
  QnbnavRun send = rig_.Qnbnav({"send"});
  ASSERT_EQ(send.code, 0) << Show("send", send);
  EXPECT_TRUE(Has(send.output, "sent 2, done 1 (1 with warnings), aborted 1, not at their end 0"))
      << send.output;
  std::map<std::string, nav::ReportRow> rows = rig_.Reports();
  EXPECT_EQ(rows["01-03000042"].status, "DONE");
  EXPECT_EQ(rows["01-03000042"].warnings, 1);
  EXPECT_EQ(rows["01-03000043"].status, "ABORTED");

  QnbnavRun warned = rig_.Qnbnav({"status", "01-03000042"});
  EXPECT_EQ(warned.code, 0) << Show("status", warned);
  EXPECT_TRUE(Has(warned.output, "status       DONE")) << warned.output;
  EXPECT_TRUE(Has(warned.output, "WARN INCORRECT_HEAD_DATA_CUSTOMER_TAX_NUMBER")) << warned.output;
  QnbnavRun refused = rig_.Qnbnav({"status", "01-03000043"});
  EXPECT_EQ(refused.code, 0) << Show("status", refused);
  EXPECT_TRUE(Has(refused.output, "status       ABORTED")) << refused.output;
  EXPECT_TRUE(Has(refused.output, "ERROR INVOICE_NUMBER_NOT_UNIQUE")) << refused.output;
  EXPECT_TRUE(Has(refused.output, "The tax authority refused this document")) << refused.output;
  QnbnavRun check = rig_.Qnbnav({"check"});
  EXPECT_EQ(check.code, 1) << Show("check", check);
  EXPECT_TRUE(Has(check.output, "01-03000043: ABORTED: ERROR INVOICE_NUMBER_NOT_UNIQUE"))
      << check.output;
  EXPECT_TRUE(Has(check.output, "2 report(s), 1 problem(s)")) << check.output;
  EXPECT_EQ(rig_.syslog().Containing("01-03000043 report ABORTED").size(), 1u);

  const std::string accepted = standin->accepted();
  QnbnavRun again = rig_.Qnbnav({"send"});
  EXPECT_EQ(again.code, 0) << Show("send again", again);
  EXPECT_TRUE(Has(again.output, "sent 0,")) << again.output;
  EXPECT_EQ(standin->accepted(), accepted);
  EXPECT_EQ(Count(accepted, "\t01-03000043\tABORTED"), 1) << accepted;
  rig_.ExpectNoSecret();
}

// Maintenance (503) and failures (500) are tried again, an expired token is
// exchanged again; maintenance that outlasts the retries stops the run with
// the documents waiting (the request never arrived), and the next run
// reports them, each once.
TEST_F(ReportSender, RetriesAndAnExpiredTokenReachDone) {
  std::vector<std::string> steps = {"tokenExchange maintenance", "tokenExchange failed"};
  for (int i = 0; i < 6; ++i) steps.push_back("manageInvoice maintenance");
  steps.insert(steps.end(),
               {"manageInvoice failed", "manageInvoice expired",
                "queryTransactionStatus maintenance", "queryTransactionStatus failed"});
  auto standin = StandIn(steps);
  QnbnavRun first = rig_.Qnbnav({"send"});
  EXPECT_EQ(first.code, 1) << Show("send", first);
  EXPECT_TRUE(Has(first.output, "sending stopped")) << first.output;
  EXPECT_EQ(standin->accepted(), "");
  for (const std::string& n : kNumbers) {
    EXPECT_EQ(rig_.Reports()[n].status, "WAITING") << n;
    EXPECT_NE(rig_.Reports()[n].message, "") << n;
  }
  QnbnavRun second = rig_.Qnbnav({"send"});
  EXPECT_EQ(second.code, 0) << Show("send", second);
  EXPECT_TRUE(Has(second.output, "sent 2, done 2")) << second.output;
  ExpectReportedOnceAndDone(*standin);
  rig_.ExpectNoSecret();
}

// A request that arrived but got no answer (held open until the limit, or
// its connection closed): the run stops with the rows SENDING; the next run
// finds the transaction among the recent ones and follows it, sending
// nothing again.
TEST_F(ReportSender, AnUnansweredRequestIsFoundAndNotSentAgain) {
  for (const std::string outcome : {"noanswer", "drop"}) {
    SCOPED_TRACE(outcome);
    rig_.RestoreFolder();
    auto standin = StandIn({"manageInvoice " + outcome});
    QnbnavRun first = rig_.Qnbnav({"send"});
    EXPECT_EQ(first.code, 1) << Show("send", first);
    for (const std::string& n : kNumbers) EXPECT_EQ(rig_.Reports()[n].status, "SENDING") << n;
    QnbnavRun status = rig_.Qnbnav({"status", "01-03000042"});
    EXPECT_TRUE(Has(status.output, "Sent without an answer")) << status.output;
    // At once: the request is listed, so the wait for an unlisted one is
    // beside the point.
    QnbnavRun second = rig_.Qnbnav({"send"});
    EXPECT_EQ(second.code, 0) << Show("send", second);
    EXPECT_TRUE(Has(second.output, "its unanswered request was found")) << second.output;
    EXPECT_TRUE(Has(second.output, "sent 0, done 2")) << second.output;
    ExpectReportedOnceAndDone(*standin);
  }
  rig_.ExpectNoSecret();
}

// The sender killed at each of its fault points and started again: every
// invoice reported exactly once, all DONE at the end. Killed before its
// request left, the rows say SENDING and the request is not listed: it is
// sent again once the wait for an unlisted request is over (here at once).
TEST_F(ReportSender, AKilledSenderReportsEachInvoiceOnce) {
  for (const std::string point : {"nav-token", "nav-answered", "nav-polled"}) {
    SCOPED_TRACE(point);
    rig_.RestoreFolder();
    auto standin = StandIn({});
    QnbnavRun killed = rig_.Qnbnav({"send"}, {{"QNB_FAULT", point}});
    ASSERT_EQ(killed.code, 128 + SIGKILL) << Show("send", killed);
    QnbnavRun again = rig_.Qnbnav({"send", "--unlisted-wait", "0"});
    EXPECT_EQ(again.code, 0) << Show("send", again);
    ExpectReportedOnceAndDone(*standin);
    QnbnavRun check = rig_.Qnbnav({"check"});
    EXPECT_EQ(check.code, 0) << Show("check", check);
  }
}

// ---- Refusals ----

// A credentials file others may read, a second sender, reporting off: each
// refused with its exit code and message, nothing sent, no secret said.
TEST_F(ReportSender, RefusalsSendNothing) {
  auto standin = StandIn({});
  ::chmod(rig_.credentials().c_str(), 0644);
  QnbnavRun open = rig_.Qnbnav({"send"});
  EXPECT_EQ(open.code, 3) << Show("send", open);
  EXPECT_TRUE(Has(open.output, "chmod 600 " + rig_.credentials())) << open.output;
  ::chmod(rig_.credentials().c_str(), 0600);

  {
    auto lock = nav::SenderLock::Take(rig_.folder());
    ASSERT_TRUE(lock.ok()) << lock.status().ToString();
    QnbnavRun busy = rig_.Qnbnav({"send"});
    EXPECT_EQ(busy.code, 4) << Show("send", busy);
    EXPECT_TRUE(Has(busy.output, "another sender is working on the report folder")) << busy.output;
  }

  rig_.SetIniLine("reporting = ", "reporting = off");
  QnbnavRun off = rig_.Qnbnav({"send"});
  EXPECT_EQ(off.code, 3) << Show("send", off);
  EXPECT_TRUE(Has(off.output, "reporting is off in qnbnav.ini")) << off.output;

  EXPECT_EQ(standin->accepted(), "");
  for (const std::string& n : kNumbers) EXPECT_EQ(rig_.Reports()[n].status, "WAITING") << n;
  std::string said = open.output;
  for (const std::string& s : kSecrets) EXPECT_FALSE(Has(said, s)) << s;
  rig_.ExpectNoSecret();
}

}  // namespace
}  // namespace qnb::shell

namespace qnb::shell {
namespace {

// A number printed after `label` on the form (code page 852 bytes), as the
// form writes it ("1234.00", "-80.00"); NaN when the label is not there.
double Printed(const std::string& form, const std::string& label) {
  size_t at = form.find(data::Cp(label));
  if (at == std::string::npos) return std::nan("");
  at += data::Cp(label).size();
  while (at < form.size() && form[at] == ' ') ++at;
  return std::strtod(form.c_str() + at, nullptr);
}

// What the printed invoice says is what its document says: an invoice at
// two rates and a return of it, each printed on the invoice form by the
// program's own print and reported.
TEST(ReportE2E, TheDocumentSaysWhatThePrintedInvoiceSays) {
  PostingInstallation inst;
  ASSERT_TRUE(inst.ok());
  const std::string print = "{UNTIL Lista kimenet}n{UNTIL Sikerült}I";
  RunResult sale = inst.RunProgram(Header("0001", "", "3") + Item("99900025", "3") +
                                   Item("99900101", "2") + "{ESC}K{UNTIL M E G J}{ESC}" + print);
  ASSERT_EQ(sale.exit_code, 1) << Dump(sale);
  const std::string invoice_form = inst.Printer(1);
  RunResult ret = inst.RunProgram(
      Header("0001", "2901", "3") + "{ENTER}99900025{ENTER}{ENTER}{ENTER}{ENTER}1{ENTER}03{ENTER}i" +
      "{ESC}K{UNTIL Az eredeti számla száma}03000042{ENTER}{UNTIL M E G J}{ESC}" + print);
  ASSERT_EQ(ret.exit_code, 1) << Dump(ret);
  const std::string return_form = inst.Printer(1).substr(invoice_form.size());

  auto folder = nav::ReportFolder::Open(inst.dir() + "/vkt/nav", false);
  ASSERT_TRUE(folder.ok()) << folder.status().ToString();
  struct Case {
    std::string number, form;
  };
  for (const Case& c : {Case{"01-03000042", invoice_form}, Case{"01-05000009", return_form}}) {
    SCOPED_TRACE(c.number);
    auto doc = (*folder)->Document(c.number);
    ASSERT_TRUE(doc.ok()) << doc.status().ToString();
    ASSERT_TRUE(nav::Validate(nav::SchemaSet::kInvoiceData, *doc).ok());
    auto value = [&](const std::string& tag) {
      size_t at = doc->find("<" + tag + ">");
      return at == std::string::npos ? std::nan("")
                                     : std::strtod(doc->c_str() + at + tag.size() + 2, nullptr);
    };
    const double net = Printed(c.form, "Nettó érték összesen:");
    const double vat = Printed(c.form, "ÁFA érték összesen  :");
    EXPECT_EQ(value("invoiceNetAmount"), net) << data::Cp852ScreenToUtf8(c.form);
    EXPECT_EQ(value("invoiceVatAmount"), vat);
    EXPECT_EQ(value("invoiceGrossAmount"), net + vat);
    EXPECT_FALSE(std::isnan(net)) << data::Cp852ScreenToUtf8(c.form);
    // The rates of the printed breakdown ("   27%   200.00   54   254"): the
    // document's base and VAT of each.
    int rates = 0;
    for (size_t at = doc->find("<summaryByVatRate>"); at != std::string::npos;
         at = doc->find("<summaryByVatRate>", at + 1), ++rates) {
      auto in_row = [&](const std::string& tag) {
        size_t t = doc->find("<" + tag + ">", at);
        return std::strtod(doc->c_str() + t + tag.size() + 2, nullptr);
      };
      const int percent = int(std::lround(in_row("vatPercentage") * 100));
      const std::string label = "\r\n   " + std::to_string(percent) + "%";
      size_t line = c.form.find(label);
      ASSERT_NE(line, std::string::npos) << percent << "%\n" << data::Cp852ScreenToUtf8(c.form);
      char* end = nullptr;
      const double base = std::strtod(c.form.c_str() + line + label.size(), &end);
      const double tax = std::strtod(end, nullptr);
      EXPECT_EQ(in_row("vatRateNetAmount"), base) << percent << "%";
      EXPECT_EQ(in_row("vatRateVatAmount"), tax) << percent << "%";
    }
    EXPECT_EQ(rates, c.number == "01-03000042" ? 2 : 1);
  }
}

}  // namespace
}  // namespace qnb::shell
