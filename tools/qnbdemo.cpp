// qnbdemo: creates a complete demo installation of the invoicing program.
//
//   qnbdemo init DIR [--articles N] [--site ID] [--force] [--program PATH]
//   qnbdemo --help | --version
//
// DIR becomes the root of drive C (QNB_DRIVES=C=DIR), so the DOS names the
// program uses resolve inside it:
//
//   DIR/qnb.env          the environment of the installation, KEY=VALUE a line
//   DIR/qnb              launcher: exports qnb.env and starts the program
//   DIR/demo.txt         site, operators and passwords, for people
//   DIR/vkt/kodol.msk    the KODOL mask file (QNB_KODOL)
//   DIR/vkt/adat         C:\vkt\adat, PATH_DBF: every shared table, the index
//                        directory table open_ind.dbf, the menu-state files
//                        qnb_men1.men ... qnb_men4.men
//   DIR/vkt/ntx          C:\vkt\ntx, PATH_NTX: every index file
//   DIR/vkt/work         C:\vkt\work, QNB_WORK: the memory files vkt, zar,
//                        qnb, qnb_dptg.mem and qnb_1.mem (station 1), and
//                        the menu settings menu_o_1.zmf ... menu_o_4.zmf
//   DIR/vkt/ram          C:\vkt\ram, RAM_PATH
//   DIR/vkt/prn          C:\vkt\prn, PATH_PRN
//   DIR/vkt/nav          C:\vkt\nav, the report folder of the online invoice
//                        report (its settings: qnbnav.ini in the work directory)
//   DIR/printer          the printers: lpt1.prn and lpt2.prn (QNB_LPT1,
//                        QNB_LPT2), files the printouts are appended to
//
// Tables are made with the table engine from the catalogue's layouts: each
// is created, filled in exclusive use, and then indexed. Text is code page
// 852 in every table and memory file; article and partner names are in
// capitals, as the program's name searches expect. The data are generated
// from a fixed seed, so two runs with the same arguments and date give the
// same tables; only the KODOL mask is random.
//
// The installation is built in a temporary directory beside DIR and renamed
// into place at the end, so a failure leaves nothing half-made (and, with
// --force, the old DIR untouched).
//
// While it works, a progress bar shows the table or index being made (on
// the standard error, only when that is a terminal).
//
// Exit codes: 0 created; 1 the installation could not be created (the
// message names the file); 2 usage errors and refusals (an existing
// non-empty DIR without --force).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalog.h"
#include "data/clock.h"
#include "data/codepage.h"
#include "data/dbf.h"
#include "data/engine.h"
#include "data/file_system.h"
#include "data/memfile.h"
#include "data/paths.h"
#include "data/status.h"
#include "data/value.h"
#include "demo_data.h"
#include "native/kodol.h"
#include "progress.h"
#include "version.h"

namespace qnb::tools {
namespace {

namespace fs = std::filesystem;

using data::ErrorKind;
using data::MakeError;
using data::Result;
using data::Status;
using data::Value;
using demo::ArticleKind;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr int kDefaultArticles = 5000;
constexpr int kMaxArticles = 1000000;
constexpr size_t kMaxSiteLength = 20;
constexpr int kStations = 4;

// DOS directories of the installation and their host directories under DIR.
constexpr char kDataDos[] = "C:\\vkt\\adat";
constexpr char kIndexDos[] = "C:\\vkt\\ntx";
constexpr char kWorkDos[] = "C:\\vkt\\work";
constexpr char kRamDos[] = "C:\\vkt\\ram";
constexpr char kPrintDos[] = "C:\\vkt\\prn";
constexpr const char* kHostDirs[] = {"vkt",     "vkt/adat", "vkt/ntx", "vkt/work",
                                     "vkt/ram", "vkt/prn",  "vkt/nav", "printer"};
// The two printers of the demo are files: QNB_LPT1 and QNB_LPT2.
constexpr const char* kPrinterFiles[] = {"printer/lpt1.prn", "printer/lpt2.prn"};
constexpr char kMaskFile[] = "vkt/kodol.msk";
constexpr char kProgramName[] = "qnb_z624";

// The menu-state file before the program first rewrites it: the menu
// system's own bytes, longer than the 11 the program overwrites.
constexpr unsigned char kMenuState[16] = {'1', 0, 0, '1', 0, 0, '1', 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr const char* kUsage =
    "usage:\n"
    "  qnbdemo init DIR [--articles N] [--site ID] [--force] [--program PATH]\n"
    "  qnbdemo --help | --version\n"
    "\n"
    "Creates a demo installation in DIR (the root of drive C).\n"
    "  --articles N    number of articles (default 5000)\n"
    "  --site ID       site identifier V_USR_ID (default KV: login with operator\n"
    "                  code and password; PD, LW likewise; XY: login when the\n"
    "                  function has a rights row; anything else: no login)\n"
    "  --force         replace an existing non-empty DIR\n"
    "  --program PATH  the program the launcher DIR/qnb starts (default: the\n"
    "                  build directory's src/shell/qnb_z624, or the qnb_z624\n"
    "                  installed beside qnbdemo)\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "qnbdemo: %s\n", message.c_str());
  return kExitFailed;
}
// A refusal of what was asked (not a mistake in the command line).
int Refuse(const std::string& message) {
  std::fprintf(stderr, "qnbdemo: %s\n", message.c_str());
  return kExitUsage;
}
int UsageError(const std::string& message) {
  std::fprintf(stderr, "qnbdemo: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

// ---- Text -------------------------------------------------------------------

// UTF-8 text of the demo data to code page 852; a character the code page
// lacks is refused, naming the text.
using data::CpStrict;

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Writes a whole host file; `mode` applies to a new file.
Status WriteHostFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    return MakeError(ErrorKind::kIo, std::string("cannot create: ") + std::strerror(errno), path);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok)
    return MakeError(ErrorKind::kIo, std::string("cannot write: ") + std::strerror(errno), path);
  if (::chmod(path.c_str(), mode) != 0)
    return MakeError(ErrorKind::kIo, std::string("cannot chmod: ") + std::strerror(errno), path);
  return Status::Ok();
}

// ---- Numbers and dates --------------------------------------------------------

double Round(double v, int decimals) {
  return data::RoundHalfAway(v, decimals);
}

// A shop's gross price: whole forints, ending in 9 from 100 up.
double ShelfPrice(double raw) {
  if (raw < 100) return std::max(1.0, std::ceil(raw));
  return std::ceil(raw / 10) * 10 - 1;
}

// The check digit of a GS1 number (EAN-13, GTIN-14) whose other digits are
// `body`.
char Gs1CheckDigit(std::string_view body) {
  int sum = 0;
  bool three = true;  // weights 3, 1, 3, ... from the right
  for (size_t i = body.size(); i-- > 0;) {
    sum += (body[i] - '0') * (three ? 3 : 1);
    three = !three;
  }
  return char('0' + (10 - sum % 10) % 10);
}

std::string Digits(uint64_t v, int width) {
  std::string s = std::to_string(v);
  return std::string(size_t(std::max(0, width - int(s.size()))), '0') + s;
}

// ---- Writing one table ------------------------------------------------------

// Fills a new table record by record, the table open exclusively. Field
// setters remember the first problem (a field the layout lacks, a text too
// long for its field, a number too wide) and Append() reports it, so
// callers write a record's fields without checking each one.
class TableWriter {
 public:
  static Result<std::unique_ptr<TableWriter>> Create(const std::string& host,
                                                     const data::TableLayout& layout) {
    std::vector<data::FieldSpec> specs;
    for (const data::FieldDef& f : layout.fields) specs.push_back({f.name, f.type, f.len, f.dec});
    QNB_RETURN_IF_ERROR(data::DbfTable::Create(host, specs));
    auto t = data::DbfTable::Open(host, data::ShareMode::kExclusive);
    if (!t.ok()) return t.error();
    std::unique_ptr<TableWriter> w(new TableWriter(layout.name, std::move(t.value())));
    return w;
  }

  // Text given as UTF-8.
  void Text(const char* field, std::string_view utf8) {
    if (!status_.ok()) return;
    auto cp = CpStrict(utf8);
    if (!cp.ok()) {
      status_ = Problem(field, cp.error().message);
      return;
    }
    Put(field, Value::Char(std::move(cp.value())));
  }
  // A name given as UTF-8, stored in capitals as a real installation keeps
  // its names (the name searches upper-case what is typed): every letter of
  // code page 852 upper-cased, accented ones too ("á" -> "Á", "ő" -> "Ő").
  void Name(const char* field, std::string_view utf8) {
    if (!status_.ok()) return;
    auto cp = CpStrict(utf8);
    if (!cp.ok()) {
      status_ = Problem(field, cp.error().message);
      return;
    }
    for (char& c : *cp) c = char(data::Cp852Upper(uint8_t(c)));
    Put(field, Value::Char(std::move(cp.value())));
  }
  // Code page 852 bytes as they are (scrambled values).
  void Bytes(const char* field, std::string bytes) { Put(field, Value::Char(std::move(bytes))); }
  void Num(const char* field, double v) { Put(field, Value::Num(v)); }
  void Date(const char* field, int32_t jdn) { Put(field, Value::Date(jdn)); }
  void Logical(const char* field, bool b) { Put(field, Value::Logical(b)); }

  // Writes the record built so far and starts a blank one.
  Status Append() {
    if (!status_.ok()) return status_;
    auto n = table_->AppendRecord(rec_);
    if (!n.ok()) return n.status();
    rec_ = table_->BlankRecord();
    return Status::Ok();
  }

  uint32_t count() const { return table_->record_count(); }

 private:
  TableWriter(std::string name, std::unique_ptr<data::DbfTable> t)
      : name_(std::move(name)), table_(std::move(t)), rec_(table_->BlankRecord()) {}

  Status Problem(const char* field, const std::string& what) const {
    return MakeError(ErrorKind::kInvalidArgument, name_ + "." + std::string(field) + ": " + what,
                     table_->path());
  }

  // REQUIRES: `field` is a string literal. A field's index is remembered by
  // the literal's address, so each name is looked up in the layout once.
  void Put(const char* field, const Value& v) {
    if (!status_.ok()) return;
    int i = -1;
    auto it =
        std::find_if(index_.begin(), index_.end(), [&](const auto& e) { return e.first == field; });
    if (it != index_.end()) {
      i = it->second;
    } else {
      i = table_->FieldIndex(field);
      index_.emplace_back(field, i);
    }
    if (i < 0) {
      status_ = Problem(field, "no such field in the layout");
      return;
    }
    const data::DbfField& f = table_->fields()[size_t(i)];
    if (v.is_char() && v.str().size() > f.len) {
      status_ = Problem(field, "\"" + data::Cp852ToUtf8(v.str()) + "\" is longer than " +
                                   std::to_string(f.len) + " characters");
      return;
    }
    Status s = table_->PutField(i, v, &rec_);
    if (!s.ok()) status_ = Problem(field, s.error().message);
  }

  std::string name_;
  std::unique_ptr<data::DbfTable> table_;
  std::string rec_;
  std::vector<std::pair<const char*, int>> index_;
  Status status_;
};

// ---- The installation ---------------------------------------------------------

struct Options {
  std::string dir;  // as given
  int articles = kDefaultArticles;
  std::string site = "KV";  // UTF-8
  bool force = false;
  std::string program;  // host path of the program the launcher starts
};

// What the other tables need to know of an article.
struct Article {
  std::string code;
  const demo::ArticleGroup* group;
  std::string kkod;
  std::string unit;
  double nyilv_ar;
  double fogy_ar;
  int32_t nyilv_dat;
};

class Installer {
 public:
  Installer(const Options& opt, std::string root, std::string final_root)
      : opt_(opt), root_(std::move(root)), final_root_(std::move(final_root)), rng_(624) {}

  // Builds everything under root_ (which exists and is empty); the files
  // that name host paths name final_root_, where root_ is moved afterwards.
  Status Build() {
    today_ = data::Clock::Instance().Today();
    for (const char* d : kHostDirs) {
      std::error_code ec;
      fs::create_directory(root_ + "/" + d, ec);
      if (ec)
        return MakeError(ErrorKind::kIo, "cannot create the directory: " + ec.message(),
                         root_ + "/" + d);
    }
    QNB_RETURN_IF_ERROR(paths_.Configure("C=" + root_));
    engine_.SetPaths(&paths_);
    QNB_RETURN_IF_ERROR(ChooseMask());
    QNB_RETURN_IF_ERROR(MakeArticles());
    for (const data::TableLayout& layout : data::Catalog()) {
      if (!layout.shared) continue;
      QNB_RETURN_IF_ERROR(MakeTable(layout));
    }
    QNB_RETURN_IF_ERROR(MakeMemoryFiles());
    QNB_RETURN_IF_ERROR(MakeReportSettings());
    QNB_RETURN_IF_ERROR(MakeMenuFiles());
    QNB_RETURN_IF_ERROR(MakeEnvironment());
    return Status::Ok();
  }

  const std::map<std::string, uint32_t>& counts() const { return counts_; }
  // Wipes the progress bar, before the run's closing messages.
  void ClearProgress() { bar_.Clear(); }

 private:
  // ---- Random helpers (fixed seed) ----
  uint32_t Pick(uint32_t n) { return n ? uint32_t(rng_() % n) : 0; }
  // One of the indexes 0 .. n-1 whose bit is set in `mask` (0: any).
  size_t PickAllowed(unsigned mask, size_t n) {
    std::vector<size_t> allowed;
    for (size_t i = 0; i < n; ++i)
      if (mask == 0 || (mask >> i & 1u)) allowed.push_back(i);
    return allowed.empty() ? 0 : allowed[Pick(uint32_t(allowed.size()))];
  }
  double Uniform(double a, double b) { return a + (b - a) * (double(rng_()) / double(rng_.max())); }

  std::string DataDos(std::string_view table) const {
    return std::string(kDataDos) + "\\" + std::string(table);
  }
  std::string IndexDos(std::string_view file) const {
    return std::string(kIndexDos) + "\\" + std::string(file);
  }

  Result<std::string> CreateHost(const std::string& dos) const {
    return paths_.Resolve(dos, data::ResolveMode::kCreate);
  }

  // ---- KODOL ----

  // A random mask under which every value of the operator and rights tables
  // keeps its length (a byte meeting its own mask byte would cut it).
  Status ChooseMask() {
    std::vector<std::string> values;
    for (const auto& o : demo::Operators()) {
      for (const char* t : {o.code, o.password, o.level, o.name}) {
        auto cp = CpStrict(t);
        if (!cp.ok()) return cp.status();
        values.push_back(*cp);
      }
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
      native::KodolMask m = native::KodolMask::Random();
      bool ok = true;
      for (const std::string& v : values) {
        std::string padded = data::PadRight(v, 30);
        if (native::KODOL(m, padded).size() != padded.size()) ok = false;
      }
      if (ok) {
        mask_.emplace(m);
        return WriteHostFile(root_ + "/" + kMaskFile, m.Bytes());
      }
    }
    return MakeError(ErrorKind::kIo, "no usable KODOL mask found");
  }

  std::string Scramble(const std::string& cp852, size_t width) const {
    return native::KODOL(*mask_, data::PadRight(cp852, width));
  }

  // ---- Articles ----

  Status MakeArticles() {
    const auto& groups = demo::ArticleGroups();
    auto group_of = [&](std::string_view code) -> const demo::ArticleGroup* {
      for (const auto& g : groups)
        if (code.substr(0, 3) == g.code) return &g;
      return nullptr;
    };
    std::map<std::string, int> serial;  // last serial used per group
    for (const auto& f : demo::FixedArticles()) {
      if (int(articles_.size()) == opt_.articles) break;
      const demo::ArticleGroup* g = group_of(f.code);
      if (!g)
        return MakeError(ErrorKind::kInvalidArgument,
                         std::string("article ") + f.code + " has no group");
      int s = std::atoi(f.code + 3);
      serial[g->code] = std::max(serial[g->code], s);
      Article a{f.code,
                g,
                Kkod(*g, "00"),
                f.unit,
                f.nyilv_ar,
                f.fogy_ar,
                today_ - 400 - int32_t(Pick(900))};
      articles_.push_back(a);
      fixed_.push_back(&f);
    }
    std::vector<const demo::ArticleGroup*> goods;
    for (const auto& g : groups)
      if (!g.words.empty()) goods.push_back(&g);
    for (int k = int(articles_.size()); k < opt_.articles; ++k) {
      const demo::ArticleGroup& g = *goods[size_t(k) % goods.size()];
      int s = ++serial[g.code];
      if (s > 99999)
        return MakeError(ErrorKind::kInvalidArgument,
                         "too many articles for group " + std::string(g.code));
      const demo::Word& w = g.words[Pick(uint32_t(g.words.size()))];
      const demo::Variant& v = g.variants[PickAllowed(w.variants, g.variants.size())];
      const demo::Pack& p = g.packs[PickAllowed(w.packs, g.packs.size())];
      double nyilv = std::max(1.0, Round(w.price * v.factor * p.factor * Uniform(0.9, 1.1), 2));
      double gross = ShelfPrice(nyilv * (1 + g.cel_arres / 100) * (1 + g.vat / 100));
      Article a{std::string(g.code) + Digits(uint64_t(s), 5),
                &g,
                Kkod(g, k % 17 == 0 ? "01" : "00"),
                p.unit,
                nyilv,
                gross,
                today_ - 30 - int32_t(Pick(1500))};
      std::string name = w.hu;
      if (*v.text) name += std::string(" ") + v.text;
      if (*p.text) name += std::string(" ") + p.text;
      generated_.push_back({name, w.en, &w - g.words.data(), &p - g.packs.data()});
      articles_.push_back(std::move(a));
    }
    return Status::Ok();
  }

  static std::string Kkod(const demo::ArticleGroup& g, const char* monitoring) {
    return std::string(g.main) + g.code + monitoring;
  }

  static const char* MinKod(ArticleKind k) {
    switch (k) {
      case ArticleKind::kGoods:
        return "1";
      case ArticleKind::kDeposit:
        return "5";
      case ArticleKind::kService:
        return "7";
      case ArticleKind::kNotStocked:
        return "8";
    }
    return "1";
  }
  static bool Stocked(ArticleKind k) {
    return k == ArticleKind::kGoods || k == ArticleKind::kDeposit;
  }

  // ---- Tables ----

  // Shows the progress of the table being filled, `done` of its articles.
  void Tick(size_t done) { bar_.Show(label_, done, articles_.size()); }

  Status MakeTable(const data::TableLayout& layout) {
    auto host = CreateHost(DataDos(layout.name) + ".dbf");
    if (!host.ok()) return host.status();
    label_ = data::AsciiLower(layout.name) + ".dbf";
    {
      auto w = TableWriter::Create(*host, layout);
      if (!w.ok()) return w.status();
      QNB_RETURN_IF_ERROR(Fill(layout.name, **w));
      counts_[layout.name] = (*w)->count();
    }  // closed: the engine opens it exclusively for the indexes
    if (layout.indexes.empty()) return Status::Ok();
    QNB_RETURN_IF_ERROR(engine_.Use(DataDos(layout.name), "", data::ShareMode::kExclusive));
    for (const data::IndexDef& ix : layout.indexes) {
      const std::string label = data::AsciiLower(ix.file) + ".ntx";
      engine_.SetIndexProgress(
          [this, &label](uint64_t done, uint64_t all) { bar_.Show(label, done, all); });
      Status s = engine_.IndexOn(ix.key_expr, IndexDos(ix.file), ix.unique);
      engine_.SetIndexProgress({});
      if (!s.ok()) {
        (void)engine_.CloseAll();  // the build's own error is the one reported
        return s;
      }
    }
    return engine_.CloseAll();
  }

  Status Fill(const std::string& name, TableWriter& w) {
    if (name == "MNEM") return FillMnem(w);
    if (name == "KOD") return FillKod(w);
    if (name == "PARTNER") return FillPartner(w);
    if (name == "ARUTOR") return FillArutor(w);
    if (name == "VONAL") return FillVonal(w);
    if (name == "ARVALTO") return FillArvalto(w);
    if (name == "DEVIZA") return FillDeviza(w);
    if (name == "IRANYIT") return FillIranyit(w);
    if (name == "KONYVEL") return FillKonyvel(w);
    if (name == "ARUCSOP") return FillArucsop(w);
    if (name == "KESZLET") return FillKeszlet(w);
    if (name == "SZOLGAL") return FillSzolgal(w);
    if (name == "BIZTOMB") return FillBiztomb(w);
    if (name == "GKEZELO" || name == "A_GKEZ") return FillOperators(w);
    if (name == "JOGOK" || name == "A_JOG") return FillRights(w);
    if (name == "FLASKA") return FillFlaska(w);
    if (name == "MEGJEGY") return FillMegjegy(w);
    if (name == "INFO") return FillInfo(w);
    if (name == data::kIndexDirectoryName) return FillIndexDirectory(w);
    // FORG, SZLAF, ARKUL, FIGYALL and the price watch table start empty:
    // nothing has been posted yet.
    return Status::Ok();
  }

  Status FillMnem(TableWriter& w) {
    for (const auto& m : demo::MovementCodes()) {
      w.Text("MNEM", m.mnem);
      w.Text("MEGNEVEZES", m.name);
      w.Text("GYUJT_J", m.gyujt_j);
      w.Text("LIS_JEL", m.lis_jel);
      w.Text("VAL_CS", m.val_cs);
      w.Text("BIZ_TJ", m.biz_tj);
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  Status FillKod(TableWriter& w) {
    for (const auto& r : demo::DictionaryRows()) {
      w.Text("SZOTARKOD", r.szotarkod);
      w.Text("KOD", r.kod);
      w.Text("MEGNEVEZES", r.name);
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  static const demo::Town* FindTown(std::string_view postal) {
    for (const auto& t : demo::Towns())
      if (postal == t.postal) return &t;
    return nullptr;
  }

  // An 11-digit Hungarian tax number: 8 digits whose last is the check
  // digit of the first seven, the VAT code and the county code.
  static std::string TaxNumber(int seed, bool company, std::string_view postal) {
    std::string base = Digits(uint64_t(1000000 + (seed * 7654321LL) % 9000000), 7);
    const int weights[] = {9, 7, 3, 1, 9, 7, 3};
    int sum = 0;
    for (int i = 0; i < 7; ++i) sum += (base[size_t(i)] - '0') * weights[i];
    base += char('0' + (10 - sum % 10) % 10);
    int county = postal.empty() ? 2 : 2 + (postal[0] - '0') * 2 % 18;
    return base + (company ? "2" : "1") + Digits(uint64_t(county), 2);
  }

  Status FillPartner(TableWriter& w) {
    int n = 0;
    for (const auto& p : demo::Partners()) {
      ++n;
      bool one_off = std::string_view(p.code) == "****" || std::string_view(p.code) == "xxxx";
      w.Text("PARTKOD", p.code);
      w.Name("PARTNEV", p.name);
      w.Name("PARTNEV1", p.name1);
      w.Text("IR_SZAM", p.postal);
      const demo::Town* t = FindTown(p.postal);
      if (*p.postal && !t)
        return MakeError(ErrorKind::kInvalidArgument,
                         std::string("partner ") + p.code + ": no town " + p.postal);
      w.Text("HELYSEG", t ? t->name : "");
      w.Text("UTCA_HSZ", p.street);
      w.Logical("VESZ", p.buyer);
      w.Logical("SZALL", p.supplier);
      w.Num("ENG_SZAZ", p.discount);
      w.Text("FOGY_AR_T", p.price_kind);
      if (!one_off && p.business) {
        bool company = std::string_view(p.name).find("Kft.") != std::string_view::npos ||
                       std::string_view(p.name).find("Bt.") != std::string_view::npos ||
                       std::string_view(p.name).find("Zrt.") != std::string_view::npos;
        std::string tax = TaxNumber(n, company, p.postal);
        w.Text("ADOIG_SZ", tax);
        if (company) w.Text("ADOSZAM_EU", "HU" + tax.substr(0, 8));
        w.Text("MNB", "1" + Digits(1170000 + uint64_t(n) * 1013 % 99999, 7) + "-" +
                          Digits(20000000 + uint64_t(n) * 7919, 8) + "-00000000");
      }
      if (!one_off) {
        std::string area = t->phone_area;
        std::string local = area == "1" ? Digits(2000000 + uint64_t(n) * 313337 % 7000000, 7)
                                        : Digits(200000 + uint64_t(n) * 31337 % 700000, 6);
        std::string phone = "+36 " + area + " " + local.substr(0, 3) + " " + local.substr(3);
        w.Text("TELEFON", phone);
        if (p.business && n % 3 != 0)
          w.Text("TELEFAX", phone.substr(0, phone.size() - 1) + char('0' + (n + 1) % 10));
      }
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  // Second price of an article: offered between the two stamps.
  struct SecondPrice {
    double price = 0;
    int32_t from = 0, to = 0;
    const char* from_time = "";
    const char* to_time = "";
  };

  // Kinds of second price: 1 running now, 2 daily hours (16-18 o'clock), 3
  // not begun yet, 4 over.
  SecondPrice MakeSecondPrice(int kind, double fogy_ar, double price = 0) const {
    SecondPrice s;
    s.price = price > 0 ? price : ShelfPrice(fogy_ar * 0.85);
    s.from_time = "00:00";
    s.to_time = "23:59";
    switch (kind) {
      case 1:
        s.from = today_ - 3;
        s.to = today_ + 14;
        break;
      case 2:
        s.from = today_ - 7;
        s.to = today_ + 30;
        s.from_time = "16:00";
        s.to_time = "18:00";
        break;
      case 3:
        s.from = today_ + 10;
        s.to = today_ + 20;
        break;
      default:
        s.from = today_ - 30;
        s.to = today_ - 10;
        break;
    }
    return s;
  }

  Status FillArutor(TableWriter& w) {
    for (size_t k = 0; k < articles_.size(); ++k) {
      Tick(k);
      const Article& a = articles_[k];
      const demo::ArticleGroup& g = *a.group;
      ArticleKind kind = g.kind;
      std::string name, foreign, vtsz = g.vtsz;
      bool bontva = false, kimert = false;
      SecondPrice second;
      double discount = 0;
      if (k < fixed_.size()) {
        const demo::FixedArticle& f = *fixed_[k];
        name = f.name;
        foreign = f.foreign;
        bontva = f.bontva;
        kimert = f.kimert;
        std::string_view code = f.code;
        if (code == "10500001") second = MakeSecondPrice(1, a.fogy_ar, 1390);
        if (code == "10700001") second = MakeSecondPrice(2, a.fogy_ar, 129);
        if (code == "10600002") second = MakeSecondPrice(3, a.fogy_ar, 599);
        if (code == "10200002") second = MakeSecondPrice(4, a.fogy_ar, 790);
        if (code == "20300001") discount = 5000;
        if (!vtsz.empty()) vtsz += "1000";
      } else {
        const Generated& gen = generated_[k - fixed_.size()];
        name = gen.name;
        foreign = gen.foreign;
        vtsz += Digits(uint64_t(gen.word), 2) + Digits(uint64_t(gen.pack), 2);
        if (k % 20 == 3) second = MakeSecondPrice(1, a.fogy_ar);
        if (k % 50 == 13) second = MakeSecondPrice(2, a.fogy_ar);
        if (k % 60 == 7) second = MakeSecondPrice(3, a.fogy_ar);
        if (k % 70 == 11) second = MakeSecondPrice(4, a.fogy_ar);
        if (k % 33 == 5) discount = Round(a.fogy_ar * 0.05, 0);
      }
      w.Text("ARUKOD", a.code);
      w.Name("ARUNEV", name);
      w.Text("KKOD", a.kkod);
      static const char* const kMakers[] = {"ALF", "BAK", "DUN", "MAT", "ORS", "TIS", "ZEM", "PAN"};
      w.Text("RNEV", std::string(kMakers[Pick(8)]) + "-" + Digits(Pick(100000), 5));
      w.Name("IDNEV", foreign.substr(0, 30));
      w.Text("MIN_KOD", MinKod(kind));
      bool outside_vat = kind == ArticleKind::kDeposit;
      w.Text("AFA_JEL", outside_vat ? "N" : "I");
      w.Num("AFA_SZAZ", outside_vat ? 0 : g.vat);
      w.Num("NYILV_AR", a.nyilv_ar);
      int32_t price_date = today_ - 1 - int32_t(Pick(300));
      w.Date("NYILV_ARD", price_date);
      if (Stocked(kind)) {
        w.Num("UTBESZ_AR", Round(a.nyilv_ar * Uniform(0.95, 1.05), 2));
        w.Date("UTBESZ_DAT", price_date);
      }
      w.Num("FOGY_AR", a.fogy_ar);
      w.Date("FOGY_DAT", today_ - 1 - int32_t(Pick(200)));
      if (second.price > 0) {
        w.Num("FOGY_AR2", second.price);
        w.Date("AR2_NAPTOL", second.from);
        w.Date("AR2_NAPIG", second.to);
        w.Text("AR2_ORATOL", second.from_time);
        w.Text("AR2_ORAIG", second.to_time);
        w.Date("AR2_DAT", second.from - 2);
      }
      w.Num("ENG_ERT", discount);
      w.Text("ME", a.unit);
      if (kind == ArticleKind::kService) {
        w.Text("SZJ", "45.33.11");
        w.Text("ITJ", "4533");
      } else {
        w.Text("VTSZ", vtsz);
      }
      w.Text("FOKONYV", g.fokonyv);
      if (kind == ArticleKind::kGoods) w.Num("MINIKESZ", double(Pick(21)));
      w.Date("NYILV_DAT", a.nyilv_dat);
      w.Logical("BETET", kind == ArticleKind::kDeposit);
      w.Logical("BONTVA", bontva);
      w.Logical("KIMERT", kimert);
      w.Date("FOGYATV_D", today_ - 1 - int32_t(Pick(200)));
      w.Text("FOGYATV_O",
             Digits(7 + Pick(11), 2) + ":" + Digits(Pick(60), 2) + ":" + Digits(Pick(60), 2));
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  Status FillVonal(TableWriter& w) {
    for (size_t k = 0; k < articles_.size(); ++k) {
      Tick(k);
      const Article& a = articles_[k];
      if (!Stocked(a.group->kind)) continue;
      // "599" (Hungary) + 9 digits, distinct per article (7919 is prime to 10^9).
      std::string body = "599" + Digits((uint64_t(k) * 7919 + 104729) % 1000000000, 9);
      std::string ean = body + Gs1CheckDigit(body);
      w.Text("VONALKOD", ean);
      w.Text("ARUKOD", a.code);
      w.Date("NYILV_DAT", a.nyilv_dat);
      QNB_RETURN_IF_ERROR(w.Append());
      if (k % 8 == 1) {
        // The carton's 14-digit code: packaging indicator 1 + the same 12 digits.
        std::string carton = "1" + body;
        w.Text("VONALKOD", carton + Gs1CheckDigit(carton));
        w.Text("ARUKOD", a.code);
        w.Date("NYILV_DAT", a.nyilv_dat + 30);
        QNB_RETURN_IF_ERROR(w.Append());
      }
    }
    return Status::Ok();
  }

  Status FillArvalto(TableWriter& w) {
    auto row = [&](const Article& a, const char* kind, double price) {
      w.Text("ARUKOD", a.code);
      w.Text("KOD", kind);
      w.Num("AR", price);
      return w.Append();
    };
    for (size_t k = 0; k < articles_.size(); ++k) {
      Tick(k);
      const Article& a = articles_[k];
      if (a.code == "10300001") {
        QNB_RETURN_IF_ERROR(row(a, "1", 1790));
        QNB_RETURN_IF_ERROR(row(a, "2", 1850));
        QNB_RETURN_IF_ERROR(row(a, "3", 1690));
        QNB_RETURN_IF_ERROR(row(a, "4", 1890));
      } else if (a.code == "10100001") {
        QNB_RETURN_IF_ERROR(row(a, "1", 219));
        QNB_RETURN_IF_ERROR(row(a, "2", 229));
      } else if (k >= fixed_.size() && k % 7 == 2) {
        QNB_RETURN_IF_ERROR(row(a, "1", ShelfPrice(a.fogy_ar * 0.90)));
        QNB_RETURN_IF_ERROR(row(a, "2", ShelfPrice(a.fogy_ar * 0.94)));
        if (k % 21 == 2) QNB_RETURN_IF_ERROR(row(a, "4", ShelfPrice(a.fogy_ar * 0.97)));
      }
    }
    return Status::Ok();
  }

  Status FillDeviza(TableWriter& w) {
    for (const auto& c : demo::Currencies()) {
      w.Text("DEVIZANEM", c.code);
      w.Text("MEGNEVEZES", c.name);
      w.Num("DEVIZAME", c.unit);
      w.Num("DEVIZASZOR", c.rate);
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  Status FillIranyit(TableWriter& w) {
    for (const auto& t : demo::Towns()) {
      w.Text("IR_SZAM", t.postal);
      w.Text("HELYSEG", t.name);
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  Status FillKonyvel(TableWriter& w) {
    // Row "03" carries the posting lock; the others belong to other programs.
    for (const char* key : {"01", "02", "03"}) {
      w.Text("KOD", key);
      w.Text("FELHASZ", demo::Operators().front().code);
      w.Date("DATUM", today_ - 1);
      w.Text("IDO", "17:42:05");
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  Status FillArucsop(TableWriter& w) {
    for (const auto& g : demo::ArticleGroups()) {
      w.Text("CSOPKOD", g.code);
      w.Text("MEGNEVEZES", g.name);
      w.Num("NYAR_SZAZ", g.nyar_szaz);
      w.Num("FAR_SZAZ", g.far_szaz);
      w.Num("CEL_ARRES", g.cel_arres);
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  // One stock record: this year's opening stock, purchases and sales, in
  // which quantity and value agree (value = quantity x registered price).
  Status StockRecord(TableWriter& w, const Article& a, const char* warehouse) {
    bool weighed = a.unit == "kg" || a.unit == "m" || a.unit == "l";
    auto qty = [&](double hi) {
      return weighed ? Round(Uniform(0, hi), 3) : double(Pick(uint32_t(hi) + 1));
    };
    double sakt = Pick(20) == 0 ? 0 : qty(a.nyilv_ar > 20000 ? 12 : 400);
    double sold = qty(sakt * 2 + 10);
    double bought =
        weighed ? Round(Uniform(0, sakt + sold), 3) : double(Pick(uint32_t(sakt + sold) + 1));
    double opening = Round(sakt + sold - bought, 3);
    double vat = a.group->kind == ArticleKind::kDeposit ? 0 : a.group->vat;
    double net = Round(a.fogy_ar * 100 / (100 + vat), 2);
    double sakt_ert = Round(sakt * a.nyilv_ar, 2);
    double besz_ert = Round(bought * a.nyilv_ar, 2);
    double ert_nyert = Round(-sold * a.nyilv_ar, 2);
    double elert = Round(-sold * net, 2);
    double opening_ert = Round(sakt_ert - besz_ert - ert_nyert, 2);
    int32_t year_start = today_ - 200;
    w.Text("ARUKOD", a.code);
    w.Text("RAKTAR", warehouse);
    w.Text("KKOD", a.kkod);
    w.Date("KESZL_DAT", std::min(a.nyilv_dat, year_start));
    for (const char* f : {"JANYI_ME", "SANYI_ME"}) w.Num(f, opening);
    for (const char* f : {"JANYI_ERT", "SANYI_ERT"}) w.Num(f, opening_ert);
    w.Num("SAKT_ME", sakt);
    w.Num("SAKT_ERT", sakt_ert);
    w.Num("BESZ_ME", bought);
    w.Num("BESZ_ERT", besz_ert);
    w.Num("LELBE_ME", bought);
    w.Num("LELBE_ERT", besz_ert);
    w.Num("ERT_ME", -sold);
    w.Num("ERT_NYERT", ert_nyert);
    w.Num("ERT_ELERT", elert);
    w.Num("ERT_AFA", Round(elert * vat / 100, 2));
    w.Num("LELER_ME", -sold);
    w.Num("LELER_ERT", ert_nyert);
    if (bought > 0) w.Date("UTBESZ_DAT", today_ - 1 - int32_t(Pick(60)));
    if (sold > 0) w.Date("UTERT_DAT", today_ - 1 - int32_t(Pick(20)));
    return w.Append();
  }

  Status FillKeszlet(TableWriter& w) {
    for (const Article& a : articles_) {
      Tick(size_t(&a - articles_.data()));
      if (!Stocked(a.group->kind)) continue;
      bool technical = std::string_view(a.group->main) == "20";
      QNB_RETURN_IF_ERROR(StockRecord(w, a, technical ? "02" : "01"));
      if (a.group->kind == ArticleKind::kDeposit || Pick(20) < (technical ? 4u : 5u))
        QNB_RETURN_IF_ERROR(StockRecord(w, a, "03"));
    }
    return Status::Ok();
  }

  bool HasArticle(std::string_view code) const {
    for (const Article& a : articles_)
      if (a.code == code) return true;
    return false;
  }

  Status FillSzolgal(TableWriter& w) {
    for (const auto& c : demo::ServiceComponents()) {
      if (!HasArticle(c.service) || !HasArticle(c.material)) continue;
      w.Text("ARUKOD", c.service);
      w.Text("ARUKOD1", c.material);
      w.Num("MENNY", c.quantity);
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  Status FillBiztomb(TableWriter& w) {
    std::set<std::string> types;
    for (const auto& m : demo::MovementCodes()) types.insert(m.biz_tj);
    for (const char* wh : demo::kWarehouses) {
      for (const std::string& t : types) {
        int serial = 0;
        if (t == "03")
          serial = std::string_view(wh) == "01" ? 41 : std::string_view(wh) == "02" ? 17 : 108;
        else if (t == "04" || t == "05" || t == "08" || t == "09")
          serial = (std::atoi(wh) * 3 + std::atoi(t.c_str())) % 9;
        w.Text("RAKTAR", wh);
        w.Text("BIZTIP", t);
        w.Num("SORSZ", serial);
        QNB_RETURN_IF_ERROR(w.Append());
      }
    }
    return Status::Ok();
  }

  Status FillOperators(TableWriter& w) {
    for (const auto& o : demo::Operators()) {
      auto name = CpStrict(o.name);
      if (!name.ok()) return name.status();
      w.Bytes("GKEZ", Scramble(o.code, 4));
      w.Bytes("JELSZO", Scramble(o.password, 8));
      w.Bytes("SZINT", Scramble(o.level, 1));
      w.Bytes("NEV", Scramble(*name, 30));
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  Status FillRights(TableWriter& w) {
    for (const auto& r : demo::Rights()) {
      w.Bytes("FUNKCIO", Scramble(r.function, 4));
      w.Bytes("SZINT", Scramble(r.level, 1));
      w.Logical("CSAKEZ", r.exclusive);
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  Status FillFlaska(TableWriter& w) {
    if (!HasArticle("10700002") || !HasArticle("40100001")) return Status::Ok();
    w.Text("ARUKOD", "10700002");
    w.Text("FLASKAKOD", "40100001");
    w.Num("DARAB", 1);
    return w.Append();
  }

  Status FillMegjegy(TableWriter& w) {
    struct Line {
      const char* code;
      int n;
      const char* text;
    };
    static const Line kLines[] = {
        {"10300001", 1, "Hűtve tárolandó, 2-8 °C között."},
        {"20300001", 1, "Beüzemelését csak gázszerelő végezheti."},
        {"20300001", 2, "Jótállás: 2 év, a jótállási jegy szerint."},
        {"90100001", 1, "Kiszállási díjat a Házhozszállítás tétel tartalmazza."},
    };
    for (const Line& l : kLines) {
      if (!HasArticle(l.code)) continue;
      w.Text("ARUKOD", l.code);
      w.Num("SORSZ", l.n);
      w.Text("SZOVEG", l.text);
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  Status FillInfo(TableWriter& w) {
    if (!HasArticle("20300001")) return Status::Ok();
    w.Text("RAKTAR", "02");
    w.Text("ARUKOD", "20300001");
    w.Text("BIZ_SZAM", "03000012");
    w.Date("BIZ_DAT", today_ - 20);
    w.Num("MENNY", 1);
    w.Text("MEGJEGYZES", "Vevő kérésére félretéve");
    return w.Append();
  }

  Status FillIndexDirectory(TableWriter& w) {
    for (const data::IndexDirectoryRow& r : data::IndexDirectoryRows()) {
      w.Text("FILE_NAME", r.file_name);
      w.Text("IND_FILE_N", r.ind_file_n);
      QNB_RETURN_IF_ERROR(w.Append());
    }
    return Status::Ok();
  }

  // ---- Memory files ----

  Result<data::MemEntry> C(const char* name, std::string_view utf8) const {
    auto cp = CpStrict(utf8);
    if (!cp.ok()) return cp.error();
    return data::MemEntry{name, Value::Char(*cp), 0, 0};
  }
  static data::MemEntry N(const char* name, double v, int width, int decimals) {
    return data::MemEntry{name, Value::Num(v, width, decimals), width, decimals};
  }
  static data::MemEntry L(const char* name, bool b) {
    return data::MemEntry{name, Value::Logical(b), 0, 0};
  }

  Status WriteMem(const std::string& dos_name,
                  const std::vector<std::pair<const char*, std::string>>& texts,
                  std::vector<data::MemEntry> others) {
    std::vector<data::MemEntry> entries;
    for (const auto& [name, text] : texts) {
      auto e = C(name, text);
      if (!e.ok()) return e.status();
      entries.push_back(*e);
    }
    entries.insert(entries.end(), others.begin(), others.end());
    auto host = CreateHost(std::string(kWorkDos) + "\\" + dos_name);
    if (!host.ok()) return host.status();
    return data::WriteMemFile(*host, entries);
  }

  Status MakeMemoryFiles() {
    // The site file: identity and the texts of the title line and printouts.
    QNB_RETURN_IF_ERROR(WriteMem("vkt.mem",
                                 {{"V_USR_ID", opt_.site},
                                  {"V_USR_RN", demo::kSellerShort},
                                  {"V_USR_NV", demo::kSellerName},
                                  {"V_ALK_P0", "Kecskemét, központ"}},
                                 {}));
    // Monthly close: not running.
    QNB_RETURN_IF_ERROR(WriteMem("zar.mem", {}, {L("Z_IDOSZAK", false)}));
    // Cash register: receipt mode off, one copy, no selling below zero.
    QNB_RETURN_IF_ERROR(
        WriteMem("qnb_dptg.mem", {},
                 {L("PT_NYUGTA", false), N("PT_PELDANY", 1, 1, 0), L("PT_NEGATIV", false)}));
    // The site's options and values.
    std::vector<data::MemEntry> qnb = {
        L("T_GY_ELAD", false),     L("T_NY_AR", true),        L("T_PART_AR", true),
        L("T_AR_VALT", true),      L("T_TOBB_AR", true),      L("T_ENG_ENG", true),
        L("T_ENG_PF", true),       L("T_ENG_PF_S", true),     L("T_PART_ENG", true),
        L("T_FIZM_ENG", false),    L("T_BLK_CP85", false),    L("T_NY_KERDE", true),
        L("T_ANSI", false),        L("T_ANSI_BAT", true),     L("T_NY_DISZK", true),
        L("T_PR_FFEED", false),    N("T_PR_TYPE", 7, 1, 0),   N("T_BLK_LF", 6, 2, 0),
        N("T_CP852_S1", 72, 3, 0), N("T_CP852_S2", 60, 3, 0), N("T_ANSI_S1", 66, 3, 0),
        N("T_ANSI_S2", 56, 3, 0),
        // Cash in forints is paid rounded to 0 or 5 Ft.
        L("T_KP_KEREK", true),
    };
    static const double kPaymentDiscount[9] = {0, 2, 0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) {
      static const char* const kNames[9] = {"T_FIZM_E1", "T_FIZM_E2", "T_FIZM_E3",
                                            "T_FIZM_E4", "T_FIZM_E5", "T_FIZM_E6",
                                            "T_FIZM_E7", "T_FIZM_E8", "T_FIZM_E9"};
      qnb.push_back(N(kNames[i], kPaymentDiscount[i], 5, 2));
    }
    static const double kVat[5] = {27, 18, 5, 0, 0};
    static const char* const kVatNames[5] = {"V_AFA1", "V_AFA2", "V_AFA3", "V_AFA4", "V_AFA5"};
    for (int i = 0; i < 5; ++i) qnb.push_back(N(kVatNames[i], kVat[i], 5, 2));
    qnb.insert(qnb.end(), {L("V_DEVIZA", true), L("V_ATUT", true), N("V_ATUT_NAP", 8, 3, 0),
                           L("V_ZELMOR", true), L("V_ATLAG_AR", true), L("V_ARKALK", true)});
    QNB_RETURN_IF_ERROR(WriteMem("qnb.mem",
                                 {{"T_PROGRAM", kProgramName},
                                  {"V_DEFRAKT", "01"},
                                  {"V_BETET", "5"},
                                  {"PR_NYARFIG", AsciiLowerName(data::kPriceWatchDefaultName)},
                                  {"V_K_E_L", demo::kSellerName},
                                  {"V_T_U_N", "Élelmiszer, vas- és műszaki áru"},
                                  {"V_VKT", "nagy- és kiskereskedelem"},
                                  {"V_IRSZ", "6000"},
                                  {"V_CIM1", "Kecskemét"},
                                  {"V_CIM2", "Szegedi út 12."},
                                  {"V_BANKKOD", "OTP Bank Nyrt."},
                                  {"V_MNB", "11732002-20123456-00000000"},
                                  {"V_ADOIG", "12345676-2-03"},
                                  {"V_ADOIG_EU", "HU12345676"},
                                  {"V_TELEFON", "+36 76 123 456"},
                                  {"V_TELEFAX", "+36 76 123 457"},
                                  {"V_ATUTSZ1", "Kérjük, a számla összegét a fizetési határidőig"},
                                  {"V_ATUTSZ2", "átutalással egyenlítse ki a fenti bankszámlára,"},
                                  {"V_ATUTSZ3", "a közleményben a számla sorszámát feltüntetve."}},
                                 qnb));
    // Station 1's own options.
    return WriteMem("qnb_1.mem", {{"T_PROGRAM", kProgramName}},
                    {L("T_GY_ELAD", false), L("T_NY_AR", true), L("T_ANSI", false)});
  }

  static std::string AsciiLowerName(std::string_view s) { return data::AsciiLower(s); }

  // ---- The online invoice report's settings ----

  // qnbnav.ini in the work directory: reporting on into C:\vkt\nav, every
  // payment mode of the dictionary, the units of the articles, the 0 %
  // rates (V_AFA4, V_AFA5) and the deposits outside VAT.
  Status MakeReportSettings() {
    const std::string text =
        "# The online invoice report of this installation.\r\n"
        "reporting = on\r\n"
        "report_folder = C:\\vkt\\nav\r\n"
        "# Payment modes (KOD dictionary 02).\r\n"
        "payment.1 = CASH\r\n"
        "payment.2 = CASH\r\n"
        "payment.3 = TRANSFER\r\n"
        "payment.4 = CASH\r\n"
        "payment.5 = CARD\r\n"
        "payment.6 = OTHER\r\n"
        "# 0 % rates and the deposits (outside VAT).\r\n"
        "vat.zero = TAM Tárgyi adómentes termékértékesítés\r\n"
        "vat.outside = ATK Visszaváltható göngyöleg betétdíja, az áfa tárgyi hatályán kívül\r\n"
        "# Units of the articles; any other is reported as it is printed.\r\n"
        "unit.db = PIECE\r\n"
        "unit.kg = KILOGRAM\r\n"
        "unit.l = LITER\r\n"
        "unit.m = METER\r\n"
        "unit.csom = PACK\r\n"
        "unit.óra = HOUR\r\n"
        "unit.pár = OWN\r\n"
        "unit.alk = OWN\r\n"
        "waiting_limit_hours = 24\r\n"
        "endpoint = https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3\r\n"
        "# credentials = (the host path of the sender's secret file)\r\n";
    auto cp = CpStrict(text);
    if (!cp.ok()) return cp.status();
    auto host = CreateHost(std::string(kWorkDos) + "\\qnbnav.ini");
    if (!host.ok()) return host.status();
    return WriteHostFile(*host, *cp);
  }

  // ---- Menu system files ----

  Status MakeMenuFiles() {
    for (int st = 1; st <= kStations; ++st) {
      std::string ch = std::to_string(st);
      std::string text =
          "C:MENU_NEV=Kereskedelmi rendszer\r\n"
          "C:MENU_PONT=Számlázás\r\n"
          "C:MENU_PRG=qnb_z624\r\n"
          "C:MENU_GEP=" +
          ch +
          "\r\n"
          "N:MENU_SZIN=1\r\n";
      auto cp = CpStrict(text);
      if (!cp.ok()) return cp.status();
      auto zmf = CreateHost(std::string(kWorkDos) + "\\menu_o_" + ch + ".zmf");
      if (!zmf.ok()) return zmf.status();
      QNB_RETURN_IF_ERROR(WriteHostFile(*zmf, *cp));
      auto men = CreateHost(std::string(kDataDos) + "\\qnb_men" + ch + ".men");
      if (!men.ok()) return men.status();
      QNB_RETURN_IF_ERROR(WriteHostFile(
          *men, std::string(reinterpret_cast<const char*>(kMenuState), sizeof kMenuState)));
    }
    return Status::Ok();
  }

  // ---- Environment, launcher, notes ----

  Status MakeEnvironment() {
    std::string env;
    env += "QNB_DRIVES=C=" + final_root_ + "\n";
    env += std::string("QNB_WORK=") + kWorkDos + "\n";
    env += std::string("PATH_DBF=") + kDataDos + "\n";
    env += std::string("PATH_NTX=") + kIndexDos + "\n";
    env += std::string("PATH_PRN=") + kPrintDos + "\n";
    env += std::string("RAM_PATH=") + kRamDos + "\n";
    for (int i = 0; i < 2; ++i) {
      QNB_RETURN_IF_ERROR(WriteHostFile(root_ + "/" + kPrinterFiles[i], ""));
      env += "QNB_LPT" + std::to_string(i + 1) + "=" + final_root_ + "/" + kPrinterFiles[i] + "\n";
    }
    env += "QNB_KODOL=" + final_root_ + "/" + kMaskFile + "\n";
    QNB_RETURN_IF_ERROR(WriteHostFile(root_ + "/qnb.env", env));

    std::string sh =
        "#!/bin/sh\n"
        "# Starts the invoicing program on this demo installation: exports every\n"
        "# KEY=VALUE line of qnb.env (beside this script) and runs the program with\n"
        "# the arguments given, in the rest of the caller's environment, e.g.\n"
        "#   STATION=2 QNB_KEYS=keys.txt ./qnb\n"
        "# QNB_PROGRAM=PATH starts another build of the program.\n"
        "here=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd) || exit 127\n"
        "while IFS= read -r line || [ -n \"$line\" ]; do\n"
        "  case $line in '' | '#'*) continue ;; esac\n"
        "  export \"$line\"\n"
        "done < \"$here/qnb.env\" || exit 127\n"
        "program=${QNB_PROGRAM:-" +
        ShellQuote(opt_.program) +
        "}\n"
        "if [ ! -x \"$program\" ]; then\n"
        "  echo \"qnb: the program $program is not built yet (or not executable);\" \\\n"
        "       \"build it, or give its path in QNB_PROGRAM\" >&2\n"
        "  exit 127\n"
        "fi\n"
        "exec \"$program\" \"$@\"\n";
    QNB_RETURN_IF_ERROR(WriteHostFile(root_ + "/qnb", sh, 0755));

    // The login first: what a person opens this file for.
    const auto& first = demo::Operators().front();
    std::string notes = "QNB demo installation\n\n";
    notes += std::string("Default login: operator ") + first.code + ", password " + first.password +
             " (typed in any case)\n";
    notes += "Start: " + final_root_ + "/qnb   (STATION=1..4 chooses the station)\n\n";
    notes += "Site (V_USR_ID): \"" + opt_.site + "\", " + RegimeText() + "\n\n";
    notes += "Operator  Password  Level  Name\n";
    for (const auto& o : demo::Operators()) {
      char line[160];
      std::snprintf(line, sizeof line, "%-8s  %-8s  %-5s  %s\n", o.code,
                    *o.password ? o.password : "(any)", o.level, o.name);
      notes += line;
    }
    notes += "\nRights (function, required level):\n";
    for (const auto& r : demo::Rights()) {
      char line[160];
      std::snprintf(line, sizeof line, "  %-4s  level %s %-9s  %s\n", r.function, r.level,
                    r.exclusive ? "exactly" : "or higher", r.what);
      notes += line;
    }
    return WriteHostFile(root_ + "/demo.txt", notes);
  }

 public:
  std::string RegimeText() const {
    std::string id = data::AsciiUpper(opt_.site);
    // An empty identifier is contained in every list, so it logs in.
    if (std::string_view("KV-PD-LW").find(id) != std::string_view::npos)
      return std::string("login with operator code and password") +
             (std::string_view("PD").find(id) != std::string_view::npos ? " (tables a_gkez, a_jog)"
                                                                        : "");
    if (id.rfind("XY", 0) == 0) return "login for functions listed in the rights table";
    return "no login (operator 0001)";
  }

 private:
  struct Generated {
    std::string name;
    std::string foreign;
    ptrdiff_t word;
    ptrdiff_t pack;
  };

  const Options& opt_;
  std::string root_;
  std::string final_root_;
  std::mt19937 rng_;
  int32_t today_ = 0;
  data::DosPaths paths_;
  data::Engine engine_;
  std::optional<native::KodolMask> mask_;
  std::vector<Article> articles_;
  std::vector<const demo::FixedArticle*> fixed_;  // articles_[i] for i < fixed_.size()
  std::vector<Generated> generated_;              // articles_[fixed_.size() + i]
  std::map<std::string, uint32_t> counts_;
  ProgressBar bar_;
  std::string label_;  // the table being filled, for the progress bar
};

// ---- Command line -------------------------------------------------------------

// The program's default place: src/shell/qnb_z624 of the build directory
// this tool lives in (BUILD/tools/qnbdemo).
std::string DefaultProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string("src/shell/") + kProgramName;
  // In the build directory the program is built in src/shell; installed, it
  // lies beside this tool.
  fs::path built = self.parent_path().parent_path() / "src" / "shell" / kProgramName;
  fs::path beside = self.parent_path() / kProgramName;
  if (!fs::exists(built, ec) && fs::exists(beside, ec)) return beside.string();
  return built.string();
}

bool ParseCount(const std::string& s, int* out) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *out = std::atoi(s.c_str());
  return true;
}

// Parses `init DIR [options]`; returns an exit code other than -1 when the
// run is over (usage error or help).
int ParseOptions(const std::vector<std::string>& args, Options* o) {
  if (args.empty()) return UsageError("no command given");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::printf("qnbdemo %s\n", qnb::Version());
    return kExitOk;
  }
  if (args[0].rfind("-", 0) == 0) return UsageError("unknown option " + args[0]);
  if (args[0] != "init") return UsageError("unknown command " + args[0]);
  std::set<std::string> seen;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      if (!o->dir.empty()) return UsageError("more than one directory given");
      o->dir = a;
      continue;
    }
    if (!seen.insert(a).second) return UsageError("option " + a + " given twice");
    if (a == "--force") {
      o->force = true;
      continue;
    }
    if (a != "--articles" && a != "--site" && a != "--program")
      return UsageError("unknown option " + a);
    if (i + 1 >= args.size()) return UsageError("option " + a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--articles") {
      int min = int(demo::FixedArticles().size());
      if (!ParseCount(v, &o->articles) || o->articles < min || o->articles > kMaxArticles)
        return UsageError("--articles takes a number from " + std::to_string(min) + " to " +
                          std::to_string(kMaxArticles) + ", not \"" + v + "\"");
    } else if (a == "--site") {
      auto cp = data::Utf8ToCp852(v, data::Unmappable::kRefuse);
      if (!cp.ok() || cp->size() > kMaxSiteLength)
        return UsageError("--site takes a site identifier of at most " +
                          std::to_string(kMaxSiteLength) + " characters of code page 852, not \"" +
                          v + "\"");
      o->site = v;
    } else {
      if (v.empty()) return UsageError("--program needs a path");
      o->program = fs::absolute(v).lexically_normal().string();
    }
  }
  if (o->dir.empty()) return UsageError("init needs a directory");
  if (o->program.empty()) o->program = fs::path(DefaultProgram()).lexically_normal().string();
  return -1;
}

int Main(int argc, char** argv) {
  Options opt;
  int code = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &opt);
  if (code >= 0) return code;

  Status clock = data::Clock::Instance().InitFromEnvironment();
  if (!clock.ok()) return Refuse(clock.ToString());

  std::error_code ec;
  fs::path target = fs::absolute(opt.dir, ec).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();  // "demo/" -> "demo"
  if (ec || target == target.root_path())
    return Refuse("\"" + opt.dir + "\" cannot be an installation directory");
  // The path goes into QNB_DRIVES (items separated by ";") and qnb.env (lines).
  if (target.string().find_first_of(";\n\r") != std::string::npos)
    return Refuse("the path of the installation directory may not contain \";\" or line breaks");
  fs::path parent = target.parent_path();
  if (!fs::is_directory(parent, ec))
    return Refuse("the directory " + parent.string() + " does not exist");
  bool exists = fs::exists(fs::symlink_status(target, ec));
  if (exists) {
    if (!fs::is_directory(fs::symlink_status(target, ec)))
      return Refuse(target.string() + " exists and is not a directory");
    if (!fs::is_empty(target, ec) && !opt.force)
      return Refuse(target.string() + " exists and is not empty (give --force to replace it)");
  }

  // Build beside the target, so the final rename stays on one file system.
  std::string tmpl = (parent / ("." + target.filename().string() + ".qnbdemo-XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data()))
    return Fail("cannot create a temporary directory in " + parent.string() + ": " +
                std::strerror(errno));
  std::string building = buf.data();
  // mkdtemp makes the directory private; the installation gets the usual mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(building.c_str(), 0777 & ~mask);
  auto discard = [&] {
    std::error_code rm;
    fs::remove_all(building, rm);
  };

  Installer installer(opt, building, target.string());
  Status s = installer.Build();
  installer.ClearProgress();
  if (!s.ok()) {
    discard();
    return Fail(s.ToString() + "\nqnbdemo: nothing was created");
  }

  // Into place: an existing target is moved aside first and removed only
  // once the new installation stands.
  std::string aside;
  if (exists) {
    aside = building + ".old";
    fs::rename(target, aside, ec);
    if (ec) {
      discard();
      return Fail("cannot move the old " + target.string() + " aside: " + ec.message());
    }
  }
  fs::rename(building, target, ec);
  if (ec) {
    std::string why = ec.message();
    if (!aside.empty()) fs::rename(aside, target, ec);
    discard();
    return Fail("cannot rename " + building + " to " + target.string() + ": " + why);
  }
  if (!aside.empty()) fs::remove_all(aside, ec);

  const auto& counts = installer.counts();
  auto count = [&](const char* t) {
    auto it = counts.find(t);
    return it == counts.end() ? 0u : it->second;
  };
  const auto& first = demo::Operators().front();
  std::printf("Demo installation created in %s\n", target.c_str());
  std::printf("  %u articles, %u bar codes, %u stock records, %u partners, %zu tables\n",
              count("ARUTOR"), count("VONAL"), count("KESZLET"), count("PARTNER"), counts.size());
  std::printf("  site %s: %s\n", opt.site.empty() ? "(empty)" : opt.site.c_str(),
              installer.RegimeText().c_str());
  std::printf("  operator code: %s\n", first.code);
  std::printf("  password:      %s\n", first.password);
  std::printf("  (other operators and rights: %s/demo.txt)\n", target.c_str());
  std::printf("Start the program with %s/qnb\n", target.c_str());
  return kExitOk;
}

}  // namespace
}  // namespace qnb::tools

int main(int argc, char** argv) {
  if (qnb::data::Status s = qnb::data::FileSystem::InitProcess(); !s.ok()) {
    std::fprintf(stderr, "%s: %s\n", "qnbdemo", s.ToString().c_str());
    return 2;
  }
  return qnb::tools::Main(argc, argv);
}
