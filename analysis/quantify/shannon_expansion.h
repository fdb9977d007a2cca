#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <tsl/hopscotch_map.h>

#include "analysis/engine/engine.h"
#include "analysis/quantify/level_rows.h"

namespace mcsq::quantify {

/// Called with the number of rows the walk has finished so far; ignores it.
/// A report may answer instead whether the walk is to go on
/// (`walk_cutsets`).
struct no_row_report {
  void operator()(std::size_t) const noexcept {}
};

namespace detail {

// A range [lo, hi) of rows that share their first `depth` levels; hi follows
// from lo and depth, so they key the memo with the node of t.
struct expansion_key {
  std::uint64_t at;  // lo and depth
  std::uint64_t id;  // the node of t
  bool operator==(const expansion_key&) const = default;
};
struct expansion_key_hash {
  std::size_t operator()(const expansion_key& k) const noexcept {
    std::uint64_t h = (k.at * 0x9E3779B97F4A7C15ull) ^ (k.id * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

}  // namespace detail

/// Thrown by `or_cutsets` where its engine holds more nodes than the cap
/// after one of its steps (`expansion_scratch::cap_nodes`); what it built is
/// let go.
struct expansion_outgrown {};

/// The memo and the stack of `or_cutsets`, kept between the walks of one
/// construction so that each walk starts with the room the last one needed.
/// Holds no node between walks.
template <engine::bdd_engine E>
class expansion_scratch {
 public:
  /// The walk's steps so far, over all walks with this scratch.
  std::uint64_t steps() const noexcept { return steps_; }
  /// The most nodes the engine may hold while the walks that follow run; a
  /// walk that leaves more after one of its steps ends with nothing
  /// (`walk_cutsets`). SIZE_MAX (the default) for none. Watched only on
  /// an engine that tells the nodes it holds (`nodes_in_use`).
  void cap_nodes(std::size_t nodes) noexcept { cap_ = nodes; }

 private:
  template <engine::bdd_engine F, class Report>
  friend std::optional<typename F::node> walk_cutsets(const typename F::manager&,
                                                      const level_rows&, const typename F::node&,
                                                      std::span<const std::uint32_t>,
                                                      std::span<const typename F::node>, Report&&,
                                                      expansion_scratch<F>&);
  struct frame {
    std::size_t lo, hi, mid;
    std::uint32_t depth;
    std::uint8_t stage;  // 0: to start; 1: first branch in hand; 2: both
    bool t_above;        // t's top variable lies above the rows'
    bool t_same;         // t's top variable is the rows'
    typename E::node t;
    typename E::node first;  // the branch computed first
    bool or_own = false;     // t OR the range's own diagram, in `ret`
    // The cofactor of t for the second branch, and t's top variable, both
    // taken with the first cofactor: a reordering during the first branch
    // may give t another top variable, whose cofactors would not pair with
    // the first.
    typename E::node second{};
    std::uint32_t y_index = 0;
  };
  // The node of t whose id keys an entry is held with the entry: an engine
  // that reorders or collects may otherwise free a node the walk has left
  // and give its id to another function, whose lookup would then find the
  // result of the first.
  struct memo_entry {
    typename E::node t;
    typename E::node result;
  };
  tsl::hopscotch_map<detail::expansion_key, memo_entry, detail::expansion_key_hash> memo_;
  std::vector<frame> frames_;
  std::vector<bool> ended_;
  std::uint64_t steps_ = 0;
  std::size_t cap_ = SIZE_MAX;
};

/// `t` OR the disjunction of the conjunctions of the cut sets in `rows`,
/// whose levels are those of `level_of` (variable index to level);
/// `var_at_level[l]` is the variable node at level l.
///
/// Shannon expansion on the topmost variable of the cut sets and of `t`
/// together. For a set S of rows with topmost variable x, S1 the rows that
/// hold x (x taken out), S0 the others, and G(S, t) = t ∨ F(S):
///   t's top variable y above x:  G = ite(y, G(S, t|y=1), G(S, t|y=0)),
///                                or t ∨ F(S) for a range of a few rows
///   y is x:                      G = ite(x, G(S1, t|x=1) ∨ L, L), L = G(S0, t|x=0)
///   y below x (or t constant):   G = ite(x, G(S1, t) ∨ L, L),     L = G(S0, t)
/// and G = TRUE when S holds an empty row or t is TRUE. (Where y is x, the
/// high branch t|x=1 ∨ F(S1) ∨ F(S0) is G(S1, t|x=1) ∨ L because t|x=1
/// covers t|x=0: `t` must be monotone, a disjunction of cut sets.) In sorted
/// rows S1 is the head of S and S0 its tail, both ranges: the list is walked
/// as a trie.
///
/// With `t` FALSE this is the plain expansion F(S) = ite(x, F(S1) ∨ F(S0),
/// F(S0)): one OR and one if-then-else per node of the trie. With a `t`, the
/// walk meets only the nodes of `t` itself, never a diagram it has built (a
/// range of a few rows is built on its own, once, and the engine ORs it into
/// the nodes of `t` that meet it), so its memo of (range, node of t) pairs
/// makes every pair cost once; cut sets that `t` already covers cost nothing,
/// and a stretch of cut sets that alone would make a diagram far larger than
/// `t` with them only ever meets the parts of `t` that do not cover it. Every
/// step's if-then-else is on a variable above both branches (constant time)
/// while the levels stay; the identities hold in any order, so a reordering
/// meanwhile costs speed, never correctness, as long as both cofactors of a
/// node of t are taken at once (by the top variable of that moment) and the
/// memo holds the nodes that key it.
///
/// The walk keeps its own stack (a cut set of 10^5 events is as deep).
/// `report(k)` is called as the count k of rows whose end the walk has
/// reached grows; rows that `t` covers before their end may go uncounted.
/// A report that answers a bool ends the walk where it answers false. The
/// walk ends there, or where the engine holds more nodes than the scratch's
/// cap after a step, with nothing: what it built is let go.
template <engine::bdd_engine E, class Report = no_row_report>
std::optional<typename E::node> walk_cutsets(const typename E::manager& bdd,
                                             const level_rows& rows, const typename E::node& t,
                                             std::span<const std::uint32_t> level_of,
                                             std::span<const typename E::node> var_at_level,
                                             Report&& report, expansion_scratch<E>& scratch) {
  using node = typename E::node;
  constexpr std::uint32_t below_all = UINT32_MAX;  // the level of a constant
  const std::size_t n = rows.size();
  if (n == 0) return t;

  // From a constant `t` every range is met once, and nothing is kept. The
  // memo holds the nodes of t that key it, so their ids stay theirs while
  // it lives, whatever the engine reorders or collects meanwhile; it lets go
  // of its nodes when the walk ends.
  const bool memoize = !t.is_constant();
  using frame = typename expansion_scratch<E>::frame;
  auto& memo = scratch.memo_;
  auto& frames = scratch.frames_;
  struct release_nodes {
    decltype(memo)& m;
    decltype(frames)& f;
    ~release_nodes() {
      m.clear();
      f.clear();
    }
  } release{memo, frames};

  // The rows whose end was reached, by the first row of their range.
  std::vector<bool>& ended = scratch.ended_;
  ended.assign(n, false);
  std::size_t rows_ended = 0;
  node ret;
  const node true_node = bdd.true_node();
  auto call = [&](std::size_t lo, std::size_t hi, std::uint32_t depth, node arg) {
    ++scratch.steps_;
    frames.push_back(frame{lo, hi, 0, depth, 0, false, false, std::move(arg), node()});
  };
  auto key_of = [](const frame& f) {
    return detail::expansion_key{(static_cast<std::uint64_t>(f.lo) << 24) ^ f.depth, f.t.id()};
  };
  auto finish = [&](node result) {
    frame& f = frames.back();
    if (memoize) {
      const detail::expansion_key key = key_of(f);
      memo.insert({key, {std::move(f.t), result}});
    }
    ret = std::move(result);
    frames.pop_back();
    if constexpr (requires { bdd.nodes_in_use(); }) {
      if (scratch.cap_ != SIZE_MAX && bdd.nodes_in_use() > scratch.cap_) return false;
    }
    return true;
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
        if (f.t.is_true()) {
          ret = true_node;
          frames.pop_back();
          continue;
        }
        if (rows[f.lo].size() == f.depth) {
          // The head row ends here and absorbs the rest of the range.
          if (!ended[f.lo]) {
            ended[f.lo] = true;
            rows_ended += f.hi - f.lo;
            if constexpr (std::is_same_v<decltype(report(rows_ended)), bool>) {
              if (!report(rows_ended)) return std::nullopt;
            } else {
              report(rows_ended);
            }
          }
          ret = true_node;
          frames.pop_back();
          continue;
        }
        if (memoize) {
          if (auto hit = memo.find(key_of(f)); hit != memo.end()) {
            ret = hit->second.result;
            frames.pop_back();
            continue;
          }
        }
        const std::uint32_t depth = f.depth;
        const std::uint32_t x = rows[f.lo][depth];
        const std::uint32_t y = f.t.is_constant() ? below_all : level_of[f.t.var_index()];
        if (y < x && f.hi - f.lo <= E::limits.own_diagram_rows) {
          f.stage = 2;
          f.or_own = true;
          call(f.lo, f.hi, depth, bdd.false_node());
          break;
        }
        f.stage = 1;
        if (y < x) {
          f.t_above = true;
          f.y_index = f.t.var_index();
          f.second = f.t.low();
          node high = f.t.high();
          call(f.lo, f.hi, depth, std::move(high));
          break;
        }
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
        f.t_same = y == x;
        f.second = f.t_same ? f.t.high() : f.t;
        // f is not used after the call.
        node low = f.t_same ? f.t.low() : f.t;
        call(f.mid, f.hi, depth, std::move(low));
        break;
      }
      case 1: {
        f.first = std::move(ret);
        f.stage = 2;
        node second = std::move(f.second);
        if (f.t_above) {
          call(f.lo, f.hi, f.depth, std::move(second));
        } else {
          call(f.lo, f.mid, f.depth + 1, std::move(second));
        }
        break;
      }
      default: {
        if (f.or_own) {
          // t ∨ F(S), F(S) in `ret`.
          if (!finish(f.t | ret)) return std::nullopt;
        } else if (f.t_above) {
          // ite(y, G(S, t|y=1), G(S, t|y=0)), the first in `first`.
          const node& y = var_at_level[level_of[f.y_index]];
          if (!finish(bdd.ite(y, f.first, ret))) return std::nullopt;
        } else {
          // ite(x, G(S1, ...) ∨ L, L), L in `first`.
          const node& x = var_at_level[rows[f.lo][f.depth]];
          node high = ret | f.first;
          if (!finish(bdd.ite(x, high, f.first))) return std::nullopt;
        }
        break;
      }
    }
  }
  return std::optional<node>(std::move(ret));
}

/// `walk_cutsets` for a report that answers nothing: throws
/// `expansion_outgrown` where the walk passes the scratch's cap.
template <engine::bdd_engine E, class Report = no_row_report>
typename E::node or_cutsets(const typename E::manager& bdd, const level_rows& rows,
                            const typename E::node& t, std::span<const std::uint32_t> level_of,
                            std::span<const typename E::node> var_at_level, Report&& report,
                            expansion_scratch<E>& scratch) {
  std::optional<typename E::node> top =
      walk_cutsets<E>(bdd, rows, t, level_of, var_at_level, std::forward<Report>(report), scratch);
  if (!top) throw expansion_outgrown{};
  return std::move(*top);
}

/// The same with a scratch of its own.
template <engine::bdd_engine E, class Report = no_row_report>
typename E::node or_cutsets(const typename E::manager& bdd, const level_rows& rows,
                            const typename E::node& t, std::span<const std::uint32_t> level_of,
                            std::span<const typename E::node> var_at_level,
                            Report&& report = Report()) {
  expansion_scratch<E> scratch;
  return or_cutsets<E>(bdd, rows, t, level_of, var_at_level, std::forward<Report>(report), scratch);
}

}  // namespace mcsq::quantify
