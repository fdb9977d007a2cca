#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/common/symbol_table.h"

namespace mcsq {

/// An insertion-ordered table keyed by interned names. Entries stand in a
/// vector in insertion order; a dense array indexed by symbol id gives each
/// key's position, so lookups are one array read and no name is hashed twice.
template <class V>
class ordered_table {
 public:
  using value_type = std::pair<symbol, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  static constexpr std::size_t npos = SIZE_MAX;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  /// Position of `key` in insertion order, or `npos`.
  std::size_t position(symbol key) const {
    return key < positions_.size() && positions_[key] != absent ? positions_[key] : npos;
  }
  bool contains(symbol key) const { return position(key) != npos; }

  V* find(symbol key) {
    std::size_t p = position(key);
    return p == npos ? nullptr : &entries_[p].second;
  }
  const V* find(symbol key) const {
    std::size_t p = position(key);
    return p == npos ? nullptr : &entries_[p].second;
  }

  /// Appends `key` with `value`. A key already present keeps its place and
  /// value; the call then returns false.
  bool insert(symbol key, V value) {
    if (contains(key)) return false;
    if (key >= positions_.size()) positions_.resize(std::size_t{key} + 1, absent);
    positions_[key] = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back(key, std::move(value));
    return true;
  }

  /// The value of `key`, appended default-constructed when absent.
  V& operator[](symbol key) {
    std::size_t p = position(key);
    if (p != npos) return entries_[p].second;
    insert(key, V{});
    return entries_.back().second;
  }

  const value_type& at_position(std::size_t p) const { return entries_[p]; }
  value_type& at_position(std::size_t p) { return entries_[p]; }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  void reserve(std::size_t n) { entries_.reserve(n); }

 private:
  static constexpr std::uint32_t absent = UINT32_MAX;
  std::vector<value_type> entries_;
  std::vector<std::uint32_t> positions_;
};

}  // namespace mcsq
