#pragma once

#include <string_view>
#include <vector>

#include "analysis/engine/engine.h"
#include "analysis/evaluation/flat_diagram.h"

namespace mcsq::quantify {

/// The diagram `d` (read from another manager by `evaluation::flatten`)
/// made in `to`, each variable as the one of the same name there, and its
/// constant false as `below`. Where `to` orders the variables as `d`'s
/// manager did and all of them above those of `below`, each node costs one
/// `ite` of constant time, and the result is the OR of `d` and `below`; in
/// another order it is still that function. The nodes are made in the rows
/// the evaluation would use, so only the nodes still to be read are held.
template <engine::bdd_engine E>
typename E::node make_flat(const evaluation::flat_diagram& d, const typename E::manager& to,
                           const typename E::node& below) {
  using node = typename E::node;
  std::vector<node> var;
  var.reserve(d.variables.size());
  for (const std::string& name : d.variables) var.push_back(to.var(std::string_view(name)));
  std::vector<node> row(d.rows);
  row[0] = below;
  row[1] = to.true_node();
  for (const evaluation::flat_diagram::node& n : d.nodes) {
    row[n.out] = to.ite(var[n.variable], row[n.high], row[n.low]);
  }
  return row[d.top];
}

/// The diagram `root` of the manager `from`, made again in `to`, which
/// declares the same names. Where `to` orders the variables of `root` as
/// `from` does, each node costs one `ite` of constant time; in another order
/// the result is the same function.
template <engine::bdd_engine E>
typename E::node copy_diagram(const typename E::manager& from, const typename E::node& root,
                              const typename E::manager& to) {
  return make_flat<E>(evaluation::flatten<E>(from, root), to, to.false_node());
}

}  // namespace mcsq::quantify
