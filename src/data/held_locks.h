// Shared index locks kept between reads.
//
// A station that reads an index several times in a row (a seek, the skips
// that follow, the seeks of the next lines) would take and release the
// index's shared lock around every one of them: two round trips to the file
// server each. A process that asks for it keeps the shared lock after a read
// instead, and reads on under it without asking the header again, since no
// writer can change the index while the lock is held. Writers of other
// stations wait for it as they wait for any reader, so the locks go again:
//  - before the thread waits for anything: a key, a pause, a child process,
//    and whenever a lock it asks for is refused (so two stations that each
//    keep a read lock and want the other's index for writing never wait for
//    each other);
//  - after kHeldLockCalls further file calls (reads, writes, flushes, index
//    operations) of the thread since the first of them was kept; then none
//    is kept for a fifth of that, so that a long reading run leaves writers
//    the gaps between its reads as before. Counting calls rather than time
//    bounds a writer's wait by what the reader does on the share, and keeps
//    a run's calls the same from one run to the next.
// Tables and indexes closed and opened again within one such stretch (the
// posting closes every table, opens its own, and opens the first ones
// again) keep their handle and open-mode lock meanwhile, and are opened
// again without a call (file_io.h, File::OpenKept). They are closed for
// good at the same waits and refusals, but not for time: an open-mode lock
// keeps no writer out, only whoever wants the file for itself, and that one
// waits for it anyway.
// Only this thread's locks and files are kept and released here. A forked
// child (which shares its parent's open files and their locks) forgets what
// the parent keeps and keeps nothing itself.
#pragma once

#include <functional>
#include <memory>

namespace qnb::data {

constexpr int kHeldLockCalls = 100;

// One lock that can be kept: released by ReleaseHeld, which must not fail
// in a way its owner needs to hear of (the lock goes with the handle at the
// latest).
class HeldLock {
 public:
  virtual void ReleaseHeld() = 0;

 protected:
  ~HeldLock() = default;
};

// Whether this process keeps read locks at all (off unless asked: tools and
// tests that wait on pipes or networks between reads would keep them), and
// for how many calls at most.
void SetKeepReadLocks(bool on, int max_calls = kHeldLockCalls);

// True when a read lock just used may be kept now; false when keeping is
// off or paused after a release for time.
bool MayKeepReadLock();
// True when a closed file may be kept open (keeping is on).
bool MayKeepClosedFile();
// Notes `lock` as kept (the first one starts the time), or takes it off the
// list without releasing it (its owner releases or closes it).
void NoteKeptLock(HeldLock* lock);
void ForgetKeptLock(HeldLock* lock);
// A closed file kept open, owned by this thread's list: releasing it
// (destroying it) closes it.
class KeptHandle {
 public:
  virtual ~KeptHandle() = default;
};
// Hands `file` to the list; when this process keeps no files or the thread
// is ending, `file` is destroyed (closed) instead.
void NoteKeptFile(std::unique_ptr<KeptHandle> file);
// Takes back the first kept file `match` accepts; null when there is none.
std::unique_ptr<KeptHandle> TakeKeptFile(const std::function<bool(const KeptHandle&)>& match);
// Releases every lock and closed file this thread keeps; true when there
// was one.
bool ReleaseKeptLocks();
// Counts one file call of this thread: releases the kept locks when the
// first has been kept for kHeldLockCalls calls, and pauses keeping for a
// fifth of that. Cheap.
void ExpireKeptLocks();

}  // namespace qnb::data
