// Item entry on a demo installation with 200,000 articles, in-process, with
// the tables, variables and settings the program has while items are
// entered (the shared tables opened as the sales screen opens them, VONAL
// related to ARUTOR, the item work table open and empty, QNB.MEM and
// qnb_1.mem restored), over a headless console whose keyboard answers ESC
// to every wait:
//   barcode   the last key of a bar code to the item screen showing the
//             article: the ENTER read, ARUKOD_ELL (identification, article
//             data, stock), TET_V_KI without reading, the screen flushed.
//             The bar code is one of the last records of VONAL. Goal < 10 ms.
//   code      the same through an exact article code (same article).
//   search    K_KERES with a name fragment only one article has: an article
//             appended at the end of ARUTOR before the timing; the browse is
//             left at once with ESC. Beside it `grep -F -c` of the same
//             fragment (code page 852 bytes) over the same arutor.dbf, and
//             the limit of any scan of that file: `cat` reading it to
//             /dev/null. Goal: K_KERES within 2x of grep -F.
//   many      K_KERES with fragments about 1 % of the articles share
//             ("ABLAKTISZT", "KILINCSGARNIT"): from the ENTER to the list of
//             the matches on the screen (collected, stock filled, the first
//             page of the browse drawn; ESC leaves it). Goal < 100 ms.
// QNB_BENCH_ARTICLES lowers the article count for a quick run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/clock.h"
#include "data/codepage.h"
#include "data/engine.h"
#include "data/paths.h"
#include "foundation/netuse.h"
#include "foundation/routines.h"
#include "foundation/runtime.h"
#include "foundation/workfiles.h"
#include "invoice/header.h"
#include "invoice/items.h"
#include "native/native.h"
#include "native/station.h"
#include "screen/console.h"
#include "screen/display.h"
#include "screen/keys.h"
#include "shell/program.h"
#include "stock/search.h"

using namespace qnb;
using data::Value;

namespace {

std::string Articles() {
  const char* e = std::getenv("QNB_BENCH_ARTICLES");
  return e && std::atoi(e) > 0 ? std::to_string(std::atoi(e)) : "200000";
}

// Every key wait is answered with ESC at once: browses and messages end
// as soon as they are shown.
class EscKeys : public screen::KeySource {
 public:
  screen::KeyEvent Next(double) override { return screen::KeyEvent::Key(screen::kKeyEsc); }
  bool scripted() const override { return true; }
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "items_bench: %s\n", what.c_str());
  std::exit(1);
}

// A character field of the current record.
std::string Field(data::Engine& db, const char* name) {
  data::Result<Value> v = db.cur().Get(name);
  if (!v.ok() || !v->is_char()) Fail(std::string("no character field ") + name);
  return v->str();
}

void Must(const data::Status& s, const std::string& what) {
  if (!s.ok()) Fail(what + ": " + s.ToString());
}

// The value of a result, or the end of the run with its error.
template <class T>
T Must(data::Result<T> r) {
  if (!r.ok()) Fail(r.error().ToString());
  return std::move(*r);
}

// The unique article appended for the name search, and the fragment that
// finds only it (upper case, as names are stored).
const char* const kUniqueNameUtf8 = "ZÚZMARAFÖLD KERTI LÁMPA 7W";
const char* const kFragmentUtf8 = "ZÚZMARAFÖLD";
const char* const kUniqueCode = "99999991";

struct Fixture {
  std::string dir, articles = Articles();
  std::unique_ptr<screen::Console> con;
  std::unique_ptr<native::Native> nat;
  std::unique_ptr<foundation::Runtime> rt;
  std::string barcode, code, name;  // the bar code's article
  std::string fragment;             // code page 852
  std::string arutor_dbf;           // host path

  explicit Fixture(const std::string& build) {
    dir = (std::filesystem::temp_directory_path() / "qnb_items_bench").string();
    std::filesystem::remove_all(dir);
    std::string make = build + "/tools/qnbdemo init " + dir + " --articles " + articles +
                       " > /dev/null";
    if (std::system(make.c_str()) != 0) Fail("qnbdemo failed: " + make);
    // The installation's environment, as its launcher exports it.
    std::ifstream env(dir + "/qnb.env");
    for (std::string line; std::getline(env, line);) {
      size_t eq = line.find('=');
      if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
      setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
    }
    setenv("STATION", "1", 1);
    Must(data::Clock::Instance().InitFromEnvironment(), "clock");
    Must(data::DosPaths::InitProcess(), "drives");
    Must(native::InitStation(), "station");
    con = std::make_unique<screen::Console>(std::make_unique<screen::HeadlessDisplay>(),
                                            std::make_unique<EscKeys>(), screen::ConsoleOptions{});
    nat = std::make_unique<native::Native>(*con);
    rt = std::make_unique<foundation::Runtime>(*con, *nat, data::Db());
    foundation::RegisterAllRoutines(*rt);
    shell::RegisterProgramRoutines(*rt);
    Foundation();
    Tables();
    Variables();
    PickArticle();
    AppendUnique();
    arutor_dbf = dir + "/vkt/adat/arutor.dbf";
    if (!std::filesystem::exists(arutor_dbf)) Fail("no " + arutor_dbf);
  }
  ~Fixture() {
    (void)data::Db().CloseAll();  // the benchmark is over
    std::filesystem::remove_all(dir);
  }

  foundation::Runtime& r() { return *rt; }
  void Set(const std::string& n, Value v) { Must(r().vars().DeclarePublic(n, std::move(v)), n); }
  std::string Text(const std::string& n) {
    const Value* v = r().vars().Find(n);
    return v && v->is_char() ? v->str() : "";
  }

  void Foundation() {
    con->SetCentury(true);
    con->SetDecimals(2);
    r().db().SetDeleted(true);
    // The work directory becomes the current and default one, as at login.
    const char* work = std::getenv("QNB_WORK");
    Must(r().db().paths().SetWorkDirectory(work ? work : ""), "QNB_WORK");
    Must(r().db().RestoreVars("QNB"), "QNB.MEM");
    Must(r().db().RestoreVars("QNB_1.MEM"), "qnb_1.mem");
    Set("KERET1", Value::Char(Must(data::CpStrict("┌─┐│┘─└│ "))));
    Set("CSAK_POZ", Value::Char(Must(data::CpStrict(" Csak pozitív szám lehet !"))));
    Set("OK_USE", Value::Logical(true));
    for (const char* v : {"V_DEVIZA", "V_ATUT"})
      if (!r().vars().Exists(v)) Set(v, Value::Logical(false));
  }

  bool Open(const char* table, const char* indexes) {
    (void)r().vars().Assign("OK_USE", Value::Logical(true));
    return foundation::VI_NETUSE(r(), "?", "", 10000, table, indexes);
  }

  // The item work table, new and empty, and the shared tables the sales
  // screen keeps open while items are entered.
  void Tables() {
    auto name = foundation::TMPSTATION(r(), "_t_");
    if (!name.ok()) Fail("work table name: " + name.error().ToString());
    Set("W_TETF", Value::Char(*name));
    const data::TableLayout* l = data::FindLayout("W_TETF");
    if (!l) Fail("no W_TETF layout");
    Must(foundation::INISTR(r()), "INISTR");
    for (const data::FieldDef& f : l->fields) {
      std::string type(1, f.type);
      Must(f.type == 'C' || f.type == 'N' ? foundation::GENSTR(r(), f.name, type, f.len, f.dec)
                                          : foundation::GENSTR(r(), f.name, type),
           "GENSTR");
    }
    const std::string work = foundation::VI_PATHDBF(r(), *name);
    Must(foundation::INISTR(r(), work), "item work table");
    if (!foundation::VI_NETUSE(r(), "?", "E", 10000, work, "", invoice::WorkAlias(r(), "W_TETF")))
      Fail("cannot open the item work table");
    if (!Open("KOD", "=KOD1")) Fail("cannot open KOD");
    for (const char* t : {"VONAL", "ARUTOR", "PARTNER", "KESZLET", "SZOLGAL", "ARVALTO"})
      if (!Open(t, "*")) Fail(std::string("cannot open ") + t);
    data::Engine& db = r().db();
    Must(db.Select(db.FindAlias("VONAL")), "VONAL");
    Must(db.SetRelation("arukod", "ARUTOR"), "relation");
  }

  void Variables() {
    invoice::DeclareHeaderVars(r());
    invoice::TET_V_INI(r());
    Set("W_RAKT", Value::Char("01"));
    Set("W_MNEM", Value::Char("2322"));
    Set("FIZETENDO", Value::Num(0));
    Set("OLD_ENG", r().vars().Find("T_ENG_ENG") ? *r().vars().Find("T_ENG_ENG") : Value());
  }

  // A bar code among the last records of VONAL and its article.
  void PickArticle() {
    data::Engine& db = r().db();
    Must(db.Select(db.FindAlias("VONAL")), "VONAL");
    const uint32_t last = db.cur().lastrec();
    if (last < 10) Fail("VONAL has too few records");
    Must(db.Goto(last - 3), "VONAL goto");
    barcode = data::AllTrim(Field(db, "VONALKOD"));
    code = data::AllTrim(Field(db, "ARUKOD"));
    Must(db.Select(db.FindAlias("ARUTOR")), "ARUTOR");
    Must(db.Seek(Value::Char(data::PadRight(code, 20))), "ARUTOR seek");
    if (!db.cur().found()) Fail("the bar code's article " + code + " is missing");
    name = data::AllTrim(Field(db, "ARUNEV"));
  }

  // One article with a name no other has, at the end of ARUTOR.
  void AppendUnique() {
    data::Engine& db = r().db();
    Must(db.Select(db.FindAlias("ARUTOR")), "ARUTOR");
    Must(db.AppendBlank(), "append");
    Must(db.ReplaceMany({{"ARUKOD", Value::Char(kUniqueCode)},
                         {"ARUNEV", Value::Char(Must(data::CpStrict(kUniqueNameUtf8)))},
                         {"FOGY_AR", Value::Num(4990)},
                         {"NYILV_AR", Value::Num(3100)},
                         {"AFA_SZAZ", Value::Num(27)}}),
         "replace");
    Must(db.Commit(), "commit");
    Must(db.Unlock(), "unlock");
    fragment = Must(data::CpStrict(kFragmentUtf8));
  }

  // What happens between the scanner's ENTER and the item screen showing
  // the article. Aborts when the article was not taken.
  void EnterItem(const std::string& typed, bool check) {
    con->Stuff({screen::kKeyEnter});
    (void)con->WaitKey();
    Set("PR_FUNK", Value::Num(1));
    Set("W_AZON", Value::Char(data::PadRight(typed, 20)));
    bool ok = invoice::ARUKOD_ELL(r());
    invoice::TET_V_KI(r(), false);
    con->Refresh();
    if (check && (!ok || data::AllTrim(Text("W_ARUKOD")) != code ||
                  !con->screen().Shows(data::PadRight(Text("W_ARUNEV").substr(0, 60), 60))))
      Fail("the item screen does not show " + code + " after " + typed + " (W_ARUKOD \"" +
           Text("W_ARUKOD") + "\")");
  }
};

Fixture* g_fixture = nullptr;
Fixture& F() { return *g_fixture; }

void BM_BarCodeToItemScreen(benchmark::State& state) {
  Fixture& f = F();
  f.EnterItem(f.barcode, true);
  for (auto _ : state) f.EnterItem(f.barcode, false);
  f.EnterItem(f.barcode, true);
}
BENCHMARK(BM_BarCodeToItemScreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ArticleCodeToItemScreen(benchmark::State& state) {
  Fixture& f = F();
  f.EnterItem(f.code, true);
  for (auto _ : state) f.EnterItem(f.code, false);
  f.EnterItem(f.code, true);
}
BENCHMARK(BM_ArticleCodeToItemScreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_NameSearch(benchmark::State& state) {
  Fixture& f = F();
  // The browse shows the one article found; ESC leaves it with blanks.
  std::string got = stock::K_KERES(f.r(), f.fragment, "01");
  if (f.con->LastKey() != screen::kKeyEsc || !data::AllTrim(got).empty())
    Fail("K_KERES did not end with ESC at the browse");
  for (auto _ : state) {
    got = stock::K_KERES(f.r(), f.fragment, "01");
    benchmark::DoNotOptimize(got);
  }
  // The result table holds exactly the appended article.
  data::Engine& db = f.r().db();
  Must(db.Select(stock::kResultArea), "result area");
  Must(db.GoTop(), "result top");
  if (db.cur().eof() || data::AllTrim(Field(db, "ARUKOD")) != kUniqueCode ||
      db.cur().lastrec() != 1)
    Fail("K_KERES did not find exactly the appended article");
  Must(db.Select(1), "area 1");
}
BENCHMARK(BM_NameSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Fragments shared by about 1 % of the demo's articles (names in capitals).
const char* const kManyFragments[] = {"ABLAKTISZT", "KILINCSGARNIT"};

void BM_NameSearchManyMatches(benchmark::State& state) {
  Fixture& f = F();
  const std::string fragment = Must(data::CpStrict(kManyFragments[state.range(0)]));
  std::string got = stock::K_KERES(f.r(), fragment, "01");
  if (f.con->LastKey() != screen::kKeyEsc || !data::AllTrim(got).empty())
    Fail("K_KERES did not end with ESC at the browse");
  for (auto _ : state) {
    got = stock::K_KERES(f.r(), fragment, "01");
    benchmark::DoNotOptimize(got);
  }
  data::Engine& db = f.r().db();
  Must(db.Select(stock::kResultArea), "result area");
  const uint32_t rows = db.cur().lastrec();
  if (rows < 2)
    Fail(std::string("K_KERES found too few articles for ") + kManyFragments[state.range(0)]);
  state.counters["matches"] = double(rows);
  Must(db.Select(1), "area 1");
}
BENCHMARK(BM_NameSearchManyMatches)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_GrepF(benchmark::State& state) {
  Fixture& f = F();
  const std::string pattern = f.dir + "/fragment.txt";
  std::ofstream(pattern, std::ios::binary) << f.fragment << "\n";
  const std::string cmd = "grep -F -c -f " + pattern + " " + f.arutor_dbf + " > /dev/null";
  for (auto _ : state) {
    int rc = std::system(cmd.c_str());
    if (rc != 0) Fail("grep -F found nothing: " + cmd);
  }
}
// The child runs outside this process: real time, not CPU time.
BENCHMARK(BM_GrepF)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// What any scan of the file costs at least: reading it once, in a process
// of its own as grep is.
void BM_ReadFile(benchmark::State& state) {
  Fixture& f = F();
  const std::string cmd = "cat " + f.arutor_dbf + " > /dev/null";
  for (auto _ : state) {
    int rc = std::system(cmd.c_str());
    if (rc != 0) Fail("cannot read: " + cmd);
  }
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each run's time per iteration (and its match count) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms, matches;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      double t = r.GetAdjustedRealTime();
      ms[r.benchmark_name()] = r.time_unit == benchmark::kMillisecond   ? t
                               : r.time_unit == benchmark::kMicrosecond ? t / 1e3
                                                                        : t / 1e6;
      auto m = r.counters.find("matches");
      if (m != r.counters.end()) matches[r.benchmark_name()] = m->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The first run whose name begins with `prefix`: its time (0 when none
  // ran) and match count.
  double Ms(const std::string& prefix, double* match_count = nullptr) const {
    for (const auto& [k, v] : ms)
      if (k.rfind(prefix, 0) == 0) {
        if (match_count) {
          auto m = matches.find(k);
          *match_count = m == matches.end() ? 0 : m->second;
        }
        return v;
      }
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string build = std::filesystem::absolute(argv[0]).parent_path().parent_path().string();
  Fixture fixture(build);  // the setup is not measured
  g_fixture = &fixture;
  std::printf("articles %s; bar code %s -> %s \"%s\"; fragment \"%s\" (appended as %s)\n",
              fixture.articles.c_str(), fixture.barcode.c_str(), fixture.code.c_str(),
              data::Cp852ToUtf8(fixture.name).c_str(), kFragmentUtf8, kUniqueCode);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double bar = reporter.Ms("BM_BarCodeToItemScreen"),
         code = reporter.Ms("BM_ArticleCodeToItemScreen"), search = reporter.Ms("BM_NameSearch/"),
         grep = reporter.Ms("BM_GrepF"), read = reporter.Ms("BM_ReadFile");
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("\n== item entry (%s articles)\n", fixture.articles.c_str());
  if (bar > 0) std::printf("bar code to item screen     : %7.3f ms (goal < 10 ms)\n", bar);
  if (code > 0) std::printf("article code to item screen : %7.3f ms (goal < 10 ms)\n", code);
  if (search > 0 && grep > 0)
    std::printf("name search vs grep -F      : %7.2f ms vs %.2f ms = %.2f x (goal <= 2x)\n", search,
                grep, search / grep);
  if (read > 0) std::printf("arutor.dbf read (cat)       : %7.2f ms\n", read);
  for (size_t i = 0; i < std::size(kManyFragments); ++i) {
    double found = 0;
    double ms = reporter.Ms("BM_NameSearchManyMatches/" + std::to_string(i) + "/", &found);
    if (ms > 0)
      std::printf("name search %-15s : %7.2f ms for %.0f matches (goal < 100 ms)\n",
                  kManyFragments[i], ms, found);
  }
  std::printf("peak memory                 : %ld KiB\n", ru.ru_maxrss);
  return 0;
}
