#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <tsl/hopscotch_map.h>

#include "analysis/quantify/engine.h"
#include "analysis/quantify/level_rows.h"

namespace mcsq::quantify {

/// `t` OR the disjunction of the conjunctions of the cut sets in `rows`,
/// whose levels are those of `level_of` (variable index to level);
/// `var_at_level[l]` is the variable node at level l.
///
/// Shannon expansion on the topmost variable of the cut sets and of `t`
/// together. For a set S of rows with topmost variable x, S1 the rows that
/// hold x (x taken out), S0 the others, and G(S, t) = t ∨ F(S):
///   t's top variable y above x:  G = ite(y, G(S, t|y=1), G(S, t|y=0))
///   y is x:                      G = ite(x, G(S1, G(S0, t|x=1)), G(S0, t|x=0))
///   y below x (or t constant):   G = ite(x, G(S1, u), u) with u = G(S0, t)
/// and G = TRUE when S holds an empty row or t is TRUE. In sorted rows S1 is
/// the head of S and S0 its tail, both ranges: the list is walked as a trie.
/// Every step is an ite on a variable above both branches (constant time),
/// and `t` takes part from the start: OR-ed in alone, the cut sets of a
/// stretch of the list can make a diagram far larger than `t` with them,
/// and cut sets that `t` already covers cost nothing. The identities hold in
/// any order: a reordering by the engine meanwhile costs speed, never
/// correctness.
///
/// The walk keeps its own stack (a cut set of 10^5 events is as deep) and a
/// memo of the (range, t) pairs it has expanded. Where `t` is large and the
/// cut sets reach deep into it, the pairs can outnumber what OR-ing the cut
/// sets in one by one costs: after `budget` expanded pairs the walk gives up
/// and returns nothing.
template <bdd_engine E>
std::optional<typename E::node> or_cutsets(const typename E::manager& bdd, const level_rows& rows,
                                           const typename E::node& t,
                                           std::span<const std::uint32_t> level_of,
                                           std::span<const typename E::node> var_at_level,
                                           std::size_t budget = SIZE_MAX) {
  using node = typename E::node;
  constexpr std::uint32_t below_all = UINT32_MAX;  // the level of a constant
  const std::size_t n = rows.size();
  if (n == 0) return t;

  // A range [lo, hi) of rows that share their first `depth` levels; hi
  // follows from lo and depth, so they key the memo with t.
  struct key {
    std::uint64_t at;  // lo and depth
    std::uint64_t id;  // t
    bool operator==(const key&) const = default;
  };
  struct key_hash {
    std::size_t operator()(const key& k) const noexcept {
      std::uint64_t h = (k.at * 0x9E3779B97F4A7C15ull) ^ (k.id * 0xC2B2AE3D27D4EB4Full);
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  struct entry {
    node t;  // held, so that its id is not given to another function meanwhile
    node result;
  };
  tsl::hopscotch_map<key, entry, key_hash> memo;

  enum class kind : std::uint8_t { t_above, same_top, t_below };
  struct frame {
    std::size_t lo, hi, mid;
    std::uint32_t depth;
    std::uint8_t stage;  // 0: to start; then the steps of its kind
    kind what;
    node t;
    node first;  // the result that the last step needs besides the one in hand
  };
  std::vector<frame> frames;
  node ret;
  const node true_node = bdd.true_node();
  auto call = [&](std::size_t lo, std::size_t hi, std::uint32_t depth, node arg) {
    frames.push_back(frame{lo, hi, 0, depth, 0, kind::t_below, std::move(arg), node()});
  };
  auto key_of = [](const frame& f) {
    return key{(static_cast<std::uint64_t>(f.lo) << 24) ^ f.depth, f.t.id()};
  };
  auto finish = [&](node result) {
    frame& f = frames.back();
    memo.insert({key_of(f), entry{f.t, result}});
    ret = std::move(result);
    frames.pop_back();
  };

  call(0, n, 0, t);
  while (!frames.empty()) {
    frame& f = frames.back();
    switch (f.stage) {
      case 0: {
        if (f.lo == f.hi) {
          ret = f.t;
          frames.pop_back();
          continue;
        }
        if (f.t.is_true() || rows[f.lo].size() == f.depth) {
          // t covers the range, or its head row ends here and absorbs the rest.
          ret = true_node;
          frames.pop_back();
          continue;
        }
        if (auto hit = memo.find(key_of(f)); hit != memo.end()) {
          ret = hit->second.result;
          frames.pop_back();
          continue;
        }
        if (memo.size() >= budget) return std::nullopt;
        const std::uint32_t depth = f.depth;
        const std::uint32_t x = rows[f.lo][depth];
        const std::uint32_t y = f.t.is_constant() ? below_all : level_of[f.t.var_index()];
        // The head S1: the rows whose level at `depth` is x.
        std::size_t lo = f.lo + 1, hi = f.hi;
        while (lo < hi) {
          std::size_t probe = lo + (hi - lo) / 2;
          if (rows[probe][depth] == x) {
            lo = probe + 1;
          } else {
            hi = probe;
          }
        }
        f.mid = lo;
        f.stage = 1;
        // f is not used after the call.
        if (y < x) {
          f.what = kind::t_above;
          node high = f.t.high();
          call(f.lo, f.hi, depth, std::move(high));
        } else if (y == x) {
          f.what = kind::same_top;
          node low = f.t.low();
          call(f.mid, f.hi, depth, std::move(low));
        } else {
          f.what = kind::t_below;
          node same = f.t;
          call(f.mid, f.hi, depth, std::move(same));
        }
        break;
      }
      case 1: {
        f.first = std::move(ret);
        if (f.what == kind::t_above) {
          f.stage = 2;
          node low = f.t.low();
          call(f.lo, f.hi, f.depth, std::move(low));
        } else if (f.what == kind::same_top) {
          f.stage = 2;
          node high = f.t.high();
          call(f.mid, f.hi, f.depth, std::move(high));
        } else {
          f.stage = 3;
          node u = f.first;
          call(f.lo, f.mid, f.depth + 1, std::move(u));
        }
        break;
      }
      case 2: {
        if (f.what == kind::t_above) {
          const node& y = var_at_level[level_of[f.t.var_index()]];
          finish(bdd.ite(y, f.first, ret));
        } else {
          f.stage = 3;
          node u = std::move(ret);
          call(f.lo, f.mid, f.depth + 1, std::move(u));
        }
        break;
      }
      default: {
        // ite(x, G(S1, ...), low), low kept in `first`.
        const node& x = var_at_level[rows[f.lo][f.depth]];
        finish(bdd.ite(x, ret, f.first));
        break;
      }
    }
  }
  return ret;
}

}  // namespace mcsq::quantify
