#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/symbol_table.h"

namespace mcsq::quantify {

/// The first cut set of a stretch that cannot be built: one without events,
/// or one that names an event that is not a variable.
struct cutset_fault {
  enum class kind { none, empty, unknown_event };
  kind what = kind::none;
  std::size_t position = 0;  // in the whole list
  symbol event = no_symbol;  // for unknown_event
  explicit operator bool() const noexcept { return what != kind::none; }
};

/// Marks a symbol that is no variable of the manager, in `var_of`.
inline constexpr std::uint32_t not_a_variable = UINT32_MAX;

/// A stretch of cut sets as rows of variable levels, ready for the Shannon
/// expansion: each row holds the levels of its cut set's variables in
/// ascending order without repeats, and the rows stand in lexicographic order,
/// a row before every longer row that it begins. Then the rows that hold the
/// topmost variable of any range of rows sharing a prefix form the head of
/// that range: the list is a trie, walked in place.
class level_rows {
 public:
  std::size_t size() const noexcept { return start_.size() - 1; }
  bool empty() const noexcept { return size() == 0; }
  std::span<const std::uint32_t> operator[](std::size_t r) const noexcept {
    return {levels_.data() + start_[r], static_cast<std::size_t>(start_[r + 1] - start_[r])};
  }

 private:
  friend level_rows sort_by_level(const cutset_list&, std::size_t, std::size_t,
                                  std::span<const std::uint32_t>,
                                  std::span<const std::uint32_t>, cutset_fault&);
  std::vector<std::uint32_t> levels_;
  std::vector<std::uint64_t> start_{0};
};

/// The rows of cut sets `from` to `to` (exclusive) of `cuts`, where
/// `var_of[s]` is the variable index of symbol s (or `not_a_variable`) and
/// `level_of[v]` the level of variable v. Stops at the first cut set that
/// cannot be built: `fault` then names it and the rows cover the cut sets
/// before it; otherwise `fault` stays empty.
level_rows sort_by_level(const cutset_list& cuts, std::size_t from, std::size_t to,
                         std::span<const std::uint32_t> var_of,
                         std::span<const std::uint32_t> level_of, cutset_fault& fault);

}  // namespace mcsq::quantify
