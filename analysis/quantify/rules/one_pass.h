#pragma once

#include <cstddef>

#include "analysis/engine/engine.h"
#include "analysis/quantify/one_pass_walks.h"
#include "analysis/quantify/rules/action.h"

// One pass: the least-span construction walks the whole list at once from
// FALSE while it stays under `one_pass_limit_for` the variables
// (`one_pass_nodes`, `one_pass_nodes_per_variable`); once outgrown (or out
// of memory), once more in FORCE's other start's order while under
// `other_start_growth` times the first, then in walks into the diagram
// sifted from `after_one_pass_sifting` nodes.
// Why: one walk from FALSE is the quickest build of a diagram that stays
// small: it touches each node once, where walks into the diagram walk it again
// for every block.

namespace mcsq::quantify::rules {

/// Asked as the walk of the whole list reaches the ends of rows: `live`
/// nodes once `rows_ended` rows of the list have ended. Gives it up past its
/// limit (`one_pass_walks::outgrown`).
inline action one_pass(detail::one_pass_walks& walks, std::size_t rows_ended, std::size_t live,
                       std::size_t limit) {
  if (walks.outgrown(rows_ended, live, limit)) return {action::give_up_walk};
  return {};
}

/// The walk of the whole list given up: answers whether another one follows,
/// in the order from FORCE's other start, which is set; else the list goes
/// on in walks into the diagram, in the least-span order, sifted from
/// `after_one_pass_sifting` nodes.
template <engine::bdd_engine E>
bool walk_whole_list_again(typename E::manager& bdd, detail::one_pass_walks& walks) {
  if (std::vector<std::uint32_t> other = walks.next(); !other.empty()) {
    bdd.set_order(other);
    return true;
  }
  if (walks.second_made()) bdd.set_order(walks.first_order());
  bdd.sift_from(E::limits.after_one_pass_sifting);
  return false;
}

}  // namespace mcsq::quantify::rules
