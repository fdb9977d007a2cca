#include "analysis/engine/buddy_engine.h"

#include "analysis/engine/variable_order.h"

#include <bdd.h>
// <bdd.h> renames these to its C++ wrappers; the engine calls the C library.
#undef bdd_init
#undef bdd_ithvar
#undef bdd_nithvar
#undef bdd_anodecount

#include <algorithm>
#include <chrono>
#include <climits>
#include <csetjmp>
#include <string>
#include <vector>

#include <tsl/hopscotch_map.h>

#include "analysis/common/run_error.h"
#include "analysis/engine/dump_json.h"
#include "analysis/engine/engine.h"
#include "analysis/engine/memory_budget.h"

#include <malloc.h>

// Globals of BuDDy's kernel that <bdd.h> does not declare: the node table
// and its size in nodes, which the error hook repairs after a failed growth
// of the table (see `record_error`), and the stack of the nodes an operation
// holds while it recurses (see `make_variables`).
struct BddNode;
extern "C" {
extern BddNode* bddnodes;
extern int bddnodesize;
extern int* bddrefstack;
// Where an operation of BuDDy starts again after BuDDy jumped out of its
// recursion, as it does to reorder (see `record_error`).
extern jmp_buf bddexception;
}

namespace mcsq::engine {

static_assert(bdd_engine<buddy_engine>);

namespace {

// Table sizes. A BuDDy node takes 20 bytes. The table starts at 5 MB and
// then doubles: BuDDy's default growth of 50,000 nodes a step would collect
// the garbage of a 10^6-node diagram some twenty times on the way up. A
// collection that leaves less than 30% free grows the table at once, rather
// than collecting again soon after. Each operator cache holds half as many
// entries as the table has nodes: BuDDy's OR recomputes every pair its
// cache has lost, and at a quarter the OR of a block into a diagram twenty
// times its size took twenty times as long as at half (measured).
//
// A larger first table is slower, not faster, for the OR-accumulation of
// the construction: a collection also rethreads the free list in address
// order, and a table that is seldom collected scatters new nodes over
// memory (OR of 10^4 local 4-event cut sets: 13 s at 2^18 nodes, 48 s at 2^20).
constexpr int initial_nodes = 1 << 12;
constexpr int initial_cache = 1 << 10;
constexpr int max_increase = 1 << 26;
constexpr int min_free_percent = 30;
constexpr int cache_ratio = 2;

// BuDDy's table never shrinks, and a table that grew on the way keeps
// costing: each collection and each sifting sweeps all of it, the operator
// caches are half its size, and every node made hashes into all of it. A
// table of at least `compact_from` nodes that holds `compact_ratio` times
// the diagram or more is made again for the diagram alone, a `compact_room`th
// of its size. A list built in a table ten times the size it needed took
// three times as long, and a table grown to 200 times its diagram cost a
// third of the run (measured), which the table made again saved.
constexpr std::size_t compact_from = buddy_engine::limits.compact_from;
constexpr std::size_t compact_ratio = buddy_engine::limits.compact_ratio;
constexpr std::size_t compact_room = buddy_engine::limits.compact_room;

// BuDDy numbers variables in 21 bits.
constexpr std::size_t max_variables = 0x1FFFFF;

std::uint64_t last_generation = 0;

// The memory bound of the live table, read when it was made, and whether its
// node cap is the budget drawn from it (rather than a cap set by hand).
memory_limit table_limit;
bool capped_by_budget = false;
// The size before the latest growth of the node table, from the resize hook,
// which BuDDy calls just before it reallocates.
int resize_from = 0;
// Set when an operator cache of BuDDy lost its table to a failed
// allocation; `repair_caches` gives it one again.
bool broken = false;
// The node cap last set by hand (`limit_nodes`), 0 for none; a fresh table
// gets it again.
std::size_t cap_by_hand = 0;

// Gives every operator cache a table again, of some thousand entries:
// BuDDy's error clearing and its end of the table reset them all, and a
// cache without a table but with its old size takes them down. (BuDDy's
// prime search divides by zero for a size of 1.)
void repair_caches() {
  if (!broken) return;
  broken = false;
  bdd_setcacheratio(bdd_getallocnum() > 1024 ? bdd_getallocnum() / 1024 : 1);
}

// Ends BuDDy's table. Debian's BuDDy 2.4 leaves a pointer of its variable
// tables dangling after bdd_done and frees it again at the next bdd_done
// unless variables were made in between, so a table without variables gets
// one just before it ends.
void end_table(std::size_t variables_made) {
  buddy_detail::set_numbering({});
  repair_caches();
  if (variables_made == 0) bdd_setvarnum(1);
  bdd_done();
  buddy_detail::live_generation = 0;
  buddy_detail::pending_error = 0;
  resize_from = 0;
  broken = false;
}
unsigned auto_reorderings = 0;

// BuDDy's node: a 32-bit word of reference count and level, then low, high,
// hash and next; six operator caches of 24-byte entries, each `cache_ratio`
// times smaller than the node table.
constexpr std::size_t node_bytes = 20;
constexpr std::size_t bytes_per_node = node_bytes + 6 * 24 / cache_ratio;
// Node numbers are ints, and BuDDy doubles the table size in an int.
constexpr std::size_t largest_table = std::size_t{1} << 30;

bool is_prime(std::size_t n) {
  if (n < 2) return false;
  for (std::size_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

// BuDDy rounds every new table size down to a prime. A cap that is not a
// prime itself then lets the table stop below the cap, and the next growth
// "grows" it to the same size, which links a node past its end into the free
// list. A prime cap is reached exactly and ends the growth. BuDDy takes only
// caps above the present size; the cap is never above `largest_table`.
int table_cap(std::size_t nodes) {
  const auto present = static_cast<std::size_t>(bdd_getallocnum());
  std::size_t cap = nodes < largest_table ? nodes : largest_table;
  // Trial division near 2^30 costs tens of microseconds, at every manager
  // of a model with thousands of IEs: the prime found below a cap stays the
  // answer while it lies above the present size.
  static std::size_t asked = 0, prime_below = 0;
  if (cap != asked || prime_below <= present) {
    asked = cap;
    while (cap > present && !is_prime(cap)) --cap;
    prime_below = cap > present ? cap : 0;
  }
  if (prime_below > present) return static_cast<int>(prime_below);
  cap = present + 1;
  while (!is_prime(cap)) ++cap;
  return static_cast<int>(cap);
}

// Sets the node table's cap. BuDDy's sifting lets a variable's way grow the
// table to no more than the cap less the table's largest growth step; with
// a step larger than the cap, every variable stops after one swap (under a
// tight memory limit, each sifting took off 1 to 2 % where it took off half,
// and a run took 60 times as long, measured). So the step stays within a
// quarter of the cap.
int set_cap(std::size_t nodes) {
  const int cap = table_cap(nodes);
  const int rc = bdd_setmaxnodenum(cap);
  bdd_setmaxincrease(std::min(max_increase, std::max(1, cap / 4)));
  return rc;
}

// BuDDy calls its error hook and goes on. Two of its allocation failures
// leave its tables broken: a failed growth of the node table keeps the old
// block but the new size, which the node being made then hashes into, and a
// failed operator cache is left without a table but with its old size, which
// the next cache reset writes through. The first is repaired here, before
// BuDDy takes up the node again; the second before the engine calls BuDDy
// again (`repair_caches`).
void record_error(int code) {
  if (code == BDD_MEMORY) {
    if (resize_from > 0 &&
        ::malloc_usable_size(bddnodes) < static_cast<std::size_t>(bddnodesize) * node_bytes) {
      bddnodesize = resize_from;
    } else {
      broken = true;
    }
  }
  if (buddy_detail::pending_error == 0) buddy_detail::pending_error = code;
  // A full table inside an operation: BuDDy would go on to the end of its
  // recursion, making no node, and in an OR of large diagrams that took
  // longer than any run (a 3-regular graph of 150 vertices under 120 MiB:
  // over 100 s). It is sent back to the operation's start, as BuDDy does
  // itself to reorder there; the operation tries once more, fails at its
  // first new node again and returns. Nothing of ours lies between.
  if (code == BDD_NODENUM && buddy_detail::operations_under_way > 0 &&
      bdd_getreorder_method() == BDD_REORDER_NONE) {
    std::longjmp(bddexception, 1);
  }
}

// Nodes of the table that the last count without a collection found dead;
// the next collection frees them.
std::size_t uncollected = 0;

void note_collection(int pre, bddGbcStat* /*stats*/) {
  if (!pre) uncollected = 0;
}

void record_resize(int old_size, int /*new_size*/) {
  resize_from = old_size;
}

// Caps the new table at what the memory the process may use holds.
void apply_budget() {
  table_limit = current_memory_limit();
  std::size_t nodes = node_budget(table_limit, bytes_per_node);
  capped_by_budget = nodes < largest_table;
  set_cap(nodes);
}

void count_reordering(int before) {
  if (!before) ++auto_reorderings;
}

std::string error_text(int code) {
  const char* text = bdd_errstring(code);
  return text != nullptr ? std::string(text) : "error code " + std::to_string(code);
}

// BuDDy reports failures of the calls without a BDD result only through the
// hook; a negative result is an error code as well.
void check(int result, const char* operation) {
  if (result < 0 || buddy_detail::pending_error != 0) buddy_detail::raise(operation, result);
}

}  // namespace

namespace buddy_detail {

void set_numbering(std::vector<int> numbers) {
  declared_indices.assign(numbers.size(), 0);
  for (std::size_t v = 0; v < numbers.size(); ++v) {
    declared_indices[static_cast<std::size_t>(numbers[v])] = static_cast<std::uint32_t>(v);
  }
  buddy_numbers = std::move(numbers);
}

void raise(const char* operation, int code) {
  if (pending_error != 0) code = pending_error;
  pending_error = 0;
  // BuDDy refuses to make nodes until its error condition is cleared.
  if (bdd_isrunning()) {
    repair_caches();
    bdd_clear_error();
  }
  if (code == BDD_MEMORY || (code == BDD_NODENUM && capped_by_budget)) {
    std::string what =
        code == BDD_MEMORY
            ? "the BDD engine (BuDDy) could not allocate memory in " + std::string(operation)
            : "the BDD engine (BuDDy) holds " + std::to_string(bdd_getallocnum()) +
                  " nodes, all that fits in the memory the run may use";
    throw out_of_memory_error(out_of_memory_message(what, table_limit));
  }
  throw run_error(std::string("BDD engine (BuDDy) failed in ") + operation + ": " +
                  error_text(code));
}

void raise_dead(const char* operation) {
  throw run_error(std::string("BDD engine (BuDDy): ") + operation +
                  " on a node whose manager is gone");
}

void raise_constant(const char* operation) {
  throw run_error(std::string("BDD engine (BuDDy): ") + operation + " of a constant node");
}

}  // namespace buddy_detail

buddy_engine::manager::manager() {
  if (buddy_detail::live_generation != 0) {
    throw run_error(
        "BDD engine (BuDDy): a second manager cannot be made while another one lives "
        "(BuDDy holds one node table per process)");
  }
  cap_by_hand = 0;
  start_table(initial_nodes);
  generation_ = ++last_generation;
  buddy_detail::live_generation = generation_;
  auto_reorderings = 0;
}

void buddy_engine::manager::start_table(int nodes) {
  buddy_detail::pending_error = 0;
  int rc = bdd_init(nodes, initial_cache);
  if (rc == BDD_MEMORY) {
    throw out_of_memory_error(out_of_memory_message(
        "the BDD engine (BuDDy) could not allocate its first tables", current_memory_limit()));
  }
  if (rc < 0) {
    throw run_error("BDD engine (BuDDy) failed to start: " + error_text(rc));
  }
  // bdd_init installs handlers that print, and one that aborts on errors.
  bdd_error_hook(record_error);
  bdd_gbc_hook(note_collection);
  uncollected = 0;
  bdd_resize_hook(record_resize);
  bdd_reorder_hook(count_reordering);
  bdd_reorder_verbose(0);
  bdd_autoreorder(BDD_REORDER_NONE);
  bdd_setminfreenodes(min_free_percent);
  bdd_setcacheratio(cache_ratio);
  apply_budget();
  if (buddy_detail::pending_error != 0) {
    int code = buddy_detail::pending_error;
    end_table(0);
    if (code == BDD_MEMORY) {
      throw out_of_memory_error(out_of_memory_message(
          "the BDD engine (BuDDy) could not allocate its first tables", table_limit));
    }
    throw run_error("BDD engine (BuDDy) failed to start: " + error_text(code));
  }
}

buddy_engine::manager::manager(manager&& other) noexcept
    : generation_(std::exchange(other.generation_, 0)),
      names_(std::move(other.names_)),
      made_(std::exchange(other.made_, 0)),
      blocks_(std::exchange(other.blocks_, 0)),
      auto_reordering_(other.auto_reordering_),
      reorderings_(other.reorderings_),
      sifted_from_(other.sifted_from_),
      sifted_to_(other.sifted_to_),
      growth_(other.growth_),
      reordering_seconds_(other.reordering_seconds_) {}

buddy_engine::manager& buddy_engine::manager::operator=(manager&& other) noexcept {
  if (this != &other) {
    // Only one manager owns the table, so at most one of the two is live.
    if (generation_ != 0) end_table(made_);
    generation_ = std::exchange(other.generation_, 0);
    names_ = std::move(other.names_);
    made_ = std::exchange(other.made_, 0);
    blocks_ = std::exchange(other.blocks_, 0);
    auto_reordering_ = other.auto_reordering_;
    reorderings_ = other.reorderings_;
    sifted_from_ = other.sifted_from_;
    sifted_to_ = other.sifted_to_;
    growth_ = other.growth_;
    reordering_seconds_ = other.reordering_seconds_;
  }
  return *this;
}

buddy_engine::manager::~manager() {
  if (generation_ != 0) end_table(made_);
}

void buddy_engine::manager::check_live(const char* operation) const {
  if (generation_ == 0) {
    throw run_error(std::string("BDD engine (BuDDy): ") + operation +
                    " on a manager that was moved from");
  }
}

void buddy_engine::manager::configure(bool reordering) {
  check_live("configure");
  auto_reordering_ = reordering;
  bdd_autoreorder(reordering ? BDD_REORDER_SIFT : BDD_REORDER_NONE);
  check(0, "configure");
}

void buddy_engine::manager::set_order(std::span<const std::uint32_t> var_at_level) {
  check_live("set_order");
  make_variables();
  const std::size_t n = names_.size();
  auto permutation = as_permutation(var_at_level, n);
  if (!permutation) {
    throw run_error(
        "BDD engine (BuDDy): set_order of an order that is not a permutation of the variables");
  }
  std::vector<int> order = std::move(*permutation);
  for (int& v : order) v = buddy_detail::buddy_var(static_cast<std::uint32_t>(v));
  bool same = true;
  for (std::size_t l = 0; l < n && same; ++l) {
    same = bdd_level2var(static_cast<int>(l)) == order[l];
  }
  if (same) return;
  // BuDDy moves no variable across the blocks of sifting; they are laid
  // again at the next sifting. BuDDy keeps its blocks in the order of the
  // variable numbers and sifts them as if that were the order of the
  // levels, so a sifting after a change of order moves variables across
  // many levels at a time. A diagram of a few thousand nodes over some
  // hundred variables, put in a new table in the same order with its blocks
  // laid anew, grew the table past 4 million nodes in that sifting and had
  // not ended after 100 s; with the blocks laid before the order changed,
  // the sifting took under a second; `compacted` numbers the variables by level for this
  // reason. The construction does not sift after a change of order.
  bdd_clrvarblocks();
  blocks_ = 0;
  const auto start = std::chrono::steady_clock::now();
  bdd_setvarorder(order.data());
  // A change of order collects first, without the collection hook.
  uncollected = 0;
  reordering_seconds_ +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  check(0, "set_order");
  ++reorderings_;
}

void buddy_engine::manager::declare(std::span<const std::string_view> names) {
  check_live("declare");
  for (std::string_view name : names) {
    std::size_t before = names_.size();
    if (before == max_variables) {
      throw run_error("BDD engine (BuDDy) holds at most " + std::to_string(max_variables) +
                      " variables; '" + std::string(name) + "' is one too many");
    }
    if (!names_.add(name)) variable_names::declared_twice(name);
  }
}

void buddy_engine::manager::make_variables() const {
  if (made_ == names_.size()) return;
  check(bdd_setvarnum(static_cast<int>(names_.size())), "declare");
  // Variables declared after a renumbering take the next BuDDy numbers.
  if (!buddy_detail::buddy_numbers.empty()) {
    for (std::size_t v = buddy_detail::buddy_numbers.size(); v < names_.size(); ++v) {
      buddy_detail::buddy_numbers.push_back(static_cast<int>(v));
      buddy_detail::declared_indices.push_back(static_cast<std::uint32_t>(v));
    }
  }
  // bdd_setvarnum allocates BuDDy's reference stack afresh, two entries per
  // variable and four more, and leaves it as malloc gave it. BuDDy's build
  // moves the top of that stack past an entry before the recursive call
  // whose result goes there, so a collection inside that call marks from an
  // entry not yet written: a number left in the memory by an earlier owner
  // sends the marking outside the node table (a crash, or a mark bit set in
  // memory that is not BuDDy's). An entry of 0 is the constant false, which
  // marking skips; an entry written once holds a node of this table, which
  // only grows, so marking it is harmless.
  std::fill_n(bddrefstack, 2 * names_.size() + 4, 0);
  made_ = names_.size();
  if (auto_reordering_) cover_with_blocks();
}

void buddy_engine::manager::cover_with_blocks() const {
  // Sifting moves blocks only; without any, BuDDy leaves the order as it is.
  if (blocks_ == made_) return;
  bdd_clrvarblocks();
  bdd_varblockall();
  blocks_ = made_;
  check(0, "declare");
}

buddy_engine::node buddy_engine::manager::var(std::uint32_t index) const {
  check_live("var");
  names_.check(index);
  if (index >= made_) make_variables();
  int root = bdd_ithvar(buddy_detail::buddy_var(index));
  check(root, "var");
  return node(root, generation_);
}

buddy_engine::node buddy_engine::manager::var(std::string_view name) const {
  return var(names_.index_of(name));
}

std::uint32_t buddy_engine::manager::level(std::uint32_t index) const {
  check_live("level");
  names_.check(index);
  if (index >= made_) make_variables();
  int level = bdd_var2level(buddy_detail::buddy_var(index));
  check(level, "level");
  return static_cast<std::uint32_t>(level);
}

std::uint64_t buddy_engine::manager::reorderings() const noexcept {
  return reorderings_ + auto_reorderings;
}

buddy_engine::node buddy_engine::manager::ite(const node& f, const node& g, const node& h) const {
  check_live("ite");
  f.check_live("ite");
  g.check_live("ite");
  h.check_live("ite");
  return f.checked(
      buddy_detail::counted_operation([&] { return bdd_ite(f.root_, g.root_, h.root_); }), "ite");
}

std::string_view buddy_engine::manager::var_name(std::uint32_t index) const {
  return names_.name_of(index);
}

std::size_t buddy_engine::manager::node_count() const {
  check_live("node_count");
  // Before its variables exist BuDDy holds only the constants, and its
  // collector would read variable tables that are not there yet.
  if (made_ == 0) return static_cast<std::size_t>(bdd_getnodenum());
  bdd_gbc();
  check(0, "node_count");
  return static_cast<std::size_t>(bdd_getnodenum());
}

std::size_t buddy_engine::manager::node_count(const node& only_held) const {
  check_live("node_count");
  if (made_ == 0) return static_cast<std::size_t>(bdd_getnodenum());
  // A table more than half in use, dead nodes included, is collected here,
  // while only the diagram is live: BuDDy would collect it soon inside an
  // operation, with that operation's nodes live too, and grow it when a
  // collection there leaves it less free than `min_free_percent`.
  if (2 * static_cast<std::size_t>(bdd_getnodenum()) > static_cast<std::size_t>(bdd_getallocnum())) {
    return node_count();
  }
  // What a collection keeps: the constants, the two nodes BuDDy holds per
  // variable, and what they and `only_held` reach.
  std::vector<int> roots;
  roots.reserve(2 * made_ + 1);
  for (std::size_t v = 0; v < made_; ++v) {
    roots.push_back(bdd_ithvar(static_cast<int>(v)));
    roots.push_back(bdd_nithvar(static_cast<int>(v)));
  }
  if (only_held.generation_ == generation_) roots.push_back(only_held.root_);
  const int reached = bdd_anodecount(roots.data(), static_cast<int>(roots.size()));
  check(reached, "node_count");
  const std::size_t live = static_cast<std::size_t>(reached) + 2;
  uncollected = static_cast<std::size_t>(bdd_getnodenum()) - live;
  return live;
}

std::size_t buddy_engine::manager::diagram_nodes(const node& n) const {
  check_live("diagram_nodes");
  n.check_live("diagram_nodes");
  if (n.root_ < 2) return 0;
  const int nodes = bdd_nodecount(n.root_);
  check(nodes, "diagram_nodes");
  return static_cast<std::size_t>(nodes);
}

std::size_t buddy_engine::manager::nodes_in_use() const noexcept {
  const auto in_table = static_cast<std::size_t>(bdd_getnodenum());
  return in_table > uncollected ? in_table - uncollected : 0;
}

std::string buddy_engine::manager::text() const {
  // Only figures that stay put while the diagram does: the construction
  // prints this line and the results file repeats it a moment later.
  std::size_t nodes = node_count();
  return "BuDDy manager: " + std::to_string(nodes) + " nodes, " + std::to_string(names_.size()) +
         " variables, " + std::to_string(reorderings()) + " reorderings";
}

std::string buddy_engine::manager::to_expr(const node& n) const {
  return ite_text(*this, n);
}

void buddy_engine::manager::dump(const std::string& path, std::span<const node> roots) const {
  check_live("dump");
  write_dump_json(path, "BuDDy", *this, roots);
}

buddy_engine::node buddy_engine::manager::true_node() const {
  check_live("true_node");
  return node(1, generation_);
}

buddy_engine::node buddy_engine::manager::false_node() const {
  check_live("false_node");
  return node(0, generation_);
}

void buddy_engine::manager::limit_nodes(std::size_t nodes) {
  check_live("limit_nodes");
  cap_by_hand = nodes;
  // A cap by hand never lifts the budget.
  std::size_t budget = node_budget(table_limit, bytes_per_node);
  if (nodes == 0 || nodes > budget) nodes = budget;
  capped_by_budget = nodes == budget && budget < largest_table;
  check(set_cap(nodes), "limit_nodes");
}

void buddy_engine::manager::table_again(std::size_t nodes, std::vector<int> numbered) {
  const int method = bdd_getreorder_method();
  // Every handle of the old table becomes inert with its generation.
  end_table(made_);
  made_ = 0;
  blocks_ = 0;
  try {
    start_table(static_cast<int>(nodes));
  } catch (...) {
    generation_ = 0;
    throw;
  }
  generation_ = ++last_generation;
  buddy_detail::live_generation = generation_;
  buddy_detail::set_numbering(std::move(numbered));
  if (cap_by_hand != 0) limit_nodes(cap_by_hand);
  make_variables();
  bdd_autoreorder(method);
}

void buddy_engine::manager::start_over_in(std::span<const std::uint32_t> var_at_level) {
  check_live("start_over_in");
  make_variables();
  auto permutation = as_permutation(var_at_level, names_.size());
  if (!permutation) {
    throw run_error(
        "BDD engine (BuDDy): start_over_in an order that is not a permutation of the variables");
  }
  std::vector<int> numbered(made_);
  for (std::size_t l = 0; l < made_; ++l) {
    numbered[static_cast<std::size_t>((*permutation)[l])] = static_cast<int>(l);
  }
  table_again(initial_nodes, std::move(numbered));
}

buddy_engine::node buddy_engine::manager::compacted(const node& only_held) {
  check_live("compacted");
  only_held.check_live("compacted");
  const auto table = static_cast<std::size_t>(bdd_getallocnum());
  const std::size_t held = nodes_in_use();
  if (made_ == 0 || table < compact_from || table < compact_ratio * held) return only_held;

  // The diagram's nodes, each after its branches; a branch is 0 or 1 for
  // a constant, else 2 plus the place of its node.
  struct entry {
    int level, low, high;
  };
  std::vector<entry> nodes;
  nodes.reserve(held);
  tsl::hopscotch_map<int, int> place;
  place.reserve(held);
  auto branch = [&](int id) { return id < 2 ? id : 2 + place.at(id); };
  std::vector<std::pair<int, bool>> stack{{only_held.root_, false}};
  while (!stack.empty()) {
    auto& [id, branches_done] = stack.back();
    if (id < 2 || (!branches_done && place.contains(id))) {
      stack.pop_back();
    } else if (!branches_done) {
      branches_done = true;
      const int low = bdd_low(id), high = bdd_high(id);
      stack.emplace_back(high, false);
      stack.emplace_back(low, false);
    } else {
      const int at = static_cast<int>(nodes.size());
      nodes.push_back({bdd_var2level(bdd_var(id)), branch(bdd_low(id)), branch(bdd_high(id))});
      place.emplace(id, at);
      stack.pop_back();
    }
  }
  // In the new table each variable is numbered by its level, so that the
  // order there is BuDDy's first order, which its blocks of sifting follow.
  std::vector<int> numbered(made_);
  for (std::size_t v = 0; v < made_; ++v) {
    numbered[v] = bdd_var2level(buddy_detail::buddy_var(static_cast<std::uint32_t>(v)));
  }
  table_again(std::min<std::size_t>(std::max<std::size_t>(initial_nodes, table / compact_room),
                                    INT_MAX),
              std::move(numbered));

  // Built bottom up in the same order, each node is made at once.
  std::vector<int> made(nodes.size());
  auto made_of = [&](int b) { return b < 2 ? b : made[static_cast<std::size_t>(b - 2)]; };
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const entry& e = nodes[k];
    const int root = bdd_ite(bdd_ithvar(e.level), made_of(e.high), made_of(e.low));
    check(root, "compacted");
    made[k] = bdd_addref(root);
  }
  node result = made.empty() ? node(only_held.root_, generation_) : node(made.back(), generation_);
  for (int root : made) bdd_delref(root);
  return result;
}

bool buddy_engine::manager::sift_if_grown() {
  make_variables();
  if (made_ < 2) return false;
  // BuDDy holds two nodes per variable and the constants of its own; a
  // diagram that has not grown past twice that and past 2,048 nodes, or past
  // `growth_` times what the last sifting left, is not worth a sifting: it
  // moves every variable through every level, which costs many times what
  // the construction by Shannon expansion spends on a diagram of that size (a
  // walk of 300 cut sets over a diagram of 2,000 nodes takes about a
  // millisecond).
  const std::size_t floor = std::max<std::size_t>(limits.first_sifting_floor, 2 * (2 * made_ + 2));
  const std::size_t sift_at = std::max(floor, growth_ * sifted_to_);
  // Counts the nodes not yet collected, too: exact right after node_count.
  if (nodes_in_use() < sift_at) return false;
  sifted_from_ = nodes_in_use();
  cover_with_blocks();
  const auto start = std::chrono::steady_clock::now();
  bdd_reorder(BDD_REORDER_SIFT);
  uncollected = 0;
  reordering_seconds_ +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  check(0, "reorder");
  ++reorderings_;
  // Sifting collects first, so the count is of live nodes.
  sifted_to_ = nodes_in_use();
  return true;
}

bool buddy_engine::manager::reorder_if_grown() {
  check_live("reorder_if_grown");
  if (!auto_reordering_) return false;
  bdd_autoreorder(BDD_REORDER_NONE);
  return sift_if_grown();
}

void buddy_engine::reorder(manager& bdd) {
  bdd.check_live("reorder");
  bdd.sift_if_grown();
}

}  // namespace mcsq::engine
