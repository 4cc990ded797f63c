#include "data/ntx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <numeric>

#include "data/bytes.h"
#include "data/codepage.h"
#include "data/held_locks.h"
#include "data/lock_contract.h"
#include "data/ntx_key.h"
#include "data/value.h"

namespace qnb::data {

namespace {

constexpr uint32_t kPage = NtxIndex::kPageSize;
constexpr size_t kCacheCapacity = 8192;  // pages kept between operations (8 MiB)
constexpr int kMaxDepth = 64;           // deeper than any real tree: a corrupt chain
constexpr uint64_t kHeaderMapBytes = 4096;  // a reader's mapping: the header page
constexpr uint64_t kMapSlack = 256 * 1024;  // a writer's mapping grows in these steps

constexpr uint16_t kFlagCondition = 0x01;
constexpr uint16_t kFlagTemporary = 0x08;
constexpr uint16_t kFlagAltLock = 0x10;
constexpr uint16_t kSignature = 6;
constexpr uint16_t kSignatureOld = 3;

// Header field offsets.
constexpr size_t kOffSignature = 0;
constexpr size_t kOffCounter = 2;
constexpr size_t kOffRoot = 4;
constexpr size_t kOffFree = 8;
constexpr size_t kOffItemSize = 12;
constexpr size_t kOffKeySize = 14;
constexpr size_t kOffKeyDec = 16;
constexpr size_t kOffMaxKeys = 18;
constexpr size_t kOffHalf = 20;
constexpr size_t kOffExpr = 22;
constexpr size_t kExprSize = 256;
constexpr size_t kOffUnique = 278;

// Entry order: key bytes, then record number.
int CompareEntry(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb) {
  int c = CompareBytes(ka, kb);
  if (c != 0) return c;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

bool ValidSignature(uint16_t s) {
  if (s == kSignatureOld) return true;
  return (s & ~uint16_t(kFlagCondition | kFlagTemporary | kFlagAltLock)) == kSignature;
}

bool LayoutFits(int max_keys, int key_size) {
  return 2 + 2 * (max_keys + 1) + (max_keys + 1) * (key_size + 8) <= int(kPage);
}

int CreateMaxKeys(int key_size) { return (int(1020) / (key_size + 10) - 1) & ~1; }

// Key bytes for messages: printable ASCII as is, the rest as \xNN.
std::string Printable(std::string_view key) { return EscapeBytes(key); }

std::string Num(uint64_t v) { return std::to_string(v); }

// A view of one tree page's bytes. REQUIRES for the accessors: the page
// passed ValidatePage (or was laid out by InitEmpty) and indexes are within
// 0..count() (keys 0..count()-1, child up to count()).
class PageView {
 public:
  PageView() = default;
  PageView(uint8_t* b, int max_keys, int key_size)
      : b_(b), max_(max_keys), key_size_(key_size), item_size_(key_size + 8) {}

  bool valid() const { return b_ != nullptr; }
  const uint8_t* bytes() const { return b_; }
  int count() const { return LoadLe16(b_); }
  uint16_t slot(int j) const { return LoadLe16(b_ + 2 + 2 * j); }
  uint32_t child(int i) const { return LoadLe32(b_ + slot(i)); }
  uint32_t recno(int i) const { return LoadLe32(b_ + slot(i) + 4); }
  std::string_view key(int i) const {
    return {reinterpret_cast<const char*>(b_ + slot(i) + 8), size_t(key_size_)};
  }
  NtxEntry entry(int i) const { return {std::string(key(i)), recno(i)}; }
  bool is_leaf() const {
    for (int i = 0; i <= count(); ++i)
      if (child(i) != 0) return false;
    return true;
  }

  void set_count(int n) { StoreLe16(b_, uint16_t(n)); }
  void set_slot(int j, uint16_t v) { StoreLe16(b_ + 2 + 2 * j, v); }
  void set_child(int i, uint32_t c) { StoreLe32(b_ + slot(i), c); }
  void set_entry(int i, uint32_t recno, std::string_view key) {
    StoreLe32(b_ + slot(i) + 4, recno);
    std::memcpy(b_ + slot(i) + 8, key.data(), size_t(key_size_));
  }

  // An empty page: no keys, rightmost child 0, item slot j at a fixed place.
  void InitEmpty() {
    std::memset(b_, 0, kPage);
    int base = 2 + 2 * (max_ + 1);
    for (int j = 0; j <= max_; ++j) set_slot(j, uint16_t(base + j * item_size_));
  }

  // Makes (recno, key) key i, with `left_child` as its child; the item that
  // was at i (now i+1) keeps its child. Items stay where they are; only the
  // offset array moves. REQUIRES: count() < max.
  void InsertKey(int i, uint32_t recno, std::string_view key, uint32_t left_child) {
    int n = count();
    uint16_t free_slot = slot(n + 1);
    for (int j = n + 1; j > i; --j) set_slot(j, slot(j - 1));
    set_slot(i, free_slot);
    set_count(n + 1);
    set_child(i, left_child);
    set_entry(i, recno, key);
  }

  // Removes key i. The child ranges on both sides of it become one, which
  // keeps child(i) when `keep_left`, else child(i+1). REQUIRES: i < count().
  void RemoveKey(int i, bool keep_left) {
    int n = count();
    uint32_t kept = keep_left ? child(i) : child(i + 1);
    uint16_t gone = slot(i);
    for (int j = i; j < n; ++j) set_slot(j, slot(j + 1));
    set_slot(n, gone);
    std::memset(b_ + gone, 0, size_t(item_size_));
    set_count(n - 1);
    set_child(i, kept);
  }

 private:
  uint8_t* b_ = nullptr;
  int max_ = 0;
  int key_size_ = 0;
  int item_size_ = 0;
};

// Checks a page's count and offset array. Returns an empty text when good,
// else the problem; *at receives the byte offset within the page.
std::string ValidatePage(const uint8_t* b, int max_keys, int key_size, uint32_t* at) {
  int n = LoadLe16(b);
  if (n > max_keys) {
    *at = 0;
    return "index page holds " + Num(n) + " keys, more than the maximum " + Num(max_keys);
  }
  int item_size = key_size + 8;
  int base = 2 + 2 * (max_keys + 1);
  uint16_t slots[kPage / 2];
  for (int j = 0; j <= max_keys; ++j) {
    uint16_t s = LoadLe16(b + 2 + 2 * j);
    if (s < base || s + item_size > int(kPage)) {
      *at = uint32_t(2 + 2 * j);
      return "index page item offset " + Num(s) + " outside the page's item area";
    }
    slots[j] = s;
  }
  std::sort(slots, slots + max_keys + 1);
  for (int j = 1; j <= max_keys; ++j)
    if (slots[j] - slots[j - 1] < item_size) {
      *at = 2;
      return "index page items overlap at page offset " + Num(slots[j]);
    }
  return {};
}

// Everything a tree page must be, beyond ValidatePage: keys strictly
// ascending by (key, record number) and, in a unique index, no key twice;
// no record number 0; either a leaf (every child 0) or an interior page
// (every child set); a page without keys has no child. Returns an empty text
// when good, else the problem; *at receives the byte offset within the page.
// REQUIRES: the page passed ValidatePage.
std::string ValidateTreeOrder(const PageView& p, bool unique, uint32_t* at) {
  const int n = p.count();
  const bool leaf = p.child(0) == 0;
  if (n == 0 && !leaf) {
    *at = p.slot(0);
    return "index page without keys has a child page " + Num(p.child(0));
  }
  for (int i = 0; i <= n; ++i) {
    if ((p.child(i) == 0) != leaf) {
      *at = p.slot(i);
      return "index page mixes leaf and interior items (item " + Num(uint64_t(i)) + ")";
    }
    if (i == n) break;
    if (p.recno(i) == 0) {
      *at = p.slot(i) + 4u;
      return "index entry '" + Printable(p.key(i)) + "' has record number 0";
    }
    if (i > 0) {
      int c = CompareEntry(p.key(i - 1), p.recno(i - 1), p.key(i), p.recno(i));
      if (c >= 0 || (unique && p.key(i - 1) == p.key(i))) {
        *at = p.slot(i);
        return c >= 0 ? "index entry '" + Printable(p.key(i)) + "' record " + Num(p.recno(i)) +
                            " is out of order after '" + Printable(p.key(i - 1)) + "' record " +
                            Num(p.recno(i - 1))
                      : "key '" + Printable(p.key(i)) + "' appears twice in a unique index";
      }
    }
  }
  return {};
}

struct Found {
  NtxEntry entry;
  uint32_t page = 0;
  int index = 0;
  uint32_t item = 0;  // byte offset of the entry's item in the file
};

struct Step {
  uint32_t page;
  int index;  // the child index taken from this page
};

}  // namespace

// One operation on an open index: holds the index lock, the header as read
// (and, for a writer, as it is being changed), and hands out cached pages.
// Pointers into the cache stay valid for the whole session: nothing is
// evicted before it ends.
class NtxSession {
 public:
  using Layout = NtxIndex::Layout;
  using State = NtxIndex::State;

  NtxSession(NtxIndex* ix, bool write) : ix_(ix), write_(write) {}
  ~NtxSession() {
    if (write_ && changed_ && !committed_) {
      // Changed pages were never written: the cache no longer matches the file.
      ix_->cache_.clear();
      ix_->have_state_ = false;
      ix_->cursor_.valid = false;
    }
    TrimCache();
    if (!locked_) return;
    // A read leaves the file as it found it: the shared lock may be kept
    // for the reads that follow (held_locks.h).
    if (!write_ && ix_->have_state_ && MayKeepReadLock()) {
      ix_->kept_ = true;
      NoteKeptLock(ix_);
      return;
    }
    // A destructor has no caller to tell; the lock goes with the handle.
    (void)ix_->file_.Unlock(ix_->lock_offset_, 1);
  }

  const Layout& layout() const { return ix_->layout_; }
  const State& state() const { return st_; }
  uint32_t root() const { return st_.root; }
  uint64_t limit() const { return limit_; }

  // Takes the lock, reads and checks the header, drops the cache when the
  // file changed since the last operation. `exact_size`: the file's size is
  // asked even when the header shows no change (a walk of every page).
  Status Begin(bool exact_size = false) {
    ExpireKeptLocks();
    bool kept = false;
    if (ix_->kept_) QNB_RETURN_IF_ERROR(TakeKept(&kept));
    if (!kept) {
      Status s = ix_->file_.LockWait(ix_->lock_offset_, 1,
                                     write_ ? LockMode::kExclusive : LockMode::kShared,
                                     locks::kShortLockWaitMs);
      if (!s.ok()) {
        if (s.kind() != ErrorKind::kLockBusy) return s;
        Error e = s.error();
        e.message = "index is being updated by another user (lock wait timed out)";
        return e;
      }
    }
    locked_ = true;
    if (kept && !exact_size) {
      // Held shared since the last operation read the header: no writer
      // came in between.
      if (write_) ix_->Remap(ix_->state_.size, true);
      UseKnownState();
      return Status::Ok();
    }
    uint8_t hdr[kPage];
    size_t got = 0;
    // Under the lock the file does not change. Every writer moves the
    // update counter on before it writes anything else (a page past the
    // end included), so while the first bytes of the header are as the last
    // operation left them, the file is as long as it was then: its size
    // need not be asked. A page found beyond that size asks it (Raw).
    if (ix_->have_state_ && !exact_size) {
      // A reader that comes back to the index a second time maps its
      // header page: from then on the header costs no call. (An index
      // used once is not worth the mapping and its removal.)
      if (write_ || (!ix_->map_ && ++ix_->quiet_reads_ >= 2)) ix_->Remap(ix_->state_.size, write_);
      const size_t first = ix_->header_prefix_.size();
      QNB_RETURN_IF_ERROR(ix_->ReadBytes(0, hdr, first, &got));
      if (got < first) return Corrupt("index file is shorter than its header page", int64_t(got));
      if (std::memcmp(hdr, ix_->header_prefix_.data(), first) == 0) {
        UseKnownState();
        return Status::Ok();
      }
    }
    auto size = ix_->file_.Size();
    if (!size.ok()) return size.error();
    // Writers map the whole file; readers only its header page, once they
    // mapped it (above): mapping the pages they read would cost memory that
    // a process which only reads (most stations, most of the time) need not
    // pay.
    if (write_ || ix_->map_) ix_->Remap(*size, write_);
    // Usually only the changing part of the header is needed: the whole page
    // is read when something in the first bytes moved.
    const size_t first = ix_->have_state_ ? ix_->header_prefix_.size() : kPage;
    QNB_RETURN_IF_ERROR(ix_->ReadBytes(0, hdr, first, &got));
    if (got < first) return Corrupt("index file is shorter than its header page", int64_t(got));
    if (ix_->have_state_ && ix_->state_.size == *size &&
        std::memcmp(hdr, ix_->header_prefix_.data(), ix_->header_prefix_.size()) == 0) {
      // Nothing changed since the last operation: the header was checked then.
      st_ = ix_->state_;
      limit_ = st_.size;
      next_new_ = (st_.size + kPage - 1) / kPage * kPage;
      orig_ = st_;
      return Status::Ok();
    }
    if (first < kPage) {
      QNB_RETURN_IF_ERROR(ix_->ReadBytes(0, hdr, kPage, &got));
      if (got < kPage) return Corrupt("index file is shorter than its header page", int64_t(got));
    }
    Layout lay;
    QNB_RETURN_IF_ERROR(ParseHeader(hdr, *size, &lay, &st_));
    if (ix_->layout_.key_size == 0) {
      ix_->layout_ = lay;
    } else if (lay.signature != ix_->layout_.signature ||
               lay.key_size != ix_->layout_.key_size || lay.key_dec != ix_->layout_.key_dec ||
               lay.max_keys != ix_->layout_.max_keys || lay.half != ix_->layout_.half ||
               lay.unique != ix_->layout_.unique || lay.key_expr != ix_->layout_.key_expr) {
      return Corrupt("index header changed while the index was open", 0);
    }
    if (!ix_->have_state_ || !(ix_->state_ == st_)) {
      ix_->cache_.clear();
      ix_->cursor_.valid = false;
      ix_->state_ = st_;
      ix_->have_state_ = true;
    }
    std::memcpy(ix_->header_prefix_.data(), hdr, ix_->header_prefix_.size());
    limit_ = st_.size;
    next_new_ = (st_.size + kPage - 1) / kPage * kPage;
    orig_ = st_;
    return Status::Ok();
  }

  // The header as the last operation left it.
  void UseKnownState() {
    st_ = ix_->state_;
    limit_ = st_.size;
    next_new_ = (st_.size + kPage - 1) / kPage * kPage;
    orig_ = st_;
    size_asked_ = false;
  }

  // The session takes over the shared lock kept since the last read. A
  // writer turns it into the exclusive lock when no other process reads;
  // else it lets it go and waits like any writer (*locked stays false).
  Status TakeKept(bool* locked) {
    ix_->kept_ = false;
    ForgetKeptLock(ix_);
    if (!write_) {
      *locked = true;
      return Status::Ok();
    }
    Status s = ix_->file_.TryLock(ix_->lock_offset_, 1, LockMode::kExclusive);
    if (s.ok()) {
      *locked = true;
      return Status::Ok();
    }
    Status u = ix_->file_.Unlock(ix_->lock_offset_, 1);
    if (s.kind() != ErrorKind::kLockBusy) return s;
    return u;
  }

  Status ParseHeader(const uint8_t* h, uint64_t size, Layout* lay, State* st) {
    lay->signature = LoadLe16(h + kOffSignature);
    if (!ValidSignature(lay->signature))
      return Corrupt("not an index file: signature " + Num(lay->signature), kOffSignature);
    lay->item_size = LoadLe16(h + kOffItemSize);
    lay->key_size = LoadLe16(h + kOffKeySize);
    lay->key_dec = LoadLe16(h + kOffKeyDec);
    lay->max_keys = LoadLe16(h + kOffMaxKeys);
    lay->half = LoadLe16(h + kOffHalf);
    if (lay->key_size < 1 || lay->key_size > kMaxNtxKeySize)
      return Corrupt("index key size " + Num(lay->key_size) + " out of range", kOffKeySize);
    if (lay->item_size != lay->key_size + 8)
      return Corrupt("index item size " + Num(lay->item_size) + " does not match key size " +
                         Num(lay->key_size),
                     kOffItemSize);
    if (lay->key_dec > lay->key_size)
      return Corrupt("index key decimals " + Num(lay->key_dec) + " exceed the key size",
                     kOffKeyDec);
    if (lay->max_keys < 2 || !LayoutFits(lay->max_keys, lay->key_size))
      return Corrupt("index maximum of " + Num(lay->max_keys) + " keys per page does not fit a page",
                     kOffMaxKeys);
    if (lay->half < 1 || lay->half > lay->max_keys)
      return Corrupt("index half page " + Num(lay->half) + " out of range", kOffHalf);
    lay->min_keys = std::min(lay->half, lay->max_keys / 2);
    const void* nul = std::memchr(h + kOffExpr, 0, kExprSize);
    if (!nul) return Corrupt("index key expression is not terminated", kOffExpr);
    lay->key_expr.assign(reinterpret_cast<const char*>(h + kOffExpr),
                         static_cast<const uint8_t*>(nul) - (h + kOffExpr));
    lay->unique = h[kOffUnique] != 0;

    st->counter = LoadLe16(h + kOffCounter);
    st->root = LoadLe32(h + kOffRoot);
    st->free_head = LoadLe32(h + kOffFree);
    st->size = size;
    if (std::string p = PageProblem(st->root, size); !p.empty())
      return Corrupt("index root " + p, kOffRoot);
    if (st->free_head != 0) {
      if (std::string p = PageProblem(st->free_head, size); !p.empty())
        return Corrupt("index free list head " + p, kOffFree);
      if (st->free_head == st->root)
        return Corrupt("index root page is also on the free list", kOffFree);
    }
    return Status::Ok();
  }

  // Empty when `off` names a whole page inside a file of `size` bytes.
  static std::string PageProblem(uint64_t off, uint64_t size) {
    if (off % kPage != 0) return "page offset " + Num(off) + " is not on a page boundary";
    if (off < kPage) return "page offset " + Num(off) + " points into the header page";
    if (off + kPage > size)
      return "page offset " + Num(off) + " lies outside the file (" + Num(size) + " bytes)";
    return {};
  }

  Error Corrupt(std::string msg, int64_t offset) {
    Error e = MakeError(ErrorKind::kCorrupt, std::move(msg), ix_->file_.path(), offset);
    if (!ix_->corrupt_) ix_->corrupt_ = e;
    return e;
  }

  // The checked tree page at `off`; `from` is where the pointer to it was
  // read (for the error message).
  Result<PageView> Tree(uint32_t off, uint64_t from) {
    auto c = Raw(off, from);
    if (!c.ok()) return c.error();
    NtxIndex::CachedPage* cp = *c;
    PageView view(cp->bytes.data(), layout().max_keys, layout().key_size);
    if (!cp->tree_ok) {
      uint32_t at = 0;
      std::string p =
          ValidatePage(cp->bytes.data(), layout().max_keys, layout().key_size, &at);
      if (p.empty()) p = ValidateTreeOrder(view, layout().unique, &at);
      if (!p.empty()) {
        ix_->cache_.erase(off);
        return Corrupt("index page " + Num(off) + ": " + p, int64_t(off) + at);
      }
      cp->tree_ok = true;
    }
    return view;
  }

  // Pages on the way from the root to a leaf: in a sound tree every leaf
  // lies at this depth. The first and the last way down (first children,
  // last children) must agree. Known once per state of the file.
  Result<int> LeafDepth() {
    if (ix_->leaf_depth_ > 0 && ix_->depth_state_ == st_) return ix_->leaf_depth_;
    int depth[2] = {0, 0};
    uint64_t last_from[2] = {kOffRoot, kOffRoot};
    for (int side = 0; side < 2; ++side) {
      uint32_t off = st_.root;
      uint64_t from = kOffRoot;
      std::vector<uint32_t> seen;
      for (;;) {
        if (seen.size() >= size_t(kMaxDepth))
          return Corrupt("index tree deeper than " + Num(kMaxDepth) + " pages", int64_t(from));
        if (std::find(seen.begin(), seen.end(), off) != seen.end())
          return Corrupt("index page " + Num(off) + " is its own descendant (cycle)",
                         int64_t(from));
        seen.push_back(off);
        auto p = Tree(off, from);
        if (!p.ok()) return p.error();
        const int i = side == 0 ? 0 : p->count();
        if (p->child(i) == 0) break;
        from = off + p->slot(i);
        off = p->child(i);
      }
      depth[side] = int(seen.size());
      last_from[side] = from;
    }
    if (depth[0] != depth[1]) {
      const int shallow = depth[0] < depth[1] ? 0 : 1;
      return Corrupt("index leaves lie at depth " + Num(uint64_t(depth[0])) +
                         " on the first way down and " + Num(uint64_t(depth[1])) +
                         " on the last (a page out of place)",
                     int64_t(last_from[shallow]));
    }
    ix_->leaf_depth_ = depth[0];
    ix_->depth_state_ = st_;
    return ix_->leaf_depth_;
  }

  // The page at `off` as bytes, not checked as a tree page.
  Result<NtxIndex::CachedPage*> Raw(uint32_t off, uint64_t from) {
    if (std::string p = PageProblem(off, limit_); !p.empty()) {
      // The size was taken from the last operation: a file longer than
      // that (written by a program that does not move the counter first)
      // is asked before the page is called out of place.
      if (!size_asked_) QNB_RETURN_IF_ERROR(AskSize());
      p = PageProblem(off, limit_);
      if (!p.empty()) return Corrupt("index " + p, int64_t(from));
    }
    NtxIndex::CachedPage* cached = ix_->cache_.find(off);
    if (!cached) {
      NtxIndex::CachedPage cp;
      size_t got = 0;
      QNB_RETURN_IF_ERROR(ix_->ReadBytes(off, cp.bytes.data(), kPage, &got));
      if (got < kPage) return Corrupt("index page " + Num(off) + " is cut short", int64_t(from));
      cached = &ix_->cache_.emplace(off, cp);
    }
    cached->tick = ++ix_->tick_;
    return cached;
  }

  void Dirty(uint32_t off) {
    NtxIndex::CachedPage& cp = ix_->cache_[off];
    if (!cp.dirty) {
      dirty_.push_back(off);
      // The bytes on disk, to put back when the page's own write fails.
      if (std::find(new_pages_.begin(), new_pages_.end(), off) == new_pages_.end())
        on_disk_.emplace_back(off, cp.bytes);
    }
    cp.dirty = true;
    changed_ = true;
  }

  // A new empty tree page: the most recently freed page, else one past the
  // end of the file.
  Result<uint32_t> Allocate() {
    uint32_t off;
    if (st_.free_head != 0) {
      off = st_.free_head;
      auto c = Raw(off, kOffFree);
      if (!c.ok()) return c.error();
      // A page already read as a tree page under this header cannot be free.
      if ((*c)->tree_ok)
        return Corrupt("index page " + Num(off) + " is both in the tree and on the free list",
                       kOffFree);
      uint32_t next = LoadLe32((*c)->bytes.data());
      if (next != 0) {
        if (std::string p = PageProblem(next, limit_); !p.empty())
          return Corrupt("index free list: " + p, off);
        if (next == off) return Corrupt("index free list loops at page " + Num(off), off);
      }
      st_.free_head = next;
      // Taken off the list on disk before anything is written into it.
      if (announced_) QNB_RETURN_IF_ERROR(WriteHeader(header_root_, st_.free_head));
    } else {
      if (next_new_ + kPage > 0xFFFFFFFFULL)
        return MakeError(ErrorKind::kIo, "index file would exceed 4 GB", ix_->file_.path());
      off = uint32_t(next_new_);
      next_new_ += kPage;
      limit_ = std::max(limit_, next_new_);
    }
    NtxIndex::CachedPage& cp = ix_->cache_[off];
    cp.tick = ++ix_->tick_;
    PageView(cp.bytes.data(), layout().max_keys, layout().key_size).InitEmpty();
    cp.tree_ok = true;
    new_pages_.push_back(off);
    Dirty(off);
    return off;
  }

  // Puts a page on the free list when the operation commits. Until then it
  // stays what it was, and is not handed out again by Allocate.
  void Free(uint32_t off) {
    if (std::find(freed_.begin(), freed_.end(), off) != freed_.end()) return;
    freed_.push_back(off);
    changed_ = true;
  }

  // ---- Writing ----
  //
  // An update writes as it goes, each step in an order that keeps the file
  // a tree readers accept after any one write: a page losing entries (or a
  // child) is written before the page that gains them, so that a process
  // killed between two writes leaves at worst some entries missing (never
  // one twice, never one out of place), and a new page is written before
  // the page or header that points to it. The first write of an update is
  // the header with the counter moved on (every other process then drops
  // its cached pages) and without the free pages the update takes; the
  // pages it gives up go on the free list at the end, once nothing points
  // to them. A kill can thus leave entries missing and pages that neither
  // the tree nor the free list reaches; the next update builds on that
  // without harm. When a write in place fails, the bytes it replaced are
  // written back, so that a failed or short write leaves the page as it was.

  // Writes page `off` now (its cached bytes).
  Status Put(uint32_t off) {
    QNB_RETURN_IF_ERROR(Announce());
    NtxIndex::CachedPage& cp = ix_->cache_[off];
    Status w = ix_->WriteBytes(off, cp.bytes.data(), kPage);
    if (!w.ok()) {
      for (const auto& [at, bytes] : on_disk_)
        if (at == off) (void)ix_->WriteBytes(off, bytes.data(), kPage);
      return w;
    }
    for (auto& [at, bytes] : on_disk_)
      if (at == off) bytes = cp.bytes;
    cp.dirty = false;
    end_ = std::max<uint64_t>(end_, uint64_t(off) + kPage);
    return Status::Ok();
  }

  // Makes `root` the root now (a header write).
  Status PutRoot(uint32_t root) {
    QNB_RETURN_IF_ERROR(Announce());
    QNB_RETURN_IF_ERROR(WriteHeader(root, header_free_));
    st_.root = root;
    return Status::Ok();
  }

  // Puts the pages given up on the free list and ends the update. Without
  // changes, writes nothing.
  Status Commit() {
    if (!changed_) return Status::Ok();
    QNB_RETURN_IF_ERROR(Announce());
    uint32_t head = st_.free_head;
    for (uint32_t off : freed_) {
      std::array<uint8_t, kPage> bytes{};
      StoreLe32(bytes.data(), head);
      QNB_RETURN_IF_ERROR(ix_->WriteBytes(off, bytes.data(), kPage));
      ix_->cache_.erase(off);
      end_ = std::max<uint64_t>(end_, uint64_t(off) + kPage);
      head = off;
    }
    if (head != header_free_ || st_.root != header_root_)
      QNB_RETURN_IF_ERROR(WriteHeader(st_.root, head));
    for (uint32_t off : dirty_)
      if (NtxIndex::CachedPage* cp = ix_->cache_.find(off)) cp->dirty = false;
    dirty_.clear();
    // The tree grows or shrinks in height only at its root: while the root
    // stays, every leaf lies as deep as the way down found before.
    const bool same_depth = ix_->leaf_depth_ > 0 && ix_->depth_state_ == orig_ &&
                            st_.root == orig_.root;
    st_.counter = counter_;
    st_.free_head = head;
    // We hold the lock, so the file is now exactly as long as what we wrote.
    st_.size = end_;
    ix_->state_ = st_;
    if (same_depth) ix_->depth_state_ = st_;
    uint8_t h[10];
    StoreLe16(h, st_.counter);
    StoreLe32(h + 2, st_.root);
    StoreLe32(h + 6, st_.free_head);
    std::memcpy(ix_->header_prefix_.data() + kOffCounter, h, sizeof h);
    committed_ = true;
    return Status::Ok();
  }

 private:
  // The first write of an update: the counter moved on, and the free list
  // without the pages taken so far (take every page from it first).
  Status Announce() {
    if (announced_) return Status::Ok();
    counter_ = uint16_t(orig_.counter + 1);  // wraps 65535 -> 0
    header_root_ = orig_.root;
    header_free_ = orig_.free_head;
    end_ = std::max<uint64_t>(end_, st_.size);
    QNB_RETURN_IF_ERROR(WriteHeader(orig_.root, st_.free_head));
    announced_ = true;
    changed_ = true;
    return Status::Ok();
  }

  // Writes header bytes 2-11 (counter, root, free list head); when that
  // fails, puts back what they held.
  Status WriteHeader(uint32_t root, uint32_t free_head) {
    if (root == header_root_ && free_head == header_free_ && ix_->CounterInMapping(counter_))
      return Status::Ok();
    uint8_t h[10];
    StoreLe16(h, counter_);
    StoreLe32(h + 2, root);
    StoreLe32(h + 6, free_head);
    Status w = ix_->WriteBytes(kOffCounter, h, sizeof h);
    if (!w.ok()) {
      StoreLe16(h, announced_ ? counter_ : orig_.counter);
      StoreLe32(h + 2, header_root_);
      StoreLe32(h + 6, header_free_);
      (void)ix_->WriteBytes(kOffCounter, h, sizeof h);
      return w;
    }
    header_root_ = root;
    header_free_ = free_head;
    return Status::Ok();
  }

  void TrimCache() {
    auto& cache = ix_->cache_;
    if (cache.size() <= kCacheCapacity) return;
    std::vector<std::pair<uint64_t, uint32_t>> ages;
    ages.reserve(cache.size());
    cache.ForEach([&](uint32_t off, const NtxIndex::CachedPage& cp) {
      if (!cp.dirty) ages.emplace_back(cp.tick, off);
    });
    size_t drop = cache.size() - kCacheCapacity * 3 / 4;
    if (drop > ages.size()) drop = ages.size();
    std::nth_element(ages.begin(), ages.begin() + drop, ages.end());
    for (size_t i = 0; i < drop; ++i) cache.erase(ages[i].second);
  }

  // Asks the file's size, for a session that took it from the last one.
  Status AskSize() {
    size_asked_ = true;
    auto size = ix_->file_.Size();
    if (!size.ok()) return size.error();
    if (*size <= st_.size) return Status::Ok();
    ix_->Remap(*size, write_ || ix_->map_whole_);
    st_.size = orig_.size = ix_->state_.size = *size;
    limit_ = std::max<uint64_t>(limit_, *size);
    next_new_ = std::max<uint64_t>(next_new_, (*size + kPage - 1) / kPage * kPage);
    return Status::Ok();
  }

  NtxIndex* ix_;
  bool write_;
  bool locked_ = false;
  bool size_asked_ = true;  // false: the size is the last operation's
  bool changed_ = false;
  bool committed_ = false;
  State st_;
  uint64_t limit_ = 0;     // pages must end at or before this offset
  uint64_t next_new_ = 0;  // where the next page past the end goes
  State orig_;             // the header as the session found it
  // The index's spare lists, taken for the session and handed back empty
  // (their room kept) when it ends.
  struct Lists {
    explicit Lists(NtxIndex* ix) : ix(ix), l(std::move(ix->spare_lists_)) {}
    ~Lists() {
      l.dirty.clear();
      l.new_pages.clear();
      l.freed.clear();
      l.on_disk.clear();
      ix->spare_lists_ = std::move(l);
    }
    Lists(const Lists&) = delete;
    Lists& operator=(const Lists&) = delete;
    NtxIndex* ix;
    NtxIndex::UpdateLists l;
  };
  Lists lists_{ix_};
  std::vector<uint32_t>& dirty_ = lists_.l.dirty;          // pages changed in this session
  std::vector<uint32_t>& new_pages_ = lists_.l.new_pages;  // pages this session laid out afresh
  std::vector<uint32_t>& freed_ = lists_.l.freed;          // pages given up, in the order freed
  // Pages changed in place, with their bytes as they are on disk now.
  std::vector<std::pair<uint32_t, std::array<uint8_t, kPage>>>& on_disk_ = lists_.l.on_disk;
  bool announced_ = false;  // the first header write is done
  uint16_t counter_ = 0;    // the counter the update writes
  uint32_t header_root_ = 0, header_free_ = 0;  // what the header on disk holds
  uint64_t end_ = 0;        // the file's end as written so far
};

namespace {

// One way down the tree from the root. It checks what it meets: no page
// entered twice (a cycle), no runaway depth, no page but the root without
// keys, every page's entries strictly between the two entries of the
// pages above that enclose it (a page out of place, shared by two parents,
// or holding keys out of order with the rest of the tree), and its leaf at
// the depth of the first leaf (a pointer to a page of another level, which
// the enclosing entries alone let pass when that page holds a part of the
// keys it should).
class Descent {
 public:
  explicit Descent(NtxSession& s) : s_(s), off_(s.root()), from_(kOffRoot) {}

  uint32_t page() const { return off_; }
  uint64_t from() const { return from_; }

  // The checked page the descent stands at.
  Result<PageView> Enter() {
    if (std::find(pages_.begin(), pages_.begin() + depth_, off_) != pages_.begin() + depth_)
      return s_.Corrupt("index page " + Num(off_) + " is its own descendant (cycle)",
                        int64_t(from_));
    if (depth_ >= kMaxDepth)
      return s_.Corrupt("index tree deeper than " + Num(kMaxDepth) + " pages", int64_t(from_));
    pages_[size_t(depth_++)] = off_;
    auto p = s_.Tree(off_, from_);
    if (!p.ok()) return p.error();
    auto leaf_depth = s_.LeafDepth();
    if (!leaf_depth.ok()) return leaf_depth.error();
    const int depth = depth_;
    const bool leaf = p->child(0) == 0;
    if (leaf ? depth != *leaf_depth : depth >= *leaf_depth)
      return s_.Corrupt("index page " + Num(off_) + (leaf ? " is a leaf" : " is an interior page") +
                            " at depth " + Num(uint64_t(depth)) +
                            ", while the leaves of the tree lie at depth " +
                            Num(uint64_t(*leaf_depth)) + " (a page out of place)",
                        int64_t(from_));
    const int n = p->count();
    if (n == 0) {
      if (off_ != s_.root())
        return s_.Corrupt("index page " + Num(off_) + " inside the tree holds no keys",
                          int64_t(off_));
      return p;
    }
    if (lo_set_ && CompareEntry(p->key(0), p->recno(0), lo_key_, lo_recno_) <= 0)
      return s_.Corrupt(OutOfPlace(*p, 0, "not above", lo_key_, lo_recno_),
                        int64_t(off_) + p->slot(0));
    if (hi_set_ && CompareEntry(p->key(n - 1), p->recno(n - 1), hi_key_, hi_recno_) >= 0)
      return s_.Corrupt(OutOfPlace(*p, n - 1, "not below", hi_key_, hi_recno_),
                        int64_t(off_) + p->slot(n - 1));
    return p;
  }

  // Moves to child i of `p` (the page it stands at); false at a leaf.
  bool Down(const PageView& p, int i) {
    uint32_t c = p.child(i);
    if (c == 0) return false;
    if (i > 0) {
      lo_set_ = true;
      lo_key_ = p.key(i - 1);
      lo_recno_ = p.recno(i - 1);
    }
    if (i < p.count()) {
      hi_set_ = true;
      hi_key_ = p.key(i);
      hi_recno_ = p.recno(i);
    }
    from_ = off_ + p.slot(i);
    off_ = c;
    return true;
  }

 private:
  std::string OutOfPlace(const PageView& p, int i, const char* how, std::string_view key,
                         uint32_t recno) const {
    return "index page " + Num(off_) + " holds entry '" + Printable(p.key(i)) + "' record " +
           Num(p.recno(i)) + ", " + how + " entry '" + Printable(key) + "' record " + Num(recno) +
           " of the page above it (a page out of place)";
  }

  NtxSession& s_;
  uint32_t off_;
  uint64_t from_;
  std::array<uint32_t, kMaxDepth> pages_;  // the pages entered, depth_ of them
  int depth_ = 0;
  bool lo_set_ = false, hi_set_ = false;
  std::string_view lo_key_, hi_key_;
  uint32_t lo_recno_ = 0, hi_recno_ = 0;
};

// First i in 0..count() whose entry is not `below`.
template <class Below>
int LowerBound(const PageView& p, const Below& below) {
  int lo = 0, hi = p.count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (below(p.key(mid), p.recno(mid)))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The first entry of the tree that is not `below`. `below` must be
// monotone over the entry order (true for a prefix of it).
// `before` (may be null) receives the last entry that is `below`, the one
// just before the entry returned.
// Where an entry sits while a way down is still under way: its page (cached
// and checked for the whole session) and its index there. The entry is
// copied out once, when the way down ends.
struct Spot {
  PageView page;
  uint32_t off = 0;
  int index = -1;

  bool set() const { return index >= 0; }
  Found Take() const {
    return Found{page.entry(index), off, index, off + page.slot(index)};
  }
};

template <class Below>
Result<std::optional<Found>> FindFirstNotBelow(NtxSession& s, const Below& below,
                                               std::optional<Found>* before = nullptr) {
  Spot best, last_below;
  if (before) before->reset();
  Descent d(s);
  for (;;) {
    auto p = d.Enter();
    if (!p.ok()) return p.error();
    int i = LowerBound(*p, below);
    if (i < p->count()) best = Spot{*p, d.page(), i};
    if (i > 0) last_below = Spot{*p, d.page(), i - 1};
    if (!d.Down(*p, i)) break;
  }
  if (before && last_below.set()) *before = last_below.Take();
  if (!best.set()) return std::optional<Found>();
  return std::optional<Found>(best.Take());
}

// The last entry of the tree that is `below`.
template <class Below>
Result<std::optional<Found>> FindLastBelow(NtxSession& s, const Below& below) {
  Spot best;
  Descent d(s);
  for (;;) {
    auto p = d.Enter();
    if (!p.ok()) return p.error();
    int i = LowerBound(*p, below);
    if (i > 0) best = Spot{*p, d.page(), i - 1};
    if (!d.Down(*p, i)) break;
  }
  if (!best.set()) return std::optional<Found>();
  return std::optional<Found>(best.Take());
}

struct Item {
  uint32_t child;
  uint32_t recno;
  std::string_view key;
};

}  // namespace

// ---- Create ----

Status NtxIndex::Create(const std::string& path, std::string_view key_expr, int key_size,
                        int key_dec, bool unique, std::vector<NtxEntry> entries,
                        Durability durability) {
  if (key_size < 1 || key_size > kMaxNtxKeySize)
    return MakeError(ErrorKind::kInvalidArgument,
                     "index key size " + Num(uint64_t(std::max(key_size, 0))) +
                         " out of range 1.." + Num(kMaxNtxKeySize),
                     path);
  if (key_dec < 0 || key_dec > key_size)
    return MakeError(ErrorKind::kInvalidArgument, "index key decimals out of range", path);
  if (key_expr.size() >= kExprSize || key_expr.find('\0') != std::string_view::npos)
    return MakeError(ErrorKind::kInvalidArgument,
                     "index key expression longer than 255 bytes or holding a NUL", path);
  for (const NtxEntry& e : entries) {
    if (e.key.size() != size_t(key_size))
      return MakeError(ErrorKind::kInvalidArgument,
                       "index key '" + Printable(e.key) + "' is not " + Num(key_size) +
                           " bytes long",
                       path);
    if (e.recno == 0)
      return MakeError(ErrorKind::kInvalidArgument, "index entry with record number 0", path);
  }

  std::sort(entries.begin(), entries.end(), [](const NtxEntry& a, const NtxEntry& b) {
    return CompareEntry(a.key, a.recno, b.key, b.recno) < 0;
  });
  auto same = [unique](const NtxEntry& a, const NtxEntry& b) {
    return a.key == b.key && (unique || a.recno == b.recno);
  };
  entries.erase(std::unique(entries.begin(), entries.end(), same), entries.end());

  const int max_keys = CreateMaxKeys(key_size);
  const int item_size = key_size + 8;

  auto f = File::Open(path, OpenFlags::kCreate);
  if (!f.ok()) return f.error();
  // Every open of an index holds the open-mode byte shared: an index another
  // process has open is not pulled from under it.
  Status mode = f->TryLock(locks::kOpenModeOffset, 1, LockMode::kExclusive);
  if (!mode.ok()) {
    if (mode.kind() == ErrorKind::kLockBusy)
      return MakeError(ErrorKind::kSharing, "index is in use and cannot be replaced", path);
    return mode;
  }
  // Carry the old update counter on, so that a process still holding the old
  // file open cannot mistake the new one for the old one.
  uint16_t counter = 0;
  {
    uint8_t old[4];
    size_t got = 0;
    if (f->ReadSome(0, old, sizeof old, &got).ok() && got == sizeof old &&
        ValidSignature(LoadLe16(old)))
      counter = uint16_t(LoadLe16(old + 2) + 1);
  }

  std::vector<uint8_t> buf(kPage, 0);
  uint8_t* h = buf.data();
  StoreLe16(h + kOffSignature, kSignature);
  StoreLe16(h + kOffCounter, counter);
  StoreLe32(h + kOffFree, 0);
  StoreLe16(h + kOffItemSize, uint16_t(item_size));
  StoreLe16(h + kOffKeySize, uint16_t(key_size));
  StoreLe16(h + kOffKeyDec, uint16_t(key_dec));
  StoreLe16(h + kOffMaxKeys, uint16_t(max_keys));
  StoreLe16(h + kOffHalf, uint16_t(max_keys / 2));
  std::memcpy(h + kOffExpr, key_expr.data(), key_expr.size());
  h[kOffUnique] = unique ? 1 : 0;

  // Bottom-up build, one level at a time. A level is a run of m entries (and
  // m+1 child pages below them, none at the leaf level) cut into the fewest
  // pages that hold them: p pages take m - (p-1) keys spread evenly, and the
  // p-1 entries between pages go up to form the next level. With p >= 2 each
  // page gets at least max/2 keys, so every page but the root is at least
  // half full.
  std::vector<uint32_t> seq(entries.size());
  std::iota(seq.begin(), seq.end(), 0u);
  std::vector<uint32_t> kids;  // empty at the leaf level
  uint64_t next_off = kPage;
  uint32_t root = 0;
  for (;;) {
    const size_t m = seq.size();
    const size_t pages = (m + 1 + size_t(max_keys)) / size_t(max_keys + 1);
    const size_t keys = m - (pages - 1);
    std::vector<uint32_t> up_seq, up_kids;
    up_seq.reserve(pages);
    up_kids.reserve(pages);
    size_t pos = 0;
    for (size_t g = 0; g < pages; ++g) {
      const size_t k = keys / pages + (g < keys % pages ? 1 : 0);
      if (next_off + kPage > 0xFFFFFFFFULL)
        return MakeError(ErrorKind::kInvalidArgument, "index would exceed 4 GB", path);
      const uint32_t off = uint32_t(next_off);
      next_off += kPage;
      buf.resize(next_off);
      PageView pv(buf.data() + off, max_keys, key_size);
      pv.InitEmpty();
      pv.set_count(int(k));
      for (size_t t = 0; t < k; ++t) {
        const NtxEntry& e = entries[seq[pos + t]];
        pv.set_child(int(t), kids.empty() ? 0 : kids[pos + t]);
        pv.set_entry(int(t), e.recno, e.key);
      }
      pv.set_child(int(k), kids.empty() ? 0 : kids[pos + k]);
      up_kids.push_back(off);
      if (g + 1 < pages) up_seq.push_back(seq[pos + k]);
      pos += k + 1;
    }
    if (pages == 1) {
      root = up_kids[0];
      break;
    }
    seq = std::move(up_seq);
    kids = std::move(up_kids);
  }
  StoreLe32(buf.data() + kOffRoot, root);

  // The new index replaces the old file whole: a build that fails or is
  // killed half way leaves the old index as it was. The old file stays
  // open and locked until then, so nobody opens it meanwhile.
  return ReplaceFileWith(path, std::string_view(reinterpret_cast<const char*>(buf.data()),
                                                buf.size()), durability);
}

// ---- Open ----

Result<std::unique_ptr<NtxIndex>> NtxIndex::Open(const std::string& path, bool writable) {
  std::optional<LockMode> kept;
  auto f = File::OpenKept(path, writable ? OpenFlags::kReadWrite : OpenFlags::kReadOnly, &kept);
  if (!f.ok()) return f.error();
  std::unique_ptr<NtxIndex> ix(new NtxIndex);
  ix->file_ = std::move(*f);
  // Held for as long as the index is open; see Create. A handle kept open
  // since this thread closed the index holds it still.
  Status mode = kept == LockMode::kShared
                    ? Status::Ok()
                    : ix->file_.TryLock(locks::kOpenModeOffset, 1, LockMode::kShared);
  if (!mode.ok()) {
    if (mode.kind() == ErrorKind::kLockBusy)
      return MakeError(ErrorKind::kSharing, "index is being rebuilt by another user", path);
    return mode.error();
  }
  // The signature tells which lock byte guards the file. The usual byte is
  // taken first and the header read under it; a file whose signature asks
  // for the other byte is read again from the start under that one (its
  // header's layout never changes, so the first reading may not mislead).
  ix->lock_offset_ = locks::kIndexLockOffset;
  // One reading under the lock held: the header, and the root page when
  // the lock is the one the signature asks for. *wanted receives that one.
  auto read = [&](uint64_t* wanted) -> Status {
    // The header and the page after it in one call; what is not used of
    // it goes with this reading.
    ix->read_ahead_ = true;
    struct EndAhead {
      NtxIndex* ix;
      ~EndAhead() {
        ix->read_ahead_ = false;
        ix->ahead_.clear();
      }
    } end_ahead{ix.get()};
    NtxSession session(ix.get(), false);
    Status begun = session.Begin();
    if (!begun.ok()) {
      if (begun.kind() != ErrorKind::kCorrupt) return begun;
      // Not an index at all is said as such.
      uint8_t sig[2];
      size_t got = 0;
      QNB_RETURN_IF_ERROR(ix->file_.ReadSome(0, sig, sizeof sig, &got));
      if (got < sizeof sig || !ValidSignature(LoadLe16(sig)))
        return MakeError(ErrorKind::kCorrupt,
                         "not an index file: signature " +
                             (got < 2 ? std::string("missing") : Num(LoadLe16(sig))),
                         path, 0);
      return begun;
    }
    const uint16_t s = ix->layout_.signature;
    *wanted = (s != kSignatureOld && (s & kFlagAltLock)) ? locks::kIndexLockOffsetAlt
                                                         : locks::kIndexLockOffset;
    if (*wanted != ix->lock_offset_) return Status::Ok();
    auto root = session.Tree(session.root(), kOffRoot);
    return root.ok() ? Status::Ok() : Status(root.error());
  };
  uint64_t wanted = 0;
  QNB_RETURN_IF_ERROR(read(&wanted));
  if (wanted != ix->lock_offset_) {
    if (ix->kept_) {
      ForgetKeptLock(ix.get());
      ix->ReleaseHeld();
    }
    ix->lock_offset_ = wanted;
    ix->have_state_ = false;
    ix->cache_.clear();
    ix->layout_ = Layout();
    QNB_RETURN_IF_ERROR(read(&wanted));
    if (wanted != ix->lock_offset_)
      return MakeError(ErrorKind::kCorrupt, "index header changed while it was being opened",
                       path, 0);
  }
  ix->opened_ = true;
  return ix;
}

NtxIndex::~NtxIndex() {
  if (kept_) {
    ForgetKeptLock(this);
    // A handle kept open for the next open of the index (held_locks.h)
    // keeps its open-mode lock alone; else the read lock goes with it.
    if (opened_ && MayKeepClosedFile()) ReleaseHeld();
  }
  if (opened_) (void)file_.KeepOnClose(LockMode::kShared);
  if (map_) munmap(map_, map_len_);
}

void NtxIndex::ReleaseHeld() {
  kept_ = false;
  // Nobody to tell: at the latest the lock goes with the handle.
  (void)file_.Unlock(lock_offset_, 1);
}

void NtxIndex::Remap(uint64_t size, bool whole) {
  const uint64_t want = whole ? size : std::min<uint64_t>(size, kHeaderMapBytes);
  if (map_ && map_len_ >= want && (map_whole_ || !whole)) {
    map_valid_ = size_t(std::min<uint64_t>(size, map_len_));
    return;
  }
  if (map_) munmap(map_, map_len_);
  map_ = nullptr;
  map_len_ = map_valid_ = 0;
  map_whole_ = false;
  if (size < kPageSize || size > (uint64_t(1) << 32)) return;
  // A file system that counts or fails calls forbids mapping: every page
  // then goes through a read or write call.
  const int fd = file_.MapFd();
  if (fd < 0) return;
  // The whole file, with room to grow, so that pages added later need no
  // new mapping; only the bytes the file holds are ever touched (beyond
  // them a mapping faults).
  uint64_t len = kHeaderMapBytes;
  if (whole) {
    len = (size + size / 4 + kMapSlack + kMapSlack - 1) / kMapSlack * kMapSlack;
    len = std::min<uint64_t>(len, uint64_t(1) << 32);
  }
  int prot = PROT_READ | (file_.writable() ? PROT_WRITE : 0);
  void* p = mmap(nullptr, size_t(len), prot, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return;  // the system calls serve instead
  // Pages are visited one at a time.
  if (whole) (void)madvise(p, size_t(len), MADV_RANDOM);
  map_ = static_cast<uint8_t*>(p);
  map_len_ = size_t(len);
  map_valid_ = size_t(std::min<uint64_t>(size, len));
  map_whole_ = whole;
}

Status NtxIndex::ReadBytes(uint64_t off, void* buf, size_t n, size_t* got) {
  if (map_ && off + n <= map_valid_) {
    std::memcpy(buf, map_ + off, n);
    *got = n;
    return Status::Ok();
  }
  if (off == kPage && n <= ahead_.size()) {
    // Read with the header under the lock still held.
    std::memcpy(buf, ahead_.data(), n);
    *got = n;
    ahead_.clear();
    return Status::Ok();
  }
  if (read_ahead_ && off == 0 && n == kPage) {
    read_ahead_ = false;
    uint8_t two[2 * kPage];
    size_t both = 0;
    QNB_RETURN_IF_ERROR(file_.ReadSome(0, two, sizeof two, &both));
    *got = std::min<size_t>(both, kPage);
    std::memcpy(buf, two, *got);
    if (both == sizeof two) ahead_.assign(two + kPage, two + sizeof two);
    return Status::Ok();
  }
  return file_.ReadSome(off, buf, n, got);
}

bool NtxIndex::CounterInMapping(uint16_t counter) {
  if (!map_ || map_valid_ < kOffCounter + 2 || !file_.writable()) return false;
  // One aligned 16-bit store: it lands whole or not at all.
  uint8_t le[2];
  StoreLe16(le, counter);
  uint16_t v;
  std::memcpy(&v, le, 2);
  *reinterpret_cast<volatile uint16_t*>(map_ + kOffCounter) = v;
  return true;
}

Status NtxIndex::WriteBytes(uint64_t off, const void* buf, size_t n) {
  // Always a write call, never a copy into the mapping: a process killed in
  // the middle of a copy would leave half a page, while a write of one page
  // (which never crosses a memory page of the system) lands whole or not at
  // all. The mapping shows the written bytes at once.
  QNB_RETURN_IF_ERROR(file_.WriteAt(off, buf, n));
  // The file now holds these bytes: the mapping may show them.
  if (map_ && off + n > map_valid_ && off + n <= map_len_) map_valid_ = size_t(off + n);
  return Status::Ok();
}

bool NtxIndex::KeyMatches(std::string_view stored_key, std::string_view search) {
  return search.size() <= stored_key.size() && stored_key.compare(0, search.size(), search) == 0;
}

Status NtxIndex::CheckWritable() const {
  if (!file_.writable())
    return MakeError(ErrorKind::kReadOnly, "index is open read-only", file_.path());
  if (has_condition())
    return MakeError(ErrorKind::kUnsupported,
                     "index with a stored condition cannot be updated (condition layout unknown)",
                     file_.path());
  if (corrupt_) {
    Error e = *corrupt_;
    e.message = "index failed its check and is not updated: " + e.message;
    return e;
  }
  return Status::Ok();
}

// ---- Navigation ----

Result<std::optional<NtxEntry>> NtxIndex::First() {
  NtxSession s(this, false);
  QNB_RETURN_IF_ERROR(s.Begin());
  auto r = FindFirstNotBelow(s, [](std::string_view, uint32_t) { return false; });
  if (!r.ok()) return r.error();
  if (!*r) return std::optional<NtxEntry>();
  cursor_ = {true, state_, (*r)->page, (*r)->index, (*r)->item, (*r)->entry};
  return std::optional<NtxEntry>((*r)->entry);
}

Result<std::optional<NtxEntry>> NtxIndex::Last() {
  NtxSession s(this, false);
  QNB_RETURN_IF_ERROR(s.Begin());
  auto r = FindLastBelow(s, [](std::string_view, uint32_t) { return true; });
  if (!r.ok()) return r.error();
  if (!*r) return std::optional<NtxEntry>();
  cursor_ = {true, state_, (*r)->page, (*r)->index, (*r)->item, (*r)->entry};
  return std::optional<NtxEntry>((*r)->entry);
}

Result<std::optional<NtxEntry>> NtxIndex::Next(const NtxEntry& after) {
  NtxSession s(this, false);
  QNB_RETURN_IF_ERROR(s.Begin());
  // On a leaf, the next entry of the last one returned is its neighbour.
  if (cursor_.valid && cursor_.state == state_ && cursor_.entry == after) {
    const CachedPage* cp = cache_.find(cursor_.page);
    if (cp && cp->tree_ok) {
      PageView p(const_cast<uint8_t*>(cp->bytes.data()), layout_.max_keys, layout_.key_size);
      int i = cursor_.index;
      if (i + 1 < p.count() && p.child(i + 1) == 0 && p.recno(i) == after.recno &&
          p.key(i) == after.key) {
        cursor_.index = i + 1;
        cursor_.item = cursor_.page + p.slot(i + 1);
        cursor_.entry = p.entry(i + 1);
        return std::optional<NtxEntry>(cursor_.entry);
      }
    }
  }
  auto r = FindFirstNotBelow(s, [&](std::string_view k, uint32_t rn) {
    return CompareEntry(k, rn, after.key, after.recno) <= 0;
  });
  if (!r.ok()) return r.error();
  if (!*r) return std::optional<NtxEntry>();
  cursor_ = {true, state_, (*r)->page, (*r)->index, (*r)->item, (*r)->entry};
  return std::optional<NtxEntry>((*r)->entry);
}

Result<std::optional<NtxEntry>> NtxIndex::Prev(const NtxEntry& before) {
  NtxSession s(this, false);
  QNB_RETURN_IF_ERROR(s.Begin());
  if (cursor_.valid && cursor_.state == state_ && cursor_.entry == before) {
    const CachedPage* cp = cache_.find(cursor_.page);
    if (cp && cp->tree_ok) {
      PageView p(const_cast<uint8_t*>(cp->bytes.data()), layout_.max_keys, layout_.key_size);
      int i = cursor_.index;
      if (i > 0 && i < p.count() && p.child(i) == 0 && p.recno(i) == before.recno &&
          p.key(i) == before.key) {
        cursor_.index = i - 1;
        cursor_.item = cursor_.page + p.slot(i - 1);
        cursor_.entry = p.entry(i - 1);
        return std::optional<NtxEntry>(cursor_.entry);
      }
    }
  }
  auto r = FindLastBelow(s, [&](std::string_view k, uint32_t rn) {
    return CompareEntry(k, rn, before.key, before.recno) < 0;
  });
  if (!r.ok()) return r.error();
  if (!*r) return std::optional<NtxEntry>();
  cursor_ = {true, state_, (*r)->page, (*r)->index, (*r)->item, (*r)->entry};
  return std::optional<NtxEntry>((*r)->entry);
}

Result<std::optional<NtxEntry>> NtxIndex::SeekGE(std::string_view search) {
  NtxSession s(this, false);
  QNB_RETURN_IF_ERROR(s.Begin());
  std::string_view t = search.substr(0, size_t(layout_.key_size));
  std::optional<Found> before;
  seek_before_.reset();
  seek_before_item_ = 0;
  auto r = FindFirstNotBelow(
      s, [&](std::string_view k, uint32_t) { return CompareBytes(k.substr(0, t.size()), t) < 0; },
      &before);
  if (!r.ok()) return r.error();
  if (before) {
    seek_before_ = std::move(before->entry);
    seek_before_item_ = before->item;
  }
  if (!*r) return std::optional<NtxEntry>();
  cursor_ = {true, state_, (*r)->page, (*r)->index, (*r)->item, (*r)->entry};
  return std::optional<NtxEntry>((*r)->entry);
}

Status NtxIndex::CheckPath(std::string_view key, uint32_t recno) {
  if (corrupt_) return *corrupt_;
  NtxSession s(this, false);
  QNB_RETURN_IF_ERROR(s.Begin());
  auto r = FindFirstNotBelow(s, [&](std::string_view k, uint32_t rn) {
    return CompareEntry(k, rn, key, recno) < 0;
  });
  return r.ok() ? Status::Ok() : Status(r.error());
}

Result<bool> NtxIndex::ContainsUnderLock(const NtxEntry& e,
                                          const std::function<Status()>& under_lock,
                                          uint32_t* item) {
  if (item) *item = 0;
  NtxSession s(this, false);
  QNB_RETURN_IF_ERROR(s.Begin());
  auto r = FindFirstNotBelow(s, [&](std::string_view k, uint32_t rn) {
    return CompareEntry(k, rn, e.key, e.recno) < 0;
  });
  if (!r.ok()) return r.error();
  const bool present = *r && (*r)->entry == e;
  if (present && item) *item = (*r)->item;
  QNB_RETURN_IF_ERROR(under_lock());
  return present;
}

Error NtxIndex::Damaged(std::string what, int64_t offset) {
  Error e = MakeError(ErrorKind::kCorrupt, std::move(what), file_.path(), offset);
  if (!corrupt_) corrupt_ = e;
  return e;
}

// ---- Insert ----

Status NtxIndex::Insert(std::string_view key, uint32_t recno, bool* added) {
  if (added) *added = false;
  QNB_RETURN_IF_ERROR(CheckWritable());
  if (key.size() != size_t(layout_.key_size) || recno == 0)
    return MakeError(ErrorKind::kInvalidArgument,
                     "index entry needs a key of " + Num(layout_.key_size) +
                         " bytes and a record number >= 1",
                     file_.path());
  NtxSession s(this, true);
  QNB_RETURN_IF_ERROR(s.Begin());
  const int max_keys = layout_.max_keys;

  if (layout_.unique) {
    auto r = FindFirstNotBelow(
        s, [&](std::string_view k, uint32_t) { return CompareBytes(k, key) < 0; });
    if (!r.ok()) return r.error();
    if (*r && (*r)->entry.key == key) return Status::Ok();
  }

  // Down to the place of the new entry, checking every page on the way
  // (the descent refuses a tree deeper than kMaxDepth, so `path` holds it).
  std::array<Step, kMaxDepth> path;
  size_t depth = 0;
  Descent d(s);
  for (;;) {
    auto p = d.Enter();
    if (!p.ok()) return p.error();
    int i = LowerBound(*p, [&](std::string_view k, uint32_t rn) {
      return CompareEntry(k, rn, key, recno) < 0;
    });
    if (i < p->count() && p->recno(i) == recno && p->key(i) == key) return Status::Ok();
    path[depth++] = {d.page(), i};
    if (!d.Down(*p, i)) break;
  }

  // The pages a split needs, taken before anything is written: one for
  // each full page from the leaf up, and a new root when all are full.
  size_t full = 0;
  while (full < depth && s.Tree(path[depth - 1 - full].page, 0)->count() >= max_keys) ++full;
  std::array<uint32_t, kMaxDepth + 1> fresh;
  size_t fresh_count = 0;
  for (size_t n = full + (full == depth ? 1 : 0); n > 0; --n) {
    auto off = s.Allocate();
    if (!off.ok()) return off.error();
    fresh[fresh_count++] = *off;
  }
  size_t next_fresh = 0;

  // Insert, splitting full pages on the way back up. (ins_recno, ins_key)
  // goes in at the step's index with `left` below it and `right` after it.
  // A split writes its new right page, then the left half in place (the
  // right half's entries are missing until the parent points to it), then
  // goes up.
  uint32_t ins_recno = recno;
  std::string_view ins_key = key;
  std::string raised;  // the key a split sends up (ins_key then points to it)
  uint32_t left = 0, right = 0;
  for (;;) {
    Step step = path[--depth];
    PageView p = *s.Tree(step.page, 0);  // cached and checked on the way down
    s.Dirty(step.page);
    if (p.count() < max_keys) {
      p.InsertKey(step.index, ins_recno, ins_key, left);
      p.set_child(step.index + 1, right);
      QNB_RETURN_IF_ERROR(s.Put(step.page));
      break;
    }
    // Full: the max+1 keys split around the middle one, which goes up. The
    // entries are taken from a copy of the page, which is laid out afresh.
    std::array<uint8_t, kPage> was;
    std::memcpy(was.data(), p.bytes(), kPage);
    const PageView old(was.data(), max_keys, layout_.key_size);
    std::vector<Item> items;
    items.reserve(size_t(max_keys) + 2);
    for (int i = 0; i <= old.count(); ++i)
      items.push_back({old.child(i), i < old.count() ? old.recno(i) : 0,
                       i < old.count() ? old.key(i) : std::string_view()});
    items.insert(items.begin() + step.index, Item{left, ins_recno, ins_key});
    items[size_t(step.index) + 1].child = right;
    const int total = max_keys + 1;
    const int mid = total / 2;
    const uint32_t new_off = fresh[next_fresh++];
    PageView rp = *s.Tree(new_off, 0);
    PageView lp = *s.Tree(step.page, 0);
    lp.InitEmpty();
    for (int i = 0; i < mid; ++i) {
      lp.InsertKey(i, items[size_t(i)].recno, items[size_t(i)].key, items[size_t(i)].child);
    }
    lp.set_child(mid, items[size_t(mid)].child);
    for (int i = mid + 1; i < total; ++i) {
      int j = i - mid - 1;
      rp.InsertKey(j, items[size_t(i)].recno, items[size_t(i)].key, items[size_t(i)].child);
    }
    rp.set_child(total - mid - 1, items[size_t(total)].child);
    QNB_RETURN_IF_ERROR(s.Put(new_off));
    QNB_RETURN_IF_ERROR(s.Put(step.page));
    ins_recno = items[size_t(mid)].recno;
    raised = std::string(items[size_t(mid)].key);  // may be a view of raised itself
    ins_key = raised;
    left = step.page;
    right = new_off;
    if (depth == 0) {
      const uint32_t root = fresh[next_fresh++];
      PageView np = *s.Tree(root, 0);
      np.InsertKey(0, ins_recno, ins_key, left);
      np.set_child(1, right);
      QNB_RETURN_IF_ERROR(s.Put(root));
      QNB_RETURN_IF_ERROR(s.PutRoot(root));
      break;
    }
  }
  QNB_RETURN_IF_ERROR(s.Commit());
  if (added) *added = true;
  return Status::Ok();
}

// ---- Remove ----

namespace {

// Restores the minimum fill from page `x` upwards; `path` holds x's
// ancestors with the child index leading towards x. Each step writes its
// pages at once, the page that gives up entries first (see NtxSession).
Status Rebalance(NtxSession& s, uint32_t x, std::vector<Step>& path) {
  const int min_keys = s.layout().min_keys;
  const int max_keys = s.layout().max_keys;
  for (;;) {
    PageView xp = *s.Tree(x, 0);
    if (path.empty()) {
      // An emptied root with a child: the child becomes the root.
      if (xp.count() == 0 && xp.child(0) != 0) {
        QNB_RETURN_IF_ERROR(s.PutRoot(xp.child(0)));
        s.Free(x);
      }
      return Status::Ok();
    }
    if (xp.count() >= min_keys) return Status::Ok();
    Step up = path.back();
    path.pop_back();
    PageView pp = *s.Tree(up.page, 0);
    const int j = up.index;
    PageView lp, rp;
    uint32_t loff = j > 0 ? pp.child(j - 1) : 0;
    uint32_t roff = j < pp.count() ? pp.child(j + 1) : 0;
    // A sibling must hold entries between the parent's entries around it
    // before anything moves into or out of it.
    auto sibling = [&](uint32_t off, int i, PageView* out) -> Status {
      auto r = s.Tree(off, up.page + pp.slot(i));
      if (!r.ok()) return r.status();
      const int n = r->count();
      if (n == 0)
        return s.Corrupt("index page " + Num(off) + " inside the tree holds no keys", off);
      if ((i > 0 && CompareEntry(r->key(0), r->recno(0), pp.key(i - 1), pp.recno(i - 1)) <= 0) ||
          (i < pp.count() &&
           CompareEntry(r->key(n - 1), r->recno(n - 1), pp.key(i), pp.recno(i)) >= 0))
        return s.Corrupt("index page " + Num(off) + " holds entries outside the range its parent " +
                             Num(up.page) + " gives it (a page out of place)",
                         up.page + pp.slot(i));
      *out = *r;
      return Status::Ok();
    };
    if (loff != 0) QNB_RETURN_IF_ERROR(sibling(loff, j - 1, &lp));
    if (roff != 0) QNB_RETURN_IF_ERROR(sibling(roff, j + 1, &rp));
    if (loff == x || roff == x || (loff != 0 && loff == roff))
      return s.Corrupt("index page " + Num(x) + " appears twice under one parent", up.page);
    s.Dirty(up.page);
    s.Dirty(x);
    if (lp.valid() && lp.count() > min_keys) {
      // Rotate right: the separator comes down to x, the left's last goes
      // up. Written: the left page, the parent, x.
      s.Dirty(loff);
      int nl = lp.count();
      xp.InsertKey(0, pp.recno(j - 1), pp.key(j - 1), lp.child(nl));
      pp.set_entry(j - 1, lp.recno(nl - 1), lp.key(nl - 1));
      lp.RemoveKey(nl - 1, true);
      QNB_RETURN_IF_ERROR(s.Put(loff));
      QNB_RETURN_IF_ERROR(s.Put(up.page));
      return s.Put(x);
    }
    if (rp.valid() && rp.count() > min_keys) {
      // Rotate left: the separator comes down to x, the right's first goes
      // up. Written: the right page, the parent, x.
      s.Dirty(roff);
      int nx = xp.count();
      xp.InsertKey(nx, pp.recno(j), pp.key(j), xp.child(nx));
      xp.set_child(nx + 1, rp.child(0));
      pp.set_entry(j, rp.recno(0), rp.key(0));
      rp.RemoveKey(0, false);
      QNB_RETURN_IF_ERROR(s.Put(roff));
      QNB_RETURN_IF_ERROR(s.Put(up.page));
      return s.Put(x);
    }
    // Merge with a sibling: left part + separator + right part.
    uint32_t into, gone;
    int sep;
    if (lp.valid()) {
      into = loff, gone = x, sep = j - 1;
    } else if (rp.valid()) {
      into = x, gone = roff, sep = j;
    } else {
      return Status::Ok();  // no sibling to balance with
    }
    PageView a = *s.Tree(into, 0);
    PageView b = *s.Tree(gone, 0);
    if (a.count() + 1 + b.count() > max_keys) return Status::Ok();  // cannot happen in a sound tree
    s.Dirty(into);
    int na = a.count();
    a.InsertKey(na, pp.recno(sep), pp.key(sep), a.child(na));
    a.set_child(na + 1, b.child(0));
    for (int k = 0; k < b.count(); ++k) {
      int n = a.count();
      a.InsertKey(n, b.recno(k), b.key(k), b.child(k));
      a.set_child(n + 1, b.child(k + 1));
    }
    pp.RemoveKey(sep, true);
    s.Free(gone);
    // Written: the parent without the separator and the page merged away
    // (their entries are missing for a moment), then the merged page.
    if (path.empty() && pp.count() == 0) {
      // The root gave up its last key: the merged page becomes the root.
      QNB_RETURN_IF_ERROR(s.PutRoot(into));
      s.Free(up.page);
      return s.Put(into);
    }
    QNB_RETURN_IF_ERROR(s.Put(up.page));
    QNB_RETURN_IF_ERROR(s.Put(into));
    x = up.page;
  }
}

}  // namespace

Status NtxIndex::Remove(std::string_view key, uint32_t recno) {
  QNB_RETURN_IF_ERROR(CheckWritable());
  if (key.size() != size_t(layout_.key_size) || recno == 0)
    return MakeError(ErrorKind::kInvalidArgument,
                     "index entry needs a key of " + Num(layout_.key_size) +
                         " bytes and a record number >= 1",
                     file_.path());
  NtxSession s(this, true);
  QNB_RETURN_IF_ERROR(s.Begin());

  std::vector<Step> path;
  Descent d(s);
  int at = -1;
  uint32_t off = 0;
  for (;;) {
    auto p = d.Enter();
    if (!p.ok()) return p.error();
    int i = LowerBound(*p, [&](std::string_view k, uint32_t rn) {
      return CompareEntry(k, rn, key, recno) < 0;
    });
    off = d.page();
    if (i < p->count() && p->recno(i) == recno && p->key(i) == key) {
      at = i;
      break;
    }
    if (p->child(i) == 0)
      return MakeError(ErrorKind::kNotFound,
                       "index has no entry for key '" + Printable(key) + "', record " +
                           Num(recno),
                       file_.path());
    path.push_back({off, i});
    d.Down(*p, i);
  }

  // Everything this removal changes is found and checked before anything
  // changes: the predecessor of an interior entry first.
  PageView p = *s.Tree(off, 0);
  uint32_t q = 0;
  if (p.child(at) != 0 && p.child(at + 1) != 0) {
    // An interior entry: its predecessor (the last entry of its left
    // subtree) takes its place, and is removed from its own page.
    path.push_back({off, at});
    d.Down(p, at);
    for (;;) {
      auto qp = d.Enter();
      if (!qp.ok()) return qp.error();
      const int n = qp->count();
      const uint32_t here = d.page();
      if (!d.Down(*qp, n)) break;
      path.push_back({here, n});
    }
    q = d.page();
  }
  s.Dirty(off);
  uint32_t x = off;
  if (p.child(at) == 0) {
    p.RemoveKey(at, false);
    QNB_RETURN_IF_ERROR(s.Put(off));
  } else if (p.child(at + 1) == 0) {
    p.RemoveKey(at, true);
    QNB_RETURN_IF_ERROR(s.Put(off));
  } else {
    PageView qp = *s.Tree(q, 0);
    int n = qp.count();
    if (n == 0) return s.Corrupt("empty index page " + Num(q) + " inside the tree", q);
    s.Dirty(q);
    p.set_entry(at, qp.recno(n - 1), qp.key(n - 1));
    qp.RemoveKey(n - 1, true);
    // The predecessor leaves its leaf before it takes the entry's place.
    QNB_RETURN_IF_ERROR(s.Put(q));
    QNB_RETURN_IF_ERROR(s.Put(off));
    x = q;
  }
  QNB_RETURN_IF_ERROR(Rebalance(s, x, path));
  return s.Commit();
}

// ---- Check ----

Status NtxIndex::Check(uint32_t record_count, std::string* report, NtxCheckInfo* info) {
  NtxCheckInfo local;
  NtxCheckInfo& out = info ? *info : local;
  out = NtxCheckInfo();
  auto fail = [&](Status st) {
    if (report) *report = st.ToString();
    return st;
  };
  NtxSession s(this, false);
  if (Status st = s.Begin(/*exact_size=*/true); !st.ok()) return fail(st);
  const int min_keys = layout_.min_keys;
  const uint64_t npages = s.state().size / kPage;
  // 0 unseen, 1 in the tree, 2 free; the header page counts as seen.
  std::vector<uint8_t> mark(npages, 0);
  mark[0] = 1;

  // Pages are read into the walk's own frames, not the cache, so that a big
  // index does not flood it.
  struct Frame {
    std::array<uint8_t, kPage> bytes;
    uint32_t off;
    int i;
    int depth;
    bool descended;
  };
  std::vector<Frame> stack;
  stack.reserve(kMaxDepth + 1);
  int leaf_depth = -1;
  auto push = [&](uint32_t off, uint64_t from, int depth) -> Status {
    if (std::string p = NtxSession::PageProblem(off, s.state().size); !p.empty())
      return s.Corrupt("index " + p, int64_t(from));
    if (mark[off / kPage] != 0)
      return s.Corrupt("index page " + Num(off) + " is reached twice (cycle or shared page)",
                       int64_t(from));
    if (depth > kMaxDepth)
      return s.Corrupt("index tree deeper than " + Num(kMaxDepth) + " pages", int64_t(from));
    mark[off / kPage] = 1;
    Frame f;
    f.off = off;
    f.i = 0;
    f.depth = depth;
    f.descended = false;
    QNB_RETURN_IF_ERROR(file_.ReadAt(off, f.bytes.data(), kPage));
    uint32_t at = 0;
    std::string problem = ValidatePage(f.bytes.data(), layout_.max_keys, layout_.key_size, &at);
    PageView p(f.bytes.data(), layout_.max_keys, layout_.key_size);
    if (problem.empty()) problem = ValidateTreeOrder(p, layout_.unique, &at);
    if (problem.empty() && depth > 1 && p.count() == 0) problem = "inside the tree holds no keys";
    if (!problem.empty()) return s.Corrupt("index page " + Num(off) + ": " + problem, int64_t(off) + at);
    ++out.tree_pages;
    out.depth = std::max(out.depth, depth);
    if (depth > 1 && p.count() < min_keys) ++out.underfilled_pages;
    if (p.is_leaf()) {
      if (leaf_depth >= 0 && leaf_depth != depth) out.uniform_depth = false;
      leaf_depth = depth;
    }
    stack.push_back(f);
    return Status::Ok();
  };

  if (Status st = push(s.root(), kOffRoot, 1); !st.ok()) return fail(st);
  const NtxEntry* prev = nullptr;
  while (!stack.empty()) {
    Frame& f = stack.back();
    PageView p(f.bytes.data(), layout_.max_keys, layout_.key_size);
    if (!f.descended) {
      f.descended = true;
      uint32_t c = p.child(f.i);
      if (c != 0) {
        uint64_t from = f.off + p.slot(f.i);
        int depth = f.depth + 1;
        if (Status st = push(c, from, depth); !st.ok()) return fail(st);
        continue;
      }
    }
    if (f.i >= p.count()) {
      stack.pop_back();
      continue;
    }
    const int64_t where = int64_t(f.off) + p.slot(f.i);
    uint32_t rn = p.recno(f.i);
    std::string_view k = p.key(f.i);
    if (rn == 0 || (record_count != UINT32_MAX && rn > record_count))
      return fail(s.Corrupt("index entry '" + Printable(k) + "' has record number " + Num(rn) +
                                ", outside 1.." + Num(record_count),
                            where));
    if (prev) {
      int c = CompareEntry(prev->key, prev->recno, k, rn);
      if (c >= 0)
        return fail(s.Corrupt("index entry '" + Printable(k) + "' record " + Num(rn) +
                                  " is out of order after '" + Printable(prev->key) +
                                  "' record " + Num(prev->recno),
                              where));
      if (layout_.unique && prev->key == k)
        return fail(s.Corrupt("key '" + Printable(k) + "' appears twice in a unique index",
                              where));
    }
    out.entries.push_back({std::string(k), rn});
    prev = &out.entries.back();
    ++f.i;
    f.descended = false;
  }

  uint32_t off = s.state().free_head;
  uint64_t from = kOffFree;
  while (off != 0) {
    if (std::string p = NtxSession::PageProblem(off, s.state().size); !p.empty())
      return fail(s.Corrupt("index free list: " + p, int64_t(from)));
    uint8_t& m = mark[off / kPage];
    if (m == 1)
      return fail(s.Corrupt("index page " + Num(off) + " is both in the tree and on the free list",
                            int64_t(from)));
    if (m == 2)
      return fail(s.Corrupt("index free list loops back to page " + Num(off), int64_t(from)));
    m = 2;
    ++out.free_pages;
    uint8_t next[4];
    if (Status st = file_.ReadAt(off, next, sizeof next); !st.ok()) return fail(st);
    from = off;
    off = LoadLe32(next);
  }
  for (uint64_t i = 1; i < npages; ++i)
    if (mark[i] == 0) ++out.unreachable_pages;

  if (report) {
    *report = Num(out.entries.size()) + " entries, " + Num(out.tree_pages) + " tree pages, depth " +
              Num(uint64_t(out.depth)) + ", " + Num(out.free_pages) + " free pages, " +
              Num(out.unreachable_pages) + " unreachable pages, " + Num(out.underfilled_pages) +
              " under-filled pages" + (out.uniform_depth ? "" : ", leaves at unequal depths");
  }
  return Status::Ok();
}

}  // namespace qnb::data
