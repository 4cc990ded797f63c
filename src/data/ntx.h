// .ntx index files: an on-disk B-tree of 1024-byte pages shared by several
// processes at once, each of which may read or update it between any two
// calls of another.
//
// Header page (offset 0), little-endian:
//
// | Offset | Type      | Meaning                                                  |
// |--------|-----------|----------------------------------------------------------|
// | 0      | u16       | signature 6 (3: older release, same layout); flags 0x01   |
// |        |           | stored condition, 0x08 temporary, 0x10 alternative lock  |
// | 2      | u16       | update counter, +1 on every change, wraps 65535 -> 0     |
// | 4      | u32       | byte offset of the root page                             |
// | 8      | u32       | byte offset of the first free page, 0 = none             |
// | 12     | u16       | item size = key size + 8                                 |
// | 14     | u16       | key size                                                 |
// | 16     | u16       | key decimals                                             |
// | 18     | u16       | maximum keys per page                                    |
// | 20     | u16       | half page: fewest keys on a page other than the root     |
// | 22     | char[256] | key expression, NUL-terminated                           |
// | 278    | u8        | 1 unique, 0 not                                          |
//
// Tree page:
//
// | Offset        | Type           | Meaning                                      |
// |---------------|----------------|----------------------------------------------|
// | 0             | u16            | n, keys on the page                          |
// | 2             | u16[max+1]     | item offsets in the page: 0..n-1 the keys in |
// |               |                | order, n the rightmost-child item, the rest  |
// |               |                | free item slots                              |
// | (items)       | u32, u32, key  | child page offset (0 = none), record number, |
// |               |                | key bytes                                    |
//
// The child of item i holds the keys below key i; item n holds only the child
// for keys above the last one. Interior keys are real entries (a plain
// B-tree): an in-order walk emits each interior key between its subtrees.
// Entries are ordered by key bytes, then by record number. A free page holds
// the offset of the next free page in its first 4 bytes; the most recently
// freed page is reused first.
//
// Pages we create hold at most max = floor(1020 / (key size + 10)) - 1 keys,
// rounded down to an even number, and half = max / 2. Files written by other
// programs are read with their own max and half, and refused when
//   2 + 2 (max+1) + (max+1) (key size + 8) > 1024.
//
// Concurrency: every operation takes the index lock (lock_contract.h) -
// shared to read, exclusive to write, waiting at most kShortLockWaitMs -
// then re-reads the header (unless the process kept the shared lock since
// its last read, held_locks.h: then nothing can have changed), and drops its cached pages when the update
// counter, root, free list head or file size changed. (The size is asked
// only when the header moved: every writer moves the counter before it
// writes anything else.) A writer writes its
// pages, then the header with the counter incremented, then unlocks. No
// position survives between calls except the last returned entry: navigation
// is by (key, record number), so it stays right when other processes change
// the file between calls.
//
// Damage is noticed wherever it is met. Every page read on the way of a
// navigation, seek, insert or removal is checked: its key count against the
// maximum, its item offsets, keys strictly ascending by (key, record number)
// (no key twice in a unique index), no record number 0, a leaf or an
// interior page throughout, no page but the root without keys, and every
// entry between the entries of the pages above that enclose it (which
// catches a page shared by two parents or linked out of place); a page is
// never entered twice on one way down (a cycle), and every way down ends in
// a leaf exactly as deep as the first leaf. Each entry navigation
// returns comes strictly after (Next) or before (Prev) the one given, so a
// walk by navigation can neither loop nor skip back. Damage is kCorrupt
// naming the file, the byte offset and what is wrong; once an NtxIndex has
// met it, it refuses every further write.
//
// Writes are ordered so that a process killed after any write leaves a
// tree that readers accept (NtxSession in ntx.cpp): the header's counter
// first; a new page before the page or header that points to it; a page
// giving up entries before the page that takes them. What a kill can leave
// is some entries missing (the check of the table names them, a rebuild
// mends them) and pages that neither the tree nor the free list reaches
// (Check counts them; a rebuild drops them); later updates build on that
// without harm.
//
// An NtxIndex is used by one thread at a time; each open is its own open
// file description, so two opens in one process exclude each other exactly
// like two stations.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/file_io.h"
#include "data/held_locks.h"
#include "data/status.h"

namespace qnb::data {

// One index entry: a key of exactly key_size() bytes and a record number (1..).
struct NtxEntry {
  std::string key;
  uint32_t recno = 0;

  bool operator==(const NtxEntry&) const = default;
};

// What Check() found besides errors; filled also when it fails, as far as it
// got.
struct NtxCheckInfo {
  std::vector<NtxEntry> entries;    // every entry, in index order
  uint32_t tree_pages = 0;          // pages reachable from the root
  uint32_t free_pages = 0;          // pages on the free list
  uint32_t unreachable_pages = 0;   // neither in the tree nor on the free list
  uint32_t underfilled_pages = 0;   // non-root pages with fewer than half keys
  int depth = 0;                    // pages on the longest root-to-leaf path
  bool uniform_depth = true;        // every leaf at the same depth
};

class NtxIndex : private HeldLock {
 public:
  static constexpr uint32_t kPageSize = 1024;

  // Writes a new index at `path`, replacing any file there unless another
  // open (of any process or work area) holds it: then kSharing and nothing
  // changes. `entries` need not be sorted;
  // each key must be exactly key_size bytes and each record number >= 1.
  // Entries are sorted by (key, recno); a unique index keeps only the lowest
  // record number of each key; an entry given twice is stored once. The tree
  // is packed: every page but the last of each level is (nearly) full. The
  // new file replaces the old one whole (ReplaceFileWith): a build that
  // fails or is killed leaves the old file as it was.
  // Errors: kInvalidArgument (key size outside 1..kMaxNtxKeySize, decimals
  // outside 0..key_size, key expression over 255 bytes or holding a NUL, a
  // key of the wrong length, record number 0), kSharing, kIo.
  static Status Create(const std::string& path, std::string_view key_expr, int key_size,
                       int key_dec, bool unique, std::vector<NtxEntry> entries,
                       Durability durability = Durability::kDurable);

  // Opens an index and checks its header and root page. `writable` opens the
  // file for update; an index with a stored condition opens either way but
  // refuses writes (kUnsupported).
  // Errors: kNotFound, kIo, kCorrupt, kLockBusy (a writer held the index
  // lock longer than kShortLockWaitMs).
  static Result<std::unique_ptr<NtxIndex>> Open(const std::string& path, bool writable);

  ~NtxIndex();
  NtxIndex(const NtxIndex&) = delete;
  NtxIndex& operator=(const NtxIndex&) = delete;

  const std::string& path() const { return file_.path(); }
  const std::string& key_expr() const { return layout_.key_expr; }
  int key_size() const { return layout_.key_size; }
  int key_dec() const { return layout_.key_dec; }
  bool unique() const { return layout_.unique; }
  bool has_condition() const { return (layout_.signature & 0x01) != 0 && layout_.signature != 3; }
  bool writable() const { return file_.writable(); }
  int max_keys() const { return layout_.max_keys; }
  int half_keys() const { return layout_.half; }

  // Adds an entry. Adding an entry already present, or on a unique index a
  // key already present (under any record number), changes nothing and
  // succeeds. REQUIRES: key.size() == key_size(), recno >= 1
  // (kInvalidArgument otherwise). `added` (may be null) is set true when the
  // entry was added, false otherwise.
  // Errors: kReadOnly, kUnsupported (stored condition), kCorrupt, kIo,
  // kLockBusy; on error the file is unchanged unless the error is kIo.
  Status Insert(std::string_view key, uint32_t recno, bool* added = nullptr);

  // Removes an entry. An entry that is not there is kNotFound (naming the
  // index, key and record number) and changes nothing: the caller decides
  // whether a table and its index being out of step is an error.
  // Other errors as Insert.
  Status Remove(std::string_view key, uint32_t recno);

  // Navigation. Each returns the entry found, nullopt when there is none, or
  // an error (kCorrupt, kIo, kLockBusy).
  Result<std::optional<NtxEntry>> First();
  Result<std::optional<NtxEntry>> Last();
  // The first entry after `after` in (key, recno) order; `after` need not be
  // in the index any more.
  Result<std::optional<NtxEntry>> Next(const NtxEntry& after);
  // The last entry before `before`.
  Result<std::optional<NtxEntry>> Prev(const NtxEntry& before);
  // The first entry whose key, compared over the search key's length, is >=
  // `search` (a soft seek). A search key longer than key_size() is cut to
  // key_size() for positioning; use KeyMatches() to test for a match.
  Result<std::optional<NtxEntry>> SeekGE(std::string_view search);

  // The entry just before the one SeekGE returned last (the last entry
  // below the search key), as that seek met it on its way down, and the
  // byte offset of its item; nullopt when there is none. A caller that
  // found no match looks at the record of this entry: when it holds a key
  // the search matches, the way down was led astray by damage.
  const std::optional<NtxEntry>& seek_before() const { return seek_before_; }
  uint32_t seek_before_item() const { return seek_before_item_; }

  // Whether `e` is in the index, asked under the index's shared lock, with
  // `under_lock` called while that lock is still held. A writer takes an
  // entry out under this lock before it changes the record the entry names,
  // so a caller that reads the record again in `under_lock` and finds
  // another key there while the entry is present has met damage, and one
  // that finds the entry gone has met a write in progress. `item` (may be
  // null) receives the byte offset of the entry's item, 0 when it is gone.
  // Errors: those of navigation, and what `under_lock` returns.
  Result<bool> ContainsUnderLock(const NtxEntry& e, const std::function<Status()>& under_lock,
                                 uint32_t* item);

  // True when `stored_key` begins with `search`: the seek match. A search
  // key longer than the stored key never matches.
  static bool KeyMatches(std::string_view stored_key, std::string_view search);

  // The byte offset in the file of the item of the entry navigation
  // returned last (0 before any), for the caller's reports on that entry.
  uint32_t last_item_offset() const { return cursor_.item; }

  // Walks from the root to the place of (key, recno), as Insert would,
  // checking every page on the way; changes nothing. A writer calls it
  // before it commits anything else to the entry (a record appended to the
  // table), so that damage on the way refuses the whole write.
  // Errors: those of navigation; kCorrupt once the index met damage.
  Status CheckPath(std::string_view key, uint32_t recno);

  // Damage that a caller found in what the index holds (an entry naming a
  // record the table does not have): returns it as kCorrupt naming this
  // index and `offset`, and from then on the index refuses every write, as
  // after damage it met itself.
  Error Damaged(std::string what, int64_t offset);
  // The first damage met, or nullptr while none was.
  const Error* damage() const { return corrupt_ ? &*corrupt_ : nullptr; }

  // Walks the whole file under the shared lock: header, every tree page
  // (bounds, counts, item offsets, no page reached twice), the in-order
  // sequence (strictly ascending by (key, recno); no repeated key in a
  // unique index), record numbers within 1..record_count (pass UINT32_MAX to
  // skip that test), and the free list (no cycle, no page both free and in
  // the tree). `report` (may be null) receives a summary, or the problem.
  // `info` (may be null) receives the entries and page counts.
  // Errors: kCorrupt for the first problem found, kIo, kLockBusy.
  Status Check(uint32_t record_count, std::string* report, NtxCheckInfo* info = nullptr);

 private:
  friend class NtxSession;

  struct Layout {
    uint16_t signature = 6;
    uint16_t item_size = 0;
    int key_size = 0;
    int key_dec = 0;
    int max_keys = 0;
    int half = 0;
    int min_keys = 0;  // underflow threshold: min(half, max / 2)
    std::string key_expr;
    bool unique = false;
  };
  // The header fields that change while the file is in use; cached pages
  // are good only while all of these are unchanged.
  struct State {
    uint16_t counter = 0;
    uint32_t root = 0;
    uint32_t free_head = 0;
    uint64_t size = 0;
    bool operator==(const State&) const = default;
  };
  struct CachedPage {
    std::array<uint8_t, kPageSize> bytes;
    bool tree_ok = false;  // checked as a tree page
    bool dirty = false;
    uint64_t tick = 0;     // last use, for eviction
  };
  // The entry navigation returned last and where it sits, so that Next and
  // Prev on a leaf need not search while the file is unchanged.
  struct Cursor {
    bool valid = false;
    State state;
    uint32_t page = 0;
    int index = 0;
    uint32_t item = 0;  // byte offset of the entry's item in the file
    NtxEntry entry;
  };

  NtxIndex() = default;

  // Page and header I/O. Once the index has been written, the file is
  // mapped shared under the index lock (other processes' reads and writes
  // go through the same page cache), so most reads cost no system call; a
  // process that only reads maps the header page alone, once it comes back
  // to an unchanged header a second time. Bytes beyond the mapping or beyond what the file is known
  // to hold, and every read when the file cannot be mapped (also when its
  // file system forbids mapping, File::MapFd() < 0), are read calls. Every
  // write is a write call (see WriteBytes), but for the update counter
  // alone. `whole`: map every page of the file (with room for it to grow),
  // else at least the header page; `size` is the file's size.
  void Remap(uint64_t size, bool whole);
  Status ReadBytes(uint64_t off, void* buf, size_t n, size_t* got);
  Status WriteBytes(uint64_t off, const void* buf, size_t n);
  // Writes the header's update counter through the mapping, when the file
  // is mapped for writing: a change of the counter alone needs no call.
  // False when it is not (the caller writes it with WriteBytes).
  bool CounterInMapping(uint16_t counter);

  Status CheckWritable() const;

  // The shared index lock kept after a read (held_locks.h): while kept_, no
  // writer can have changed the file since state_ was read.
  void ReleaseHeld() override;
  bool kept_ = false;
  bool opened_ = false;  // Open went through

  File file_;
  uint8_t* map_ = nullptr;  // the file mapped, map_len_ bytes (see Remap)
  size_t map_len_ = 0;
  size_t map_valid_ = 0;    // the part of the mapping the file holds
  bool map_whole_ = false;  // every page mapped, not the header alone
  // While Open reads the index: the next read of the header page takes the
  // page after it in the same call (where a new or small index has its
  // root), and `ahead_` keeps that page for the one read of it that may
  // follow under the same lock. Both are cleared when that reading ends.
  bool read_ahead_ = false;
  std::vector<uint8_t> ahead_;
  int quiet_reads_ = 0;     // read operations that found the header as it was
  Layout layout_;
  uint64_t lock_offset_ = 0;
  bool have_state_ = false;
  State state_;  // the state cache_ belongs to
  std::array<uint8_t, 22> header_prefix_{};  // header bytes 0..21 as last checked
  // Pages kept between operations, found by page number in one step. The
  // few calls used here mirror a map's (find, [], emplace, erase, clear).
  class PageCache {
   public:
    CachedPage* find(uint32_t off) {
      size_t i = off / kPageSize;
      return i < slots_.size() ? slots_[i].get() : nullptr;
    }
    CachedPage& operator[](uint32_t off) {
      size_t i = off / kPageSize;
      if (i >= slots_.size()) slots_.resize(i + 1);
      if (!slots_[i]) {
        slots_[i] = std::make_unique<CachedPage>();
        ++size_;
      }
      return *slots_[i];
    }
    CachedPage& emplace(uint32_t off, const CachedPage& page) { return (*this)[off] = page; }
    void erase(uint32_t off) {
      size_t i = off / kPageSize;
      if (i < slots_.size() && slots_[i]) {
        slots_[i].reset();
        --size_;
      }
    }
    void clear() {
      slots_.clear();
      size_ = 0;
    }
    size_t size() const { return size_; }
    // Calls fn(offset, page) for every cached page.
    template <class Fn>
    void ForEach(Fn fn) {
      for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i]) fn(uint32_t(i * kPageSize), *slots_[i]);
    }

   private:
    std::vector<std::unique_ptr<CachedPage>> slots_;
    size_t size_ = 0;
  };
  PageCache cache_;
  uint64_t tick_ = 0;
  Cursor cursor_;
  std::optional<NtxEntry> seek_before_;
  uint32_t seek_before_item_ = 0;
  // Pages on the way from the root to the first leaf, for the state
  // depth_state_ (0: not known): every leaf lies at this depth.
  int leaf_depth_ = 0;
  State depth_state_;
  std::optional<Error> corrupt_;  // first corruption met; writes are refused
  // The bookkeeping lists of an update, kept between the updates of this
  // index so that each one need not allocate them again (NtxSession).
  struct UpdateLists {
    std::vector<uint32_t> dirty, new_pages, freed;
    std::vector<std::pair<uint32_t, std::array<uint8_t, kPageSize>>> on_disk;
  };
  UpdateLists spare_lists_;
};

}  // namespace qnb::data
