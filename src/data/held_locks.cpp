#include "data/held_locks.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace qnb::data {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_keep{false};
std::atomic<int> g_max_ms{kHeldLockMs};

struct Kept {
  std::vector<HeldLock*> locks;
  std::vector<HeldLock*> files;
  Clock::time_point since;        // when the first of `locks` was kept
  Clock::time_point pause_until;  // no keeping before this
};

Kept& ThisThread() {
  thread_local Kept kept;
  return kept;
}

}  // namespace

namespace {

// A forked child shares the parent's open file descriptions, and with them
// their locks: it must neither release what the parent keeps nor take the
// parent's kept files as its own. It forgets them and keeps nothing.
void ForgetInChild() {
  Kept& k = ThisThread();
  k.locks.clear();
  k.files.clear();
  g_keep.store(false, std::memory_order_relaxed);
}

}  // namespace

void SetKeepReadLocks(bool on, int max_ms) {
  static std::once_flag at_fork;
  if (on) std::call_once(at_fork, [] { ::pthread_atfork(nullptr, nullptr, ForgetInChild); });
  g_keep.store(on, std::memory_order_relaxed);
  g_max_ms.store(max_ms, std::memory_order_relaxed);
  ThisThread().pause_until = Clock::time_point();
  if (!on) ReleaseKeptLocks();
}

bool MayKeepReadLock() {
  if (!g_keep.load(std::memory_order_relaxed)) return false;
  const Kept& k = ThisThread();
  return k.pause_until == Clock::time_point() || Clock::now() >= k.pause_until;
}

bool MayKeepClosedFile() { return g_keep.load(std::memory_order_relaxed); }

void NoteKeptLock(HeldLock* lock) {
  Kept& k = ThisThread();
  if (k.locks.empty()) k.since = Clock::now();
  k.locks.push_back(lock);
}

void ForgetKeptLock(HeldLock* lock) {
  auto& v = ThisThread().locks;
  v.erase(std::remove(v.begin(), v.end(), lock), v.end());
}

void NoteKeptFile(HeldLock* file) { ThisThread().files.push_back(file); }

void ForgetKeptFile(HeldLock* file) {
  auto& v = ThisThread().files;
  v.erase(std::remove(v.begin(), v.end(), file), v.end());
}

namespace {

// Releases every entry of `list` (each may take itself off the list).
void ReleaseAll(std::vector<HeldLock*>& list) {
  std::vector<HeldLock*> v;
  v.swap(list);
  for (HeldLock* l : v) l->ReleaseHeld();
}

}  // namespace

bool ReleaseKeptLocks() {
  Kept& k = ThisThread();
  if (k.locks.empty() && k.files.empty()) return false;
  ReleaseAll(k.locks);
  ReleaseAll(k.files);
  return true;
}

void ExpireKeptLocks() {
  Kept& k = ThisThread();
  if (k.locks.empty()) return;
  const auto now = Clock::now();
  const auto max = std::chrono::milliseconds(g_max_ms.load(std::memory_order_relaxed));
  if (now - k.since < max) return;
  ReleaseAll(k.locks);
  // A writer of another station asks for the lock every few milliseconds at
  // most: a pause of a fifth of the time lets it find a gap between reads.
  k.pause_until = now + max / 5;
}

}  // namespace qnb::data
