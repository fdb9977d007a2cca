#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/quantify/level_rows.h"

namespace mcsq::quantify {

/// A small diagram of its own, for sizing the head of a list in an order
/// before the construction chooses where to start. The rows are walked as a
/// trie, as the construction walks them, but every step of the walk and of
/// its ORs counts against a cap, and no node is ever freed: the work is
/// bounded by the cap whatever the order (in BuDDy one OR inside a walk can
/// make millions of nodes before anyone looks). It holds nothing of the
/// engine's and leaves the engine untouched.
class head_diagram {
 public:
  /// At most `cap` steps in all: nodes made plus ORs not found in the memo.
  explicit head_diagram(std::size_t cap);

  /// The most memory a step may come to hold: a node, four slots of the
  /// unique table and a slot of the memo at their lowest load, and the half
  /// as much again of a table being grown.
  static constexpr std::size_t bytes_per_step = 12 + 4 * 4 + 12 + 8;

  /// Raises (or lowers) the cap on the steps taken so far and to come.
  void cap_steps(std::size_t cap) noexcept;

  /// The diagram of `rows` (the variables at their levels). False where the
  /// cap is reached first; the diagram is then empty. The nodes and ORs made
  /// stay, so a build again under a higher cap takes steps only for what is
  /// new.
  bool build(const level_rows& rows);

  /// The inner nodes of the diagram built last.
  std::size_t nodes() const;
  /// The steps taken so far.
  std::size_t steps() const noexcept { return steps_; }

 private:
  struct node {
    std::uint32_t level, lo, hi;
  };
  struct outgrown_cap {};

  void step();
  std::uint32_t make(std::uint32_t level, std::uint32_t lo, std::uint32_t hi);
  std::uint32_t or_of(std::uint32_t a, std::uint32_t b);
  std::uint32_t walk(const level_rows& rows, std::size_t lo, std::size_t hi, std::size_t depth);
  void grow_unique();

  std::size_t cap_;
  std::size_t steps_ = 0;
  std::uint32_t root_ = 0;  // FALSE
  std::vector<node> nodes_;
  // Open addressing on (level, lo, hi): node index + 1, 0 for empty.
  std::vector<std::uint32_t> unique_;
  // The ORs made, lossy; entries stay true, for no node is freed.
  struct memo_entry {
    std::uint32_t a, b, result;
  };
  std::vector<memo_entry> memo_;
};

}  // namespace mcsq::quantify
