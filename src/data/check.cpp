#include "data/check.h"

#include <algorithm>
#include <filesystem>

#include "data/engine.h"
#include "data/file_system.h"
#include "data/ntx.h"
#include "data/ntx_key.h"

namespace qnb::data {

namespace {

std::string Absolute(const std::string& p) {
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  return ec ? p : a.string();
}

std::string Printable(const std::string& key) {
  std::string s;
  for (unsigned char c : key) s += (c >= 32 && c < 127) ? char(c) : '.';
  return s;
}

}  // namespace

Status CheckTableAndIndexes(const std::string& host_table,
                            const std::vector<std::string>& host_indexes, CheckReport* report,
                            const ProgressFn& progress) {
  report->problems.clear();
  DosPaths paths;
  QNB_RETURN_IF_ERROR(paths.Configure("C=/"));
  Engine engine;
  engine.SetPaths(&paths);
  QNB_RETURN_IF_ERROR(engine.Use(Absolute(host_table), "CHECKED", ShareMode::kShared));
  Area& a = engine.cur();
  uint32_t count = a.lastrec();
  report->records = count;

  // The header's count against the file size (one end-of-file byte allowed).
  FileInfo st;
  bool known = FileSystem::Process().Stat(host_table, /*follow_links=*/true, &st) == 0;
  uint64_t size = st.size;
  uint64_t need = uint64_t(a.table()->header_length()) + uint64_t(count) * a.table()->record_length();
  if (known && size != need && size != need + 1)
    report->problems.push_back("table: header count " + std::to_string(count) + " needs " +
                               std::to_string(need) + " bytes, the file has " + std::to_string(size));

  // Progress counts the records compared, index after index.
  const uint64_t total = uint64_t(count) * host_indexes.size();
  for (size_t n = 0; n < host_indexes.size(); ++n) {
    const std::string& ix_path = host_indexes[n];
    auto report_progress = [&](uint64_t done) {
      if (progress) progress(uint64_t(count) * n + done, total);
    };
    report_progress(0);
    std::string label = std::filesystem::path(ix_path).filename().string() + ": ";
    auto ntx = NtxIndex::Open(ix_path, false);
    if (!ntx.ok()) {
      report->problems.push_back(label + ntx.error().ToString());
      continue;
    }
    std::string text;
    NtxCheckInfo info;
    Status s = (*ntx)->Check(count, &text, &info);
    if (!s.ok()) report->problems.push_back(label + s.ToString());
    auto expr = engine.Compile((*ntx)->key_expr());
    if (!expr.ok()) {
      report->problems.push_back(label + "key expression: " + expr.error().ToString());
      continue;
    }
    std::vector<NtxEntry> want;
    bool failed = false;
    for (uint32_t r = 1; r <= count && !failed; ++r) {
      if (r % 4096 == 0) report_progress(r);
      Status g = engine.Goto(r);
      auto v = g.ok() ? engine.Eval(*expr) : Result<Value>(g.error());
      auto k = v.ok() ? EncodeKey(*v, (*ntx)->key_size(), (*ntx)->key_dec()) : Result<std::string>(v.error());
      if (!k.ok()) {
        report->problems.push_back(label + "record " + std::to_string(r) + ": " + k.error().ToString());
        failed = true;
        break;
      }
      want.push_back({*k, r});
    }
    if (failed) continue;
    auto less = [](const NtxEntry& x, const NtxEntry& y) {
      int c = CompareBytes(x.key, y.key);
      return c != 0 ? c < 0 : x.recno < y.recno;
    };
    std::sort(want.begin(), want.end(), less);
    if ((*ntx)->unique()) {
      want.erase(std::unique(want.begin(), want.end(),
                             [](const NtxEntry& x, const NtxEntry& y) { return x.key == y.key; }),
                 want.end());
    }
    const std::vector<NtxEntry>& have = info.entries;
    if (!std::is_sorted(have.begin(), have.end(), less))
      report->problems.push_back(label + "entries are out of order");
    std::vector<NtxEntry> sorted_have = have;
    std::sort(sorted_have.begin(), sorted_have.end(), less);
    std::vector<NtxEntry> missing, extra;
    std::set_difference(want.begin(), want.end(), sorted_have.begin(), sorted_have.end(),
                        std::back_inserter(missing), less);
    std::set_difference(sorted_have.begin(), sorted_have.end(), want.begin(), want.end(),
                        std::back_inserter(extra), less);
    for (size_t i = 0; i < missing.size() && i < 10; ++i)
      report->problems.push_back(label + "record " + std::to_string(missing[i].recno) +
                                 " with key '" + Printable(missing[i].key) + "' is missing");
    for (size_t i = 0; i < extra.size() && i < 10; ++i)
      report->problems.push_back(label + "entry '" + Printable(extra[i].key) + "' -> record " +
                                 std::to_string(extra[i].recno) + " matches no record");
    if (missing.size() + extra.size() > 20)
      report->problems.push_back(label + std::to_string(missing.size()) + " missing and " +
                                 std::to_string(extra.size()) + " stray entries in all");
  }
  if (progress && total > 0) progress(total, total);
  return Status::Ok();
}

}  // namespace qnb::data
