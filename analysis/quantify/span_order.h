#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/common/cutset_list.h"

namespace mcsq::quantify {

/// A variable order for the whole list that keeps the events of each cut set
/// close together: the one with the least total span (over the cut sets, the
/// distance between the levels of their first and last event) among the BE
/// table's order, the order in which the list first names the variables, and
/// the orders that the FORCE heuristic reaches from each (every variable moved
/// to the mean centre of the cut sets that name it, the centres taken anew
/// each round). Where the BE table is in no useful order, this one often
/// holds the whole list's diagram in a fraction of the nodes; where the table's
/// order is good, it may be worse. `var_of[s]` is the variable index of symbol
/// s (or `not_a_variable`). After each round, `keep_going(visits)` is
/// told the events read so far; once it answers false, the best order so far
/// is returned. With `other`, the rounds from the start that did not reach
/// the least span go on until that start's own span stops shrinking, and
/// `*other` is set to the order of its least span: from the two starts, FORCE
/// often ends at spans within a fraction of a percent of each other whose
/// diagrams differ many times over.
std::vector<std::uint32_t> span_order(
    const cutset_list& cuts, std::span<const std::uint32_t> var_of, std::size_t variables,
    const std::function<bool(std::uint64_t)>& keep_going = [](std::uint64_t) { return true; },
    std::vector<std::uint32_t>* other = nullptr);

/// The order of least span that FORCE reaches from the order in which the
/// list first names the variables, its rounds going on until the span stops
/// shrinking. It depends on the list alone, not on the BE table's order.
std::vector<std::uint32_t> appearance_span_order(const cutset_list& cuts,
                                                 std::span<const std::uint32_t> var_of,
                                                 std::size_t variables);

}  // namespace mcsq::quantify

namespace mcsq::quantify {

/// A breadth-first order of the list's interaction graph (two events meet
/// where a cut set names both), as Cuthill–McKee orders a sparse matrix:
/// each connected part from a peripheral event of it (the last one reached
/// from an event of fewest cut sets), the parts in the order the list first
/// names them, the events of a cut set reached from an event taken in the
/// order of their cut-set counts, fewest first. A chain of shared events in
/// any table order comes out as the chain; variables the list never names
/// follow in index order.
std::vector<std::uint32_t> breadth_first_order(const cutset_list& cuts,
                                               std::span<const std::uint32_t> var_of,
                                               std::size_t variables);

/// The total span of the list in the order `var_at_level`: over the cut
/// sets, the distance between the levels of their first and last event.
double total_span(const cutset_list& cuts, std::span<const std::uint32_t> var_of,
                  std::span<const std::uint32_t> var_at_level);

/// A start order computed from the list's own events, and the spans by
/// which it was chosen.
struct static_start {
  std::vector<std::uint32_t> order;  // the variable at each level
  double table_span = 0.0;           // in the BE table's order
  double span = 0.0;                 // in `order`
};

/// The order of least total span among the BE table's order, the
/// appearance order and `breadth_first_order`, each as it is and as a few
/// rounds of FORCE leave it (the rounds bounded by `force_reads` reads of
/// the whole list, fewer on long lists).
static_start least_span_start(const cutset_list& cuts, std::span<const std::uint32_t> var_of,
                              std::size_t variables);

}  // namespace mcsq::quantify
