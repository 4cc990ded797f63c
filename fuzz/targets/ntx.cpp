// An index's pages as walked by navigation and seek, checked, and written.
// The first input byte chooses the keys sought and inserted; the rest is
// the file.
#include <algorithm>

#include "data/ntx.h"
#include "data/value.h"
#include "targets.h"

namespace qnb::fuzz {

namespace {

using qnb::data::NtxEntry;
using qnb::data::NtxIndex;

bool Less(const NtxEntry& a, const NtxEntry& b) {
  int c = qnb::data::CompareBytes(a.key, b.key);
  return c != 0 ? c < 0 : a.recno < b.recno;
}

// Walks the whole index one way: the entries, and whether it reached the
// end without an error. Never more steps than the file can hold entries;
// every entry after the one before it.
std::vector<NtxEntry> Walk(NtxIndex& x, bool forward, size_t bound, bool* ended) {
  std::vector<NtxEntry> out;
  auto e = forward ? x.First() : x.Last();
  while (e.ok() && *e) {
    Require(out.size() < bound, "a walk does not end");
    if (!out.empty())
      Require(forward ? Less(out.back(), **e) : Less(**e, out.back()),
              "a walk gives an entry out of order");
    out.push_back(**e);
    e = forward ? x.Next(**e) : x.Prev(**e);
  }
  *ended = e.ok();
  return out;
}

}  // namespace

int Ntx(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const std::string path = ScratchDir() + "/i.ntx";
  WriteFile(path, data + 1, size - 1);
  auto ix = NtxIndex::Open(path, true);
  if (!ix.ok()) return 0;
  const size_t bound = ((size - 1) / NtxIndex::kPageSize + 1) * size_t((*ix)->max_keys() + 1) + 1;
  bool fwd_ended = false, bwd_ended = false;
  std::vector<NtxEntry> fwd = Walk(**ix, true, bound, &fwd_ended);
  auto ix2 = NtxIndex::Open(path, true);
  Require(ix2.ok(), "the index opens once, not twice");
  std::vector<NtxEntry> bwd = Walk(**ix2, false, bound, &bwd_ended);
  std::reverse(bwd.begin(), bwd.end());

  auto fresh = NtxIndex::Open(path, true);
  Require(fresh.ok(), "the index opens once, not twice");
  NtxIndex& x = **fresh;
  qnb::data::NtxCheckInfo info;
  const bool sound = x.Check(UINT32_MAX, nullptr, &info).ok();
  if (!sound) return 0;
  // A sound index: both walks give exactly what the check found.
  Require(fwd_ended && fwd == info.entries, "a sound index walks forwards otherwise");
  Require(bwd_ended && bwd == info.entries, "a sound index walks backwards otherwise");
  const std::vector<NtxEntry>& all = info.entries;
  const size_t ks = size_t(x.key_size());

  // Seeks find the first entry not below the key sought.
  std::string sought = all.empty() ? std::string(ks, 'A') : all[choice % all.size()].key;
  sought.resize(std::min<size_t>(sought.size(), 1 + choice % ks));
  auto found = x.SeekGE(sought);
  Require(found.ok(), "a seek in a sound index fails");
  auto want = std::find_if(all.begin(), all.end(), [&](const NtxEntry& e) {
    return qnb::data::CompareBytes(std::string_view(e.key).substr(0, sought.size()), sought) >= 0;
  });
  Require(want == all.end() ? !found->has_value() : (found->has_value() && **found == *want),
          "a seek finds another entry");

  // An insert and a removal keep a sound index sound, with the entries the
  // model says.
  std::string key = all.empty() ? std::string(ks, 'K') : all[(choice * 7) % all.size()].key;
  key.back() = char(key.back() ^ (choice | 1));
  const uint32_t recno = 1 + choice;
  auto ins = x.Insert(key, recno);
  if (ins.ok()) {
    auto again = NtxIndex::Open(path, false);
    Require(again.ok(), "an insert leaves an index that does not open");
    qnb::data::NtxCheckInfo after;
    Require((*again)->Check(UINT32_MAX, nullptr, &after).ok(), "an insert damages a sound index");
    std::vector<NtxEntry> model = all;
    bool present = std::any_of(all.begin(), all.end(), [&](const NtxEntry& e) {
      return e.key == key && (x.unique() || e.recno == recno);
    });
    if (!present) {
      model.push_back({key, recno});
      std::sort(model.begin(), model.end(), Less);
    }
    Require(after.entries == model, "an insert gives other entries");
    if (!all.empty()) {
      const NtxEntry& gone = all[choice % all.size()];
      auto w = NtxIndex::Open(path, true);
      Require(w.ok(), "the index no longer opens");
      if ((*w)->Remove(gone.key, gone.recno).ok()) {
        auto last = NtxIndex::Open(path, false);
        Require(last.ok() && (*last)->Check(UINT32_MAX, nullptr, &after).ok(),
                "a removal damages a sound index");
        model.erase(std::find(model.begin(), model.end(), gone));
        Require(after.entries == model, "a removal gives other entries");
      }
    }
  }
  return 0;
}

}  // namespace qnb::fuzz
