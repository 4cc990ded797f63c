/*
 * Counts the program-wide file system's calls by kind and can delay each one. CountingFileSystem
 * and the CountingFile handles it opens share one State, so a handle keeps counting after the
 * layer that opened it is gone. Each call adds one to its kind's counter and waits the delay
 * before it is forwarded to the wrapped layer. FsStatsFromEnvironment reads the settings, and
 * WriteFsStats writes the report built from the counters.
 */
#include "data/fs_stats.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>

namespace qnb::data {

namespace {

// Upper bound of QNB_FS_DELAY_US, checked in FsStatsFromEnvironment.
constexpr uint32_t kMaxDelayUs = 1000000;

int64_t NowNs() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // Nanoseconds on the monotonic clock: unaffected by changes of the wall clock, so deadlines
  // computed from it stay valid.
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Waits `us` microseconds from now. A sleep alone wakes up tens of
// microseconds late, which at a few hundred microseconds a call would
// overstate what a share costs: it sleeps to shortly before the deadline
// and spins the rest.
void Wait(uint32_t us) {
  // Spin window: for us=300 it sleeps until 220 us from now and spins the last 80; for us of 80 or
  // less it only spins.
  constexpr int64_t kSpinNs = 80000;
  const int64_t end = NowNs() + int64_t(us) * 1000;
  const int64_t sleep_to = end - kSpinNs;
  if (sleep_to > NowNs()) {
    timespec d{time_t(sleep_to / 1000000000), long(sleep_to % 1000000000)};
    // The deadline is absolute, so retrying after a signal does not lengthen the wait;
    // clock_nanosleep returns the error number itself, not -1 with errno.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &d, nullptr) == EINTR) {
    }
  }
  while (NowNs() < end) {
  }
}

using State = CountingFileSystem::State;

class CountingFile final : public FileHandle {
 public:
  CountingFile(std::unique_ptr<FileHandle> base, std::shared_ptr<State> state)
      : base_(std::move(base)), state_(std::move(state)) {}
  // The close is counted, and its delay waited, before the wrapped handle is reset and really
  // closes.
  ~CountingFile() override {
    state_->Count(FsCall::kClose);
    base_.reset();
  }

  int Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    state_->Count(FsCall::kRead);
    return base_->Read(offset, buf, n, got);
  }
  int Write(uint64_t offset, const void* buf, size_t n, size_t* done) override {
    state_->Count(FsCall::kWrite);
    return base_->Write(offset, buf, n, done);
  }
  int Size(uint64_t* size) override {
    state_->Count(FsCall::kSize);
    return base_->Size(size);
  }
  int Stat(FileInfo* info) override {
    // The identity of an open file is counted with its size, as one "size" call.
    state_->Count(FsCall::kSize);
    return base_->Stat(info);
  }
  int Truncate(uint64_t size) override {
    // A truncation counts as a write.
    state_->Count(FsCall::kWrite);
    return base_->Truncate(size);
  }
  int Sync() override {
    state_->Count(FsCall::kSync);
    return base_->Sync();
  }
  int TryLock(uint64_t offset, uint64_t len, bool exclusive) override {
    state_->Count(FsCall::kLock);
    return base_->TryLock(offset, len, exclusive);
  }
  int Unlock(uint64_t offset, uint64_t len) override {
    state_->Count(FsCall::kLock);
    return base_->Unlock(offset, len);
  }
  int TestLock(uint64_t offset, uint64_t len, bool* held) override {
    state_->Count(FsCall::kLock);
    return base_->TestLock(offset, len, held);
  }
  // Neither is a file system call, so neither is counted or delayed.
  int MapFd() const override { return base_->MapFd(); }
  bool LocksEndWithClose() const override { return base_->LocksEndWithClose(); }

 private:
  std::unique_ptr<FileHandle> base_;
  std::shared_ptr<State> state_;
};

}  // namespace

const char* FsCallName(FsCall call) {
  // Indexed by the enumerator's value: the order must match FsCall's.
  static constexpr const char* kNames[kFsCallKinds] = {
      "open", "close", "lookup", "dirread", "lock", "read", "write", "sync", "size", "other"};
  return kNames[int(call)];
}

void CountingFileSystem::State::Count(FsCall call) {
  // Relaxed order is enough: each counter is independent and only summed for reports. Counting
  // comes first, so the delay precedes the real call.
  counts[size_t(call)].fetch_add(1, std::memory_order_relaxed);
  if (delay_us > 0) Wait(delay_us);
}

CountingFileSystem::CountingFileSystem(FileSystem& base, uint32_t delay_us)
    : base_(base), state_(std::make_shared<State>()) {
  state_->delay_us = delay_us;
  // The default timer slack (50 us) would add itself to every wait.
  if (delay_us > 0) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

uint64_t CountingFileSystem::calls(FsCall call) const {
  return state_->counts[size_t(call)].load(std::memory_order_relaxed);
}

uint64_t CountingFileSystem::total() const {
  uint64_t sum = 0;
  // Each kind is loaded separately: with calls running on other threads, the sum is not one
  // snapshot.
  for (int i = 0; i < kFsCallKinds; ++i) sum += calls(FsCall(i));
  return sum;
}

std::string CountingFileSystem::Report() const {
  std::string out;
  for (int i = 0; i < kFsCallKinds; ++i)
    out += std::string(FsCallName(FsCall(i))) + " " + std::to_string(calls(FsCall(i))) + "\n";
  out += "total " + std::to_string(total()) + "\n";
  out += "delay_us " + std::to_string(delay_us()) + "\n";
  return out;
}

int CountingFileSystem::Open(const std::string& path, OpenFlags flags,
                             std::unique_ptr<FileHandle>* out) {
  state_->Count(FsCall::kOpen);
  std::unique_ptr<FileHandle> base;
  int err = base_.Open(path, flags, &base);
  // Only a successful open is wrapped; on error *out is left as it was.
  if (err == 0) *out = std::make_unique<CountingFile>(std::move(base), state_);
  return err;
}

int CountingFileSystem::CreateNew(const std::string& path, std::unique_ptr<FileHandle>* out) {
  state_->Count(FsCall::kOpen);
  std::unique_ptr<FileHandle> base;
  int err = base_.CreateNew(path, &base);
  if (err == 0) *out = std::make_unique<CountingFile>(std::move(base), state_);
  return err;
}

int CountingFileSystem::Remove(const std::string& path) {
  state_->Count(FsCall::kOther);
  return base_.Remove(path);
}

int CountingFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
  state_->Count(FsCall::kOther);
  return base_.Rename(from, to, replace);
}

int CountingFileSystem::Stat(const std::string& path, bool follow_links, FileInfo* info) {
  state_->Count(FsCall::kLookup);
  return base_.Stat(path, follow_links, info);
}

int CountingFileSystem::SetMode(const std::string& path, uint32_t mode) {
  state_->Count(FsCall::kOther);
  return base_.SetMode(path, mode);
}

int CountingFileSystem::Access(const std::string& path, int how) {
  state_->Count(FsCall::kLookup);
  return base_.Access(path, how);
}

int CountingFileSystem::RealPath(const std::string& path, std::string* out) {
  state_->Count(FsCall::kLookup);
  return base_.RealPath(path, out);
}

int CountingFileSystem::ListDir(const std::string& dir, std::vector<std::string>* names) {
  state_->Count(FsCall::kDirRead);
  return base_.ListDir(dir, names);
}

int CountingFileSystem::ListDirKinds(const std::string& dir, std::vector<std::string>* names,
                                     std::vector<EntryKind>* kinds) {
  state_->Count(FsCall::kDirRead);
  // Forwarded whole, so the wrapped layer's own kinds come through and the listing counts as one
  // dirread.
  return base_.ListDirKinds(dir, names, kinds);
}

int CountingFileSystem::MakeDir(const std::string& path) {
  state_->Count(FsCall::kOther);
  return base_.MakeDir(path);
}

int CountingFileSystem::SyncDir(const std::string& dir) {
  state_->Count(FsCall::kSync);
  return base_.SyncDir(dir);
}

Result<FsStatsSettings> FsStatsFromEnvironment() {
  FsStatsSettings s;
  // Set but empty gives an empty stats_file, which means no report.
  if (const char* f = std::getenv(kFsStatsEnvVar)) s.stats_file = f;
  if (const char* d = std::getenv(kFsDelayEnvVar); d && *d) {
    std::string_view v(d);
    uint32_t us = 0;
    // from_chars accepts digits only: "-5" or " 5" fail, "12ms" stops at 'm' and fails the end
    // check, and a value past uint32 fails with out-of-range.
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), us);
    if (ec != std::errc() || end != v.data() + v.size() || us > kMaxDelayUs)
      return MakeError(ErrorKind::kInvalidArgument,
                       std::string(kFsDelayEnvVar) + "=\"" + std::string(v) +
                           "\": not a number of microseconds from 0 to 1000000");
    s.delay_us = us;
  }
  return s;
}

Status WriteFsStats(const CountingFileSystem& fs, const std::string& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << fs.Report();
  // Closing before the check makes a failure to flush the buffered report show in the stream's
  // state.
  out.close();
  if (!out)
    return MakeError(ErrorKind::kIo, "cannot write the file-call counts (" +
                                         std::string(kFsStatsEnvVar) + ")", file);
  return Status::Ok();
}

}  // namespace qnb::data
