#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/quantify/engine.h"
#include "analysis/quantify/level_rows.h"

namespace mcsq::quantify {

/// The disjunction over `rows` of the conjunction of each row's variables,
/// `var_at_level[l]` being the variable node at level l.
///
/// Shannon expansion on the topmost variable x of a set S of rows: S1, the
/// rows that hold x (x taken out), and S0, the others, give
/// F(S) = ite(x, F(S1) ∨ F(S0), F(S0)), with F of a set that holds an empty
/// row TRUE. In sorted rows S1 is the head of S and S0 its tail, both ranges;
/// every trie node costs one OR and one ite of functions below x, and while
/// the levels are those of the manager's order the ite is constant time. A
/// reordering in between (the engine's own) costs speed, not correctness.
///
/// The walk keeps its own stack: a cut set of 10^5 events is as deep. As
/// rows are absorbed into a finished branch, `finished(k)` is told how many.
///
/// @pre `rows` is not empty; every level of `rows` has its node.
template <bdd_engine E, class Finished>
typename E::node expand_cutsets(const typename E::manager& bdd, const level_rows& rows,
                                std::span<const typename E::node> var_at_level,
                                Finished&& finished) {
  using node = typename E::node;
  // A range [lo, hi) of rows that share their first `depth` levels; `mid`
  // ends its head S1. Stage 0: to split, 1: S0 done, 2: both done.
  struct frame {
    std::size_t lo, hi, mid;
    std::uint32_t depth;
    std::uint8_t stage;
  };
  std::vector<frame> frames;
  std::vector<node> results;
  frames.push_back({0, rows.size(), 0, 0, 0});
  const node true_node = bdd.true_node();

  while (!frames.empty()) {
    frame& f = frames.back();
    if (f.stage == 0) {
      auto head = rows[f.lo];
      if (head.size() == f.depth) {
        // The head row ends here and absorbs the rest of the range.
        finished(f.hi - f.lo);
        results.push_back(true_node);
        frames.pop_back();
        continue;
      }
      const std::uint32_t x = head[f.depth];
      std::size_t mid = f.lo + 1;
      while (mid < f.hi && rows[mid][f.depth] == x) ++mid;
      f.mid = mid;
      const frame next = mid < f.hi ? frame{mid, f.hi, 0, f.depth, 0}
                                    : frame{f.lo, mid, 0, f.depth + 1, 0};
      f.stage = mid < f.hi ? 1 : 2;
      frames.push_back(next);  // f is not used after this
    } else if (f.stage == 1) {
      f.stage = 2;
      const frame next{f.lo, f.mid, 0, f.depth + 1, 0};
      frames.push_back(next);
    } else {
      const node& x = var_at_level[rows[f.lo][f.depth]];
      node high = std::move(results.back());
      results.pop_back();
      if (f.mid < f.hi) {
        node low = std::move(results.back());
        results.pop_back();
        high = high | low;
        results.push_back(bdd.ite(x, high, low));
      } else {
        results.push_back(x & high);
      }
      frames.pop_back();
    }
  }
  return std::move(results.back());
}

}  // namespace mcsq::quantify
