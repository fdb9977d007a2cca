#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/buddy_engine.h"
#include "analysis/engine/construction_limits.h"
#include "analysis/quantify/block_schedule.h"
#include "analysis/quantify/level_rows.h"
#include "analysis/quantify/rules/block_on_its_own.h"
#include "analysis/quantify/rules/first_sifting_pays.h"
#include "analysis/quantify/rules/growth_net.h"
#include "analysis/quantify/rules/order_trial.h"
#include "analysis/quantify/rules/runaway_block.h"
#include "analysis/quantify/rules/sifting_at_growth.h"
#include "analysis/quantify/rules/sifting_between_walks.h"
#include "analysis/quantify/shannon_expansion.h"
#include "tests/quantify/built_engines.h"
#include "tests/support/plain_fold.h"

namespace mcsq::quantify {
namespace {

const engine::construction_limits limits = engine::default_limits;

// The ends of the blocks from the list's head to its end.
std::vector<std::size_t> ends_of(const detail::block_schedule& s, std::size_t n, bool one_pass,
                                 std::size_t rebuilt_until = 0) {
  std::vector<std::size_t> ends;
  for (std::size_t from = 0; from < n;) {
    from = s.end_of_block(from, one_pass, rebuilt_until);
    ends.push_back(from);
  }
  return ends;
}

// CUDD's walks double up to the longest; the fallback's first block is
// walked in growing walks up to the first observation point (the 302nd cut
// set), its blocks end at every 300th after it, and a head built again
// after a runaway block is walked as CUDD's are up to where it ends; a
// part's blocks end where the whole list's do.
TEST(BlockSchedule, BlocksEndWhereTheWalksAndTheObservationPointsSay) {
  const detail::block_schedule cudd(100'000, false, limits);
  EXPECT_EQ(ends_of(cudd, 100'000, false),
            (std::vector<std::size_t>{100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200,
                                      83968, 100'000}));
  EXPECT_EQ(ends_of(cudd, 100'000, true), (std::vector<std::size_t>{100'000}));

  const detail::block_schedule fallback(1000, true, limits);
  EXPECT_EQ(ends_of(fallback, 1000, false), (std::vector<std::size_t>{100, 200, 302, 602, 902, 1000}));
  EXPECT_EQ(ends_of(fallback, 1000, false, 902),
            (std::vector<std::size_t>{100, 200, 400, 800, 902, 1000}));
  for (std::size_t to : {302, 602, 902}) EXPECT_TRUE(fallback.observed_at(to)) << to;
  for (std::size_t to : {100, 200, 301, 600, 1000}) EXPECT_FALSE(fallback.observed_at(to)) << to;
  EXPECT_EQ(fallback.blocks_after(302), 2u);
  EXPECT_DOUBLE_EQ(fallback.blocks_between(302, 902), 2.0);

  const std::vector<std::size_t> part_ends = {150, 450, 750};
  const detail::block_schedule part(800, true, limits, &part_ends);
  EXPECT_EQ(ends_of(part, 800, false), (std::vector<std::size_t>{100, 150, 450, 750, 800}));
  EXPECT_TRUE(part.observed_at(450));
  EXPECT_FALSE(part.observed_at(800));
  EXPECT_EQ(part.blocks_after(150), 2u);
  EXPECT_DOUBLE_EQ(part.blocks_between(100, 750), 3.0);
}

// CUDD from the BE table's order: the trial at the walk that reaches 800
// cut sets, never at the last walk.
TEST(ConstructionRules, TheOrderTrialComesWhereItsTriggerSays) {
  struct row {
    bool done;
    std::size_t from, to, n;
    bool due;
  };
  for (const row& r : {row{false, 400, 800, 5000, true}, row{false, 200, 400, 5000, false},
                       row{false, 800, 1600, 5000, false}, row{false, 400, 800, 800, false},
                       row{true, 400, 800, 5000, false}}) {
    EXPECT_EQ(rules::order_trial_due(r.done, r.from, r.to, r.n, limits), r.due)
        << r.from << ".." << r.to << " of " << r.n;
  }
  const std::vector<std::vector<std::uint32_t>> candidates = {{1, 0}};
  EXPECT_EQ(rules::order_trial(100, 100, candidates).kind, rules::action::change_order);
  const rules::action rebuilt = rules::order_trial(101, 100, candidates);
  EXPECT_EQ(rebuilt.kind, rules::action::weigh_again);
  EXPECT_EQ(rebuilt.orders, candidates);

  EXPECT_EQ(rules::sifting_between_walks(800, 5000, false).kind, rules::action::sift);
  EXPECT_EQ(rules::sifting_between_walks(800, 5000, true).kind, rules::action::go_on);
  EXPECT_EQ(rules::sifting_between_walks(5000, 5000, false).kind, rules::action::go_on);
}

// CUDD's growth net: a walk is capped at the growth that calls for a
// sifting (a lone cut set never), given up it is made again half as long,
// down to one cut set, and the walks then double again, those of the head
// ending where its first walk ends, until the schedule's are the shorter; a diagram grown so over a walk it
// watched is sifted unless the walk ended the list.
TEST(ConstructionRules, TheGrowthNetHalvesAGivenUpWalkAndSiftsAGrownDiagram) {
  const std::size_t floor = limits.net_floor_nodes, growth = limits.runaway_growth;
  EXPECT_EQ(rules::net_walk_cap(0, 0, 100, limits), floor);
  EXPECT_EQ(rules::net_walk_cap(floor, 100, 200, limits), growth * floor);
  EXPECT_EQ(rules::net_walk_cap(floor, 7, 8, limits), SIZE_MAX);

  rules::growth_net net;
  EXPECT_EQ(rules::net_walk_end(net, 200, 400, limits), 400u);  // not shortened: the schedule's
  rules::net_walk_done(net, 200, 400, false);
  EXPECT_EQ(rules::net_walk_end(net, 400, 800, limits), 800u);
  // From the head: 100, 50, 25, 12 given up; then 12 cut sets, 24, and the
  // head's walks end at the first walk's end.
  std::size_t from = 0;
  std::vector<std::size_t> ends;
  for (bool given_up : {true, true, true, false, false, false, false}) {
    const std::size_t to = rules::net_walk_end(net, from, limits.first_walk, limits);
    ends.push_back(to);
    rules::net_walk_done(net, from, to, given_up);
    if (!given_up) from = to;
  }
  EXPECT_EQ(ends, (std::vector<std::size_t>{100, 50, 25, 12, 36, 84, 100}));
  EXPECT_EQ(rules::net_walk_end(net, 100, 200, limits), 132u);
  rules::growth_net lone{1, true, 0};
  rules::net_walk_done(lone, 5, 6, true);
  EXPECT_EQ(lone.walk, 1u);

  struct row {
    bool watched;
    std::size_t live, at_start, to;
    rules::action::kind_t answer;
  };
  for (const row& r : {row{true, floor, floor / growth, 50, rules::action::sift_now},
                       row{true, floor - 1, 1, 50, rules::action::go_on},
                       row{true, floor, floor / growth + 1, 50, rules::action::go_on},
                       row{false, floor, 1, 50, rules::action::go_on},
                       row{true, floor, 1, 100, rules::action::go_on}}) {
    const rules::growth_net watched{0, r.watched, r.at_start};
    EXPECT_EQ(rules::sifting_on_growth(watched, r.live, r.to, 100, limits).kind, r.answer)
        << r.live << " from " << r.at_start << (r.watched ? "" : ", not watched");
  }
}

// The fallback's siftings: at an observation point unless given up, at a
// part's end, or where the blocks to come cannot pay; a first one undone
// only where fewer blocks are to come than variables and it does not pay.
TEST(ConstructionRules, TheFallbacksSiftingsComeWhereTheirTriggersSay) {
  EXPECT_EQ(rules::resift_growth(50, 50, limits), limits.early_resift_growth);
  EXPECT_EQ(rules::resift_growth(49, 50, limits), limits.resift_growth);

  rules::siftings never;
  rules::siftings once{true, false, 302, 1000, 302};
  rules::siftings given_up{true, true, 302, 1000, 302};
  struct at_point {
    const rules::siftings* s;
    std::size_t nodes, sifted_to, blocks_left;
    bool last_block, sift;
  };
  // Over 40 variables a sifting must pay 10 blocks' worth of walks.
  for (const at_point& r : {at_point{&never, 5000, 0, 5, false, true},
                            at_point{&never, 5000, 0, 5, true, false},
                            at_point{&given_up, 5000, 1000, 100, false, false},
                            at_point{&once, 1000, 1000, 9, false, false},
                            at_point{&once, 1000, 1000, 10, false, true},
                            at_point{&once, 4000, 1000, 4, false, true}}) {
    EXPECT_EQ(rules::sifting_at_growth(*r.s, 902, 2.0, r.nodes, r.sifted_to, r.blocks_left, 40,
                                       r.last_block, limits) == rules::action::sift,
              r.sift)
        << r.nodes << " after " << r.sifted_to << ", " << r.blocks_left << " blocks left";
  }

  struct first {
    const rules::siftings* s;
    std::size_t from, to, blocks_left;
    rules::action::kind_t kind;
  };
  // A steady diagram (first observed at 1000 nodes), a third taken off.
  const rules::siftings steady{false, false, 0, 1000, 302};
  for (const first& r : {first{&steady, 1000, 667, 10, rules::action::undo_sifting},
                         first{&steady, 1000, 500, 10, rules::action::go_on},
                         first{&steady, 1000, 667, 40, rules::action::go_on},
                         first{&once, 1000, 667, 10, rules::action::go_on}}) {
    EXPECT_EQ(rules::first_sifting(*r.s, r.from, r.to, 2.0, r.blocks_left, 40, limits).kind,
              r.kind)
        << r.from << " -> " << r.to << ", " << r.blocks_left << " blocks left";
  }
}

// A block may run away only late (fewer blocks to come than variables),
// once, and not while the head is built again; its cap is the larger of the
// floor and eight times the table. A block on its own may add a quarter of
// the table or the floor with four nodes a variable; misses in a row walk
// 1, 2, 4 ... blocks with the diagram, at most 1,024.
TEST(ConstructionRules, TheFallbacksBlocksAreCappedAsTheirRulesSay) {
  EXPECT_TRUE(rules::block_may_run_away(false, 900, 0, 10, 11));
  EXPECT_FALSE(rules::block_may_run_away(false, 900, 0, 11, 11));
  EXPECT_FALSE(rules::block_may_run_away(true, 900, 0, 10, 11));
  EXPECT_FALSE(rules::block_may_run_away(false, 900, 902, 10, 11));
  EXPECT_EQ(rules::runaway_cap(true, 1000, 1u << 16, limits), std::size_t{1} << 16);
  EXPECT_EQ(rules::runaway_cap(true, 10'000, 1u << 16, limits), 80'000u);
  EXPECT_EQ(rules::runaway_cap(false, 10'000, 1u << 16, limits), SIZE_MAX);

  EXPECT_EQ(rules::own_block_allowance(4000, 2048, 10, limits), 2088u);
  EXPECT_EQ(rules::own_block_allowance(40'000, 2048, 10, limits), 10'000u);
  std::vector<std::size_t> walked_back;
  for (std::size_t misses : {0, 1, 2, 10, 11, 40}) {
    walked_back.push_back(rules::walk_back_after_miss(misses, limits));
  }
  EXPECT_EQ(walked_back, (std::vector<std::size_t>{1, 2, 4, 1024, 1024, 1024}));
}

// After a miss, a block, or a quarter of one, that does not fit its budget on
// a small diagram of its own is never walked from FALSE on the engine (whose
// OR inside the walk cannot be stopped): it counts as a miss. Before any miss
// nothing is checked. Which ranges fit is given; the walks are recorded, each
// from FALSE or with the diagram.
TEST(ConstructionRules, ABlockThatDoesNotFitOnItsOwnIsWalkedWithTheDiagram) {
  using E = engine::buddy_engine;
  struct walked {
    std::size_t a, b;
    bool from_false;
    bool operator==(const walked&) const = default;
  };
  struct row {
    const char* what;
    std::vector<std::pair<std::size_t, std::size_t>> fitting;  // ranges that fit
    std::vector<walked> walks;
    std::size_t walk_back;
    std::size_t misses_before = 1;
  };
  const std::vector<row> rows = {
      {"the block fits", {{0, 400}}, {{0, 400, true}}, 0},
      {"its quarters fit", {{0, 100}, {100, 200}, {200, 300}, {300, 400}},
       {{0, 100, true}, {100, 200, true}, {200, 300, true}, {300, 400, true}}, 0},
      {"the second quarter does not", {{0, 100}, {200, 300}, {300, 400}},
       {{0, 100, true}, {100, 400, false}}, 0},
      {"nothing fits", {}, {{0, 400, false}}, 2},
      {"nothing fits, but no miss before", {}, {{0, 400, true}}, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    E::manager bdd;
    const std::vector<std::string_view> names{"a", "b"};
    bdd.declare(names);
    std::vector<walked> walks;
    auto walk_part = [&](std::size_t a, std::size_t b, const E::node& t, std::size_t) {
      walks.push_back({a, b, t == bdd.false_node()});
      return std::optional<E::node>(bdd.var(0));
    };
    auto walk_block = [&](const E::node& t, std::size_t cap) { return walk_part(0, 400, t, cap); };
    auto fits = [&](std::size_t a, std::size_t b, std::size_t steps) {
      EXPECT_EQ(steps, limits.own_block_steps * 5000);
      return std::find(r.fitting.begin(), r.fitting.end(), std::pair{a, b}) != r.fitting.end();
    };
    rules::own_blocks own{0, r.misses_before};
    const std::optional<E::node> added = rules::add_block<E>(
        bdd, bdd.var(1), 0, 400, true, 1000, 5000, SIZE_MAX, own, walk_block, walk_part, fits);
    ASSERT_TRUE(added.has_value());
    EXPECT_TRUE(*added == (bdd.var(0) | bdd.var(1)) || *added == bdd.var(0));
    EXPECT_EQ(walks, r.walks);
    EXPECT_EQ(own.walk_back, r.walk_back);
  }
}

template <class E>
class WalkCutsets : public ::testing::Test {};
TYPED_TEST_SUITE(WalkCutsets, built_engines);

// A report that answers false ends the walk there with nothing; the scratch
// is left as it was, so the next walk with it gives the list's diagram, as
// does a walk whose report always goes on.
TYPED_TEST(WalkCutsets, AReportThatAnswersFalseEndsTheWalkWithNothing) {
  using E = TypeParam;
  typename E::manager bdd;
  const std::uint32_t vars = 16;
  std::vector<std::string> names;
  for (std::uint32_t v = 0; v < vars; ++v) names.push_back("v" + std::to_string(v));
  std::vector<std::string_view> views(names.begin(), names.end());
  bdd.declare(views);
  std::vector<std::uint32_t> var_of(vars), level_of(vars);
  std::vector<typename E::node> var_at_level(vars);
  for (std::uint32_t v = 0; v < vars; ++v) {
    var_of[v] = v;
    level_of[v] = bdd.level(v);
    var_at_level[level_of[v]] = bdd.var(v);
  }
  std::vector<std::vector<std::uint32_t>> pairs;
  cutset_list cuts;
  for (std::uint32_t i = 0; i < vars / 2; ++i) {
    pairs.push_back({i, vars / 2 + i});
    cuts.add(i);
    cuts.add(vars / 2 + i);
    cuts.close_row();
  }
  cutset_fault fault;
  const level_rows rows = sort_by_level(cuts, 0, cuts.size(), var_of, level_of, fault);
  const std::span<const typename E::node> at_level(var_at_level);
  const auto fold = testing_support::plain_fold(bdd, pairs, [&](std::uint32_t v) { return bdd.var(v); });
  expansion_scratch<E> scratch;
  std::vector<std::size_t> reports;
  const std::optional<typename E::node> stopped = walk_cutsets<E>(
      bdd, rows, bdd.false_node(), level_of, at_level,
      [&](std::size_t k) {
        reports.push_back(k);
        return k < 3;
      },
      scratch);
  EXPECT_FALSE(stopped.has_value());
  EXPECT_EQ(reports, (std::vector<std::size_t>{1, 2, 3}));
  const std::optional<typename E::node> whole = walk_cutsets<E>(
      bdd, rows, bdd.false_node(), level_of, at_level, [](std::size_t) { return true; }, scratch);
  ASSERT_TRUE(whole.has_value());
  EXPECT_TRUE(*whole == fold);
  // Into a head of the list, where the walk meets its nodes and memoizes.
  const auto head = testing_support::plain_fold(bdd, pairs, [&](std::uint32_t v) { return bdd.var(v); }, 2);
  const std::optional<typename E::node> into_head = walk_cutsets<E>(
      bdd, rows, head, level_of, at_level, [](std::size_t k) { return k < 1; }, scratch);
  EXPECT_FALSE(into_head.has_value());
  EXPECT_TRUE(or_cutsets<E>(bdd, rows, head, level_of, at_level, no_row_report(), scratch) == fold);
}

}  // namespace
}  // namespace mcsq::quantify
