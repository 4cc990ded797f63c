// Several real processes on one index at once: the index lock and the header
// re-read keep every process's view and updates whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>

#include "data/ntx.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace qnb::data {
namespace {

using qnb::testing::Child;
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

// The key of number n: "%05u" and dots.
std::string KeyOf(unsigned n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05u", n);
  std::string k(buf);
  k.resize(kKeySize, '.');
  return k;
}

// Another process changes the index between two operations of this one:
// this one (only reading, or writing and so mapping the whole file) sees
// each change at its next operation, also the pages the other added far
// beyond what this process last knew of the file, and the pages it freed.
TEST(NtxProcesses, ChangesOfAnotherProcessAreSeenAtTheNextOperation) {
  for (bool writable : {false, true}) {
    SCOPED_TRACE(writable ? "writing process" : "reading process");
    TempDir dir;
    const std::string path = dir.File("other.ntx");
    std::vector<NtxEntry> first;
    for (unsigned n = 0; n < 200; n += 2) first.push_back({KeyOf(n), n + 1});
    ASSERT_TRUE(NtxIndex::Create(path, "KOD", kKeySize, 0, false, first).ok());
    // Forked before this process opens anything. Step 1: 12,000 keys added
    // (the file grows from 5 to some 700 pages) and key 50 removed; step 2:
    // all but every tenth of them removed again (pages go to the free list).
    Child other([&](Child& self) {
      auto ix = NtxIndex::Open(path, true);
      if (!ix.ok() || !self.Await()) return 2;
      for (unsigned n = 1; n < 24000; n += 2)
        if (!(*ix)->Insert(KeyOf(n), n + 1).ok()) return 3;
      if (!(*ix)->Remove(KeyOf(50), 51).ok()) return 4;
      self.Signal();
      if (!self.Await()) return 2;
      for (unsigned n = 1; n < 24000; n += 2)
        if (n % 10 != 1 && !(*ix)->Remove(KeyOf(n), n + 1).ok()) return 5;
      self.Signal();
      return 0;
    });
    auto opened = NtxIndex::Open(path, writable);
    ASSERT_TRUE(opened.ok()) << opened.error().ToString();
    NtxIndex& ix = **opened;
    if (writable) {
      ASSERT_TRUE(ix.Insert(KeyOf(30001), 30002).ok());
    }
    // Twice: a reader maps the header at its second operation.
    for (int i = 0; i < 2; ++i) {
      auto e = ix.SeekGE(KeyOf(50));
      ASSERT_TRUE(e.ok() && *e) << (e.ok() ? "none" : e.error().ToString());
      EXPECT_EQ((*e)->recno, 51u);
    }
    auto expect_at = [&](unsigned n, std::optional<unsigned> want, int line) {
      auto e = ix.SeekGE(KeyOf(n));
      ASSERT_TRUE(e.ok()) << e.error().ToString() << " line " << line;
      ASSERT_EQ(e->has_value(), want.has_value()) << "key " << n << " line " << line;
      if (want) {
        EXPECT_EQ((*e)->key, KeyOf(*want)) << "key " << n << " line " << line;
      }
    };
    other.Signal();
    ASSERT_TRUE(other.Await(60000));
    expect_at(50, 51, __LINE__);      // removed: the next key
    expect_at(23999, 23999, __LINE__);  // the last page the other added
    expect_at(12345, 12345, __LINE__);
    auto last = ix.Last();
    ASSERT_TRUE(last.ok() && *last);
    EXPECT_EQ((*last)->key, KeyOf(writable ? 30001 : 23999));
    if (writable) {
      ASSERT_TRUE(ix.Insert(KeyOf(30003), 30004).ok());
    }
    other.Signal();
    ASSERT_TRUE(other.Await(60000));
    expect_at(12345, 12351, __LINE__);  // 12345 went; 12351 (n % 10 == 1) stayed
    expect_at(23999, writable ? std::optional<unsigned>(30001) : std::nullopt, __LINE__);
    EXPECT_EQ(other.Wait(), 0);
    NtxCheckInfo info;
    std::string report;
    ASSERT_TRUE(ix.Check(UINT32_MAX, &report, &info).ok()) << report;
    EXPECT_EQ(info.unreachable_pages, 0u) << report;
    EXPECT_EQ(info.entries.size(), 99u + 2400u + (writable ? 2u : 0u)) << report;
    if (writable) {
      // Pages from the other's free list serve this process's next splits.
      for (unsigned n = 40000; n < 41000; ++n) ASSERT_TRUE(ix.Insert(KeyOf(n), n).ok()) << n;
      ASSERT_TRUE(ix.Check(UINT32_MAX, &report, &info).ok()) << report;
      EXPECT_EQ(info.entries.size(), 99u + 2400u + 2u + 1000u) << report;
    }
  }
}

}  // namespace
}  // namespace qnb::data
