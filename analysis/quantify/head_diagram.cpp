/*
 * Builds a reduced decision diagram from sorted rows of levels while counting its work against a
 * cap. build hands the rows to walk, which splits a range by its topmost level, joins the two
 * sides with or_of and takes its inner nodes from make. Both make and or_of spend steps, and the
 * exception thrown at the cap unwinds the recursion to build. Nodes, unique table and memo outlive
 * a build, so the next one finds its earlier results there.
 */
#include "analysis/quantify/head_diagram.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace mcsq::quantify {

namespace {

constexpr std::uint32_t false_id = 0;
constexpr std::uint32_t true_id = 1;
constexpr std::uint32_t terminal_level = std::numeric_limits<std::uint32_t>::max();
// Table sizes stay powers of two, because slots are picked with the mask size - 1.
constexpr std::size_t first_slots = std::size_t{1} << 10;
constexpr std::size_t max_memo_slots = std::size_t{1} << 20;

std::size_t mix(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  h ^= c * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  return static_cast<std::size_t>((h * 0xBF58476D1CE4E5B9ull) >> 20);
}

}  // namespace

head_diagram::head_diagram(std::size_t cap)
    : unique_(first_slots, 0),
      memo_(first_slots, memo_entry{0, 0, 0}) {
  // The order of these two pushes gives the terminals ids 0 and 1. They bypass make, so they cost
  // no step and never enter the unique table.
  nodes_.push_back({terminal_level, false_id, false_id});
  nodes_.push_back({terminal_level, true_id, true_id});
  cap_steps(cap);
}

void head_diagram::cap_steps(std::size_t cap) noexcept {
  // Node indices are 32 bits.
  cap_ = std::min<std::size_t>(cap, std::numeric_limits<std::uint32_t>::max() / 4);
}

void head_diagram::step() {
  // The throw comes before anything is changed, so the tables stay consistent and usable for a
  // later build.
  if (steps_ >= cap_) throw outgrown_cap{};
  ++steps_;
  // The memo keeps pace with the work; its entries are kept where they fit.
  if (steps_ > 2 * memo_.size() && memo_.size() < max_memo_slots) {
    std::vector<memo_entry> bigger(memo_.size() * 2, memo_entry{0, 0, 0});
    for (const memo_entry& m : memo_) {
      // An a of 0 marks an empty slot, since or_of never stores a FALSE operand. The hash must be
      // the one or_of uses. Entries from different old slots cannot meet here, as their low hash
      // bits differ.
      if (m.a != 0) bigger[mix(m.a, m.b, 1) & (bigger.size() - 1)] = m;
    }
    memo_.swap(bigger);
  }
}

void head_diagram::grow_unique() {
  std::vector<std::uint32_t> bigger(unique_.size() * 2, 0);
  const std::size_t mask = bigger.size() - 1;
  for (std::uint32_t e : unique_) {
    if (e == 0) continue;
    const node& n = nodes_[e - 1];
    // The entries are distinct already, so the first free slot will do without comparing.
    std::size_t h = mix(n.level, n.lo, n.hi) & mask;
    while (bigger[h] != 0) h = (h + 1) & mask;
    bigger[h] = e;
  }
  unique_.swap(bigger);
}

std::uint32_t head_diagram::make(std::uint32_t level, std::uint32_t lo, std::uint32_t hi) {
  // A node whose branches agree decides nothing, so the branch itself stands for it.
  if (lo == hi) return lo;
  const std::size_t mask = unique_.size() - 1;
  std::size_t h = mix(level, lo, hi) & mask;
  // The probe ends because growth keeps the table at most half full.
  for (; unique_[h] != 0; h = (h + 1) & mask) {
    const node& n = nodes_[unique_[h] - 1];
    if (n.level == level && n.lo == lo && n.hi == hi) return unique_[h] - 1;
  }
  step();
  const auto id = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back({level, lo, hi});
  // The slot h is still right here, since step leaves the unique table alone.
  unique_[h] = id + 1;
  if (2 * nodes_.size() > unique_.size()) grow_unique();
  return id;
}

std::uint32_t head_diagram::or_of(std::uint32_t a, std::uint32_t b) {
  if (a == true_id || b == true_id) return true_id;
  if (a == false_id || a == b) return b;
  if (b == false_id) return a;
  // OR is symmetric, so ordering the operands lets both ways of asking share one memo entry.
  if (a > b) std::swap(a, b);
  const std::size_t slot = mix(a, b, 1) & (memo_.size() - 1);
  if (memo_[slot].a == a && memo_[slot].b == b) return memo_[slot].result;
  step();
  // Copies, not references: the recursive calls may append to nodes_ and move its storage.
  const node x = nodes_[a], y = nodes_[b];
  std::uint32_t r;
  if (x.level == y.level) {
    const std::uint32_t lo = or_of(x.lo, y.lo);
    r = make(x.level, lo, or_of(x.hi, y.hi));
  } else if (x.level < y.level) {
    const std::uint32_t lo = or_of(x.lo, b);
    r = make(x.level, lo, or_of(x.hi, b));
  } else {
    const std::uint32_t lo = or_of(a, y.lo);
    r = make(y.level, lo, or_of(a, y.hi));
  }
  // The memo may have grown meanwhile.
  memo_[mix(a, b, 1) & (memo_.size() - 1)] = {a, b, r};
  return r;
}

// The rows lo..hi share their first `depth` levels. Those that go on with
// the topmost level x come first; the rest name only levels below x from
// `depth` on, so the range is ite(x, ones OR rest, rest).
std::uint32_t head_diagram::walk(const level_rows& rows, std::size_t lo, std::size_t hi,
                                 std::size_t depth) {
  // A row that ends here sorts before its extensions and absorbs them: with {1} and {1,2}, the
  // range below level 1 is TRUE. Past this test, each row of the range has an entry at depth.
  if (rows[lo].size() == depth) return true_id;
  const std::uint32_t x = rows[lo][depth];
  std::size_t mid = lo + 1;
  while (mid < hi && rows[mid][depth] == x) ++mid;
  const std::uint32_t ones = walk(rows, lo, mid, depth + 1);
  const std::uint32_t rest = mid < hi ? walk(rows, mid, hi, depth) : false_id;
  // Rows {0,1} and {2} give ones = level 1 and rest = level 2, so the node at level 0 gets lo =
  // level 2 and hi = level 1 OR level 2.
  return make(x, rest, or_of(ones, rest));
}

bool head_diagram::build(const level_rows& rows) {
  root_ = false_id;
  if (rows.empty()) return true;
  try {
    root_ = walk(rows, 0, rows.size(), 0);
  } catch (const outgrown_cap&) {
    root_ = false_id;
    return false;
  }
  return true;
}

std::size_t head_diagram::nodes() const {
  std::vector<bool> seen(nodes_.size(), false);
  std::vector<std::uint32_t> stack{root_};
  std::size_t count = 0;
  while (!stack.empty()) {
    const std::uint32_t f = stack.back();
    stack.pop_back();
    // A shared node may be pushed more than once, so it is tested when popped and counted once.
    // Nodes left by earlier builds or by intermediate ORs are not reached from the root.
    if (f <= true_id || seen[f]) continue;
    seen[f] = true;
    ++count;
    stack.push_back(nodes_[f].lo);
    stack.push_back(nodes_[f].hi);
  }
  return count;
}

}  // namespace mcsq::quantify
