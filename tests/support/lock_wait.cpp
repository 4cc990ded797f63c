/*
 * Layers over the real file system so that handles of one chosen file report the first refused
 * lock on the record and file-lock bytes. Open and CreateNew call the real file system and, on
 * success, Watch wraps a handle in a WatchedFile when its base name matches, ignoring case; every
 * other operation is delegated unchanged. All wrappers share one State, so the report is made once
 * across every handle of the file. Because the handles hold the State, it stays alive after the
 * reporter is gone.
 */
#include "support/lock_wait.h"

#include <errno.h>

#include <filesystem>

#include "data/lock_contract.h"
#include "data/value.h"

namespace qnb::testing {

namespace {

using State = LockWaitReporter::State;

class WatchedFile final : public data::FileHandle {
 public:
  WatchedFile(std::unique_ptr<data::FileHandle> base, std::shared_ptr<State> state)
      : base_(std::move(base)), state_(std::move(state)) {}

  int Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    return base_->Read(offset, buf, n, got);
  }
  int Write(uint64_t offset, const void* buf, size_t n, size_t* done) override {
    return base_->Write(offset, buf, n, done);
  }
  int Size(uint64_t* size) override { return base_->Size(size); }
  int Truncate(uint64_t size) override { return base_->Truncate(size); }
  int Sync() override { return base_->Sync(); }
  int TryLock(uint64_t offset, uint64_t len, bool exclusive) override {
    const int err = base_->TryLock(offset, len, exclusive);
    // Only EAGAIN or EACCES mean another holder; success and other errors never trigger the
    // report.
    const bool held_elsewhere = err == EAGAIN || err == EACCES;
    // Only attempts starting inside [kFileLockOffset, kFileLockOffset + kFileLockLength) count;
    // locks elsewhere in the file pass silently.
    const bool record_bytes = offset >= data::locks::kFileLockOffset &&
                              offset < data::locks::kFileLockOffset + data::locks::kFileLockLength;
    if (held_elsewhere && record_bytes && !state_->reported) {
      // The flag is set before the callback runs, so a lock attempt made from inside the callback
      // cannot report a second time.
      state_->reported = true;
      if (state_->on_refused) state_->on_refused();
    }
    // The error goes back unchanged, so the caller's retry loop behaves exactly as it would
    // without the wrapper.
    return err;
  }
  int Unlock(uint64_t offset, uint64_t len) override { return base_->Unlock(offset, len); }
  int TestLock(uint64_t offset, uint64_t len, bool* held) override {
    return base_->TestLock(offset, len, held);
  }
  int MapFd() const override { return base_->MapFd(); }
  bool LocksEndWithClose() const override { return base_->LocksEndWithClose(); }

 private:
  std::unique_ptr<data::FileHandle> base_;
  std::shared_ptr<State> state_;
};

}  // namespace

LockWaitReporter::LockWaitReporter(std::string file_name, std::function<void()> on_refused)
    : base_(data::FileSystem::Real()), state_(std::make_shared<State>()) {
  state_->file_name = data::AsciiLower(file_name);
  state_->on_refused = std::move(on_refused);
}

std::unique_ptr<data::FileHandle> LockWaitReporter::Watch(
    const std::string& path, std::unique_ptr<data::FileHandle> handle) {
  if (!handle) return handle;
  const std::string name = data::AsciiLower(std::filesystem::path(path).filename().string());
  if (name != state_->file_name) return handle;
  return std::make_unique<WatchedFile>(std::move(handle), state_);
}

int LockWaitReporter::Open(const std::string& path, data::OpenFlags flags,
                           std::unique_ptr<data::FileHandle>* out) {
  const int err = base_.Open(path, flags, out);
  if (err == 0) *out = Watch(path, std::move(*out));
  return err;
}

int LockWaitReporter::CreateNew(const std::string& path, std::unique_ptr<data::FileHandle>* out) {
  const int err = base_.CreateNew(path, out);
  if (err == 0) *out = Watch(path, std::move(*out));
  return err;
}

}  // namespace qnb::testing
