#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/common/symbol_table.h"

namespace mcsq {

/// An ordered list of cut sets held flat: all event ids in one array and the
/// start of every cut set in another, so that a model of millions of cut sets
/// costs two allocations, not one per cut set.
class cutset_list {
 public:
  using row = std::span<const symbol>;

  cutset_list() = default;

  std::size_t size() const { return offsets_.size() - 1; }
  bool empty() const { return size() == 0; }
  row operator[](std::size_t i) const {
    return {ids_.data() + offsets_[i], static_cast<std::size_t>(offsets_[i + 1] - offsets_[i])};
  }
  /// Every event id of every cut set, in order.
  std::span<const symbol> elements() const { return ids_; }
  std::span<symbol> elements() { return ids_; }

  void reserve(std::size_t rows, std::size_t elements) {
    offsets_.reserve(rows + 1);
    ids_.reserve(elements);
  }
  void push_back(row r) {
    ids_.insert(ids_.end(), r.begin(), r.end());
    close_row();
  }
  /// Builds a cut set in place: `add` its events, then `close_row`.
  void add(symbol id) { ids_.push_back(id); }
  void close_row() { offsets_.push_back(ids_.size()); }

  class const_iterator {
   public:
    using value_type = row;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const cutset_list* list, std::size_t i) : list_(list), i_(i) {}
    row operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const cutset_list* list_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  /// The same rows with every id `s` replaced by `f(s)`, in one pass.
  template <class F>
  cutset_list transformed(F f) const {
    cutset_list out;
    out.offsets_ = offsets_;
    out.ids_.reserve(ids_.size());
    for (symbol s : ids_) out.ids_.push_back(f(s));
    return out;
  }

  bool operator==(const cutset_list& o) const { return offsets_ == o.offsets_ && ids_ == o.ids_; }

 private:
  std::vector<std::uint64_t> offsets_{0};
  std::vector<symbol> ids_;
};

}  // namespace mcsq
