#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/engine/engine.h"

namespace mcsq::quantify {

/// A diagram read out of its manager, so that it outlives it: every node
/// stands after both its branches. A branch, and `top`, is 0 for the
/// constant false, 1 for the constant true, and 2 + k for `rows[k]`.
struct diagram_rows {
  struct row {
    std::uint32_t var;  // the variable index in the manager read from
    std::uint32_t high, low;
  };
  std::vector<row> rows;
  std::uint32_t top = 0;
};

/// The nodes of `root`, each after its branches. Walked from an explicit
/// stack, so that no depth of the diagram nests calls.
template <bdd_engine E>
diagram_rows read_rows(const typename E::node& root) {
  using node = typename E::node;
  diagram_rows d;
  auto constant = [](const node& n) { return n.is_true() ? 1u : 0u; };
  if (root.is_constant()) {
    d.top = constant(root);
    return d;
  }
  std::unordered_map<std::uint64_t, std::uint32_t> made;  // node id -> branch value
  auto branch = [&](const node& n, std::uint32_t& out) {
    if (n.is_constant()) {
      out = constant(n);
      return true;
    }
    auto it = made.find(n.id());
    if (it == made.end()) return false;
    out = it->second;
    return true;
  };
  std::vector<node> stack{root};
  while (!stack.empty()) {
    const node n = stack.back();
    if (made.count(n.id()) != 0) {
      stack.pop_back();
      continue;
    }
    const node high = n.high(), low = n.low();
    std::uint32_t h = 0, l = 0;
    if (!branch(high, h)) {
      stack.push_back(high);
      continue;
    }
    if (!branch(low, l)) {
      stack.push_back(low);
      continue;
    }
    d.rows.push_back({n.var_index(), h, l});
    made.emplace(n.id(), static_cast<std::uint32_t>(d.rows.size() + 1));
    stack.pop_back();
  }
  d.top = made.at(root.id());
  return d;
}

/// The diagram `d` made in `to`, each variable v of `d` as variable
/// `var_in_to[v]` there (as v itself where `var_in_to` is empty), and its
/// constant false as `below`. Where `to` orders the variables as `d` was
/// ordered and all of them above those of `below`, each node costs one `ite`
/// of constant time, and the result is the OR of `d` and `below`; in another
/// order it is still that function.
template <bdd_engine E>
typename E::node make_rows(const diagram_rows& d, const typename E::manager& to,
                           std::span<const std::uint32_t> var_in_to,
                           const typename E::node& below) {
  using node = typename E::node;
  const node one = to.true_node();
  std::vector<node> made;
  made.reserve(d.rows.size());
  auto of = [&](std::uint32_t b) -> const node& {
    return b == 0 ? below : b == 1 ? one : made[b - 2];
  };
  for (const diagram_rows::row& r : d.rows) {
    const std::uint32_t v = var_in_to.empty() ? r.var : var_in_to[r.var];
    made.push_back(to.ite(to.var(v), of(r.high), of(r.low)));
  }
  return of(d.top);
}

/// The diagram `root` of another manager, made again in `to`, whose
/// variables are declared with the same indices. Where `to` orders the
/// variables of `root` as that manager does, each node costs one `ite` of
/// constant time; in another order the result is the same function.
template <bdd_engine E>
typename E::node copy_diagram(const typename E::node& root, const typename E::manager& to) {
  return make_rows<E>(read_rows<E>(root), to, {}, to.false_node());
}

}  // namespace mcsq::quantify
