#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/engine/engine.h"

namespace mcsq::quantify {

/// The diagram `root` of another manager, made again in `to`, whose
/// variables are declared with the same indices. Where `to` orders the
/// variables of `root` as that manager does, each node costs one `ite` of
/// constant time; in another order the result is the same function.
/// Walked bottom up from an explicit stack, so that no depth of the diagram
/// nests calls.
template <bdd_engine E>
typename E::node copy_diagram(const typename E::node& root, const typename E::manager& to) {
  using node = typename E::node;
  auto constant = [&](const node& n) { return n.is_true() ? to.true_node() : to.false_node(); };
  if (root.is_constant()) return constant(root);
  std::unordered_map<std::uint64_t, node> made;
  auto made_of = [&](const node& n) -> const node* {
    if (n.is_constant()) return nullptr;
    auto it = made.find(n.id());
    return it == made.end() ? nullptr : &it->second;
  };
  std::vector<node> stack{root};
  while (!stack.empty()) {
    const node n = stack.back();
    if (made.count(n.id()) != 0) {
      stack.pop_back();
      continue;
    }
    const node high = n.high(), low = n.low();
    const node* h = made_of(high);
    const node* l = made_of(low);
    if (h == nullptr && !high.is_constant()) {
      stack.push_back(high);
      continue;
    }
    if (l == nullptr && !low.is_constant()) {
      stack.push_back(low);
      continue;
    }
    node copied = to.ite(to.var(n.var_index()), h != nullptr ? *h : constant(high),
                         l != nullptr ? *l : constant(low));
    made.emplace(n.id(), std::move(copied));
    stack.pop_back();
  }
  return made.at(root.id());
}

}  // namespace mcsq::quantify
