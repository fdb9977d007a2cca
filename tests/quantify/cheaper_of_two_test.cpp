#include "analysis/quantify/create_bdd.h"

#if MCSQ_CUDD_BUILT

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/buddy_engine.h"
#include "analysis/engine/cudd_engine.h"
#include "analysis/quantify/cheaper_of_two.h"
#include "analysis/quantify/span_order.h"
#include "app/progress.h"
#include "tests/quantify/small_model.h"
#include "tests/support/plain_fold.h"

namespace mcsq::quantify {
namespace {

constexpr const engine::construction_limits& limits = engine::cudd_engine::limits;

using testing_model::small_model;
using namespace std::chrono_literals;

// A list whose events are all in the BE table: variable v is be_list[v].
struct table_list {
  small_model m;
  cutset_list cuts;
  std::vector<std::uint32_t> var_of;
  std::vector<std::string_view> declared;
};

// Cut sets over events "E<k>", with the BE table in `table` order (a
// permutation of the events); every event is used.
table_list make_list(const std::vector<std::vector<int>>& rows, const std::vector<int>& table) {
  table_list l;
  for (int k : table) l.m.be("E" + std::to_string(k), 0.01);
  for (const auto& row : rows) {
    for (int k : row) l.cuts.add(l.m.names.find("E" + std::to_string(k)));
    l.cuts.close_row();
  }
  l.var_of.assign(l.m.names.size(), not_a_variable);
  for (std::size_t p = 0; p < l.m.be_list.size(); ++p) {
    l.var_of[l.m.be_list[p]] = static_cast<std::uint32_t>(p);
    l.declared.push_back(l.m.names.name(l.m.be_list[p]));
  }
  return l;
}

// A manager set up as the construction sets up its own.
engine::cudd_engine::manager fresh_manager(const table_list& l) {
  engine::cudd_engine::manager bdd;
  bdd.configure(true);
  bdd.reorder_if_grown();
  bdd.declare(std::span<const std::string_view>(l.declared));
  return bdd;
}

// Counts the progress drawings cheaper_of_two asks for, each once.
struct recorded_drawing {
  std::vector<long long> counts;
  void operator()(long long last) {
    for (long long next = counts.empty() ? 0 : counts.back() + 1; next <= last; ++next) {
      counts.push_back(next);
    }
  }
  static bool stopped() { return false; }
};

// Hands the relay on, pausing at each count when `pause` is set.
template <class Draw>
struct slowed_relay {
  Draw& draw;
  std::chrono::microseconds pause;
  void operator()(long long last) {
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    draw(last);
  }
  bool stopped() const { return draw.stopped(); }
};

struct slowing {
  bool given = false;
  bool least_span = false;
};

// The construction of create_bdd, with the one slowed down in `slow`
// starting late and pausing at every progress count.
auto construction(const table_list& l, slowing slow) {
  return [&l, slow](engine::cudd_engine::manager& m, start_order start, auto& draw) {
    const bool slowed = start == start_order::given ? slow.given : slow.least_span;
    if (slowed) std::this_thread::sleep_for(30ms);
    slowed_relay<std::remove_reference_t<decltype(draw)>> relay{draw, slowed ? 50us : 0us};
    return detail::build_top<engine::cudd_engine>(m, l.cuts, l.var_of, l.declared.size(), start,
                                                  relay, l.m.names, {});
  };
}

// One construction on its own, as the pair runs it.
struct alone {
  engine::cudd_engine::manager bdd;
  engine::cudd_engine::node top;
};

alone build_alone(const table_list& l, start_order start) {
  alone a{fresh_manager(l), {}};
  if (start == start_order::least_span) a.bdd.keep_to_share(limits.second_share);
  recorded_drawing drawing;
  a.top = construction(l, {})(a.bdd, start, drawing);
  return a;
}

std::vector<std::uint32_t> levels(const engine::cudd_engine::manager& bdd) {
  std::vector<std::uint32_t> l;
  for (std::uint32_t v = 0; v < bdd.var_count(); ++v) l.push_back(bdd.level(v));
  return l;
}

// The manager's text form without its memory figure, which is not counted.
std::string counted_text(const engine::cudd_engine::manager& bdd) {
  std::string t = bdd.text();
  return t.substr(0, t.rfind(", "));
}

// OR of the ANDs of the cut sets, one operation at a time.
engine::cudd_engine::node plain_fold(const engine::cudd_engine::manager& bdd, const table_list& l) {
  return testing_support::plain_fold(bdd, l.cuts, [&](symbol s) { return bdd.var(l.var_of[s]); });
}

// `top` in `bdd` is the list's function, and every progress count was drawn
// once and in order.
void expect_the_list_drawn_once(const engine::cudd_engine::manager& bdd,
                                const engine::cudd_engine::node& top,
                                const std::vector<long long>& counts, const table_list& l) {
  EXPECT_TRUE(top == plain_fold(bdd, l));
  std::vector<long long> every(l.cuts.size() - 1);
  std::iota(every.begin(), every.end(), 0LL);
  EXPECT_EQ(counts, every);
}

// The pair's result is the winner's, in its order, the list's function, with
// every progress count drawn once and in order.
void expect_the_result_of(const alone& winner, const engine::cudd_engine::manager& first,
                          const engine::cudd_engine::node& top, const recorded_drawing& drawing,
                          const table_list& l) {
  EXPECT_EQ(levels(first), levels(winner.bdd));
  EXPECT_EQ(counted_text(first), counted_text(winner.bdd));
  expect_the_list_drawn_once(first, top, drawing.counts, l);
}

// `groups` independent groups of `size` events, each cut set a pair inside
// one group, with the BE table in a random order.
table_list scrambled_groups(int groups, int size, unsigned seed) {
  std::vector<std::vector<int>> rows;
  for (int g = 0; g < groups; ++g) {
    for (int a = 0; a < size; ++a) {
      for (int b = a + 1; b < size; ++b) rows.push_back({g * size + a, g * size + b});
    }
  }
  std::vector<int> table(static_cast<std::size_t>(groups * size));
  std::iota(table.begin(), table.end(), 0);
  std::mt19937 rng(seed);
  std::shuffle(table.begin(), table.end(), rng);
  return make_list(rows, table);
}

// One component out of each of `trains` trains of `size` components fails:
// every combination is a cut set, the BE table goes train by train.
table_list trains(int count, int size) {
  std::vector<std::vector<int>> rows{{}};
  for (int t = 0; t < count; ++t) {
    std::vector<std::vector<int>> longer;
    for (const auto& r : rows) {
      for (int c = 0; c < size; ++c) {
        auto row = r;
        row.push_back(t * size + c);
        longer.push_back(row);
      }
    }
    rows = longer;
  }
  std::vector<int> table(static_cast<std::size_t>(count * size));
  std::iota(table.begin(), table.end(), 0);
  return make_list(rows, table);
}

// Runs the pair on `l` with each of the two slowed down and with neither: the
// result is the one of the construction that needs less counted work when
// built on its own, whichever ends first. The second construction starts at
// once, however little work the first needs.
void expect_the_cheaper_whatever_the_timing(const table_list& l, start_order cheaper) {
  const auto given = build_alone(l, start_order::given);
  const auto least = build_alone(l, start_order::least_span);
  ASSERT_EQ(least.bdd.work() < given.bdd.work(), cheaper == start_order::least_span)
      << given.bdd.work() << " against " << least.bdd.work();
  // The two are told apart by their orders.
  ASSERT_NE(levels(given.bdd), levels(least.bdd));
  const alone& winner = cheaper == start_order::given ? given : least;

  for (slowing slow : {slowing{}, slowing{true, false}, slowing{false, true}}) {
    SCOPED_TRACE(slow.given ? "given order slowed" : slow.least_span ? "least span slowed"
                                                                     : "neither slowed");
    auto first = fresh_manager(l);
    recorded_drawing drawing;
    auto top = cheaper_of_two<engine::cudd_engine>(
        first, [&] { return fresh_manager(l); }, construction(l, slow), drawing, 0.0);
    EXPECT_EQ(first.node_count(), winner.bdd.node_count());
    expect_the_result_of(winner, first, top, drawing, l);
  }
}

TEST(CheaperOfTwo, TheLeastSpanOrderWinsOnAScrambledTableWhateverEndsFirst) {
  expect_the_cheaper_whatever_the_timing(scrambled_groups(11, 5, 7), start_order::least_span);
}

TEST(CheaperOfTwo, TheGivenOrderWinsOnAGoodTableWhateverEndsFirst) {
  expect_the_cheaper_whatever_the_timing(trains(3, 6), start_order::given);
}

// The second construction starts before the first has done the work it
// waits for once the first, at its pace so far, will have done it by the end
// of the list. A first one built with less work still gives the result alone,
// even where the second has started and needs less: the outcome stays the
// one of the second starting late.
TEST(CheaperOfTwo, ASecondStartedByTheFirstsPaceLeavesAQuickFirstTheResult) {
  const table_list l = scrambled_groups(11, 5, 7);
  const auto given = build_alone(l, start_order::given);
  const auto least = build_alone(l, start_order::least_span);
  ASSERT_LT(least.bdd.work(), given.bdd.work());
  struct row {
    double wait_for;       // the work the second waits for
    long long cutsets;     // the length of list the pace is taken over
    bool second_made;
    start_order winner;
  };
  const double beyond = 4.0 * given.bdd.work();
  const row rows[] = {
      // Quick at its pace over the list itself: built once.
      {beyond, static_cast<long long>(l.cuts.size()), false, start_order::given},
      // On course past the wait over a list a million times as long: the
      // second starts, and the quick first gives the result all the same.
      {beyond, 1000000LL * static_cast<long long>(l.cuts.size()), true, start_order::given},
      // No length known: as before, the second waits for the work.
      {beyond, 0, false, start_order::given},
      // Waiting for no work, the cheaper one wins.
      {0.0, static_cast<long long>(l.cuts.size()), true, start_order::least_span},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.cutsets);
    SCOPED_TRACE(r.wait_for);
    auto first = fresh_manager(l);
    recorded_drawing drawing;
    int made = 0;
    auto top = cheaper_of_two<engine::cudd_engine>(
        first,
        [&] {
          ++made;
          return fresh_manager(l);
        },
        construction(l, {}), drawing, r.wait_for, r.cutsets);
    EXPECT_EQ(made, r.second_made ? 1 : 0);
    expect_the_result_of(r.winner == start_order::given ? given : least, first, top, drawing, l);
  }
}

// The construction from the least-span order walks the whole list at once
// while its diagram stays under the limit, and builds it again in walks into
// the diagram once it does not: given up at the first row end, part way or
// never, the diagram is the list's, every count is drawn once and in order,
// and the work of the walk given up stays counted.
TEST(CheaperOfTwo, AOnePassGivenUpLeavesNoTrace) {
  struct row {
    table_list l;
    std::size_t part_way;  // live nodes the walk passes after its first row end
  };
  const row rows[] = {{trains(3, 6), 40}, {scrambled_groups(11, 5, 7), 120}};
  for (const row& r : rows) {
    const table_list& l = r.l;
    std::vector<double> work;
    for (std::size_t limit : {std::size_t{0}, r.part_way, SIZE_MAX}) {
      SCOPED_TRACE(limit);
      auto bdd = fresh_manager(l);
      bdd.keep_to_share(limits.second_share);
      recorded_drawing drawing;
      auto top = detail::build_top<engine::cudd_engine>(bdd, l.cuts, l.var_of, l.declared.size(),
                                                        start_order::least_span, drawing, l.m.names,
                                                        {}, limit);
      expect_the_list_drawn_once(bdd, top, drawing.counts, l);
      work.push_back(bdd.work());
    }
    // Given up part way, the walk adds its work to the rebuilding's.
    EXPECT_GT(work[1], work[0]);
    EXPECT_NE(work[1], work[2]);
  }
}

// Random cut sets of two to four events among six neighbours, over 24 events
// with the BE table shuffled: FORCE from the BE table's order and from the
// appearance order ends in two orders, and the walk of the whole list in the
// second stays smaller than in the first, which has the least span.
table_list neighbourhoods() {
  std::mt19937 rng(5);
  const int events = 24;
  std::vector<std::vector<int>> rows;
  for (int k = 0; k < 300; ++k) {
    std::vector<int> row;
    const int len = 2 + static_cast<int>(rng() % 3);
    const int base = static_cast<int>(rng() % events);
    for (int e = 0; e < len; ++e) row.push_back((base + static_cast<int>(rng() % 6)) % events);
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    rows.push_back(row);
  }
  std::vector<int> table(events);
  std::iota(table.begin(), table.end(), 0);
  std::shuffle(table.begin(), table.end(), rng);
  return make_list(rows, table);
}

// `neighbourhoods()` with the orders FORCE ends in from its two starts: the
// one of the least span and the other start's own.
struct list_and_orders {
  table_list l;
  std::vector<std::uint32_t> least, other;
};

list_and_orders neighbourhoods_and_orders() {
  list_and_orders o{neighbourhoods(), {}, {}};
  o.least = span_order(o.l.cuts, o.l.var_of, o.l.declared.size(),
                       [](std::uint64_t) { return true; }, &o.other);
  return o;
}

// The level of each variable, from the variable at each level.
std::vector<std::uint32_t> levels_of(const std::vector<std::uint32_t>& order) {
  std::vector<std::uint32_t> at(order.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) at[order[k]] = k;
  return at;
}

// A walk of the whole list in the least-span order that outgrows its limit is
// made once more in the order from FORCE's other start. Under every limit the
// diagram is the list's, in one of the two orders (the list is too small to be
// sifted), and every count is drawn once: in the least-span order where that
// walk fits, or where neither does; in the other where only the second fits.
TEST(CheaperOfTwo, AOnePassOutgrownIsMadeAgainInTheOrderFromTheOtherStart) {
  const auto [l, least, other] = neighbourhoods_and_orders();
  ASSERT_NE(least, other);
  std::string seen;  // per limit: 'L' the least-span order, 'O' the other
  for (std::size_t limit = 1; limit <= 200; ++limit) {
    SCOPED_TRACE(limit);
    auto bdd = fresh_manager(l);
    bdd.keep_to_share(limits.second_share);
    recorded_drawing drawing;
    auto top = detail::build_top<engine::cudd_engine>(bdd, l.cuts, l.var_of, l.declared.size(),
                                                      start_order::least_span, drawing, l.m.names,
                                                      {}, limit);
    expect_the_list_drawn_once(bdd, top, drawing.counts, l);
    const auto got = levels(bdd);
    ASSERT_TRUE(got == levels_of(least) || got == levels_of(other));
    seen += got == levels_of(least) ? 'L' : 'O';
  }
  // Both walks given up under the smallest limits, the first fitting under
  // the largest, and only the second in between.
  const auto first_o = seen.find('O');
  ASSERT_NE(first_o, std::string::npos) << seen;
  EXPECT_GT(first_o, 0u) << seen;
  const auto last_o = seen.rfind('O');
  EXPECT_EQ(seen.find('L', first_o), last_o + 1) << seen;
  EXPECT_EQ(seen.back(), 'L') << seen;
}

// Draws as `recorded_drawing` does, but the first `failures` times a count of
// `at` or more is due, it fails as the engine does when it runs out of memory.
struct failing_drawing {
  recorded_drawing drawn;
  long long at;
  int failures;
  void operator()(long long last) {
    if (last >= at && failures > 0) {
      --failures;
      throw engine::out_of_memory_error("out of memory: on purpose");
    }
    drawn(last);
  }
  static bool stopped() { return false; }
};

// A walk of the whole list that runs out of memory is given up as one that
// outgrows its limit; running out anywhere else still ends the construction.
TEST(CheaperOfTwo, AOnePassThatRunsOutOfMemoryIsGivenUpLikeOneThatOutgrowsItsLimit) {
  const auto [l, least, other] = neighbourhoods_and_orders();
  ASSERT_NE(least, other);
  const auto half = static_cast<long long>(l.cuts.size() / 2);
  struct row {
    const char* what;
    std::size_t limit;
    int failures;
    const std::vector<std::uint32_t>* order;  // none: out of memory
  };
  const row rows[] = {
      {"the first walk", SIZE_MAX, 1, &other},
      {"both walks", SIZE_MAX, 2, &least},
      {"a walk into the diagram", 0, 1, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    auto bdd = fresh_manager(l);
    bdd.keep_to_share(limits.second_share);
    failing_drawing drawing{{}, half, r.failures};
    auto build = [&] {
      return detail::build_top<engine::cudd_engine>(bdd, l.cuts, l.var_of, l.declared.size(),
                                                    start_order::least_span, drawing, l.m.names, {},
                                                    r.limit);
    };
    if (r.order == nullptr) {
      EXPECT_THROW(build(), engine::out_of_memory_error);
      continue;
    }
    auto top = build();
    expect_the_list_drawn_once(bdd, top, drawing.drawn.counts, l);
    EXPECT_EQ(levels(bdd), levels_of(*r.order));
  }
}

// The given construction on its own, with the limit up to which the trial
// changes the order in place.
struct given_built {
  engine::cudd_engine::manager bdd;
  engine::cudd_engine::node top;
  std::vector<long long> drawn;
};

given_built build_given(const table_list& l, std::size_t shuffled_trial_limit) {
  given_built b{fresh_manager(l), {}, {}};
  recorded_drawing drawing;
  b.top = detail::build_top<engine::cudd_engine>(
      b.bdd, l.cuts, l.var_of, l.declared.size(), start_order::given, drawing, l.m.names, {},
      limits.one_pass_nodes, shuffled_trial_limit);
  b.drawn = drawing.counts;
  return b;
}

// Built again, the diagram has the order, the nodes and the drawings of the
// change of order in place, and is the list's.
void expect_as_in_place(const given_built& again, const given_built& shuffled,
                        const table_list& l) {
  EXPECT_EQ(levels(again.bdd), levels(shuffled.bdd));
  EXPECT_EQ(again.bdd.node_count(), shuffled.bdd.node_count());
  EXPECT_TRUE(again.top == plain_fold(again.bdd, l));
  EXPECT_EQ(again.drawn, shuffled.drawn);
}

bool in_table_order(const engine::cudd_engine::manager& bdd, const table_list& l) {
  std::vector<std::uint32_t> table(l.declared.size());
  std::iota(table.begin(), table.end(), 0u);
  return levels(bdd) == table;
}

// The trial of the appearance order after 800 cut sets chooses the same
// order, and leaves the same diagram, whether it changes the order of the
// diagram built so far or builds it again in each order: on a shuffled
// table, where the appearance order wins, and on a good one, where it loses.
TEST(CheaperOfTwo, TheOrderTrialBuiltAgainChoosesAsTheChangeOfOrder) {
  struct row {
    table_list l;
    bool appearance_wins;
  };
  const row rows[] = {{scrambled_groups(2, 30, 3), true}, {trains(4, 6), false}};
  for (const row& r : rows) {
    const table_list& l = r.l;
    ASSERT_GT(l.cuts.size(), limits.order_trial);
    const given_built shuffled = build_given(l, SIZE_MAX);
    const given_built again = build_given(l, 0);
    expect_as_in_place(again, shuffled, l);
    EXPECT_EQ(!in_table_order(again.bdd, l), r.appearance_wins);
  }
}

// `pairs` pairs {x_i, y_i} after `longs` cut sets {x_0..x_k-1, c_j} and as
// many {y_0..y_k-1, d_j}, the BE table all x, all y, then the c and d: the
// long cut sets make that the order of least span, in which the pairs, first
// in the list, take 2^pairs nodes; interleaved they take a chain, and the
// whole list under a thousand.
table_list crossed_pairs(int pairs, int longs) {
  const int k = pairs;
  std::vector<std::vector<int>> rows;
  for (int i = 0; i < k; ++i) rows.push_back({i, k + i});
  for (int j = 0; j < longs; ++j) {
    for (int side = 0; side < 2; ++side) {
      std::vector<int> row;
      for (int i = 0; i < k; ++i) row.push_back(side * k + i);
      row.push_back(2 * k + 2 * j + side);
      rows.push_back(row);
    }
  }
  std::vector<int> table(static_cast<std::size_t>(2 * k + 2 * longs));
  std::iota(table.begin(), table.end(), 0);
  return make_list(rows, table);
}

// A short list whose start order lets its head run away is sifted on its way
// (its first walk given up, made again shorter, the diagram sifted) and ends
// in a small diagram of the list's function; a list in a good order is never
// sifted.
TEST(CheaperOfTwo, AShortListWhoseStartRunsAwayIsSiftedOnItsWay) {
  struct row {
    table_list l;
    bool sifted;
    std::size_t most_nodes;
  };
  const row rows[] = {{crossed_pairs(20, 40), true, 2000}, {trains(2, 8), false, 20}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.l.cuts.size());
    ASSERT_LE(r.l.cuts.size(), limits.first_walk);
    const given_built b = build_given(r.l, limits.largest_retried);
    std::vector<long long> every(r.l.cuts.size() - 1);
    std::iota(every.begin(), every.end(), 0LL);
    EXPECT_EQ(b.drawn, every);
    EXPECT_TRUE(b.top == plain_fold(b.bdd, r.l));
    EXPECT_EQ(b.bdd.reorderings() > 0, r.sifted);
    EXPECT_LE(b.bdd.node_count(), r.most_nodes);
  }
}

// What the construction draws for the counts from..to−1 of `total`.
std::string drawings(long long from, long long to, long long total) {
  ::testing::internal::CaptureStdout();
  for (long long k = from; k < to; ++k) progress(k, total);
  return ::testing::internal::GetCapturedStdout();
}

struct failed_run {
  std::string message;
  std::string out;
};

template <class E>
failed_run run_to_failure(const small_model& m, const cutset_list& cuts) {
  failed_run r;
  ::testing::internal::CaptureStdout();
  try {
    create_bdd<E>(cuts, m.be_list, m.names, "IE-1");
  } catch (const run_error& e) {
    r.message = e.what();
  }
  r.out = ::testing::internal::GetCapturedStdout();
  return r;
}

TEST(CheaperOfTwo, AFaultInALongListIsReportedAsByOneConstruction) {
  struct row {
    std::size_t at;  // list position of the cut set at fault
    bool empty;      // else it names an event outside the BE table
    const char* named;
  };
  const row rows[] = {
      {149, false, "event 'NOT-A-BE' of BDD cut set #150 of initiating event 'IE-1'"},
      {149, true, "BDD cut set #150 of initiating event 'IE-1' holds no basic event"},
      {100, true, "BDD cut set #101 of initiating event 'IE-1' holds no basic event"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.named);
    table_list l = trains(3, 6);
    const symbol stranger = l.m.names.intern("NOT-A-BE");
    cutset_list cuts;
    for (std::size_t k = 0; k < l.cuts.size(); ++k) {
      if (k == r.at) {
        if (!r.empty) {
          cuts.add(l.cuts[0][0]);
          cuts.add(stranger);
        }
        cuts.close_row();
      }
      cuts.push_back(l.cuts[k]);
    }
    const auto total = static_cast<long long>(cuts.size());
    const failed_run paired = run_to_failure<engine::cudd_engine>(l.m, cuts);
    const failed_run fallback = run_to_failure<engine::buddy_engine>(l.m, cuts);
    EXPECT_NE(paired.message.find(r.named), std::string::npos) << paired.message;
    EXPECT_EQ(paired.message, fallback.message);
    // The cut sets before the fault are drawn, each once.
    const std::string expected = "Processing  " + std::to_string(total) + "  cutsets with BDD\n" +
                                 drawings(0, static_cast<long long>(r.at) - 1, total);
    EXPECT_EQ(paired.out, expected);
    EXPECT_EQ(paired.out, fallback.out);
  }
}

// Where both constructions run out of memory, the second (which had only its
// share) is built once more on its own and gives the result; where the other
// failure is not one of memory, or the second runs out again, the run fails.
TEST(CheaperOfTwo, BothOutOfMemoryBuildTheSecondAgainOnItsOwn) {
  const table_list l = scrambled_groups(11, 5, 7);
  const auto given = build_alone(l, start_order::given);
  const auto least = build_alone(l, start_order::least_span);
  ASSERT_NE(levels(given.bdd), levels(least.bdd));
  enum class fails { no, memory, fault };
  struct row {
    const char* what;
    fails given, second_first, second_again;
    int second_builds;      // the second's constructions
    const char* error;      // the failure thrown, none if nullptr
    start_order winner;     // else the order of the result
  };
  const row rows[] = {
      {"both out of memory", fails::memory, fails::memory, fails::no, 2, nullptr,
       start_order::least_span},
      {"both out of memory, the second again", fails::memory, fails::memory, fails::memory, 2,
       "out of memory: second, again", start_order::least_span},
      {"a fault in the given order", fails::fault, fails::memory, fails::no, 1, "a fault",
       start_order::given},
      {"the second only", fails::no, fails::memory, fails::no, 1, nullptr, start_order::given},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    int second_builds = 0;
    auto failing = [&](engine::cudd_engine::manager& m, start_order start, auto& draw) {
      fails f = r.given;
      std::string name = "given";
      if (start == start_order::least_span) {
        ++second_builds;
        f = second_builds == 1 ? r.second_first : r.second_again;
        name = second_builds == 1 ? "second" : "second, again";
      }
      if (f == fails::memory) throw engine::out_of_memory_error("out of memory: " + name);
      if (f == fails::fault) throw run_error("a fault");
      return construction(l, {})(m, start, draw);
    };
    auto first = fresh_manager(l);
    recorded_drawing drawing;
    auto pair = [&] {
      return cheaper_of_two<engine::cudd_engine>(
          first, [&] { return fresh_manager(l); }, failing, drawing, 0.0);
    };
    if (r.error != nullptr) {
      try {
        pair();
        ADD_FAILURE() << "no failure";
      } catch (const run_error& e) {
        EXPECT_EQ(std::string(e.what()), r.error);
      }
    } else {
      auto top = pair();
      expect_the_result_of(r.winner == start_order::given ? given : least, first, top, drawing,
                           l);
    }
    EXPECT_EQ(second_builds, r.second_builds);
  }
}

// Under a memory ceiling far below what a list needs in any order, both
// constructions and the second one built again run out, each as an
// engine's running out of memory, named by its budget.
TEST(CheaperOfTwo, AListTooLargeForAnyBudgetRunsOutOfMemoryAfterTheSecondAgain) {
  // The edges of a 3-regular graph of 200 vertices, each a cut set of two
  // events: no variable order holds their OR in a small diagram.
  std::vector<int> stubs;
  for (int v = 0; v < 200; ++v) stubs.insert(stubs.end(), {v, v, v});
  std::mt19937 rng(4);
  std::shuffle(stubs.begin(), stubs.end(), rng);
  std::vector<std::vector<int>> rows;
  for (std::size_t k = 0; k + 1 < stubs.size(); k += 2) {
    if (stubs[k] != stubs[k + 1]) rows.push_back({stubs[k], stubs[k + 1]});
  }
  std::vector<int> table(200);
  std::iota(table.begin(), table.end(), 0);
  const table_list l = make_list(rows, table);

  engine::set_memory_ceiling(std::size_t{12} << 20);
  struct lifted {
    ~lifted() { engine::set_memory_ceiling(SIZE_MAX); }
  } on_every_way_out;
  int made = 0;
  std::string message;
  try {
    auto first = fresh_manager(l);
    recorded_drawing drawing;
    cheaper_of_two<engine::cudd_engine>(
        first,
        [&] {
          ++made;
          return fresh_manager(l);
        },
        construction(l, {}), drawing, 0.0);
  } catch (const engine::out_of_memory_error& e) {
    message = e.what();
  }
  EXPECT_EQ(made, 2);
  EXPECT_EQ(message.rfind("out of memory: the BDD engine (CUDD) holds ", 0), 0u) << message;
  EXPECT_NE(message.find("(the memory ceiling set for the run of 12.0 MiB)"), std::string::npos)
      << message;
}

// Variables x0.. then y0..: the OR of the pairs xi ∧ yi then takes a
// diagram that doubles with each pair.
engine::cudd_engine::manager pairs_manager(int pairs) {
  std::vector<std::string> names;
  for (const char* p : {"x", "y"}) {
    for (int i = 0; i < pairs; ++i) names.push_back(p + std::to_string(i));
  }
  std::vector<std::string_view> views(names.begin(), names.end());
  engine::cudd_engine::manager bdd;
  bdd.declare(std::span<const std::string_view>(views));
  return bdd;
}

engine::cudd_engine::node pair(const engine::cudd_engine::manager& bdd, int pairs, int i) {
  return bdd.var(static_cast<std::uint32_t>(i)) & bdd.var(static_cast<std::uint32_t>(pairs + i));
}

engine::cudd_engine::node pairs_fold(const engine::cudd_engine::manager& bdd, int pairs, int first,
                                     int last) {
  auto top = bdd.false_node();
  for (int i = first; i < last; ++i) top = top | pair(bdd, pairs, i);
  return top;
}

// The counted work is the same for the same calls. CUDD files its computed
// table by the addresses of the nodes, which differ from one manager to the
// next and from run to run, so its own counts differ: its lookups for the
// same fold of 10 pairs ranged from 2,528 to 2,535 over these managers, which
// is why the work is counted from the diagram itself. The same constructions
// then count the same work, in managers made among other allocations.
TEST(CuddWork, TheSameCallsCountTheSameWork) {
  constexpr int pairs = 10;
  const table_list l = scrambled_groups(11, 5, 7);
  std::vector<double> sifted, built;
  std::vector<std::unique_ptr<char[]>> ballast;
  for (int k = 0; k < 8; ++k) {
    ballast.push_back(std::make_unique<char[]>(static_cast<std::size_t>(4096 * (k + 1))));
    auto bdd = pairs_manager(pairs);
    {
      auto top = pairs_fold(bdd, pairs, 0, pairs);
      engine::cudd_engine::reorder(bdd);
      top = top & !pair(bdd, pairs, 3);
    }
    sifted.push_back(bdd.work());
    for (start_order start : {start_order::given, start_order::least_span}) {
      built.push_back(build_alone(l, start).bdd.work());
    }
  }
  EXPECT_GT(sifted[0], 0.0);
  for (double w : sifted) EXPECT_EQ(w, sifted[0]);
  for (std::size_t k = 2; k < built.size(); ++k) EXPECT_EQ(built[k], built[k % 2]) << k;
}

TEST(CuddWork, ChargesAddAndReachTheWatch) {
  constexpr int pairs = 10;
  auto bdd = pairs_manager(pairs);
  engine::work_watch watch;
  bdd.watch(&watch);
  const double before = bdd.work();
  bdd.charge(2.5);
  EXPECT_EQ(bdd.work(), before + 2.5);
  EXPECT_EQ(watch.done.load(), bdd.work());
  {
    auto top = pairs_fold(bdd, pairs, 0, pairs);
    // Operations count only through what the construction charges for them;
    // a sifting counts on its own, variable by variable.
    EXPECT_EQ(bdd.work(), before + 2.5);
    engine::cudd_engine::reorder(bdd);
  }
  EXPECT_GT(bdd.work(), before + 2.5);
  EXPECT_EQ(watch.done.load(), bdd.work());
  bdd.charge(1.0);
  EXPECT_EQ(watch.done.load(), bdd.work());
  bdd.watch(nullptr);
}

TEST(CuddWork, AStoppedWatchFailsTheNextLargeOperation) {
  constexpr int pairs = 14;
  auto twin = pairs_manager(pairs);
  auto bdd = pairs_manager(pairs);
  std::size_t in_twin = 0;
  {
    auto all = pairs_fold(twin, pairs, 0, pairs - 1) | pair(twin, pairs, pairs - 1);
    in_twin = twin.node_count();
  }
  {
    engine::cudd_engine::node all;
    {
      auto head = pairs_fold(bdd, pairs, 0, pairs - 1);
      auto last = pair(bdd, pairs, pairs - 1);
      engine::work_watch watch;
      watch.stop = true;
      bdd.watch(&watch);
      // Doubles a diagram of some 2^14 nodes.
      EXPECT_THROW(head | last, run_error);
      bdd.watch(nullptr);
      // The manager is whole: the same operation, no longer watched, succeeds.
      all = head | last;
    }
    EXPECT_EQ(bdd.node_count(), in_twin);
  }
  EXPECT_EQ(bdd.unreleased_references(), 0);
}

// Many events, and a list whose first cut set {E0} absorbs all the others:
// built in the BE table's order, the diagram is E0 after a few lookups,
// while the least-span order is a shuffle of every variable, which CUDD
// takes a while to carry out and cannot stop. Each later cut set is E0 and
// 9 events drawn at random; the BE table is in a random order.
table_list absorbed_by_the_first(int events, int cutsets) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> other(1, events - 1);
  std::vector<std::vector<int>> rows{{0}};
  for (int k = 1; k < cutsets; ++k) {
    std::vector<int> row{0};
    for (int e = 0; e < 9; ++e) row.push_back(other(rng));
    rows.push_back(row);
  }
  std::vector<int> table(static_cast<std::size_t>(events));
  std::iota(table.begin(), table.end(), 0);
  std::shuffle(table.begin(), table.end(), rng);
  return make_list(rows, table);
}

// The given construction wins at once, while the other is inside the change
// to its least-span order, which CUDD cannot stop: that one is left to end on
// its thread. Once the change is done it must stop before it touches the list
// or the caller's tables again, which are gone by then (before that was so,
// the sanitizer build reported a heap use after free in sort_by_level, and
// the release build crashed).
TEST(CheaperOfTwo, AConstructionLeftInItsChangeOfOrderTouchesNothingOnceReturned) {
  {
    auto l = std::make_unique<table_list>(absorbed_by_the_first(1000, 200));
    auto first = fresh_manager(*l);
    recorded_drawing drawing;
    auto top = cheaper_of_two<engine::cudd_engine>(
        first, [&] { return fresh_manager(*l); }, construction(*l, {}), drawing, 0.0);
    EXPECT_TRUE(top == first.var(std::string_view("E0")));
    EXPECT_EQ(first.reorderings(), 0u);  // the given order's result
  }
  // Time for a construction left behind to end, after the list is gone.
  std::this_thread::sleep_for(300ms);
}

// A construction that starts from an order other than the table's, one
// computed from the list's own events, is not moved to the appearance order
// at the trial after 800 cut sets, even where that order holds the head in
// fewer nodes: the computed start has weighed it already.
TEST(CheaperOfTwo, AComputedStartIsNotMovedBackToTheAppearanceOrder) {
  // 1,600 pairs {2k, 2k+1}; the table and the appearance order are the
  // pairs' own order, the start interleaves every two pairs (a c b d).
  std::vector<std::vector<int>> rows;
  std::vector<int> table;
  for (int k = 0; k < 3200; ++k) table.push_back(k);
  for (int k = 0; k < 1600; ++k) rows.push_back({2 * k, 2 * k + 1});
  const table_list l = make_list(rows, table);
  std::vector<std::uint32_t> start;
  for (std::uint32_t g = 0; g < 800; ++g) {
    for (std::uint32_t v : {4 * g, 4 * g + 2, 4 * g + 1, 4 * g + 3}) start.push_back(v);
  }
  struct built_in {
    std::vector<std::uint32_t> order;  // the variable at each level at the end
    std::size_t nodes;
  };
  auto build_from = [&](const std::vector<std::uint32_t>& order) {
    engine::cudd_engine::manager bdd = fresh_manager(l);
    bdd.set_order(order);
    recorded_drawing drawing;
    engine::cudd_engine::node top = detail::build_top<engine::cudd_engine>(
        bdd, l.cuts, l.var_of, l.declared.size(), start_order::given, drawing, l.m.names, {});
    built_in b{std::vector<std::uint32_t>(l.declared.size()), bdd.node_count()};
    for (std::uint32_t v = 0; v < b.order.size(); ++v) b.order[bdd.level(v)] = v;
    return b;
  };
  const built_in computed = build_from(start);
  EXPECT_EQ(computed.order, start);
  // The appearance order would have held it in fewer nodes.
  const std::vector<std::uint32_t> appearance(table.begin(), table.end());
  EXPECT_LT(build_from(appearance).nodes, computed.nodes);
}

}  // namespace
}  // namespace mcsq::quantify

#endif  // MCSQ_CUDD_BUILT
