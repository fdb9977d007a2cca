#pragma once

#include <cstdint>
#include <vector>

namespace mcsq::quantify::rules {

/// What a rule of the construction answers, for the loop to do.
struct action {
  enum kind_t {
    go_on,          // the next block
    sift,           // sift the diagram (the fallback: where grown enough since the last)
    undo_sifting,   // back to the order before the last sifting, and sift no more
    change_order,   // the diagram moved to the fewest nodes of `orders` and the order in use
    build_again,    // the head built again from FALSE in `orders[0]`
    weigh_again,    // the head built again in each of `orders`, the fewest nodes kept
    give_up_walk,   // the walk of the whole list given up for walks into the diagram
    sift_now,       // sift the diagram whatever the engine's threshold (CUDD)
    shorter_walk,   // the walk given up: the diagram in hand sifted, the walk made shorter
  } kind = go_on;
  /// change_order, weigh_again: the candidates, in turn; build_again: the order.
  std::vector<std::vector<std::uint32_t>> orders = {};

  bool operator==(kind_t k) const noexcept { return kind == k; }
  /// Whether the construction goes on from the list's head (or, for a walk
  /// of the whole list given up, with the next walk) once this is done.
  bool starts_over() const noexcept {
    return kind == build_again || kind == weigh_again || kind == give_up_walk;
  }
};

}  // namespace mcsq::quantify::rules
