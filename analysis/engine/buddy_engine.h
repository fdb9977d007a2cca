#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/engine/construction_limits.h"
#include "analysis/engine/variable_names.h"

// The few BuDDy calls of the hot paths, declared here so that the engine's
// users do not take in <bdd.h> with its global C++ class and macros. The
// engine's source includes <bdd.h> as well, which checks these against it.
extern "C" {
int bdd_and(int, int);
int bdd_or(int, int);
int bdd_ite(int, int, int);
int bdd_not(int);
int bdd_addref(int);
int bdd_delref(int);
int bdd_var(int);
int bdd_low(int);
int bdd_high(int);
}

namespace mcsq::engine {

/// The fallback engine, on BuDDy. BuDDy keeps a single node table per
/// process, so at most one manager lives at a time; managers in sequence
/// share nothing. Automatic reordering stays off unless configured; the
/// construction reorders explicitly through `reorder`.
struct buddy_engine {
  static constexpr bool is_fallback = true;
  /// BuDDy keeps one node table for the whole process.
  static constexpr bool independent_managers = false;
  /// The construction's constants on this engine.
  static constexpr construction_limits limits{};
  class manager;
  class node;
  /// Sifting of single-variable blocks, when the live diagram has grown to
  /// four times what the last sifting left (the first time: to 2,048 nodes,
  /// or twice what its variables alone hold when that is more); otherwise the
  /// order stays. Every node keeps its function.
  static void reorder(manager& bdd);
};

namespace buddy_detail {

/// The generation of the manager that holds BuDDy's node table, 0 when none
/// does. A node of another generation refers to a table that is gone: its
/// handle then neither touches reference counts nor takes part in operations.
inline std::uint64_t live_generation = 0;

/// The first BuDDy error code since the last check, 0 when none. BuDDy's
/// error hook records it; BuDDy itself goes on and returns a placeholder
/// (often the constant false), so every call is checked against it.
inline int pending_error = 0;

/// Operations of BuDDy under way that start again from their beginning when
/// BuDDy jumps back to it: OR, AND, NOT and if-then-else.
inline int operations_under_way = 0;

/// The node that `call` (one of those operations) returns, counted as under
/// way meanwhile.
template <class Call>
int counted_operation(Call&& call) {
  ++operations_under_way;
  const int root = call();
  --operations_under_way;
  return root;
}

/// BuDDy's number of each variable of the live table, by declaration index,
/// and the declaration index of each BuDDy number; both empty while they are
/// the same. A table made again for one diagram numbers its variables by
/// their levels (`manager::compacted`).
inline std::vector<int> buddy_numbers;
inline std::vector<std::uint32_t> declared_indices;

inline int buddy_var(std::uint32_t index) noexcept {
  return buddy_numbers.empty() ? static_cast<int>(index) : buddy_numbers[index];
}
inline std::uint32_t declared_index(int var) noexcept {
  return declared_indices.empty() ? static_cast<std::uint32_t>(var)
                                  : declared_indices[static_cast<std::size_t>(var)];
}
/// Numbers variable v as `numbers[v]` in BuDDy; empty: as v.
void set_numbering(std::vector<int> numbers);

/// Throws the run_error for the pending error (or for `code` when none is
/// pending), naming `operation`, and clears BuDDy's error state.
[[noreturn]] void raise(const char* operation, int code = 0);
[[noreturn]] void raise_dead(const char* operation);
[[noreturn]] void raise_constant(const char* operation);

}  // namespace buddy_detail

/// A counted reference to a BuDDy node; BuDDy stores no complement edges, so
/// a node's id is its place in the node table.
class buddy_engine::node {
 public:
  /// The constant false of no manager; only assignable.
  node() noexcept = default;
  node(const node& other) noexcept : root_(other.root_), generation_(other.generation_) { acquire(); }
  node(node&& other) noexcept : root_(other.root_), generation_(other.generation_) {
    other.root_ = 0;
  }
  node& operator=(const node& other) noexcept {
    other.acquire();
    release();
    root_ = other.root_;
    generation_ = other.generation_;
    return *this;
  }
  node& operator=(node&& other) noexcept {
    std::swap(root_, other.root_);
    std::swap(generation_, other.generation_);
    return *this;
  }
  ~node() { release(); }

  friend node operator&(const node& a, const node& b) { return apply(a, b, bdd_and, "AND"); }
  friend node operator|(const node& a, const node& b) { return apply(a, b, bdd_or, "OR"); }
  /// The complement of the function.
  node operator!() const {
    check_live("NOT");
    return checked(buddy_detail::counted_operation([&] { return bdd_not(root_); }), "NOT");
  }
  friend bool operator==(const node& a, const node& b) noexcept {
    return a.root_ == b.root_ && a.generation_ == b.generation_;
  }

  bool is_constant() const noexcept { return root_ < 2; }
  bool is_true() const noexcept { return root_ == 1; }
  node high() const {
    check_branch("high");
    return checked(bdd_high(root_), "high");
  }
  node low() const {
    check_branch("low");
    return checked(bdd_low(root_), "low");
  }
  /// The declaration index; BuDDy's variable numbers do not move when levels do.
  std::uint32_t var_index() const {
    check_branch("var_index");
    int v = bdd_var(root_);
    if (v < 0 || buddy_detail::pending_error != 0) [[unlikely]] buddy_detail::raise("var_index", v);
    return buddy_detail::declared_index(v);
  }
  std::uint64_t id() const noexcept { return static_cast<std::uint64_t>(root_); }

 private:
  friend class buddy_engine::manager;
  // Takes a new reference to `root`, which the caller got from BuDDy just now.
  node(int root, std::uint64_t generation) noexcept : root_(root), generation_(generation) {
    acquire();
  }

  bool live() const noexcept { return generation_ == buddy_detail::live_generation; }
  // Constants are never collected: BuDDy does not count their references.
  void acquire() const noexcept {
    if (root_ > 1 && live()) bdd_addref(root_);
  }
  void release() const noexcept {
    if (root_ > 1 && live()) bdd_delref(root_);
  }
  void check_live(const char* operation) const {
    if (generation_ == 0 || !live()) [[unlikely]] buddy_detail::raise_dead(operation);
  }
  void check_branch(const char* operation) const {
    check_live(operation);
    if (root_ < 2) [[unlikely]] buddy_detail::raise_constant(operation);
  }
  node checked(int root, const char* operation) const {
    if (root < 0 || buddy_detail::pending_error != 0) [[unlikely]] buddy_detail::raise(operation, root);
    return node(root, generation_);
  }
  static node apply(const node& a, const node& b, int (*op)(int, int), const char* operation) {
    a.check_live(operation);
    b.check_live(operation);
    return a.checked(buddy_detail::counted_operation([&] { return op(a.root_, b.root_); }),
                     operation);
  }

  int root_ = 0;
  std::uint64_t generation_ = 0;
};

class buddy_engine::manager {
 public:
  /// Starts BuDDy's node table. Throws run_error while another manager lives.
  manager();
  manager(const manager&) = delete;
  manager& operator=(const manager&) = delete;
  manager(manager&& other) noexcept;
  manager& operator=(manager&& other) noexcept;
  /// Frees BuDDy's node table; nodes left over become inert handles.
  ~manager();

  /// Automatic sifting on or off (off for the fallback's normal use).
  void configure(bool reordering);
  /// With automatic sifting on, the rule of `reorder`; BuDDy then sifts only
  /// here.
  bool reorder_if_grown();
  /// Moves the variables to the levels of `var_at_level` (the variable index
  /// at each level, a permutation of all of them), keeping every diagram.
  void set_order(std::span<const std::uint32_t> var_at_level);

  /// Each name becomes the next variable. Throws run_error for a name
  /// declared before. BuDDy's tables grow once, at the next `var`, however
  /// many calls declare the names.
  void declare(std::span<const std::string_view> names);
  node var(std::uint32_t index) const;
  node var(std::string_view name) const;
  std::size_t var_count() const noexcept { return names_.size(); }
  std::uint32_t level(std::uint32_t index) const;
  std::uint64_t reorderings() const noexcept;
  node ite(const node& f, const node& g, const node& h) const;
  std::string_view var_name(const node& n) const { return var_name(n.var_index()); }
  std::string_view var_name(std::uint32_t index) const;
  /// Nodes held after a garbage collection, the constants and the two nodes
  /// BuDDy keeps per variable included.
  std::size_t node_count() const;
  /// The same count while `only_held` and the variables are all that is
  /// held, made without a collection unless the table is more than half in
  /// use: a collection sweeps the whole table and clears the operator
  /// caches, and a table that once grew large keeps its size (a long list
  /// counted at each of its reordering passes took 1.4 times as long with a
  /// collection each time, measured). Until the
  /// next collection `nodes_in_use` leaves out the dead nodes it found.
  std::size_t node_count(const node& only_held) const;
  /// The nodes of the diagram `n` alone, the constants left out.
  std::size_t diagram_nodes(const node& n) const;
  /// `only_held` moved into a fresh node table a quarter of the size, when
  /// BuDDy's table has grown to many times what it holds (see `compact_from`
  /// in the source); else `only_held` itself. The levels, the node count and
  /// the settings stay, and BuDDy numbers the variables there by level, so
  /// that its blocks of sifting follow the order (see `set_order`); every
  /// other node of this manager becomes an inert handle, so it may be called
  /// only where `only_held` and the variables are all that is held.
  node compacted(const node& only_held);
  /// A fresh node table with the variables at the levels of `var_at_level`
  /// (the variable index at each level), numbered by level as `compacted`
  /// numbers them: far cheaper than `set_order`, which moves the variables
  /// level by level. Every node of this manager becomes an inert handle, so
  /// it may be called only where nothing but the variables is held. Not
  /// counted as a reordering: nothing was reordered.
  void start_over_in(std::span<const std::uint32_t> var_at_level);
  /// "BuDDy manager: N nodes, V variables, R reorderings"
  std::string text() const;
  std::string to_expr(const node& n) const;
  void dump(const std::string& path, std::span<const node> roots) const;
  node true_node() const;
  node false_node() const;
  /// Caps BuDDy's node table at `nodes` (0: no cap); an operation that needs
  /// more fails with run_error.
  void limit_nodes(std::size_t nodes);
  /// The growth, over what the last sifting left, that calls for the next
  /// sifting at a reordering pass (`buddy_engine::reorder`); 4 unless set.
  void sift_at_growth(std::size_t growth) noexcept { growth_ = growth; }
  /// Nodes in BuDDy's table, live or not yet collected, less the dead ones
  /// that the last `node_count(only_held)` found; read without a
  /// collection, so it is cheap enough to watch a walk with.
  std::size_t nodes_in_use() const noexcept;
  /// Live nodes before and after the last sifting; 0 and 0 before the first.
  std::size_t sifted_from() const noexcept { return sifted_from_; }
  std::size_t sifted_to() const noexcept { return sifted_to_; }
  /// Time spent in explicit reorderings so far.
  double reordering_seconds() const noexcept { return reordering_seconds_; }

 private:
  friend struct buddy_engine;
  // BuDDy's table of `nodes` nodes at first, with this engine's settings.
  static void start_table(int nodes);
  void check_live(const char* operation) const;
  // Gives BuDDy the variables declared since the last call.
  void make_variables() const;
  // One reordering block per variable made, for sifting.
  void cover_with_blocks() const;
  // A fresh table of `nodes` nodes, BuDDy variable numbered[v] for variable v.
  void table_again(std::size_t nodes, std::vector<int> numbered);
  // Sifts when the live diagram has grown `growth_` times over what the last
  // sifting left, and past a floor.
  bool sift_if_grown();

  std::uint64_t generation_ = 0;  // 0: moved from
  variable_names names_;
  mutable std::size_t made_ = 0;       // variables BuDDy holds
  mutable std::size_t blocks_ = 0;     // variables covered by reordering blocks
  bool auto_reordering_ = false;
  unsigned reorderings_ = 0;
  std::size_t sifted_from_ = 0;  // live nodes the last sifting started from
  std::size_t sifted_to_ = 0;    // live nodes the last sifting left; 0: none yet
  std::size_t growth_ = buddy_engine::limits.resift_growth;
  double reordering_seconds_ = 0.0;
};

}  // namespace mcsq::engine
