/*
 * Wraps a FileSystem so that chosen calls fail, come up short or kill the process, and parses the
 * text that chooses them. FaultFileSystem and every FaultFile it opens share one State through a
 * shared_ptr, so handles keep counting after the layer is destroyed. Each counted call first goes
 * through State::Next, which bumps that kind's counter and returns the action of a spec whose
 * number matches. Opens and directory syncs are counted on the layer; reads, writes, truncations,
 * syncs and lock attempts are counted on the handles. Every other call passes straight to the
 * base.
 */
#include "data/fault_fs.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <string>

namespace qnb::data {

namespace {

// Every call kind in enum order, sized by kFaultCallKinds, so the parser can match a name against
// FaultCallName of each kind.
constexpr FaultCall kCalls[kFaultCallKinds] = {
    FaultCall::kRead, FaultCall::kWrite, FaultCall::kLock, FaultCall::kSync, FaultCall::kOpen};

// Strips spaces and tabs only, from both ends; an all-blank view becomes empty.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The parser's error, quoting the item as it stands after trimming.
Error BadItem(std::string_view item, const std::string& what) {
  return MakeError(ErrorKind::kInvalidArgument, "item \"" + std::string(item) + "\": " + what);
}

// Ends the process at once, with no cleanup or buffered output, so a test sees exactly what a
// crash before the call leaves on disk.
[[noreturn]] void KillSelf() {
  ::raise(SIGKILL);
  ::_exit(128 + SIGKILL);  // not reached: SIGKILL cannot be caught or blocked
}

using State = FaultFileSystem::State;

// Handle given out by the layer: wraps the base handle and counts its calls in the shared State.
class FaultFile final : public FileHandle {
 public:
  FaultFile(std::unique_ptr<FileHandle> base, std::shared_ptr<State> state)
      : base_(std::move(base)), state_(std::move(state)) {}

  int Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    if (const FaultAction* a = state_->Next(FaultCall::kRead)) {
      if (*a == FaultAction::kKill) KillSelf();
      if (*a == FaultAction::kFail) {
        *got = 0;
        return EIO;
      }
      // Asks the base for only n/2 bytes and returns its status, so a 4096-byte read delivers at
      // most 2048 and the caller sees the file end early.
      return base_->Read(offset, buf, n / 2, got);  // short: the file seems to end there
    }
    return base_->Read(offset, buf, n, got);
  }

  int Write(uint64_t offset, const void* buf, size_t n, size_t* done) override {
    if (const FaultAction* a = state_->Next(FaultCall::kWrite)) {
      if (*a == FaultAction::kKill) KillSelf();
      if (*a == FaultAction::kFail) {
        *done = 0;
        return EIO;
      }
      // The base's own error wins; otherwise ENOSPC is reported with *done holding the bytes that
      // did land.
      int err = base_->Write(offset, buf, n / 2, done);  // short: half lands, as on a full disk
      return err != 0 ? err : ENOSPC;
    }
    return base_->Write(offset, buf, n, done);
  }

  int Size(uint64_t* size) override { return base_->Size(size); }
  int Stat(FileInfo* info) override { return base_->Stat(info); }

  // A truncation counts as a write call; any spec other than kill, "short" included, fails it with
  // EIO and leaves the file untouched.
  int Truncate(uint64_t size) override {
    if (const FaultAction* a = state_->Next(FaultCall::kWrite)) {
      if (*a == FaultAction::kKill) KillSelf();
      return EIO;
    }
    return base_->Truncate(size);
  }

  // File syncs share the sync counter with SyncDir on the layer.
  int Sync() override {
    if (const FaultAction* a = state_->Next(FaultCall::kSync)) {
      if (*a == FaultAction::kKill) KillSelf();
      return EIO;
    }
    return base_->Sync();
  }

  // Each attempt is counted, including retries made by callers waiting for a lock.
  int TryLock(uint64_t offset, uint64_t len, bool exclusive) override {
    if (const FaultAction* a = state_->Next(FaultCall::kLock)) {
      if (*a == FaultAction::kKill) KillSelf();
      return EIO;
    }
    return base_->TryLock(offset, len, exclusive);
  }

  int Unlock(uint64_t offset, uint64_t len) override { return base_->Unlock(offset, len); }
  // A look at a lock takes none: never failed or counted.
  int TestLock(uint64_t offset, uint64_t len, bool* held) override {
    return base_->TestLock(offset, len, held);
  }

  // Never mapped: a mapped page would be read and written without a call.
  int MapFd() const override { return -1; }
  bool LocksEndWithClose() const override { return base_->LocksEndWithClose(); }

 private:
  std::unique_ptr<FileHandle> base_;
  std::shared_ptr<State> state_;
};

}  // namespace

const char* FaultCallName(FaultCall call) {
  switch (call) {
    case FaultCall::kRead:
      return "read";
    case FaultCall::kWrite:
      return "write";
    case FaultCall::kLock:
      return "lock";
    case FaultCall::kSync:
      return "sync";
    case FaultCall::kOpen:
      return "open";
  }
  return "?";
}

// Items are split on commas, so a trailing or doubled comma yields an empty item and an error. For
// example "write:3:short, read:1:fail" gives two specs: the third write is cut short and the first
// read fails. Parsing stops at the first bad item.
Result<std::vector<FaultSpec>> ParseFaultSpecs(std::string_view value) {
  std::vector<FaultSpec> specs;
  value = TrimBlanks(value);
  if (value.empty()) return specs;
  size_t pos = 0;
  for (;;) {
    size_t comma = value.find(',', pos);
    std::string_view item = TrimBlanks(
        value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (item.empty())
      return MakeError(ErrorKind::kInvalidArgument,
                       "empty item (specs are <call>:<n>:<action> separated by \",\")");
    size_t c1 = item.find(':');
    size_t c2 = c1 == std::string_view::npos ? c1 : item.find(':', c1 + 1);
    // Exactly two colons: fewer or more is refused.
    if (c2 == std::string_view::npos || item.find(':', c2 + 1) != std::string_view::npos)
      return BadItem(item, "not <call>:<n>:<action>");
    std::string_view call = item.substr(0, c1);
    std::string_view num = item.substr(c1 + 1, c2 - c1 - 1);
    std::string_view action = item.substr(c2 + 1);

    FaultSpec spec;
    bool known = false;
    for (FaultCall k : kCalls)
      if (call == FaultCallName(k)) {
        spec.call = k;
        known = true;
      }
    if (!known)
      return BadItem(
          item, "unknown call \"" + std::string(call) + "\" (read, write, lock, sync or open)");

    // The digit check rejects an empty number, a sign or inner blanks; from_chars then rejects
    // values past uint64, for example 20 nines.
    bool digits = !num.empty() && num.find_first_not_of("0123456789") == std::string_view::npos;
    auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), spec.n);
    if (!digits || ec != std::errc() || end != num.data() + num.size())
      return BadItem(item, "call number \"" + std::string(num) + "\" is not a decimal number");
    // Counters start at 0 and are bumped before comparison, so the first call is 1 and a spec for
    // 0 could never fire.
    if (spec.n == 0) return BadItem(item, "calls are counted from 1");

    if (action == "fail") {
      spec.action = FaultAction::kFail;
    } else if (action == "short") {
      spec.action = FaultAction::kShort;
      // Lock, sync and open have no partial form.
      if (spec.call != FaultCall::kRead && spec.call != FaultCall::kWrite)
        return BadItem(item, "\"short\" applies to read and write only");
    } else if (action == "kill") {
      spec.action = FaultAction::kKill;
    } else {
      return BadItem(item, "unknown action \"" + std::string(action) + "\" (fail, short or kill)");
    }
    // A duplicate is the same call and number, whatever the action.
    for (const FaultSpec& o : specs)
      if (o.call == spec.call && o.n == spec.n)
        return BadItem(item, "a second spec for " + std::string(FaultCallName(spec.call)) +
                                 " call " + std::to_string(spec.n));
    specs.push_back(spec);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return specs;
}

// The atomic increment gives concurrent calls distinct numbers. The returned pointer points into
// specs, which the shown code only sets in the constructor, so it stays valid. When several specs
// match, the first in order wins.
const FaultAction* FaultFileSystem::State::Next(FaultCall call) {
  uint64_t n = ++counts[size_t(call)];
  for (const FaultSpec& s : specs)
    if (s.call == call && s.n == n) return &s.action;
  return nullptr;
}

FaultFileSystem::FaultFileSystem(FileSystem& base, std::vector<FaultSpec> specs)
    : base_(base), state_(std::make_shared<State>()) {
  state_->specs = std::move(specs);
}

FaultFileSystem::~FaultFileSystem() = default;

// The count includes calls that were failed or cut short.
uint64_t FaultFileSystem::calls(FaultCall call) const {
  return state_->counts[size_t(call)];
}

// Counted before the base is asked, so a failed open never reaches the base and yields no handle,
// while an open the base refuses still counts.
int FaultFileSystem::Open(const std::string& path, OpenFlags flags,
                          std::unique_ptr<FileHandle>* out) {
  if (const FaultAction* a = state_->Next(FaultCall::kOpen)) {
    if (*a == FaultAction::kKill) KillSelf();
    return EIO;
  }
  std::unique_ptr<FileHandle> base;
  if (int err = base_.Open(path, flags, &base)) return err;
  *out = std::make_unique<FaultFile>(std::move(base), state_);
  return 0;
}

int FaultFileSystem::CreateNew(const std::string& path, std::unique_ptr<FileHandle>* out) {
  if (const FaultAction* a = state_->Next(FaultCall::kOpen)) {
    if (*a == FaultAction::kKill) KillSelf();
    return EIO;
  }
  std::unique_ptr<FileHandle> base;
  if (int err = base_.CreateNew(path, &base)) return err;
  *out = std::make_unique<FaultFile>(std::move(base), state_);
  return 0;
}

// Shares the sync counter with the handles' Sync.
int FaultFileSystem::SyncDir(const std::string& dir) {
  if (const FaultAction* a = state_->Next(FaultCall::kSync)) {
    if (*a == FaultAction::kKill) KillSelf();
    return EIO;
  }
  return base_.SyncDir(dir);
}

// Path operations from here on are neither counted nor failed.
int FaultFileSystem::Remove(const std::string& path) {
  return base_.Remove(path);
}
int FaultFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
  return base_.Rename(from, to, replace);
}
int FaultFileSystem::Stat(const std::string& path, bool follow_links, FileInfo* info) {
  return base_.Stat(path, follow_links, info);
}
int FaultFileSystem::SetMode(const std::string& path, uint32_t mode) {
  return base_.SetMode(path, mode);
}
int FaultFileSystem::Access(const std::string& path, int how) {
  return base_.Access(path, how);
}
int FaultFileSystem::RealPath(const std::string& path, std::string* out) {
  return base_.RealPath(path, out);
}
int FaultFileSystem::ListDir(const std::string& dir, std::vector<std::string>* names) {
  return base_.ListDir(dir, names);
}
int FaultFileSystem::ListDirKinds(const std::string& dir, std::vector<std::string>* names,
                                  std::vector<EntryKind>* kinds) {
  return base_.ListDirKinds(dir, names, kinds);
}
int FaultFileSystem::MakeDir(const std::string& path) {
  return base_.MakeDir(path);
}

}  // namespace qnb::data
