/*
 * Keeps variables in hash tables keyed by MemVarKey: one table of publics and a deque of private
 * frames, innermost last. Lookup, assignment and release all search in the same order, frames from
 * the innermost outward and then the publics, so the first table holding a key decides which
 * variable a name means. Each new slot takes the next value of a shared counter, which is the only
 * order Visible can rely on, since the tables themselves are unordered. Names are validated only
 * when a variable is created or declared, not when one is looked up or released.
 */
#include "data/memvars.h"

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace qnb::data {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

Status BadName(std::string_view name) {
  return MakeError(ErrorKind::kInvalidArgument,
                   "invalid memory variable name '" + std::string(name) + "'");
}

}  // namespace

std::string MemVarKey(std::string_view name) {
  // A name shorter than 10 bytes is taken whole. For example, "counter_total" becomes "COUNTER_TO"
  // and "abc" becomes "ABC".
  std::string key(name.substr(0, kMemVarNameLength));
  // Only a-z change; digits, '_' and bytes above 127 stay as they are.
  for (char& c : key) c = UpperAscii(c);
  return key;
}

bool IsValidMemVarName(std::string_view name) {
  if (name.empty()) return false;
  if (!IsLetter(name[0]) && name[0] != '_') return false;
  for (char c : name) {
    if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

bool MatchSkeleton(std::string_view skeleton, std::string_view name) {
  // Iterative glob match with one backtrack point (the last '*'), linear in
  // practice and never recursive.
  size_t s = 0, n = 0;
  size_t star = std::string_view::npos, star_n = 0;
  // Trace for skeleton "A*C" against "ABXC": A matches; '*' records star=1 and star_n=1; C fails
  // on B, so the match retries with s=2, n=2; C fails on X, then retries at n=3; C matches C. The
  // skeleton is used up, so the result is true.
  while (n < name.size()) {
    if (s < skeleton.size() && skeleton[s] == '*') {
      star = s++;
      star_n = n;
    } else if (s < skeleton.size() &&
               (skeleton[s] == '?' || UpperAscii(skeleton[s]) == UpperAscii(name[n]))) {
      ++s;
      ++n;
    } else if (star != std::string_view::npos) {
      // Backtrack: the last '*' takes one more name character, and matching resumes just after it.
      s = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (s < skeleton.size() && skeleton[s] == '*') ++s;
  return s == skeleton.size();
}

// ---- Frames ----

void MemVars::PushFrame() { frames_.emplace_back(); }

void MemVars::PopFrame() {
  // With no frame open this does nothing, so an extra pop is harmless.
  if (!frames_.empty()) frames_.pop_back();
}

// ---- Lookup ----

MemVars::Slot* MemVars::FindSlot(const std::string& key, VarScope* scope) {
  // The slot belongs to this non-const object; the cast only gives back write access through the
  // const search.
  return const_cast<Slot*>(std::as_const(*this).FindSlot(key, scope));
}

const MemVars::Slot* MemVars::FindSlot(const std::string& key, VarScope* scope) const {
  // Innermost frame first, so a private hides outer privates and the public of the same key.
  for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
    auto it = f->find(key);
    if (it != f->end()) {
      if (scope) *scope = VarScope::kPrivate;
      return &it->second;
    }
  }
  auto it = publics_.find(key);
  if (it != publics_.end()) {
    if (scope) *scope = VarScope::kPublic;
    return &it->second;
  }
  if (scope) *scope = VarScope::kNone;
  return nullptr;
}

Value* MemVars::Find(std::string_view name) {
  Slot* slot = FindSlot(MemVarKey(name), nullptr);
  return slot ? &slot->value : nullptr;
}

const Value* MemVars::Find(std::string_view name) const {
  const Slot* slot = FindSlot(MemVarKey(name), nullptr);
  return slot ? &slot->value : nullptr;
}

VarScope MemVars::ScopeOf(std::string_view name) const {
  // Left unset here; FindSlot assigns it on every path, kNone included.
  VarScope scope;
  FindSlot(MemVarKey(name), &scope);
  return scope;
}

// ---- Changes ----

Status MemVars::Assign(std::string_view name, Value value) {
  std::string key = MemVarKey(name);
  // An existing visible variable changes in place, whatever table it lives in. Its seq stays, so
  // it keeps its place in Visible.
  if (Slot* slot = FindSlot(key, nullptr)) {
    slot->value = std::move(value);
    return Status::Ok();
  }
  if (!IsValidMemVarName(name)) return BadName(name);
  // A new variable goes into the innermost frame when one is open, otherwise into the publics.
  Table& table = frames_.empty() ? publics_ : frames_.back();
  table.emplace(std::move(key), Slot{std::move(value), next_seq_++});
  return Status::Ok();
}

Status MemVars::DeclarePublic(std::string_view name) {
  if (!IsValidMemVarName(name)) return BadName(name);
  std::string key = MemVarKey(name);
  // An existing public keeps both its value and its seq.
  if (publics_.count(key) == 0) {
    publics_.emplace(std::move(key), Slot{Value::Logical(false), next_seq_++});
  }
  return Status::Ok();
}

Status MemVars::DeclarePublic(std::string_view name, Value value) {
  if (!IsValidMemVarName(name)) return BadName(name);
  std::string key = MemVarKey(name);
  auto it = publics_.find(key);
  // Overwriting keeps the existing seq, so a restored variable that already existed keeps its
  // place in creation order.
  if (it != publics_.end()) {
    it->second.value = std::move(value);
  } else {
    publics_.emplace(std::move(key), Slot{std::move(value), next_seq_++});
  }
  return Status::Ok();
}

Status MemVars::DeclarePrivate(std::string_view name, Value value) {
  if (!IsValidMemVarName(name)) return BadName(name);
  if (frames_.empty()) {
    return MakeError(ErrorKind::kInvalidArgument,
                     "private variable '" + std::string(name) + "' declared outside a routine");
  }
  Table& frame = frames_.back();
  std::string key = MemVarKey(name);
  auto it = frame.find(key);
  if (it != frame.end()) {
    it->second.value = std::move(value);
  } else {
    frame.emplace(std::move(key), Slot{std::move(value), next_seq_++});
  }
  return Status::Ok();
}

void MemVars::Frame::Declare(std::string_view name, Value value) {
  // This wrapper has no status to return, so any failure prints the error and aborts the process.
  Status s = vars_.DeclarePrivate(name, std::move(value));
  if (s.ok()) return;
  std::fprintf(stderr, "qnb: program fault: %s\n", s.error().ToString().c_str());
  std::fflush(stderr);
  std::abort();
}

bool MemVars::Release(std::string_view name) {
  std::string key = MemVarKey(name);
  for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
    // Stops at the first table holding the key; outer variables of the same key stay and become
    // visible.
    if (f->erase(key) > 0) return true;
  }
  return publics_.erase(key) > 0;
}

void MemVars::ClearPublics() { publics_.clear(); }

std::vector<MemVars::Entry> MemVars::Visible(std::string_view skeleton) const {
  std::vector<std::pair<uint64_t, Entry>> found;
  std::unordered_set<std::string> seen;
  auto collect = [&](const Table& table, VarScope scope) {
    for (const auto& [key, slot] : table) {
      if (!seen.insert(key).second) continue;  // hidden by an inner variable
      if (!MatchSkeleton(skeleton, key)) continue;
      // The value pointer refers to the slot inside its table, which stays in place as long as the
      // table keeps that key.
      found.push_back({slot.seq, Entry{key, &slot.value, scope}});
    }
  };
  for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) collect(*f, VarScope::kPrivate);
  collect(publics_, VarScope::kPublic);
  // Every seq is unique, so this sort yields a single order: the order of creation across all
  // scopes.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Entry> out;
  out.reserve(found.size());
  for (auto& [seq, entry] : found) out.push_back(std::move(entry));
  return out;
}

}  // namespace qnb::data
