#pragma once

#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"
#include "analysis/common/timestamp.h"
#include "analysis/quantify/engine.h"
#include "app/progress.h"

namespace mcsq::quantify {

/// Passes between two explicit reorderings of the fallback engine.
inline constexpr long long reorder_interval = 300;

namespace detail {

inline std::string cutset_place(std::size_t position, std::string_view ie) {
  std::string place = "BDD cut set #" + std::to_string(position + 1);
  if (!ie.empty()) place += " of initiating event '" + std::string(ie) + "'";
  return place;
}

}  // namespace detail

/// Builds the BDD of one initiating event: the disjunction over `bdd_mcs` of
/// the conjunction of each cut set's events, in a manager of its own.
///
/// Only the names of `be_list` that some cut set uses become variables, in
/// `be_list` order: the variable order is the same as with every name
/// declared, but the engine never holds variables no diagram needs.
///
/// The fallback engine (no automatic reordering) is reordered explicitly in
/// the 301st pass of the loop and every 300th after it; the progress bar is
/// drawn once per pass, with the counts 0 to N−2 of N.
///
/// @pre every symbol of `bdd_mcs` and `be_list` is an id of `names`.
/// @returns the manager and the top node; the node must go before the manager.
/// Throws `run_error` for an empty list, a cut set without events or an event
/// outside `be_list`, at the cut set in hand; `ie` names the initiating event
/// in those messages.
template <bdd_engine E>
std::pair<typename E::manager, typename E::node> create_bdd(const cutset_list& bdd_mcs,
                                                            std::span<const symbol> be_list,
                                                            const symbol_table& names,
                                                            std::string_view ie = {}) {
  using node = typename E::node;
  constexpr bool py_flag = E::is_fallback;
  constexpr std::uint32_t undeclared = UINT32_MAX;

  typename E::manager bdd;
  bdd.configure(!py_flag);
  const std::size_t n = bdd_mcs.size();
  std::cout << "Processing  " << n << "  cutsets with BDD\n";

  // Symbol -> place in be_list, then the names the cut sets use, in be_list
  // order; a used place's variable index is its rank among the used places.
  std::vector<std::uint32_t> var_of(names.size(), undeclared);
  for (std::size_t p = be_list.size(); p-- > 0;) var_of[be_list[p]] = static_cast<std::uint32_t>(p);
  std::vector<char> used(be_list.size(), 0);
  for (symbol s : bdd_mcs.elements()) {
    if (var_of[s] != undeclared) used[var_of[s]] = 1;
  }
  std::vector<std::string_view> declared;
  std::vector<std::uint32_t> rank(be_list.size(), undeclared);
  for (std::size_t p = 0; p < be_list.size(); ++p) {
    if (!used[p]) continue;
    rank[p] = static_cast<std::uint32_t>(declared.size());
    declared.push_back(names.name(be_list[p]));
  }
  for (auto& v : var_of) {
    if (v != undeclared) v = rank[v];
  }
  bdd.declare(std::span<const std::string_view>(declared));

  std::vector<node> factors;
  auto conjunction = [&](std::size_t position) -> node {
    auto row = bdd_mcs[position];
    if (row.empty()) {
      throw run_error(detail::cutset_place(position, ie) +
                      " holds no basic event (it named only its initiating event)");
    }
    factors.clear();
    for (symbol s : row) {
      if (var_of[s] == undeclared) {
        throw run_error("event '" + std::string(names.name(s)) + "' of " +
                        detail::cutset_place(position, ie) +
                        " is not a BDD variable: it is not in the basic-event table");
      }
      factors.push_back(bdd.var(var_of[s]));
    }
    node z = factors[0];
    for (std::size_t k = 1; k < factors.size(); ++k) z = z & factors[k];
    return z;
  };

  if (n == 0) {
    throw run_error(ie.empty() ? std::string("no cut sets to build a BDD from")
                               : "initiating event '" + std::string(ie) +
                                     "' has no cut sets to build a BDD from");
  }
  node top = conjunction(0);
  long long counter = 0;
  long long progress_counter = 0;
  const auto total = static_cast<long long>(n);
  for (std::size_t i = 1; i < n; ++i) {
    node z = conjunction(i);
    top = top | z;
    if (counter == reorder_interval && py_flag) {
      std::cout << "Initiating reordering\n";
      std::cout << bdd.node_count() << "  nodes identified\n";
      E::reorder(bdd);
      counter = 0;
    }
    progress(progress_counter, total);
    ++progress_counter;
    ++counter;
  }
  factors.clear();

  std::cout << "BDD generated  " << timestamp() << '\n';
  std::cout << bdd.text() << '\n';
  return {std::move(bdd), std::move(top)};
}

}  // namespace mcsq::quantify
