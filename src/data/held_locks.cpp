#include "data/held_locks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace qnb::data {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_keep{false};
std::atomic<int> g_max_ms{kHeldLockMs};

struct Kept {
  std::vector<HeldLock*> locks;
  Clock::time_point since;        // when the first of `locks` was kept
  Clock::time_point pause_until;  // no keeping before this
};

Kept& ThisThread() {
  thread_local Kept kept;
  return kept;
}

}  // namespace

void SetKeepReadLocks(bool on, int max_ms) {
  g_keep.store(on, std::memory_order_relaxed);
  g_max_ms.store(max_ms, std::memory_order_relaxed);
  if (!on) ReleaseKeptLocks();
}

bool MayKeepReadLock() {
  if (!g_keep.load(std::memory_order_relaxed)) return false;
  const Kept& k = ThisThread();
  return k.pause_until == Clock::time_point() || Clock::now() >= k.pause_until;
}

void NoteKeptLock(HeldLock* lock) {
  Kept& k = ThisThread();
  if (k.locks.empty()) k.since = Clock::now();
  k.locks.push_back(lock);
}

void ForgetKeptLock(HeldLock* lock) {
  auto& v = ThisThread().locks;
  v.erase(std::remove(v.begin(), v.end(), lock), v.end());
}

bool ReleaseKeptLocks() {
  Kept& k = ThisThread();
  if (k.locks.empty()) return false;
  std::vector<HeldLock*> v;
  v.swap(k.locks);
  for (HeldLock* l : v) l->ReleaseHeld();
  return true;
}

void ExpireKeptLocks() {
  Kept& k = ThisThread();
  if (k.locks.empty()) return;
  const auto now = Clock::now();
  const auto max = std::chrono::milliseconds(g_max_ms.load(std::memory_order_relaxed));
  if (now - k.since < max) return;
  ReleaseKeptLocks();
  // A writer of another station asks for the lock every few milliseconds at
  // most: a pause of a fifth of the time lets it find a gap between reads.
  k.pause_until = now + max / 5;
}

}  // namespace qnb::data
