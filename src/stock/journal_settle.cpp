#include "stock/journal_settle.h"

#include <algorithm>
#include <chrono>
#include <source_location>
#include <thread>

#include "data/file_system.h"
#include "data/held_locks.h"
#include "foundation/errors.h"
#include "foundation/netuse.h"
#include "stock/active_posting.h"
#include "stock/posting_journal.h"

namespace qnb::stock {

using data::Status;
using foundation::Runtime;

std::vector<std::string> PostingJournals(Runtime& rt) {
  // One listing of the data directory (a posting asks before each locked
  // write), the names matched without regard to case, in station order.
  std::vector<std::string> out;
  const std::string chars = "0123456789abcdefghijklmnopqrstuvwxyz";
  // The directory is resolved itself where the name has one: resolving a
  // journal's name that is not there would list the directory once more.
  const std::string dos = foundation::VI_PATHDBF(rt, PostingJournal::FileName('0'));
  const size_t cut = dos.find_last_of("\\:");
  std::string dir;
  if (cut != std::string::npos && cut > 0 && dos[cut] == '\\' && dos[cut - 1] != ':' &&
      dos[cut - 1] != '\\') {
    auto found = rt.db().paths().Resolve(dos.substr(0, cut), data::ResolveMode::kDirectory);
    if (!found.ok()) return out;
    dir = *found;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  } else {
    auto any = rt.db().paths().Resolve(dos, data::ResolveMode::kCreate);
    if (!any.ok()) return out;
    const size_t slash = any->rfind('/');
    dir = slash == std::string::npos ? std::string(".")
          : slash == 0               ? std::string("/")
                                     : any->substr(0, slash);
  }
  std::vector<std::string> names;
  if (data::FileSystem::Process().ListDir(dir, &names) != 0) return out;
  std::sort(names.begin(), names.end());
  std::vector<std::string> found(chars.size());
  for (const std::string& name : names) {
    const std::string lower = data::AsciiLower(name);
    if (lower.size() != PostingJournal::FileName('0').size()) continue;
    const size_t c = chars.find(lower[1]);
    if (c == std::string::npos || lower != PostingJournal::FileName(chars[c])) continue;
    if (found[c].empty()) found[c] = dir + "/" + name;
  }
  for (std::string& f : found)
    if (!f.empty()) out.push_back(std::move(f));
  return out;
}

RecordWrites SettleDeadWrites(Runtime& rt, std::string_view alias, const std::vector<uint32_t>& recnos) {
  if (recnos.empty()) return RecordWrites::kFree;
  const std::string table = data::AsciiUpper(alias);
  auto unsettled = [&](const JournalWrite& w) {
    // A correction is made again from the record as it is when its line is
    // applied again (SettleWrites): it is never compared.
    return !w.done && !w.decision && w.step != WriteStep::kCorrection && w.alias == table &&
           std::find(recnos.begin(), recnos.end(), w.recno) != recnos.end();
  };
  auto failed = [&](const std::string& path, const Status& s) {
    foundation::HandleError(rt, s.error(), foundation::Operation::kGeneral, path,
                            std::source_location::current());
    return RecordWrites::kFailed;
  };
  // This posting's own journal (the one it writes, or the one it
  // completes) is known by its file, whatever name led to it.
  const std::string own_path = Active(rt).path();
  data::FileInfo own;
  const bool has_own =
      !own_path.empty() && data::FileSystem::Process().Stat(own_path, true, &own) == 0;
  for (const std::string& path : PostingJournals(rt)) {
    data::FileInfo info;
    if (has_own && data::FileSystem::Process().Stat(path, true, &info) == 0 &&
        info.device == own.device && info.inode == own.inode)
      continue;
    // Read without its lock first: most journals are their writers' own,
    // and a running writer holds nothing open on a record locked here.
    auto peek = PostingJournal::Peek(path);
    if (!peek.ok()) return failed(path, peek.status());
    if (!*peek || std::none_of((*peek)->writes.begin(), (*peek)->writes.end(), unsettled)) continue;
    auto claimed = PostingJournal::Claim(path);
    if (!claimed.ok()) return failed(path, claimed.status());
    if (!*claimed) {
      // Held by a station that is completing it (or by its writer before
      // it ends), or gone since it was read: looked at again after a pause.
      return RecordWrites::kBusy;
    }
    PostingJournal& j = **claimed;
    auto state = j.Read();
    if (!state.ok()) return failed(path, state.status());
    const data::DbfTable& t = *rt.db().cur().table();
    bool wrote = false;
    for (const JournalWrite& w : state->writes) {
      if (!unsettled(w)) continue;
      std::string now;
      Status s = t.ReadRecord(w.recno, &now);
      if (s.ok() && now == w.after) s = j.WriteDone(w.seq);
      else if (s.ok() && now == w.before) s = j.Decision(w.seq, false);
      else if (s.ok()) continue;
      if (!s.ok()) return failed(path, s);
      wrote = true;
    }
    if (wrote) {
      Status s = j.Sync();
      if (!s.ok()) return failed(path, s);
    }
  }
  return RecordWrites::kFree;
}

void PauseForJournal() {
  data::ReleaseKeptLocks();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace qnb::stock
