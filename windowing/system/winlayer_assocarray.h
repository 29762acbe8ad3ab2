#pragma once
// A small sorted table keyed by names compared without regard to case (ASCII), as profile
// sections and keys are. Look-ups and inserts search by halving; bulk loading appends unsorted
// and sorts once. Not thread-safe: the owner serialises access.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

template <class V>
class UtilStringKeyedArray {
 public:
  using Entry = std::pair<std::string, V>;

  // Stores the value under the name; an existing entry keeps its name as first written.
  V& Insert(const std::string& key, V value) {
    auto it = LowerBound(key);
    if (it != entries_.end() && Compare(it->first, key) == 0) {
      it->second = std::move(value);
      return it->second;
    }
    return entries_.insert(it, Entry(key, std::move(value)))->second;
  }

  V* Get(const std::string& key) {
    auto it = LowerBound(key);
    return it != entries_.end() && Compare(it->first, key) == 0 ? &it->second : nullptr;
  }
  const V* Get(const std::string& key) const {
    return const_cast<UtilStringKeyedArray*>(this)->Get(key);
  }

  // True when the name was present.
  bool Delete(const std::string& key) {
    auto it = LowerBound(key);
    if (it == entries_.end() || Compare(it->first, key) != 0) return false;
    entries_.erase(it);
    return true;
  }

  void DeleteAll() { entries_.clear(); }

  // Appends without searching; Resort must follow before the next look-up.
  V& AddUnsorted(std::string key, V value) {
    entries_.emplace_back(std::move(key), std::move(value));
    return entries_.back().second;
  }

  // Sorts and keeps, of names that compare equal, the one appended first.
  void Resort() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return Compare(a.first, b.first) < 0; });
    auto last = std::unique(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return Compare(a.first, b.first) == 0;
    });
    entries_.erase(last, entries_.end());
  }

  const std::vector<Entry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

 private:
  // ASCII only, whatever the locale: names must sort the same in every process.
  static int Compare(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const int ca = Lower(static_cast<unsigned char>(a[i]));
      const int cb = Lower(static_cast<unsigned char>(b[i]));
      if (ca != cb) return ca - cb;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  }
  static int Lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
  typename std::vector<Entry>::iterator LowerBound(const std::string& key) {
    return std::lower_bound(
        entries_.begin(), entries_.end(), key,
        [](const Entry& e, const std::string& k) { return Compare(e.first, k) < 0; });
  }

  std::vector<Entry> entries_;
};
