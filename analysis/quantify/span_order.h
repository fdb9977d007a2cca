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
