#pragma once

#include <cstddef>
#include <limits>

namespace mcsq::testing_support {

/// The reference a construction is checked against: the plain left fold of
/// a list of cut sets, each the AND of its events, OR-ed in one at a time in
/// the list's order, in `bdd` as it stands. `var` gives the node of one event
/// of a row (an index, a name or a symbol, as the rows hold them); only the
/// first `rows_taken` rows are folded.
template <class Manager, class Rows, class Var>
auto plain_fold(const Manager& bdd, const Rows& rows, Var&& var,
                std::size_t rows_taken = std::numeric_limits<std::size_t>::max()) {
  auto fold = bdd.false_node();
  std::size_t taken = 0;
  for (const auto& row : rows) {
    if (taken++ == rows_taken) break;
    auto cut = bdd.true_node();
    for (const auto& event : row) cut = cut & var(event);
    fold = fold | cut;
  }
  return fold;
}

}  // namespace mcsq::testing_support
