#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tsl/hopscotch_map.h>

#include "analysis/engine/engine.h"

namespace mcsq::evaluation {

/// A diagram read once into plain arrays, so that it can be evaluated for
/// many samples at a time, on any thread, without the engine. Every node
/// stands after both its children, so one pass from the front evaluates it
/// all. Each node's value goes to a row of the evaluation's table, and a row
/// is taken again once the last node that reads it is done: the table holds
/// only the values still needed, far fewer rows than nodes on most diagrams.
/// Row 0 holds the constant false, row 1 the constant true.
struct flat_diagram {
  struct node {
    std::uint32_t variable;  // an index into `variables`
    std::uint32_t high;      // the rows of the two children
    std::uint32_t low;
    std::uint32_t out;  // the node's own row
  };
  std::vector<node> nodes;
  /// The names of the diagram's variables, as the engine declared them.
  std::vector<std::string> variables;
  std::uint32_t top = 0;  // the row of the top node
  std::uint32_t rows = 2;

  std::size_t size() const { return nodes.size() + 2; }
};

/// Gives every node of `d`, whose `high` and `low` name nodes (0 and 1 the
/// constants, node i + 2 at nodes[i]), its row, and turns those fields and
/// `top` into rows.
inline void assign_rows(flat_diagram& d) {
  const std::size_t n = d.nodes.size();
  std::vector<std::uint32_t> last_use(n + 2, 0);
  for (std::size_t p = 0; p < n; ++p) {
    for (std::uint32_t c : {d.nodes[p].high, d.nodes[p].low}) {
      last_use[c] = static_cast<std::uint32_t>(p + 2);
    }
  }
  last_use[d.top] = UINT32_MAX;  // the result stays
  std::vector<std::uint32_t> row_of(n + 2);
  row_of[0] = 0;
  row_of[1] = 1;
  std::vector<std::uint32_t> free_rows;
  std::uint32_t next = 2;
  for (std::size_t p = 0; p < n; ++p) {
    flat_diagram::node& x = d.nodes[p];
    const auto i = static_cast<std::uint32_t>(p + 2);
    std::uint32_t out;
    if (free_rows.empty()) {
      out = next++;
    } else {
      out = free_rows.back();
      free_rows.pop_back();
    }
    row_of[i] = out;
    // The children's rows are given back after the node's own is taken: a
    // node never writes the row it reads.
    const std::uint32_t high = x.high, low = x.low;
    x.high = row_of[high];
    x.low = row_of[low];
    x.out = out;
    if (high >= 2 && last_use[high] == i) free_rows.push_back(row_of[high]);
    if (low >= 2 && low != high && last_use[low] == i) free_rows.push_back(row_of[low]);
  }
  d.top = row_of[d.top];
  d.rows = next;
}

/// Reads the diagram below `top` as the evaluation reads it: the true and the
/// false cofactor of every node (complement edges applied), the node's
/// variable by name; nodes are told apart by their ids. Explicit stack, any
/// depth.
template <engine::bdd_engine E>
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
    out.nodes.push_back({variable_of[v], f.high, f.low, 0});
    index.emplace(f.u.id(), last);
    stack.pop_back();
    if (!stack.empty()) {
      frame& caller = stack.back();
      (caller.stage == 1 ? caller.high : caller.low) = last;
    }
  }
  out.top = last;
  assign_rows(out);
  return out;
}

}  // namespace mcsq::evaluation
