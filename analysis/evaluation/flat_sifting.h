#pragma once

#include <cstdint>

#include "analysis/evaluation/flat_diagram.h"

namespace mcsq::evaluation {

/// How a sifting went: the nodes before and after, and the node visits it
/// took.
struct sifting_result {
  flat_diagram diagram;
  std::size_t nodes_before = 0;
  std::size_t nodes_after = 0;
  std::uint64_t work = 0;
};

/// A copy of `d`, the same function over the same variables, with its
/// variables reordered by sifting: each variable in turn, the one with the
/// most nodes first, is moved through the levels by swaps of neighbours and
/// left where the diagram was smallest; a move stops early once the diagram
/// has grown by a fifth over the least seen. The sifting stops at the first
/// variable after `budget` node visits. `d` itself is not changed, and the
/// copy is never larger than `d` (when no order is better, it is `d`'s own
/// order). The copy names its variables as `d` does, in an order of its own.
sifting_result sifted(const flat_diagram& d, std::uint64_t budget);

}  // namespace mcsq::evaluation
