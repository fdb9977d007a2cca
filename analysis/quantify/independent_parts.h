#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/common/cutset_list.h"

namespace mcsq::quantify {

/// The parts of a cut-set list that share no event: two variables are in
/// one part when some chain of cut sets links them. The top event is then
/// the OR of the parts' functions over disjoint variables.
class independent_parts {
 public:
  /// The parts of `cuts` over `variables` variables; `var_of[s]` is the
  /// variable index of symbol s (or `not_a_variable`, skipped).
  independent_parts(const cutset_list& cuts, std::span<const std::uint32_t> var_of,
                    std::size_t variables);

  /// Parts, counting a variable that no cut set names as a part of its own.
  std::size_t count() const noexcept { return count_; }
  /// The part of variable `v`, from 0.
  std::uint32_t part_of(std::uint32_t v) const { return part_of_[v]; }

 private:
  std::vector<std::uint32_t> part_of_;
  std::size_t count_ = 0;
};

/// The cut sets of each part of `cuts` long enough to be built on its own
/// (`cutsets_alone` cut sets or more), in list order; the cut sets of the
/// shorter parts make one list together. Joined to the longest part, they
/// put their variables among its own for its sifting (on the fallback engine,
/// where many short parts joined a long one, twice the time, measured). A list is
/// built by the cheaper of two orders, and its order tried again on the way, as a whole:
/// where parts of the list are as long as that, the order each of them needs
/// is chosen for all of them at once, and the diagram of one part in a poor
/// order multiplies with the others (several long parts in one list, its BE
/// table in no useful order: over 60 times the time and gigabytes, against
/// the parts built on their own).
/// Empty where the list is one such part, or holds a cut set without events
/// or an event that is not a variable: the list is then built whole. Where
/// `list_of_cutset` is given and the lists are made, it is set to the list of
/// each cut set of `cuts`.
std::vector<cutset_list> lists_of_parts(const cutset_list& cuts,
                                        std::span<const std::uint32_t> var_of,
                                        std::size_t variables, std::size_t cutsets_alone,
                                        std::vector<std::uint32_t>* list_of_cutset = nullptr);

}  // namespace mcsq::quantify
