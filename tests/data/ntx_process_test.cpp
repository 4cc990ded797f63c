// Several real processes on one index at once: the index lock and the header
// re-read keep every process's view and updates whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>

#include "data/ntx.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::TempDir;

constexpr int kKeySize = 30;  // 24 keys a page: splits and merges under contention

struct Op {
  bool insert;
  NtxEntry entry;
};

// Writer w's updates: inserts of its own record numbers under shared keys,
// and every fourth step the removal of one of its entries.
std::vector<Op> WriterOps(int w) {
  std::mt19937 rng{uint32_t(w)};
  std::vector<Op> ops;
  std::vector<NtxEntry> mine;
  for (uint32_t i = 0; i < 1200; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05u", unsigned(rng() % 400));
    std::string k(buf);
    k.resize(kKeySize, '.');
    NtxEntry e{k, uint32_t(w) * 100000 + i + 1};
    ops.push_back({true, e});
    mine.push_back(e);
    if (i % 4 == 3) {
      size_t at = rng() % mine.size();
      ops.push_back({false, mine[at]});
      mine.erase(mine.begin() + long(at));
    }
  }
  return ops;
}

int RunWriter(const std::string& path, int w) {
  auto ix = NtxIndex::Open(path, true);
  if (!ix.ok()) return 10;
  for (const Op& op : WriterOps(w)) {
    Status st = op.insert ? (*ix)->Insert(op.entry.key, op.entry.recno)
                          : (*ix)->Remove(op.entry.key, op.entry.recno);
    if (!st.ok()) {
      std::fprintf(stderr, "writer %d: %s\n", w, st.ToString().c_str());
      return 11;
    }
  }
  return 0;
}

// Walks the index again and again while the writers work; every walk must
// be strictly ascending and end.
int RunReader(const std::string& path) {
  auto ix = NtxIndex::Open(path, false);
  if (!ix.ok()) return 20;
  for (int walk = 0; walk < 15; ++walk) {
    auto e = (*ix)->First();
    std::optional<NtxEntry> prev;
    size_t steps = 0;
    while (e.ok() && *e) {
      if (prev && (prev->key > (*e)->key ||
                   (prev->key == (*e)->key && prev->recno >= (*e)->recno))) {
        std::fprintf(stderr, "reader: out of order\n");
        return 21;
      }
      if (++steps > 100000) return 22;
      prev = **e;
      e = (*ix)->Next(**e);
    }
    if (!e.ok()) {
      std::fprintf(stderr, "reader: %s\n", e.error().ToString().c_str());
      return 23;
    }
  }
  return 0;
}

TEST(NtxProcesses, TwoWritersAndAReaderAtOnce) {
  TempDir dir;
  const std::string path = dir.File("shared.ntx");
  ASSERT_TRUE(NtxIndex::Create(path, "KOD", kKeySize, 0, false, {}).ok());

  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> kids;
  for (int role = 0; role < 3; ++role) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // all start together when the gate closes
      _exit(role < 2 ? RunWriter(path, role + 1) : RunReader(path));
    }
    kids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "child " << pid;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "child " << pid;
  }

  std::set<std::pair<std::string, uint32_t>> want;
  for (int w = 1; w <= 2; ++w)
    for (const Op& op : WriterOps(w)) {
      if (op.insert)
        want.insert({op.entry.key, op.entry.recno});
      else
        want.erase({op.entry.key, op.entry.recno});
    }
  auto ix = NtxIndex::Open(path, false);
  ASSERT_TRUE(ix.ok()) << ix.error().ToString();
  NtxCheckInfo info;
  std::string report;
  ASSERT_TRUE((*ix)->Check(UINT32_MAX, &report, &info).ok()) << report;
  EXPECT_EQ(info.underfilled_pages, 0u) << report;
  EXPECT_EQ(info.unreachable_pages, 0u) << report;
  ASSERT_EQ(info.entries.size(), want.size()) << report;
  size_t i = 0;
  for (const auto& [k, r] : want) {
    EXPECT_EQ(info.entries[i].key, k) << i;
    EXPECT_EQ(info.entries[i].recno, r) << i;
    ++i;
  }
}

}  // namespace
}  // namespace qnb::data
