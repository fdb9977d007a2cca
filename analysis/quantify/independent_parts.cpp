/*
 * Splits a cut-set list into groups that share no variable. The constructor links the variables of
 * each cut set by union-find and then numbers the resulting parts; lists_of_parts counts the cut
 * sets in each part, and deals them out in a second pass only if at least two parts are long
 * enough.
 */
#include "analysis/quantify/independent_parts.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "analysis/quantify/level_rows.h"

namespace mcsq::quantify {

namespace {

// Union-find over the variables, with path halving.
std::uint32_t root_of(std::vector<std::uint32_t>& parent, std::uint32_t v) {
  while (parent[v] != v) {
    parent[v] = parent[parent[v]];
    v = parent[v];
  }
  return v;
}

}  // namespace

independent_parts::independent_parts(const cutset_list& cuts,
                                     std::span<const std::uint32_t> var_of,
                                     std::size_t variables)
    : part_of_(variables) {
  std::vector<std::uint32_t> parent(variables);
  std::iota(parent.begin(), parent.end(), 0u);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    // Holds the root of everything this cut set has joined so far, so each further variable needs
    // just one lookup of its own.
    std::uint32_t first = not_a_variable;
    for (symbol s : cuts[i]) {
      const std::uint32_t v = var_of[s];
      if (v == not_a_variable) continue;
      if (first == not_a_variable) {
        first = root_of(parent, v);
        continue;
      }
      const std::uint32_t r = root_of(parent, v);
      if (r == first) continue;
      // The smaller root stays, so that a root is its part's first variable.
      if (r < first) {
        // For a cut set naming variables 5 and 3, first is 5 and r is 3, so 5 is hung below 3 and
        // 3 carries on as the root.
        parent[first] = r;
        first = r;
      } else {
        parent[r] = first;
      }
    }
  }
  // Parts numbered by their first variable.
  std::vector<std::uint32_t> number(variables, not_a_variable);
  // A root is the smallest variable of its part, so it is met before the others. With four
  // variables and the one cut set {1,3}, the parts are 0, 1, 2, 1 and the count is 3.
  for (std::uint32_t v = 0; v < variables; ++v) {
    const std::uint32_t r = root_of(parent, v);
    if (number[r] == not_a_variable) number[r] = static_cast<std::uint32_t>(count_++);
    part_of_[v] = number[r];
  }
}

std::vector<cutset_list> lists_of_parts(const cutset_list& cuts,
                                        std::span<const std::uint32_t> var_of,
                                        std::size_t variables, std::size_t cutsets_alone,
                                        std::vector<std::uint32_t>* list_of_cutset) {
  const independent_parts parts(cuts, var_of, variables);
  if (parts.count() < 2) return {};
  std::vector<std::size_t> cutsets_in(parts.count(), 0);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const auto row = cuts[i];
    // These tests cover the whole list before the second pass, which can then read row[0] and its
    // variable unchecked.
    if (row.empty()) return {};
    for (symbol s : row) {
      if (var_of[s] == not_a_variable) return {};
    }
    // The constructor has put all events of a row in one part, so the first event speaks for the
    // row.
    ++cutsets_in[parts.part_of(var_of[row[0]])];
  }
  const auto alone = std::count_if(cutsets_in.begin(), cutsets_in.end(),
                                   [&](std::size_t c) { return c >= cutsets_alone; });
  if (alone < 2) return {};
  // Lists numbered as their first cut sets come; the short parts share the
  // list of a part numbered after the real ones.
  constexpr std::size_t none = SIZE_MAX;
  const std::size_t short_ones = parts.count();
  // The extra last slot belongs to the list shared by the short parts.
  std::vector<std::size_t> list_of_part(parts.count() + 1, none);
  std::vector<cutset_list> lists;
  if (list_of_cutset != nullptr) list_of_cutset->assign(cuts.size(), 0);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const auto row = cuts[i];
    const std::size_t p = parts.part_of(var_of[row[0]]);
    const std::size_t owner = cutsets_in[p] >= cutsets_alone ? p : short_ones;
    if (list_of_part[owner] == none) {
      list_of_part[owner] = lists.size();
      lists.emplace_back();
    }
    // For a short part this copies the shared list's number into its own slot. With cutsets_alone
    // = 2 and rows from parts 0, 1, 0, 2, 2, 3, parts 1 and 3 are short and the rows go to lists
    // 0, 1, 0, 2, 2, 1.
    list_of_part[p] = list_of_part[owner];
    lists[list_of_part[p]].push_back(row);
    if (list_of_cutset != nullptr) (*list_of_cutset)[i] = static_cast<std::uint32_t>(list_of_part[p]);
  }
  return lists;
}

}  // namespace mcsq::quantify
