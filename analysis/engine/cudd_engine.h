#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <cudd.h>

#include "analysis/engine/construction_limits.h"
#include "analysis/engine/variable_names.h"
#include "analysis/engine/work_watch.h"

namespace mcsq::engine {

/// The preferred engine, on CUDD 3.0, with automatic dynamic reordering
/// (sifting) once configured. Managers are independent of each other.
struct cudd_engine {
  static constexpr bool is_fallback = false;
  /// Two managers may build on two threads at once.
  static constexpr bool independent_managers = true;
  /// The construction's constants on this engine.
  static constexpr construction_limits limits{};
  class manager;
  class node;
  /// Sifting now, whatever the automatic reordering does. Every node keeps
  /// its function.
  static void reorder(manager& bdd);
};

namespace cudd_detail {

/// Throws the run_error for CUDD's pending error code, naming `operation`,
/// and clears the code.
[[noreturn]] void raise(DdManager* dd, const char* operation);
[[noreturn]] void raise_misuse(const char* operation, const char* what);

/// A manager's counted work outside CUDD's own counts, and where it reports.
struct work_meter {
  DdManager* dd = nullptr;
  double charged = 0.0;
  work_watch* watch = nullptr;
  bool sifting = false;  // each variable sifted is charged as it starts
};

}  // namespace cudd_detail

/// A counted reference to a CUDD node. The pointer carries CUDD's complement
/// bit: a handle and its negation point at the same stored node, and the
/// stored node's children belong to the uncomplemented function.
class cudd_engine::node {
 public:
  /// No function of any manager; only assignable.
  node() noexcept = default;
  node(const node& other) noexcept : dd_(other.dd_), n_(other.n_) {
    if (n_ != nullptr) Cudd_Ref(n_);
  }
  node(node&& other) noexcept : dd_(other.dd_), n_(std::exchange(other.n_, nullptr)) {}
  node& operator=(const node& other) noexcept {
    if (other.n_ != nullptr) Cudd_Ref(other.n_);
    release();
    dd_ = other.dd_;
    n_ = other.n_;
    return *this;
  }
  node& operator=(node&& other) noexcept {
    std::swap(dd_, other.dd_);
    std::swap(n_, other.n_);
    return *this;
  }
  ~node() { release(); }

  friend node operator&(const node& a, const node& b) {
    a.check_pair(b, "AND");
    return node::made(a.dd_, Cudd_bddAnd(a.dd_, a.n_, b.n_), "AND");
  }
  friend node operator|(const node& a, const node& b) {
    a.check_pair(b, "OR");
    return node::made(a.dd_, Cudd_bddOr(a.dd_, a.n_, b.n_), "OR");
  }
  /// The complement of the function: the same stored node, complement bit flipped.
  node operator!() const {
    if (n_ == nullptr) [[unlikely]] cudd_detail::raise_misuse("NOT", "an empty node handle");
    return node(dd_, Cudd_Not(n_));
  }
  friend bool operator==(const node& a, const node& b) noexcept { return a.n_ == b.n_; }

  bool is_constant() const noexcept { return n_ != nullptr && Cudd_IsConstant(n_); }
  bool is_true() const noexcept { return n_ != nullptr && n_ == Cudd_ReadOne(dd_); }
  /// The true cofactors: a complemented handle passes its complement on to
  /// both children of the stored node.
  node high() const {
    check_inner("high");
    return node(dd_, Cudd_NotCond(Cudd_T(n_), Cudd_IsComplement(n_)));
  }
  node low() const {
    check_inner("low");
    return node(dd_, Cudd_NotCond(Cudd_E(n_), Cudd_IsComplement(n_)));
  }
  /// CUDD's variable index, which is the declaration index and does not
  /// change when reordering moves the variable's level.
  std::uint32_t var_index() const {
    check_inner("var_index");
    return Cudd_NodeReadIndex(n_);
  }
  /// The pointer bits, complement bit included: a function and its negation
  /// have different ids.
  std::uint64_t id() const noexcept { return reinterpret_cast<std::uintptr_t>(n_); }

 private:
  friend class cudd_engine::manager;
  // Takes a new reference to `n`, a live node of `dd`.
  node(DdManager* dd, DdNode* n) noexcept : dd_(dd), n_(n) { Cudd_Ref(n_); }
  static node made(DdManager* dd, DdNode* n, const char* operation) {
    if (n == nullptr) [[unlikely]] cudd_detail::raise(dd, operation);
    return node(dd, n);
  }

  void release() noexcept {
    if (n_ != nullptr) Cudd_RecursiveDeref(dd_, n_);
  }
  void check_pair(const node& other, const char* operation) const {
    if (n_ == nullptr || other.n_ == nullptr) [[unlikely]]
      cudd_detail::raise_misuse(operation, "an empty node handle");
    if (dd_ != other.dd_) [[unlikely]] cudd_detail::raise_misuse(operation, "nodes of two managers");
  }
  void check_inner(const char* operation) const {
    if (n_ == nullptr) [[unlikely]] cudd_detail::raise_misuse(operation, "an empty node handle");
    if (Cudd_IsConstant(n_)) [[unlikely]] cudd_detail::raise_misuse(operation, "a constant node");
  }

  DdManager* dd_ = nullptr;
  DdNode* n_ = nullptr;
};

class cudd_engine::manager {
 public:
  manager();
  manager(const manager&) = delete;
  manager& operator=(const manager&) = delete;
  manager(manager&& other) noexcept;
  manager& operator=(manager&& other) noexcept;
  /// Every node handle of the manager must be gone by now.
  ~manager();

  /// Automatic dynamic reordering by sifting on or off.
  void configure(bool reordering);
  /// With automatic reordering on: sifting once the live nodes have reached a
  /// threshold, which then becomes four times what the sifting left. From the
  /// first call on, CUDD no longer reorders inside operations.
  bool reorder_if_grown();
  /// Until `reorder_if_grown` has sifted, its sifting comes at `live_nodes`
  /// instead of the default; the later ones still at four times what the
  /// last one left, and never below it.
  void sift_from(std::size_t live_nodes);
  /// Moves the variables to the levels of `var_at_level` (the variable index
  /// at each level, a permutation of all of them), keeping every diagram.
  void set_order(std::span<const std::uint32_t> var_at_level);

  /// Each name becomes the next variable. Throws run_error for a name
  /// declared before; the names ahead of it are declared.
  void declare(std::span<const std::string_view> names);
  node var(std::uint32_t index) const;
  node var(std::string_view name) const;
  std::size_t var_count() const noexcept { return names_.size(); }
  std::uint32_t level(std::uint32_t index) const;
  /// Siftings and changes of order by set_order.
  std::uint64_t reorderings() const {
    return Cudd_ReadReorderings(live("reorderings")) + orders_set_;
  }
  node ite(const node& f, const node& g, const node& h) const;
  std::string_view var_name(const node& n) const { return var_name(n.var_index()); }
  std::string_view var_name(std::uint32_t index) const;
  /// Live nodes, without the constants and the variables no diagram uses.
  std::size_t node_count() const;
  /// "CUDD manager: N nodes, V variables, R reorderings, peak P nodes, M MiB"
  std::string text() const;
  std::string to_expr(const node& n) const;
  void dump(const std::string& path, std::span<const node> roots) const;
  node true_node() const;
  node false_node() const;
  /// Caps the live nodes at `nodes` (0: no cap); an operation that needs
  /// more fails with run_error.
  void limit_nodes(std::size_t nodes);
  /// Nodes that still hold references beyond the manager's own; 0 once every
  /// handle is gone.
  int unreleased_references() const;
  /// Time spent in reorderings so far, automatic ones included.
  double reordering_seconds() const;

  /// The work done so far in counted units, the same on every run of the
  /// same calls (CUDD's own counts, such as its cache lookups, depend on
  /// where its nodes lie in memory): an eighth per live node for each
  /// variable that a sifting moves (counted as the variable's turn comes), a
  /// quarter per live node and variable at the start of each change of order
  /// (what moving every variable through the levels may cost), and what
  /// `charge` added.
  double work() const;
  /// Nodes with a reference, the variables' own included: the same on every
  /// run of the same calls.
  std::size_t live_nodes() const;
  /// Counts `units` of work done outside CUDD.
  void charge(double units);
  /// Until `watch` is called again with nullptr, the operations report the
  /// work to `w` as they go, and fail with run_error once `w->stop` is set
  /// (a sifting under way stops early, keeping every diagram).
  void watch(work_watch* w);
  /// Keeps the manager to `1 / parts` of the memory budget of the run.
  void keep_to_share(unsigned parts);

 private:
  friend struct cudd_engine;
  DdManager* live(const char* operation) const;
  void refuse_if_stopped(const char* what) const;
  void charge_order_change();
  void sift();

  DdManager* dd_ = nullptr;  // nullptr: moved from
  variable_names names_;
  bool auto_reordering_ = false;
  long first_sifting_ = 0;  // live nodes for the first sifting; 0: the engine's default
  bool grown_sifted_ = false;  // reorder_if_grown has sifted
  long sift_at_ = 0;  // live nodes that call for the next reordering; 0: CUDD's own rule
  std::uint64_t orders_set_ = 0;
  // Where CUDD's termination callback finds it, whatever moves the manager.
  std::unique_ptr<cudd_detail::work_meter> meter_ = std::make_unique<cudd_detail::work_meter>();
};

}  // namespace mcsq::engine
