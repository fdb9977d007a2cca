#pragma once

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/hopscotch_map.h>

#include "analysis/common/console.h"
#include "analysis/common/event_value.h"
#include "analysis/common/number_text.h"
#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/engine.h"
#include "analysis/quantify/recursion_allowance.h"
#include "analysis/quantify/variable_value.h"

namespace mcsq::quantify {

/// The memo table of an evaluation: node id to value, for the nodes of one
/// manager only. Constant nodes are never stored.
using node_values = tsl::hopscotch_map<std::uint64_t, double>;

/// The exact probability of the function below `u`, by Shannon expansion:
/// q = q_node × q_high + (1 − q_node) × q_low, with the true branch evaluated
/// completely before the false branch. A variable takes its `ies` value when
/// its name is an IE, its `bes` value otherwise. A node whose value is below
/// 0.0 prints "VAR value" once, when it is first evaluated.
///
/// The expansion keeps its own stack, but counts nesting as the recursive form
/// would: the top call is level 1 and every call, also one answered by the
/// memo or a constant, is one level deeper than its caller. A level beyond
/// `recursion_allowance` throws `run_error`, as does a value that is not a
/// number or a variable that is in neither table.
///
/// `memo` holds the values of the nodes met so far: a node in it is not
/// expanded again (nor its line printed again). A caller that evaluates one
/// diagram once takes the overload below, which keeps a memo of its own.
template <engine::bdd_engine E>
double quantify_node(const typename E::manager& bdd, const typename E::node& u,
                     const event_table& bes, const event_table& ies, const symbol_table& names,
                     node_values& memo) {
  using node = typename E::node;
  struct frame {
    node u;
    std::uint64_t key;
    int stage;  // 0: call high, 1: in high, 2: call low, 3: in low, 4: done
    double q_node;
    double q_high;
    double q_low;
  };

  if (memo.empty()) memo.reserve(bdd.node_count());

  // Each variable's value is read once per call, when its first node is
  // expanded, so a bad value stops the run exactly there.
  std::vector<double> q_of(bdd.var_count());
  std::vector<char> read(bdd.var_count(), 0);
  auto value_of = [&](const node& n, std::uint32_t var) -> double {
    if (read[var]) return q_of[var];
    q_of[var] = variable_value(bdd.var_name(n), bes, ies, names);
    read[var] = 1;
    return q_of[var];
  };

  std::vector<frame> stack;
  double result = 0.0;

  // Starts the call on `n` at nesting `level`: answers it at once from the memo
  // or as a constant, or pushes its frame for expansion.
  auto call = [&](const node& n, std::size_t level) -> std::optional<double> {
    if (level > static_cast<std::size_t>(recursion_allowance)) {
      throw run_error("the BDD evaluation exceeded the recursion allowance of " +
                      std::to_string(recursion_allowance) + " nested calls");
    }
    std::uint64_t key = n.id();
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    // The engine's to_expr is "TRUE" exactly for the true node: ask the node.
    if (n.is_constant()) return n.is_true() ? 1.0 : 0.0;
    std::uint32_t var = n.var_index();
    double q_node = value_of(n, var);
    stack.push_back(frame{n, key, 0, q_node, 0.0, 0.0});
    return std::nullopt;
  };
  auto deliver = [&](double q) {
    if (stack.empty()) {
      result = q;
      return;
    }
    frame& caller = stack.back();
    if (caller.stage == 1) {
      caller.q_high = q;
      caller.stage = 2;
    } else {
      caller.q_low = q;
      caller.stage = 4;
    }
  };

  if (auto q = call(u, 1)) return *q;
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.stage == 0) {
      f.stage = 1;
      // `f` may move when the child is pushed: nothing below touches it.
      if (auto q = call(f.u.high(), stack.size() + 1)) deliver(*q);
    } else if (f.stage == 2) {
      f.stage = 3;
      if (auto q = call(f.u.low(), stack.size() + 1)) deliver(*q);
    } else {
      double complement = 1.0 - f.q_node;
      double q = f.q_node * f.q_high + complement * f.q_low;
      memo.emplace(f.key, q);
      if (q < 0.0) std::cout << console_line(bdd.var_name(f.u)) << ' ' << double_text(q) << '\n';
      stack.pop_back();
      deliver(q);
    }
  }
  return result;
}

/// The same with a memo of its own, for the one evaluation of a diagram.
template <engine::bdd_engine E>
double quantify_node(const typename E::manager& bdd, const typename E::node& u,
                     const event_table& bes, const event_table& ies, const symbol_table& names) {
  node_values memo;
  return quantify_node<E>(bdd, u, bes, ies, names, memo);
}

}  // namespace mcsq::quantify
