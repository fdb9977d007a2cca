#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "analysis/engine/construction_limits.h"

namespace mcsq::engine {

struct work_watch;

/// What the construction asks of the fallback engine, which is reordered
/// explicitly at its observation points and watched by the nodes it holds.
template <class E>
concept explicitly_reordered_engine =
    requires(typename E::manager& m, const typename E::manager& cm, const typename E::node& n,
             std::span<const std::uint32_t> order, std::size_t growth) {
      // The live nodes that the last count found, read without a collection.
      { cm.nodes_in_use() } -> std::convertible_to<std::size_t>;
      // The nodes held while `n` and the variables are all that is held.
      { cm.node_count(n) } -> std::convertible_to<std::size_t>;
      // The nodes of the diagram `n` alone, the constants left out.
      { cm.diagram_nodes(n) } -> std::convertible_to<std::size_t>;
      // Live nodes before and after the last sifting.
      { cm.sifted_from() } -> std::convertible_to<std::size_t>;
      { cm.sifted_to() } -> std::convertible_to<std::size_t>;
      // The growth over the last sifting that calls for the next one.
      { m.sift_at_growth(growth) };
      // `n` moved into a fresh node table where the table has grown far
      // past it; only where `n` and the variables are all that is held.
      { m.compacted(n) } -> std::same_as<typename E::node>;
      // A fresh node table in the order `order`; only where nothing but the
      // variables is held.
      { m.start_over_in(order) };
    };

/// What the construction asks of an engine whose managers may build on two
/// threads at once (`independent_managers`): counted work, the same on every
/// run of the same calls, by which two constructions are compared.
template <class E>
concept work_counting_engine =
    requires(typename E::manager& m, const typename E::manager& cm, double units,
             work_watch* watch, unsigned parts, std::size_t live) {
      { cm.work() } -> std::convertible_to<double>;
      { m.charge(units) };
      // Nodes with a reference: the same on every run of the same calls.
      { cm.live_nodes() } -> std::convertible_to<std::size_t>;
      { m.watch(watch) };
      { m.keep_to_share(parts) };
      // The first sifting by `reorder_if_grown` comes at `live` nodes.
      { m.sift_from(live) };
    };

/// What the construction and the evaluation need of a BDD engine. Each engine
/// is a thin adapter over its library (BuDDy, CUDD) with these member names;
/// the construction and the evaluation are templates over it and the run
/// picks the instantiation once, at start-up.
///
/// Every failure inside an engine (an undeclared name, out of memory, an error
/// code of the library) throws `mcsq::run_error`; none aborts or exits.
///
/// Lifetimes: a manager is move-only and owns its nodes; every node handle
/// must be gone before its manager is destroyed. Node handles are counted
/// references, so the engine may reclaim whatever no handle refers to.
template <class E>
concept bdd_engine = requires(typename E::manager& m, const typename E::manager& cm,
                              const typename E::node& n, std::span<const std::string_view> names,
                              std::span<const typename E::node> roots, const std::string& path,
                              std::uint32_t index, std::string_view name) {
  // True for the fallback engine, which is reordered explicitly.
  { E::is_fallback } -> std::convertible_to<bool>;
  // True when two managers may be used on two threads at once; such an
  // engine's managers also count their work (`work`, `charge`, `watch`,
  // `keep_to_share`, see the CUDD engine).
  { E::independent_managers } -> std::convertible_to<bool>;
  // Every tuned constant of the construction on this engine.
  { E::limits } -> std::convertible_to<construction_limits>;
  // BDD(): a new manager with no variables, one per diagram.
  typename E::manager;
  requires std::default_initializable<typename E::manager>;
  requires std::movable<typename E::manager>;
  // The engine picks and applies a new variable order, which may be the
  // order it has; nodes stay valid.
  { E::reorder(m) };
  // A point between operations where automatic reordering, when on, may
  // reorder by the engine's rule of growth since the last reordering. From
  // the first such call on, automatic reordering happens only at these
  // points, never inside an operation. True when it reordered.
  { m.reorder_if_grown() } -> std::convertible_to<bool>;

  // Automatic dynamic reordering on or off.
  { m.configure(true) };
  // Each name becomes a variable, in order; a variable's index is its place
  // among all names declared in the manager so far.
  { m.declare(names) };
  { cm.var(index) } -> std::same_as<typename E::node>;
  { cm.var(name) } -> std::same_as<typename E::node>;
  { cm.var_count() } -> std::convertible_to<std::size_t>;
  // The variable's place in the current order, 0 at the top; it changes only
  // when the manager reorders.
  { cm.level(index) } -> std::convertible_to<std::uint32_t>;
  // Moves the variables to the levels of `order` (the variable at each
  // level), keeping every diagram.
  { m.set_order(std::span<const std::uint32_t>()) };
  // How many times the manager has reordered so far.
  { cm.reorderings() } -> std::convertible_to<std::uint64_t>;
  // if n1 then n2 else n3. Constant time when n1 is a variable that lies
  // above every variable of the other two.
  { cm.ite(n, n, n) } -> std::same_as<typename E::node>;
  // The name of a node's variable, as declared.
  { cm.var_name(n) } -> std::convertible_to<std::string_view>;
  { cm.node_count() } -> std::convertible_to<std::size_t>;
  // A printable summary of the manager, one or more lines without a final
  // line end.
  { cm.text() } -> std::convertible_to<std::string>;
  // Exactly "TRUE" for the constant true, "FALSE" for the constant false.
  { cm.to_expr(n) } -> std::convertible_to<std::string>;
  // Writes the diagram below `roots` to the file `path` as JSON.
  { cm.dump(path, roots) };
  { cm.true_node() } -> std::same_as<typename E::node>;
  { cm.false_node() } -> std::same_as<typename E::node>;

  typename E::node;
  requires std::copyable<typename E::node>;
  { n & n } -> std::same_as<typename E::node>;
  { n | n } -> std::same_as<typename E::node>;
  { n == n } -> std::convertible_to<bool>;
  { n.is_constant() } -> std::convertible_to<bool>;
  { n.is_true() } -> std::convertible_to<bool>;
  // The true cofactors of the node's function (complement edges applied).
  { n.high() } -> std::same_as<typename E::node>;
  { n.low() } -> std::same_as<typename E::node>;
  // The declaration index of the node's variable.
  { n.var_index() } -> std::convertible_to<std::uint32_t>;
  // A hash key: equal ids denote the same function of the same manager.
  { n.id() } -> std::convertible_to<std::uint64_t>;
} && (!E::is_fallback || explicitly_reordered_engine<E>) &&
                     (!E::independent_managers || work_counting_engine<E>);

}  // namespace mcsq::engine
