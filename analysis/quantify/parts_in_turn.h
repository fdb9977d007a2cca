#pragma once

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/engine/engine.h"
#include "analysis/quantify/construction_rules.h"
#include "analysis/quantify/copy_diagram.h"
#include "analysis/quantify/level_rows.h"

namespace mcsq::quantify {

/// The observation points of the fallback engine for a part of a list that
/// is built on a node table of its own (`build_parts_in_turn`): the part's
/// blocks end where the whole list's do, at `ends` (positions in the part's
/// list, rising, none 0), and each count is kept rather than printed.
struct part_observations {
  std::vector<std::size_t> ends;
  /// At each end: the nodes that the table holds (as printed for a whole
  /// list) and the nodes of the diagram alone.
  std::vector<std::size_t> table_nodes, diagram_nodes;
};

namespace detail {

/// The count printed at an observation point for the OR of the parts'
/// diagrams there, in the order where the parts follow each other as
/// listed, over `variables` variables in all. `nodes[p]` is part p's
/// (table nodes, diagram nodes) there, with (0, 0) for a part that has no
/// cut set yet, and `vars[p]` its variables. Over disjoint variables, each
/// node of a part above the last one that has a diagram stands for the OR
/// of its function with those below, so the nodes of the parts add up; the
/// table also holds the constants and two nodes per variable, which only
/// the last part's diagram may share.
inline std::size_t joined_table_nodes(std::span<const std::pair<std::size_t, std::size_t>> nodes,
                                      std::span<const std::size_t> vars, std::size_t variables) {
  std::size_t last = nodes.size();
  for (std::size_t p = nodes.size(); p-- > 0;) {
    if (nodes[p].second != 0) {
      last = p;
      break;
    }
  }
  if (last == nodes.size()) return 2 + 2 * variables;
  std::size_t sum = nodes[last].first + 2 * (variables - vars[last]);
  for (std::size_t p = 0; p < last; ++p) sum += nodes[p].second;
  return sum;
}

/// The fallback engine's construction of a list whose parts share no event
/// (`lists`, from `lists_of_parts`; `list_of_cutset[i]` is the list of cut
/// set i of `whole`). BuDDy holds one node table per process, so the parts
/// are built in turn, each in a manager of its own that declares only its
/// variables, by `build_part(manager, list, var_of_part, variables, observations)`:
/// its blocks end where those of `whole` do. Each part's diagram is read out
/// (`evaluation::flatten`) before the next one starts. `bdd` (whose variables, `declared`, are
/// those of `var_of`) is given up while the parts are built and made again
/// at the end, with the parts following each other in the orders their
/// constructions left, and the OR of the diagrams is made in it at one
/// constant-time `ite` per node. The observation points of `whole` are then
/// printed, with the count of the OR of the parts' diagrams at each, in
/// order with the progress counts that `drawing` draws: the bar stops at the
/// first observation point until the parts are built.
template <engine::bdd_engine E, class BuildPart, class Draw>
typename E::node build_parts_in_turn(
    typename E::manager& bdd, std::span<const std::string_view> declared, const cutset_list& whole,
    const std::vector<cutset_list>& lists, std::span<const std::uint32_t> list_of_cutset,
    std::span<const std::uint32_t> var_of, const BuildPart& build_part, Draw& drawing) {
  const std::size_t n = whole.size();
  constexpr auto interval = static_cast<std::size_t>(E::limits.reorder_interval);
  // The whole list's observation points: after list positions 301, 601, ...
  std::vector<std::size_t> points;
  for (std::size_t end = interval + 2; end <= n; end += interval) points.push_back(end);
  // Each part's length at each point.
  std::vector<std::vector<std::size_t>> length_at(lists.size());
  {
    std::vector<std::size_t> built(lists.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 0; i <= n; ++i) {
      for (; k < points.size() && points[k] == i; ++k) {
        for (std::size_t p = 0; p < lists.size(); ++p) length_at[p].push_back(built[p]);
      }
      if (i < n) ++built[list_of_cutset[i]];
    }
  }
  drawing(points.empty() ? static_cast<long long>(n) - 2
                         : static_cast<long long>(points.front()) - 3);

  struct built_part {
    evaluation::flat_diagram diagram;
    std::vector<std::uint32_t> var_at_level;  // variable indices of `bdd`
    part_observations seen;
  };
  std::vector<built_part> built(lists.size());
  { typename E::manager gone = std::move(bdd); }
  for (std::size_t p = 0; p < lists.size(); ++p) {
    // The part's variables, in the order of `declared`.
    std::vector<std::uint32_t> own;
    for (symbol s : lists[p].elements()) own.push_back(var_of[s]);
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    std::vector<std::uint32_t> var_of_part(var_of.size(), not_a_variable);
    for (symbol s : lists[p].elements()) {
      var_of_part[s] = static_cast<std::uint32_t>(
          std::lower_bound(own.begin(), own.end(), var_of[s]) - own.begin());
    }
    std::vector<std::string_view> names;
    for (std::uint32_t v : own) names.push_back(declared[v]);

    built_part& b = built[p];
    for (std::size_t length : length_at[p]) {
      if (length != 0 && (b.seen.ends.empty() || b.seen.ends.back() != length)) {
        b.seen.ends.push_back(length);
      }
    }
    typename E::manager m;
    m.configure(false);
    m.declare(std::span<const std::string_view>(names));
    const typename E::node t =
        build_part(m, lists[p], std::span<const std::uint32_t>(var_of_part), own.size(), b.seen);
    b.diagram = evaluation::flatten<E>(m, t);
    b.var_at_level.resize(own.size());
    for (std::uint32_t v = 0; v < own.size(); ++v) b.var_at_level[m.level(v)] = own[v];
  }

  bdd = typename E::manager();
  bdd.configure(false);
  bdd.declare(declared);
  std::vector<std::uint32_t> order;
  for (const built_part& b : built) {
    order.insert(order.end(), b.var_at_level.begin(), b.var_at_level.end());
  }
  bdd.set_order(order);
  // From the last part up, each above the OR of those below it.
  typename E::node top = bdd.false_node();
  for (std::size_t p = built.size(); p-- > 0;) {
    top = make_flat<E>(built[p].diagram, bdd, top);
  }

  std::vector<std::pair<std::size_t, std::size_t>> nodes(lists.size());
  std::vector<std::size_t> vars(lists.size());
  for (std::size_t p = 0; p < lists.size(); ++p) vars[p] = built[p].var_at_level.size();
  for (std::size_t k = 0; k < points.size(); ++k) {
    drawing(static_cast<long long>(points[k]) - 3);
    for (std::size_t p = 0; p < lists.size(); ++p) {
      const part_observations& seen = built[p].seen;
      nodes[p] = {0, 0};
      if (length_at[p][k] == 0) continue;
      const auto at = static_cast<std::size_t>(
          std::lower_bound(seen.ends.begin(), seen.ends.end(), length_at[p][k]) -
          seen.ends.begin());
      nodes[p] = {seen.table_nodes[at], seen.diagram_nodes[at]};
    }
    std::cout << "Initiating reordering\n";
    std::cout << joined_table_nodes(nodes, vars, declared.size()) << "  nodes identified\n";
  }
  drawing(static_cast<long long>(n) - 2);
  return top;
}

}  // namespace detail

}  // namespace mcsq::quantify
