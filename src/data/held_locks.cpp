#include "data/held_locks.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace qnb::data {
namespace {

std::atomic<bool> g_keep{false};
std::atomic<int> g_max_calls{kHeldLockCalls};

// Set when this thread's lists are gone (the thread or the process is
// ending): whatever is closed after that is closed for good. Trivially
// destructible, so it outlives the lists.
thread_local bool t_ended = false;

struct Kept {
  std::vector<HeldLock*> locks;
  std::vector<std::unique_ptr<KeptHandle>> files;
  int calls = 0;        // file calls since the first of `locks` was kept
  int pause_calls = 0;  // no keeping for so many calls more
  ~Kept() { t_ended = true; }
};

// Null once the thread's lists are gone.
Kept* ThisThread() {
  if (t_ended) return nullptr;
  thread_local Kept kept;
  return &kept;
}

}  // namespace

namespace {

// A forked child shares the parent's open file descriptions, and with them
// their locks: it must neither release what the parent keeps nor take the
// parent's kept files as its own. It forgets them and keeps nothing.
void ForgetInChild() {
  g_keep.store(false, std::memory_order_relaxed);
  Kept* k = ThisThread();
  if (!k) return;
  k->locks.clear();
  // The handles are the child's own descriptors: closing them leaves the
  // parent's locks alone.
  k->files.clear();
}

}  // namespace

void SetKeepReadLocks(bool on, int max_calls) {
  static std::once_flag at_fork;
  if (on) std::call_once(at_fork, [] { ::pthread_atfork(nullptr, nullptr, ForgetInChild); });
  g_keep.store(on, std::memory_order_relaxed);
  g_max_calls.store(max_calls, std::memory_order_relaxed);
  if (Kept* k = ThisThread()) k->pause_calls = 0;
  if (!on) ReleaseKeptLocks();
}

bool MayKeepReadLock() {
  if (!g_keep.load(std::memory_order_relaxed)) return false;
  const Kept* k = ThisThread();
  return k && k->pause_calls == 0;
}

bool MayKeepClosedFile() { return g_keep.load(std::memory_order_relaxed) && ThisThread(); }

void NoteKeptLock(HeldLock* lock) {
  Kept* k = ThisThread();
  if (!k) return;
  if (k->locks.empty()) k->calls = 0;
  k->locks.push_back(lock);
}

void ForgetKeptLock(HeldLock* lock) {
  Kept* k = ThisThread();
  if (!k) return;
  k->locks.erase(std::remove(k->locks.begin(), k->locks.end(), lock), k->locks.end());
}

void NoteKeptFile(std::unique_ptr<KeptHandle> file) {
  Kept* k = ThisThread();
  if (k && g_keep.load(std::memory_order_relaxed)) k->files.push_back(std::move(file));
}

std::unique_ptr<KeptHandle> TakeKeptFile(const std::function<bool(const KeptHandle&)>& match) {
  Kept* k = ThisThread();
  if (!k || !g_keep.load(std::memory_order_relaxed)) return nullptr;
  for (auto it = k->files.begin(); it != k->files.end(); ++it)
    if (match(**it)) {
      std::unique_ptr<KeptHandle> f = std::move(*it);
      k->files.erase(it);
      return f;
    }
  return nullptr;
}

namespace {

// Releases every lock of `list` (each may take itself off the list).
void ReleaseAll(std::vector<HeldLock*>& list) {
  std::vector<HeldLock*> v;
  v.swap(list);
  for (HeldLock* l : v) l->ReleaseHeld();
}

}  // namespace

bool ReleaseKeptLocks() {
  Kept* k = ThisThread();
  if (!k || (k->locks.empty() && k->files.empty())) return false;
  ReleaseAll(k->locks);
  // Closed for good, out of the list first.
  std::vector<std::unique_ptr<KeptHandle>> files;
  files.swap(k->files);
  files.clear();
  return true;
}

void ExpireKeptLocks() {
  Kept* k = ThisThread();
  if (!k) return;
  if (k->pause_calls > 0) --k->pause_calls;
  if (k->locks.empty()) return;
  const int max = g_max_calls.load(std::memory_order_relaxed);
  if (++k->calls < max) return;
  ReleaseAll(k->locks);
  // A writer of another station asks for the lock every few milliseconds at
  // most: a pause of a fifth lets it find a gap between reads.
  k->pause_calls = max / 5;
}

}  // namespace qnb::data
