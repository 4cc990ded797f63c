// Runs the fuzz targets over kept inputs in the ordinary build, so that
// every input a fuzzer once found keeps being tried by the test suite.
//
//   fuzz_replay DIR          every file under DIR/<target>/ through its target
//   fuzz_replay --seeds DIR  writes sound sample inputs to DIR/<target>/
//
// A target that breaks a promise aborts, and the run fails with it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/dbf.h"
#include "data/memfile.h"
#include "data/ntx.h"
#include "targets.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

int Seeds(const fs::path& out) {
  using namespace qnb::data;
  const std::string scratch = qnb::fuzz::ScratchDir();
  // A table of every field type, and indexes of a few sizes on it.
  const std::string t = scratch + "/seed.dbf";
  if (!DbfTable::Create(t, {{"KOD", 'C', 8, 0},
                            {"AR", 'N', 9, 2},
                            {"NAP", 'D', 8, 0},
                            {"JO", 'L', 1, 0}})
           .ok())
    return 2;
  {
    auto tab = DbfTable::Open(t, ShareMode::kExclusive);
    if (!tab.ok()) return 2;
    for (int i = 0; i < 6; ++i) {
      std::string rec = (*tab)->BlankRecord();
      (void)(*tab)->PutField(0, Value::Char("K" + std::to_string(100 + i)), &rec);
      (void)(*tab)->PutField(1, Value::Num(i * 12.25 - 20), &rec);
      (void)(*tab)->PutField(2, Value::Date(JdnFromYmd(2024, 1 + i, 28)), &rec);
      (void)(*tab)->PutField(3, Value::Logical(i % 2 == 0), &rec);
      if (i == 3) rec[0] = '*';
      (void)(*tab)->AppendRecord(rec);
    }
  }
  Put(out / "dbf", "seed-table", ReadAll(t));
  struct Ix {
    const char* name;
    int key_size;
    int entries;
    bool unique;
  };
  for (const Ix& ix : {Ix{"seed-empty", 8, 0, false}, Ix{"seed-one-page", 8, 20, false},
                       Ix{"seed-two-levels", 40, 60, false}, Ix{"seed-three-levels", 100, 90, true}}) {
    std::vector<NtxEntry> entries;
    for (int i = 0; i < ix.entries; ++i) {
      std::string k = "K" + std::to_string(1000 + i * 3);
      k.resize(size_t(ix.key_size), ' ');
      entries.push_back({k, uint32_t(i + 1)});
    }
    const std::string p = scratch + "/seed.ntx";
    if (!NtxIndex::Create(p, "KOD", ix.key_size, 0, ix.unique, entries).ok()) return 2;
    // A few removals leave pages on the free list.
    if (ix.entries > 30) {
      auto w = NtxIndex::Open(p, true);
      if (!w.ok()) return 2;
      for (int i = 0; i < ix.entries; i += 4) (void)(*w)->Remove(entries[size_t(i)].key, uint32_t(i + 1));
    }
    Put(out / "ntx", ix.name, std::string(1, '\x07') + ReadAll(p));
  }
  auto mem = EncodeMemFile({{"T_NEV", Value::Char("Kft.")},
                            {"T_SZAM", Value::Num(12.5, 6, 2)},
                            {"T_NAP", Value::Date(JdnFromYmd(2026, 12, 12))},
                            {"T_URES", Value::Date(kEmptyDate)},
                            {"T_JO", Value::Logical(true)}});
  if (!mem.ok()) return 2;
  Put(out / "mem", "seed-variables", *mem);
  Put(out / "expr", "seed-filter", "val(substr(kod,2,3)) > 101 .and. ar * 2 <= 100 .or. !jo");
  Put(out / "expr", "seed-macro", "&felt .and. dtos(datum + 30) >= '20260201' .and. type('nap') == 'D'");
  Put(out / "expr", "seed-functions",
      "iif(empty(nev), str(ar, 10, 2), upper(trim(nev)) + padl(ltrim(str(num)), 5, '0'))");
  Put(out / "key_script", "seed-keys",
      "0001alma{ENTER}{WAIT 100}{UNTIL Jól írta}i{DOWN}{F10}{# comment}{ESC}{ctrl-pgdn}{LBRACE}}");
  Put(out / "settings", "seed-settings",
      "C:USR=KLM\r\nN:DB=12\r\nc:PATH_PRN=C:\\PRN\\\r\nL:FLAG=.T.\r\nN:BAD=12x\r\n\tC:TAB=1\r\n\x1A");
  // The first byte of a CSV input chooses the encoding and separator.
  Put(out / "csv", "seed-comma",
      std::string(1, '\0') +
          "NEV,AR,DATUM,JO,DB,HOSSZU\r\nK\xC3\xB6rte,99.5,2024-02-29,T,12,\"a, \"\"b\"\"\"\r\n"
          "Alma,,2024.03.01.,IGAZ,-3,\r\n");
  Put(out / "csv", "seed-semicolon",
      std::string(1, '\0') + "NEV;AR;DATUM\nSz\xF5l\xF5;1,25;2024. 3. 1.\n");
  std::printf("seed inputs written to %s\n", out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--seeds") return Seeds(args[1]);
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: fuzz_replay DIR | fuzz_replay --seeds DIR\n");
    return 2;
  }
  const fs::path root = args[0];
  size_t total = 0;
  for (const qnb::fuzz::NamedTarget& t : qnb::fuzz::kTargets) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(root / t.name, ec))
      for (const auto& e : fs::recursive_directory_iterator(root / t.name))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::string bytes = ReadAll(f);
      // Named first, so that a target that aborts is seen with its input.
      std::fprintf(stderr, "%s\n", f.c_str());
      t.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%-10s %zu inputs\n", t.name, files.size());
    total += files.size();
  }
  if (total == 0) {
    std::fprintf(stderr, "fuzz_replay: no inputs under %s\n", root.c_str());
    return 2;
  }
  return 0;
}
