#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tsl/hopscotch_map.h>

#include "analysis/engine/engine.h"

namespace mcsq::uncertainty {

/// A diagram read once into plain arrays, so that it can be evaluated for
/// many samples at a time, on any thread, without the engine. Node 0 is the
/// constant false, node 1 the constant true; every other node stands after
/// both its children, so one pass from the front evaluates it all.
struct flat_diagram {
  struct node {
    std::uint32_t variable;  // an index into `variables`
    std::uint32_t high;
    std::uint32_t low;
  };
  std::vector<node> nodes;  // from node 2 on: nodes[i - 2]
  /// The names of the diagram's variables, as the engine declared them.
  std::vector<std::string> variables;
  std::uint32_t top = 0;

  std::size_t size() const { return nodes.size() + 2; }
};

/// Reads the diagram below `top` as the evaluation reads it: the true and the
/// false cofactor of every node (complement edges applied), the node's
/// variable by name; nodes are told apart by their ids. Explicit stack, any
/// depth.
template <quantify::bdd_engine E>
flat_diagram flatten(const typename E::manager& bdd, const typename E::node& top) {
  using node = typename E::node;
  flat_diagram out;
  auto constant = [](const node& n) -> std::uint32_t { return n.is_true() ? 1U : 0U; };
  if (top.is_constant()) {
    out.top = constant(top);
    return out;
  }
  tsl::hopscotch_map<std::uint64_t, std::uint32_t> index;
  index.reserve(bdd.node_count());
  std::vector<std::uint32_t> variable_of(bdd.var_count(), UINT32_MAX);
  struct frame {
    node u;
    std::uint32_t high = UINT32_MAX;
    std::uint32_t low = UINT32_MAX;
    int stage = 0;  // 0: high next, 1: low next, 2: both known
  };
  std::vector<frame> stack;
  std::uint32_t last = 0;  // the index of the node finished last
  // Stores the index of `n` in `slot` when it is known; otherwise pushes it.
  auto resolve = [&](const node& n, std::uint32_t& slot) {
    if (n.is_constant()) {
      slot = constant(n);
      return true;
    }
    if (auto it = index.find(n.id()); it != index.end()) {
      slot = it->second;
      return true;
    }
    stack.push_back(frame{n});
    return false;
  };
  std::uint32_t ignored = 0;
  resolve(top, ignored);
  while (!stack.empty()) {
    const std::size_t at = stack.size() - 1;
    if (stack[at].stage == 0) {
      stack[at].stage = 1;
      node high = stack[at].u.high();
      std::uint32_t found = 0;
      if (resolve(high, found)) stack[at].high = found;
      continue;
    }
    if (stack[at].stage == 1) {
      stack[at].stage = 2;
      node low = stack[at].u.low();
      std::uint32_t found = 0;
      if (resolve(low, found)) stack[at].low = found;
      continue;
    }
    frame& f = stack[at];
    std::uint32_t v = f.u.var_index();
    if (variable_of[v] == UINT32_MAX) {
      variable_of[v] = static_cast<std::uint32_t>(out.variables.size());
      out.variables.emplace_back(bdd.var_name(f.u));
    }
    last = static_cast<std::uint32_t>(out.nodes.size() + 2);
    out.nodes.push_back({variable_of[v], f.high, f.low});
    index.emplace(f.u.id(), last);
    stack.pop_back();
    if (!stack.empty()) {
      frame& caller = stack.back();
      (caller.stage == 1 ? caller.high : caller.low) = last;
    }
  }
  out.top = last;
  return out;
}

}  // namespace mcsq::uncertainty
