#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/engine/engine.h"
#include "analysis/quantify/appearance_order.h"
#include "analysis/quantify/construction_rules.h"

namespace mcsq::quantify {

namespace detail {

/// The variable at each level, from the level of each variable.
inline std::vector<std::uint32_t> order_at_levels(std::span<const std::uint32_t> level_of) {
  std::vector<std::uint32_t> order(level_of.size());
  for (std::uint32_t v = 0; v < level_of.size(); ++v) order[level_of[v]] = v;
  return order;
}

/// The order tried after `order_trial` cut sets: the list's appearance
/// order. The BE table's order is often a good one, but a tool may write it
/// in no useful order; the cut sets name the events of a failure path
/// together.
inline std::vector<std::vector<std::uint32_t>> trial_candidates(
    const cutset_list& cuts, std::span<const std::uint32_t> var_of, std::size_t vars) {
  return {appearance_order(cuts, var_of, vars)};
}

/// Moves the diagram built so far to whichever of the order in use and
/// `candidates` holds it in the fewest nodes, the first of them on a tie
/// (the order in use first), changing its order in place.
template <class Manager>
void keep_fewest_nodes(Manager& bdd, const std::vector<std::vector<std::uint32_t>>& candidates,
                       std::span<const std::uint32_t> level_of) {
  const std::vector<std::uint32_t> in_use = order_at_levels(level_of);
  std::vector<std::uint32_t> best = in_use;
  std::size_t in_best = bdd.node_count();
  for (const auto& candidate : candidates) {
    if (candidate == in_use) continue;
    bdd.set_order(candidate);
    if (bdd.node_count() < in_best) {
      in_best = bdd.node_count();
      best = candidate;
    }
  }
  bdd.set_order(best);
}

/// Chooses among variable orders for the head of the list built so far by
/// the nodes it takes in each, as `keep_fewest_nodes` does, but
/// building the head again from FALSE in each order instead of changing the
/// order of the diagram: CUDD's change of order may pass through diagrams of
/// many times its size and cannot be stopped meanwhile (from a few ten
/// thousand nodes to a BE table in no useful order: tens of seconds,
/// measured), where a walk counts its
/// work as it goes and stops when told. The first order of the fewest nodes
/// wins, the one in use first; a build that passes `runaway_growth` times
/// the nodes of the best so far is given up as a loser. It answers the
/// orders; the construction lets the head go and sets each.
template <engine::bdd_engine E>
class order_rebuild {
 public:
  /// Starts comparing the order in use, which holds the head of `head` cut
  /// sets in `bdd`, with `candidates` in turn. Answers the order the head is
  /// built again in first; none when every candidate is the order in use.
  std::optional<std::vector<std::uint32_t>> start(
      const typename E::manager& bdd, std::size_t head,
      const std::vector<std::vector<std::uint32_t>>& candidates,
      std::span<const std::uint32_t> level_of) {
    best_ = order_at_levels(level_of);
    best_nodes_ = bdd.node_count();
    left_.clear();
    for (auto c = candidates.rbegin(); c != candidates.rend(); ++c) {
      if (*c != best_) left_.push_back(*c);
    }
    if (left_.empty()) return std::nullopt;
    head_ = head;
    final_ = false;
    return take_next();
  }

  /// At the end of the head's build in `bdd`, or where it was given up
  /// (`outgrown`): the order the head is built again in, the next candidate
  /// or the order chosen; none once it is built in that order.
  std::optional<std::vector<std::uint32_t>> next(const typename E::manager& bdd, bool outgrown) {
    if (final_) {
      head_ = 0;
      return std::nullopt;
    }
    if (!outgrown && bdd.node_count() < best_nodes_) {
      best_ = trying_;
      best_nodes_ = bdd.node_count();
    }
    if (!left_.empty()) return take_next();
    if (!outgrown && best_ == trying_) {
      head_ = 0;
      return std::nullopt;
    }
    final_ = true;
    return best_;
  }

  bool active() const noexcept { return head_ != 0; }
  /// The cut sets of the head; 0 when no comparison is under way.
  std::size_t head() const noexcept { return head_; }
  /// Live nodes past which the build under way is given up.
  std::size_t give_up_above() const noexcept {
    return active() && !final_ ? E::limits.runaway_growth * best_nodes_ : SIZE_MAX;
  }

 private:
  std::vector<std::uint32_t> take_next() {
    trying_ = std::move(left_.back());
    left_.pop_back();
    return trying_;
  }

  std::size_t head_ = 0;
  std::vector<std::vector<std::uint32_t>> left_;  // the next one last
  std::vector<std::uint32_t> trying_, best_;      // the variable at each level
  std::size_t best_nodes_ = 0;
  bool final_ = false;  // building the head in the order chosen
};

}  // namespace detail

}  // namespace mcsq::quantify
