#include "analysis/engine/cudd_engine.h"

#include "analysis/engine/variable_order.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/common/run_error.h"
#include "analysis/engine/dump_json.h"
#include "analysis/engine/engine.h"
#include "analysis/engine/memory_budget.h"

// CUDD's allocator calls this when malloc fails; its default prints and
// exits. It is not in <cudd.h>.
extern "C" {
extern void (*MMoutOfMemory)(size_t);
}

namespace mcsq::engine {

static_assert(bdd_engine<cudd_engine>);

namespace {

const char* error_text(Cudd_ErrorType code) {
  switch (code) {
    case CUDD_NO_ERROR:
      return "the operation failed without an error code";
    case CUDD_MEMORY_OUT:
      return "out of memory";
    case CUDD_TOO_MANY_NODES:
      return "too many nodes: the node limit was reached";
    case CUDD_MAX_MEM_EXCEEDED:
      return "the memory limit was exceeded";
    case CUDD_TIMEOUT_EXPIRED:
      return "the time limit expired";
    case CUDD_TERMINATION:
      return "terminated on request";
    case CUDD_INVALID_ARG:
      return "invalid argument";
    case CUDD_INTERNAL_ERROR:
      return "internal error";
  }
  return "unknown error";
}

// A subtable per variable, and models declare thousands of variables with a
// few nodes each: CUDD's default of 256 slots a subtable makes the table (and
// with it the dead-node threshold) large before any node exists. Subtables
// still double as their variables fill.
constexpr unsigned unique_slots = 8;
// The computed table grows on its own while its hit rate pays for it, and
// every manager clears its first slots: 2^16 of them took 45% of a run over
// 2,000 IEs of 5 cut sets, where 2^12 make no difference on long lists.
constexpr unsigned cache_slots = 1u << 12;
// Automatic reordering: the method, and the live nodes below which a
// sifting does not pay however the diagram has grown. On cut-set lists a
// sifting of a diagram built from part of the list tunes the order to that
// part: at CUDD's own first threshold (4,004 nodes) the diagrams of the rest
// of the list grew up to 50 times larger, and a sifting of tens of thousands
// of nodes over some hundred variables took over a second. The construction
// picks its order at the start instead; sifting stays for a diagram that
// grows this large.
constexpr Cudd_ReorderingType reordering_method = CUDD_REORDER_SIFT;
constexpr long first_reordering = cudd_engine::limits.first_reordering;
// How far a sifting lets the diagram grow past the best size it has seen
// while it moves one variable, before it turns back (CUDD's own default is
// 1.2). Sifting starts only once the diagram is large, where each step of a
// variable's way costs swaps through the nodes of two levels: with 1.05 the
// lists whose diagrams grew largest took less than half the time, and the
// smaller lists were as fast as before (measured).
constexpr double sifting_growth = cudd_engine::limits.sifting_growth;

// Work units for reorderings, against one unit per step of the walk (a step
// took about 200 ns, like a lookup in CUDD's computed table). A sifting is
// charged an eighth of a unit per live node as each variable's turn comes:
// sifting a diagram of N nodes over V variables took 17 to 400 ns per N·V on
// the lists measured. A change of order is charged a quarter per live node
// and variable it starts from: it took 10 to 400 ns per N·V, the most where
// it passed through orders that held the diagram in many times its nodes (a
// sifting turns back at `sifting_growth`); a quarter chose the faster of two
// constructions more often than an eighth or a whole one, over the lists
// measured.
constexpr double sifting_units = cudd_engine::limits.sifting_units;
constexpr double shuffle_units = cudd_engine::limits.shuffle_units;

// Called by CUDD every 2^17 misses of the computed table, when its free list
// of nodes runs out, and before each variable of a sifting; a true answer
// makes the operation fail (a sifting stops where it is, and succeeds).
int report_work(const void* arg) {
  // Registered as a non-const meter.
  auto* m = const_cast<cudd_detail::work_meter*>(static_cast<const cudd_detail::work_meter*>(arg));
  if (m->sifting) {
    m->charged += sifting_units * static_cast<double>(Cudd_ReadKeys(m->dd) - Cudd_ReadDead(m->dd));
  }
  work_watch* w = m->watch;
  if (w == nullptr) return 0;
  w->done.store(m->charged, std::memory_order_relaxed);
  return w->stop.load(std::memory_order_relaxed) ? 1 : 0;
}

// Marks a sifting or a change of order under way for the watch, if any:
// CUDD cannot be stopped inside one, and the construction touches nothing
// but its own manager until it ends.
class reordering_under_watch {
 public:
  explicit reordering_under_watch(work_watch* w) : w_(w) {
    if (w_ != nullptr) w_->in_reordering.store(true);
  }
  ~reordering_under_watch() {
    if (w_ != nullptr) w_->in_reordering.store(false);
  }
  reordering_under_watch(const reordering_under_watch&) = delete;
  reordering_under_watch& operator=(const reordering_under_watch&) = delete;

 private:
  work_watch* w_;
};

// A CUDD node takes 32 bytes, its share of the unique table and of the
// computed table some 16 more.
constexpr std::size_t bytes_per_node = 48;

// The memory bound of the latest manager, read when it was made, for the
// message of a manager that runs out.
memory_limit manager_limit;

// Where CUDD writes its own complaints ("Unable to resize subtable ... for
// lack of memory"): nowhere. Each failure it reports also fails the
// operation, and the run then names it in a diagnostic of its own, which
// must stay the one line on the standard error stream.
FILE* discarding_stream() {
  static FILE* const stream = [] {
    cookie_io_functions_t discard{};
    discard.write = [](void*, const char*, std::size_t size) -> ssize_t {
      return static_cast<ssize_t>(size);
    };
    return fopencookie(nullptr, "w", discard);
  }();
  return stream;
}

}  // namespace

namespace cudd_detail {

void raise(DdManager* dd, const char* operation) {
  Cudd_ErrorType code = Cudd_ReadErrorCode(dd);
  Cudd_ClearErrorCode(dd);
  if (code == CUDD_MEMORY_OUT || code == CUDD_MAX_MEM_EXCEEDED) {
    throw out_of_memory_error(out_of_memory_message(
        "the BDD engine (CUDD) holds " + std::to_string(Cudd_ReadNodeCount(dd)) + " nodes in " +
            mebibytes(Cudd_ReadMemoryInUse(dd)) + " and cannot grow in " + operation,
        manager_limit));
  }
  throw run_error(std::string("BDD engine (CUDD) failed in ") + operation + ": " +
                  error_text(code));
}

void raise_misuse(const char* operation, const char* what) {
  throw run_error(std::string("BDD engine (CUDD): ") + operation + " of " + what);
}

}  // namespace cudd_detail

cudd_engine::manager::manager() {
  // A failed allocation then comes back as CUDD_MEMORY_OUT and a run_error.
  MMoutOfMemory = Cudd_OutOfMemSilent;
  dd_ = Cudd_Init(0, 0, unique_slots, cache_slots, 0);
  manager_limit = current_memory_limit();
  if (dd_ == nullptr) {
    throw out_of_memory_error(out_of_memory_message(
        "the BDD engine (CUDD) could not allocate its first tables", manager_limit));
  }
  if (FILE* nowhere = discarding_stream(); nowhere != nullptr) Cudd_SetStderr(dd_, nowhere);
  // CUDD refuses to grow past this instead of waiting for malloc to fail.
  std::size_t nodes = node_budget(manager_limit, bytes_per_node);
  if (nodes < SIZE_MAX / bytes_per_node) Cudd_SetMaxMemory(dd_, nodes * bytes_per_node);
  // Collect dead nodes as soon as they number as many as the unique table has
  // slots, instead of letting them reach four times that while the table
  // grows: the OR of a small conjunction into a large diagram kills most of
  // the nodes above the conjunction's top variable, and left in the table
  // they push the working set out of the processor's caches.
  Cudd_SetLooseUpTo(dd_, 1);
  Cudd_SetMaxGrowth(dd_, sifting_growth);
  Cudd_RegisterOutOfMemoryCallback(dd_, Cudd_OutOfMemSilent);
  meter_->dd = dd_;
  Cudd_RegisterTerminationCallback(dd_, report_work, meter_.get());
}

cudd_engine::manager::manager(manager&& other) noexcept
    : dd_(std::exchange(other.dd_, nullptr)),
      names_(std::move(other.names_)),
      auto_reordering_(other.auto_reordering_),
      first_sifting_(other.first_sifting_),
      grown_sifted_(other.grown_sifted_),
      sift_at_(other.sift_at_),
      orders_set_(other.orders_set_),
      meter_(std::move(other.meter_)) {}

cudd_engine::manager& cudd_engine::manager::operator=(manager&& other) noexcept {
  if (this != &other) {
    if (dd_ != nullptr) Cudd_Quit(dd_);
    dd_ = std::exchange(other.dd_, nullptr);
    names_ = std::move(other.names_);
    auto_reordering_ = other.auto_reordering_;
    first_sifting_ = other.first_sifting_;
    grown_sifted_ = other.grown_sifted_;
    sift_at_ = other.sift_at_;
    orders_set_ = other.orders_set_;
    meter_ = std::move(other.meter_);
  }
  return *this;
}

cudd_engine::manager::~manager() {
  if (dd_ != nullptr) Cudd_Quit(dd_);
}

DdManager* cudd_engine::manager::live(const char* operation) const {
  if (dd_ == nullptr) {
    throw run_error(std::string("BDD engine (CUDD): ") + operation +
                    " on a manager that was moved from");
  }
  return dd_;
}

void cudd_engine::manager::configure(bool reordering) {
  DdManager* dd = live("configure");
  auto_reordering_ = reordering;
  if (reordering && sift_at_ == 0) {
    Cudd_AutodynEnable(dd, reordering_method);
  } else {
    Cudd_AutodynDisable(dd);
  }
}

bool cudd_engine::manager::reorder_if_grown() {
  DdManager* dd = live("reorder_if_grown");
  if (!auto_reordering_) return false;
  if (sift_at_ == 0) {
    Cudd_AutodynDisable(dd);
    sift_at_ = first_sifting_ != 0 ? first_sifting_ : first_reordering;
  }
  if (Cudd_ReadNodeCount(dd) < sift_at_) return false;
  sift();
  grown_sifted_ = true;
  sift_at_ = std::max(first_sifting_ != 0 ? first_sifting_ : first_reordering,
                      4 * Cudd_ReadNodeCount(dd));
  return true;
}

void cudd_engine::manager::sift_from(std::size_t live_nodes) {
  live("sift_from");
  first_sifting_ = static_cast<long>(std::min<std::size_t>(live_nodes, LONG_MAX));
  if (sift_at_ != 0 && !grown_sifted_) sift_at_ = first_sifting_;
}

void cudd_engine::manager::set_order(std::span<const std::uint32_t> var_at_level) {
  DdManager* dd = live("set_order");
  const std::size_t n = names_.size();
  auto order = as_permutation(var_at_level, n);
  if (!order) {
    cudd_detail::raise_misuse("set_order", "an order that is not a permutation of the variables");
  }
  std::vector<int>& permutation = *order;
  bool same = true;
  for (std::size_t l = 0; l < n && same; ++l) {
    same = Cudd_ReadInvPerm(dd, static_cast<int>(l)) == permutation[l];
  }
  if (same) return;
  charge_order_change();
  reordering_under_watch during(meter_->watch);
  if (!Cudd_ShuffleHeap(dd, permutation.data())) cudd_detail::raise(dd, "set_order");
  ++orders_set_;
}

void cudd_engine::manager::declare(std::span<const std::string_view> names) {
  DdManager* dd = live("declare");
  const std::size_t made = names_.size();
  std::string_view duplicate;
  bool has_duplicate = false;
  for (std::string_view name : names) {
    if (!names_.add(name)) {
      duplicate = name;
      has_duplicate = true;
      break;
    }
  }
  const std::size_t added = names_.size() - made;
  if (added > static_cast<std::size_t>(INT_MAX) || !Cudd_Reserve(dd, static_cast<int>(added))) {
    cudd_detail::raise(dd, "declare");
  }
  // CUDD gives out indices in order, so index and declaration index agree.
  for (std::size_t k = 0; k < added; ++k) {
    if (Cudd_bddNewVar(dd) == nullptr) cudd_detail::raise(dd, "declare");
  }
  if (has_duplicate) variable_names::declared_twice(duplicate);
}

cudd_engine::node cudd_engine::manager::var(std::uint32_t index) const {
  DdManager* dd = live("var");
  names_.check(index);
  return node::made(dd, Cudd_bddIthVar(dd, static_cast<int>(index)), "var");
}

cudd_engine::node cudd_engine::manager::var(std::string_view name) const {
  return var(names_.index_of(name));
}

std::uint32_t cudd_engine::manager::level(std::uint32_t index) const {
  DdManager* dd = live("level");
  names_.check(index);
  return static_cast<std::uint32_t>(Cudd_ReadPerm(dd, static_cast<int>(index)));
}

cudd_engine::node cudd_engine::manager::ite(const node& f, const node& g, const node& h) const {
  DdManager* dd = live("ite");
  f.check_pair(g, "ite");
  f.check_pair(h, "ite");
  if (f.dd_ != dd) cudd_detail::raise_misuse("ite", "nodes of two managers");
  return node::made(dd, Cudd_bddIte(dd, f.n_, g.n_, h.n_), "ite");
}

std::string_view cudd_engine::manager::var_name(std::uint32_t index) const {
  return names_.name_of(index);
}

std::size_t cudd_engine::manager::node_count() const {
  return static_cast<std::size_t>(Cudd_ReadNodeCount(live("node_count")));
}

std::string cudd_engine::manager::text() const {
  DdManager* dd = live("text");
  std::size_t mib = Cudd_ReadMemoryInUse(dd) >> 20;
  return "CUDD manager: " + std::to_string(node_count()) + " nodes, " +
         std::to_string(names_.size()) + " variables, " + std::to_string(reorderings()) +
         " reorderings, peak " + std::to_string(Cudd_ReadPeakNodeCount(dd)) + " nodes, " +
         std::to_string(mib) + " MiB";
}

std::string cudd_engine::manager::to_expr(const node& n) const {
  return ite_text(*this, n);
}

void cudd_engine::manager::dump(const std::string& path, std::span<const node> roots) const {
  live("dump");
  write_dump_json(path, "CUDD", *this, roots);
}

cudd_engine::node cudd_engine::manager::true_node() const {
  DdManager* dd = live("true_node");
  return node(dd, Cudd_ReadOne(dd));
}

cudd_engine::node cudd_engine::manager::false_node() const {
  DdManager* dd = live("false_node");
  return node(dd, Cudd_ReadLogicZero(dd));
}

void cudd_engine::manager::limit_nodes(std::size_t nodes) {
  DdManager* dd = live("limit_nodes");
  Cudd_SetMaxLive(dd, nodes == 0 || nodes > UINT_MAX ? UINT_MAX : static_cast<unsigned>(nodes));
}

int cudd_engine::manager::unreleased_references() const {
  return Cudd_CheckZeroRef(live("unreleased_references"));
}

double cudd_engine::manager::reordering_seconds() const {
  return static_cast<double>(Cudd_ReadReorderingTime(live("reordering_seconds"))) / 1000.0;
}

double cudd_engine::manager::work() const {
  live("work");
  return meter_->charged;
}

std::size_t cudd_engine::manager::live_nodes() const {
  DdManager* dd = live("live_nodes");
  return static_cast<std::size_t>(Cudd_ReadKeys(dd) - Cudd_ReadDead(dd));
}

void cudd_engine::manager::charge(double units) {
  live("charge");
  meter_->charged += units;
  report_work(meter_.get());
}

void cudd_engine::manager::refuse_if_stopped(const char* what) const {
  if (meter_->watch != nullptr && meter_->watch->stop.load(std::memory_order_relaxed)) {
    throw run_error(std::string("BDD engine (CUDD): ") + what +
                    " not started: the construction was stopped");
  }
}

void cudd_engine::manager::charge_order_change() {
  charge(shuffle_units * static_cast<double>(live_nodes()) * static_cast<double>(names_.size()));
  refuse_if_stopped("change of order");
}

void cudd_engine::manager::sift() {
  refuse_if_stopped("sifting");
  reordering_under_watch during(meter_->watch);
  meter_->sifting = true;
  const int done = Cudd_ReduceHeap(dd_, reordering_method, 1);
  meter_->sifting = false;
  if (!done) cudd_detail::raise(dd_, "reorder");
}

void cudd_engine::manager::watch(work_watch* w) {
  live("watch");
  meter_->watch = w;
}

void cudd_engine::manager::keep_to_share(unsigned parts) {
  DdManager* dd = live("keep_to_share");
  std::size_t nodes = node_budget(manager_limit, bytes_per_node);
  if (parts > 1 && nodes < SIZE_MAX / bytes_per_node) {
    Cudd_SetMaxMemory(dd, nodes * bytes_per_node / parts);
  }
}

void cudd_engine::reorder(manager& bdd) {
  bdd.live("reorder");
  bdd.sift();
}

}  // namespace mcsq::engine
