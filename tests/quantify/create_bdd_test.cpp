#include "analysis/quantify/create_bdd.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/buddy_engine.h"
#include "analysis/quantify/independent_parts.h"
#include "analysis/quantify/quantify_node.h"
#include "app/progress.h"
#include "tests/quantify/built_engines.h"
#include "tests/quantify/small_model.h"
#include "tests/support/plain_fold.h"

namespace mcsq::quantify {
namespace {

constexpr const engine::construction_limits& limits = engine::buddy_engine::limits;

using testing_model::small_model;

template <class E>
struct built {
  typename E::manager bdd;
  typename E::node top;
  std::string out;
};

template <class E>
built<E> build(const small_model& m, const cutset_list& cuts, std::string_view ie = {},
               std::size_t trial = limits.start_trial_cutsets) {
  ::testing::internal::CaptureStdout();
  try {
    auto [bdd, top] = create_bdd<E>(cuts, m.be_list, m.names, ie, trial);
    std::string out = ::testing::internal::GetCapturedStdout();
    return {std::move(bdd), std::move(top), std::move(out)};
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
}

// What the construction prints around its loop, for comparison.
std::string drawing(long long count, long long total) {
  ::testing::internal::CaptureStdout();
  progress(count, total);
  return ::testing::internal::GetCapturedStdout();
}

std::string drawings(long long from, long long to, long long total) {
  std::string all;
  for (long long k = from; k < to; ++k) all += drawing(k, total);
  return all;
}

// asctime's layout without its line end: "Tue Dec 22 00:54:52 2026".
bool is_timestamp(std::string_view t) {
  const std::string_view layout = "AAA AAA _9 99:99:99 9999";
  if (t.size() != layout.size()) return false;
  for (std::size_t k = 0; k < t.size(); ++k) {
    auto c = static_cast<unsigned char>(t[k]);
    bool fits = layout[k] == 'A'   ? std::isalpha(c) != 0
                : layout[k] == '9' ? std::isdigit(c) != 0
                : layout[k] == '_' ? (c == ' ' || std::isdigit(c) != 0)
                                   : c == static_cast<unsigned char>(layout[k]);
    if (!fits) return false;
  }
  return true;
}

// The output with the figure of every node-count line replaced by "@@".
std::string mask_node_counts(std::string out) {
  const std::string line = "Initiating reordering\n";
  for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
    std::size_t digits = at + line.size(), end = digits;
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
    if (end > digits) out.replace(digits, end - digits, "@@");
  }
  return out;
}

// Cut sets over 20 events, all different, enough for any count here.
small_model many_events() {
  small_model m;
  for (int k = 0; k < 20; ++k) m.be("E" + std::to_string(k), 0.01);
  return m;
}

cutset_list distinct_cutsets(small_model& m, int n) {
  cutset_list cuts;
  for (int k = 0, made = 0; made < n; ++k) {
    // Every bit pattern with three bits set among twenty is its own cut set.
    if (__builtin_popcount(static_cast<unsigned>(k)) != 3) continue;
    for (int b = 0; b < 20; ++b) {
      if (k & (1 << b)) cuts.add(m.names.find("E" + std::to_string(b)));
    }
    cuts.close_row();
    ++made;
  }
  return cuts;
}

template <class E>
class CreateBdd : public ::testing::Test {};
TYPED_TEST_SUITE(CreateBdd, built_engines);

TYPED_TEST(CreateBdd, OneCutSetPrintsOnlyTheFramingLines) {
  small_model m;
  m.be("A", 0.5);
  m.be("B", 0.25);
  auto b = build<TypeParam>(m, m.cuts({{"A", "B"}}));
  EXPECT_TRUE(b.top == (b.bdd.var(std::string_view("A")) & b.bdd.var(std::string_view("B"))));
  const std::string head = "Processing  1  cutsets with BDD\nBDD generated  ";
  ASSERT_EQ(b.out.substr(0, head.size()), head) << b.out;
  EXPECT_TRUE(is_timestamp(b.out.substr(head.size(), 24))) << b.out;
  // Then the manager's text form: one or more lines, and one line end after it.
  std::string text = b.out.substr(std::min(b.out.size(), head.size() + 25));
  EXPECT_EQ(b.out.substr(head.size() + 24, 1), "\n");
  ASSERT_GE(text.size(), 2u) << b.out;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.front(), '\n');
  EXPECT_EQ(text.find("\n\n"), std::string::npos) << text;
}

TYPED_TEST(CreateBdd, DeclaresOnlyTheUsedNamesInBeListOrder) {
  small_model m;
  for (auto name : {"X", "B", "Y", "A", "Z"}) m.be(name, 0.5);
  auto b = build<TypeParam>(m, m.cuts({{"A", "B"}, {"A", "A"}}));
  ASSERT_EQ(b.bdd.var_count(), 2u);
  EXPECT_EQ(std::string_view(b.bdd.var_name(b.bdd.var(0u))), "B");
  EXPECT_EQ(std::string_view(b.bdd.var_name(b.bdd.var(1u))), "A");
  // A ∨ (A ∧ B) is A; an event named twice is named once.
  EXPECT_TRUE(b.top == b.bdd.var(std::string_view("A")));
}

TYPED_TEST(CreateBdd, DrawsTheBarOncePerFurtherCutSetAndReordersOnlyTheFallback) {
  for (int n : {2, 301, 302, 602}) {
    small_model m = many_events();
    cutset_list cuts = distinct_cutsets(m, n);
    auto b = build<TypeParam>(m, cuts);
    std::string head = "Processing  " + std::to_string(n) + "  cutsets with BDD\n";
    std::string loop;
    std::vector<int> reorder_at;  // pass counts after which the fallback reorders
    if (TypeParam::is_fallback) {
      for (int p = 301; p < n; p += 300) reorder_at.push_back(p);
    }
    long long from = 0;
    for (int p : reorder_at) {
      // The reordering of pass p follows the drawing of count p − 2 and comes
      // before the drawing of count p − 1.
      loop += drawings(from, p - 1, n);
      from = p - 1;
      loop += "Initiating reordering\n";
      loop += "@@";  // whatever the node count
      loop += "  nodes identified\n";
    }
    loop += drawings(from, n - 1, n);
    std::string masked = mask_node_counts(b.out);
    ASSERT_GE(masked.size(), head.size() + loop.size()) << n;
    EXPECT_EQ(masked.substr(0, head.size() + loop.size()), head + loop) << n << " cut sets";
    EXPECT_EQ(masked.substr(head.size() + loop.size(), 15), "BDD generated  ") << n;
  }
}

TYPED_TEST(CreateBdd, StopsAtTheCutSetAtFaultAfterWhatCameBefore) {
  struct row {
    std::vector<std::vector<std::string_view>> cuts;
    int drawn;  // progress drawings before the failure
    const char* named;
  };
  const row rows[] = {
      {{}, 0, "initiating event 'IE-1'"},
      {{{"A"}, {"B"}, {}}, 1, "BDD cut set #3 of initiating event 'IE-1'"},
      {{{"A"}, {"B", "NOT-A-BE"}}, 0, "'NOT-A-BE' of BDD cut set #2 of initiating event 'IE-1'"},
      {{{"NOT-A-BE"}}, 0, "'NOT-A-BE' of BDD cut set #1"},
  };
  for (const row& r : rows) {
    small_model m;
    m.be("A", 0.5);
    m.be("B", 0.5);
    cutset_list cuts;
    for (const auto& c : r.cuts) {
      for (auto name : c) cuts.add(m.names.intern(name));
      cuts.close_row();
    }
    ::testing::internal::CaptureStdout();
    std::string message;
    try {
      create_bdd<TypeParam>(cuts, m.be_list, m.names, "IE-1");
    } catch (const run_error& e) {
      message = e.what();
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(message.find(r.named), std::string::npos) << message;
    std::string expected = "Processing  " + std::to_string(cuts.size()) + "  cutsets with BDD\n" +
                           drawings(0, r.drawn, static_cast<long long>(cuts.size()));
    EXPECT_EQ(out, expected) << r.named;
  }
}

TYPED_TEST(CreateBdd, EachCallStartsAFreshManager) {
  // The driver's order: one initiating event's manager is gone before the
  // next one is built.
  small_model m;
  m.be("A", 0.5);
  m.be("B", 0.25);
  {
    auto first = build<TypeParam>(m, m.cuts({{"A"}, {"B"}}));
    EXPECT_EQ(first.bdd.var_count(), 2u);
    EXPECT_EQ(quantify_node<TypeParam>(first.bdd, first.top, m.bes, m.ies, m.names),
              0.5 + (1.0 - 0.5) * 0.25);
  }
  auto second = build<TypeParam>(m, m.cuts({{"B"}}));
  EXPECT_EQ(second.bdd.var_count(), 1u);
  EXPECT_TRUE(second.top == second.bdd.var(0u));
  EXPECT_EQ(quantify_node<TypeParam>(second.bdd, second.top, m.bes, m.ies, m.names), 0.25);
}

TYPED_TEST(CreateBdd, AShortListInABadTableOrderStartsFromItsOwnEventsOrder) {
  // 16 cut sets of 4 events that share none, the BE table shuffled: in the
  // table's order the diagram of so few cut sets holds many thousands of
  // nodes on CUDD, in an order that keeps each cut set together one per event.
  constexpr int sets = 16, size = 4;
  std::vector<std::string> events;
  for (int c = 0; c < sets; ++c) {
    for (int e = 0; e < size; ++e) events.push_back("C" + std::to_string(c) + "_" + std::to_string(e));
  }
  std::vector<std::string> table = events;
  std::mt19937 shuffle(5);
  std::shuffle(table.begin(), table.end(), shuffle);
  small_model m;
  for (const auto& e : table) m.be(e, 0.1);
  cutset_list cuts;
  for (int c = 0; c < sets; ++c) {
    for (int e = 0; e < size; ++e) cuts.add(m.names.find(events[static_cast<std::size_t>(c * size + e)]));
    cuts.close_row();
  }
  auto b = build<TypeParam>(m, cuts);
  // BuDDy counts two nodes per variable of its own besides the diagram.
  EXPECT_LE(b.bdd.node_count(), static_cast<std::size_t>(4 * sets * size));
  const double none_fails = std::pow(1.0 - std::pow(0.1, size), sets);
  EXPECT_NEAR(quantify_node<TypeParam>(b.bdd, b.top, m.bes, m.ies, m.names), 1.0 - none_fails,
              1e-15);
}

// `modules` groups of 11 events, each failing once 5 of its events fail:
// every 5 of a group is a cut set (462 a group), in group order. The BE
// table goes group by group, the order the diagram needs, with the first
// two events of every group swapped with the last two of the group before
// (nearly that order), or shuffled.
// The chance that exactly c of `events` independent events fail, for each
// c, where event k fails with probability 0.01 + 0.001·k.
std::vector<double> failure_counts(int events) {
  std::vector<double> count(static_cast<std::size_t>(events) + 1, 0.0);
  count[0] = 1;
  for (int k = 0; k < events; ++k) {
    const double p = 0.01 + 0.001 * k;
    for (int c = events; c > 0; --c) {
      count[c] = count[c] * (1 - p) + count[c - 1] * p;
    }
    count[0] *= 1 - p;
  }
  return count;
}

enum class table_kind { nearly_groups, shuffled };
small_model five_of_eleven(int modules, table_kind kind, cutset_list& cuts) {
  std::vector<int> table(static_cast<std::size_t>(11 * modules));
  std::iota(table.begin(), table.end(), 0);
  if (kind == table_kind::shuffled) {
    std::shuffle(table.begin(), table.end(), std::mt19937(5));
  } else {
    for (int g = 1; g < modules; ++g) {
      std::swap(table[11 * g], table[11 * g - 1]);
      std::swap(table[11 * g + 1], table[11 * g - 2]);
    }
  }
  small_model m;
  for (int k : table) m.be("E" + std::to_string(k), 0.01 + 0.001 * (k % 11));
  m.ie("IE", 1.0);
  for (int g = 0; g < modules; ++g) {
    for (unsigned pick = 0; pick < (1u << 11); ++pick) {
      if (__builtin_popcount(pick) != 5) continue;
      for (int b = 0; b < 11; ++b) {
        if (pick & (1u << b)) cuts.add(m.names.find("E" + std::to_string(11 * g + b)));
      }
      cuts.close_row();
    }
  }
  return m;
}

// A sifting after the first pays where the blocks to come, walking the
// diagram grown on at its rate per block, cost a quarter of a block per
// variable or more.
TEST(CreateBddOnTheFallback, ASiftingIsLeftOutWhereTheBlocksToComeCannotPayForIt) {
  struct row {
    double growth;
    std::size_t blocks_left, vars;
    bool pays;
  };
  const row rows[] = {
      {1.0, 20, 319, false},  // near the end of a list that hardly grows
      {1.0, 80, 319, true},   // 80 blocks of one diagram: 79.75 needed
      {1.0, 79, 319, false},
      {0.5, 79, 319, false},        // a shrinking diagram counts as a steady one
      {2.0, 7, 319, true},          // 2 + 4 + ... + 128
      {2.0, 5, 319, false},         // 62
      {1.3, 12, 160, true},         // grows eightfold by the end: about 95
      {1.0, 0, 1, false},           // the last block
      {1e6, SIZE_MAX, 1000, true},  // ends at once, without overflow
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.growth << " per block, " << r.blocks_left << " blocks, "
                                    << r.vars << " variables");
    EXPECT_EQ(sifting_may_pay(limits, r.growth, r.blocks_left, r.vars), r.pays);
  }
  // Where the sifting takes off only a part of the diagram, only that part
  // of the walks to come counts.
  EXPECT_TRUE(sifting_may_pay(limits, 1.0, 160, 319, 0.5));   // 80 of 79.75
  EXPECT_FALSE(sifting_may_pay(limits, 1.0, 159, 319, 0.5));  // 79.5
  EXPECT_FALSE(sifting_may_pay(limits, 2.0, SIZE_MAX, 319, 0.0));
}

// A first sifting, with fewer blocks to come than variables, pays where it
// takes off half the diagram; short of that, where the part it took off pays
// over the blocks to come, the diagram growing on at its rate since the
// first observation point.
TEST(CreateBddOnTheFallback, AFirstSiftingThatLeavesMoreThanHalfPaysOnlyOnAGrowingDiagram) {
  struct row {
    std::size_t from, to, first_nodes;
    double blocks_since_first;
    std::size_t blocks_left, vars;
    bool pays;
    const char* what;
  };
  const row rows[] = {
      {2891, 1782, 1505, 5, 20, 529, false, "published list, 1.14 times a block"},
      {3194, 1877, 1206, 1, 24, 161, true, "plant IE, 2.65 times a block"},
      {4000, 2000, 4000, 0, 1, 529, true, "half taken off"},
      {4000, 2001, 1000, 0, 300, 529, true, "at the first point: steady, 300 blocks"},
      {4000, 2001, 1000, 0, 200, 529, false, "at the first point: steady, 200 blocks"},
      {4000, 3999, 100, 1, 2, 529, false, "a node taken off, two blocks to come"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(first_sifting_pays(limits, r.from, r.to, r.first_nodes, r.blocks_since_first,
                                 r.blocks_left, r.vars),
              r.pays);
  }
}

// Each reordering pass prints the nodes a collection would leave with only
// the diagram of the cut sets so far held: the blocks leave dead nodes
// behind, and the count leaves them out. Every 3 of 20 events, too few nodes
// for a sifting, so the order stays the table's.
// Each printed node count of the fallback's observation points, in order,
// against the count of a collected table that holds only the plain fold of
// the cut sets so far, in the order `b` was left in; `points` of them.
void expect_counts_of_the_folds_so_far(built<engine::buddy_engine>& b, const small_model& m,
                                       const cutset_list& cuts, std::size_t points) {
  std::vector<std::size_t> printed;
  const std::string line = "Initiating reordering\n";
  for (std::size_t at = b.out.find(line); at != std::string::npos; at = b.out.find(line, at + 1)) {
    printed.push_back(std::stoul(b.out.substr(at + line.size())));
  }
  ASSERT_EQ(printed.size(), points) << b.out;
  b.top = b.bdd.false_node();
  for (std::size_t k = 0; k < printed.size(); ++k) {
    const std::size_t so_far = 302 + 300 * k;
    // Held while the table is counted.
    const engine::buddy_engine::node fold = testing_support::plain_fold(
        b.bdd, cuts, [&](symbol s) { return b.bdd.var(m.names.name(s)); }, so_far);
    EXPECT_EQ(printed[k], b.bdd.node_count()) << so_far << " cut sets";  // collects
  }
}

TEST(CreateBddOnTheFallback, EachPassCountsWhatACollectionLeavesOfTheDiagramSoFar) {
  small_model m = many_events();
  const cutset_list cuts = distinct_cutsets(m, 1000);
  auto b = build<engine::buddy_engine>(m, cuts, "IE");
  ASSERT_EQ(b.bdd.reorderings(), 0u);
  // After cut sets 302, 602 and 902.
  expect_counts_of_the_folds_so_far(b, m, cuts, 3);
}

// On the fallback engine, a first sifting that leaves more than half the
// diagram while fewer blocks of 300 cut sets are to come than there are
// variables is undone, and no other follows; one that takes off more stays.
// The start is the table's order, as without the trial that would move the
// shuffled one.
TEST(CreateBddOnTheFallback, AFirstSiftingThatCannotPayIsUndone) {
  struct row {
    int modules;
    table_kind kind;
    bool undone;
  };
  for (const row r :
       {row{40, table_kind::nearly_groups, true}, row{8, table_kind::shuffled, false}}) {
    SCOPED_TRACE(r.undone ? "nearly in group order" : "shuffled");
    cutset_list cuts;
    const small_model m = five_of_eleven(r.modules, r.kind, cuts);
    auto b = build<engine::buddy_engine>(m, cuts, "IE", 0);
    const std::size_t vars = b.bdd.var_count();
    ASSERT_LT(cuts.size() / 300, vars);  // fewer blocks than variables
    ASSERT_GT(b.bdd.sifted_from(), 0u);  // it sifted
    std::vector<std::uint32_t> levels, table(vars);
    std::iota(table.begin(), table.end(), 0u);
    for (std::uint32_t v = 0; v < vars; ++v) levels.push_back(b.bdd.level(v));
    if (r.undone) {
      // One sifting that changed the order and took off less than half,
      // then the table's order again.
      EXPECT_LT(b.bdd.sifted_from(), 2 * b.bdd.sifted_to());
      EXPECT_EQ(b.bdd.reorderings(), 2u);
      EXPECT_EQ(levels, table);
    } else {
      EXPECT_GE(b.bdd.sifted_from(), 2 * b.bdd.sifted_to());
      EXPECT_NE(levels, table);
    }
    // The diagram is the list's, whatever happened to its order.
    const double value = quantify_node<engine::buddy_engine>(b.bdd, b.top, m.bes, m.ies, m.names);
    double exact = 0;  // the groups are independent
    {
      double none = 1;
      for (int g = 0; g < r.modules; ++g) {
        // P(at least 5 of the group's 11 fail).
        const std::vector<double> count = failure_counts(11);
        double at_least_five = 0;
        for (int c = 5; c <= 11; ++c) at_least_five += count[c];
        none *= 1 - at_least_five;
      }
      exact = 1 - none;
    }
    EXPECT_NEAR(value, exact, 1e-9 * exact);
  }
}

// The fallback's construction of a list whose BE table is `m.be_list`, every
// event of it used, with its limits for a block of its own and a runaway
// block set: the manager, the top node, the console and the left fold of
// the list in the same manager.
struct fallback_build {
  engine::buddy_engine::manager bdd;
  engine::buddy_engine::node top, fold;
  std::string out;
};

// `trial` 0 keeps the BE table's order as the start.
void build_on_fallback(fallback_build& b, const small_model& m, const cutset_list& cuts,
                       std::size_t runaway_floor, std::size_t own_block_floor,
                       std::size_t trial = limits.start_trial_cutsets) {
  b.bdd.configure(false);
  b.bdd.reorder_if_grown();
  std::vector<std::uint32_t> var_of(m.names.size(), not_a_variable);
  std::vector<std::string_view> declared;
  for (std::size_t p = 0; p < m.be_list.size(); ++p) {
    var_of[m.be_list[p]] = static_cast<std::uint32_t>(p);
    declared.push_back(m.names.name(m.be_list[p]));
  }
  b.bdd.declare(std::span<const std::string_view>(declared));
  detail::progress_drawing drawing{static_cast<long long>(cuts.size())};
  ::testing::internal::CaptureStdout();
  b.top = detail::build_top<engine::buddy_engine>(
      b.bdd, cuts, var_of, declared.size(), start_order::given, drawing, m.names, "IE",
      limits.one_pass_nodes, limits.largest_retried, runaway_floor, own_block_floor, nullptr,
      trial);
  b.out = ::testing::internal::GetCapturedStdout();
  b.fold = testing_support::plain_fold(b.bdd, cuts, [&](symbol s) { return b.bdd.var(var_of[s]); });
}

// A block is added to the diagram either expanded on its own and OR-ed in,
// or, past its budget, in quarters on their own, or walked with the diagram:
// the same diagram either way, so the same console too. With no floor many
// blocks outgrow a quarter of the table on their own, with a huge one none
// does. Random cut sets over 12 events, 30 blocks; and every 3 of 20 events
// in a random order, where each cut set is the only one that a failure of
// just its events meets.
TEST(CreateBddOnTheFallback, ABlockOnItsOwnOrWalkedGivesTheSameDiagram) {
  for (int events : {12, 20}) {
    SCOPED_TRACE(events);
    small_model m;
    for (int v = 0; v < events; ++v) m.be("B" + std::to_string(v), 0.01);
    m.ie("IE", 1.0);
    std::mt19937_64 rng(3);
    std::vector<std::vector<symbol>> rows;
    if (events == 12) {
      for (int k = 0; k < 9000; ++k) {
        rows.emplace_back();
        for (int e = 2 + static_cast<int>(rng() % 5); e > 0; --e) {
          rows.back().push_back(m.be_list[rng() % 12]);
        }
      }
    } else {
      for (int a = 0; a < events; ++a) {
        for (int b = a + 1; b < events; ++b) {
          for (int c = b + 1; c < events; ++c)
            rows.push_back({m.be_list[a], m.be_list[b], m.be_list[c]});
        }
      }
      std::shuffle(rows.begin(), rows.end(), rng);
    }
    cutset_list cuts;
    for (const auto& row : rows) {
      for (symbol s : row) cuts.add(s);
      cuts.close_row();
    }
    std::vector<std::string> outs;
    for (std::size_t floor : {std::size_t{0}, limits.own_block_nodes, std::size_t{1} << 40}) {
      SCOPED_TRACE(floor);
      fallback_build b;
      build_on_fallback(b, m, cuts, limits.runaway_block_nodes, floor);
      EXPECT_TRUE(b.top == b.fold);
      outs.push_back(b.out);
    }
    EXPECT_NE(outs[0].find("Initiating reordering"), std::string::npos);
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(outs[0], outs[2]);
  }
}

// A block that makes the diagram many times larger, while fewer blocks are
// to come than there are variables, has the cut sets before it built again
// in the least-span order, silently: 435 pairs of 30 events, with 14 pairs
// (Xi, Yi) among them that the BE table's order (every X, then every Y)
// holds in 2^14 nodes and the least-span order in a few per pair. Caught
// inside the walk of the block with the diagram, where the block outgrows
// its budget on its own, and after the engine's OR where it does not.
TEST(CreateBddOnTheFallback, ARunawayBlockIsBuiltAgainInTheLeastSpanOrder) {
  small_model m;
  for (int v = 0; v < 30; ++v) m.be("H" + std::to_string(v), 0.01);
  for (const char* side : {"X", "Y"}) {
    for (int i = 0; i < 14; ++i) m.be(side + std::to_string(i), 0.01);
  }
  m.ie("IE", 1.0);
  cutset_list cuts;
  std::size_t pairs = 0;
  for (int a = 0; a < 30; ++a) {
    for (int b = a + 1; b < 30; ++b) {
      cuts.add(m.names.find("H" + std::to_string(a)));
      cuts.add(m.names.find("H" + std::to_string(b)));
      cuts.close_row();
      if (++pairs == 302) {
        for (int i = 0; i < 14; ++i) {
          cuts.add(m.names.find("X" + std::to_string(i)));
          cuts.add(m.names.find("Y" + std::to_string(i)));
          cuts.close_row();
        }
      }
    }
  }
  ASSERT_EQ(cuts.size(), 449u);  // the pairs arrive in the second block
  // The trial of the start sees the pairs in its head and moves the start
  // itself; without it the rescue is the runaway's.
  struct way {
    bool rescued;
    std::size_t own_floor, trial;
  };
  for (const way w : {way{false, limits.own_block_nodes, 0}, way{true, limits.own_block_nodes, 0},
                      way{true, std::size_t{1} << 40, 0},
                      way{true, limits.own_block_nodes, limits.start_trial_cutsets}}) {
    const bool rescued = w.rescued;
    SCOPED_TRACE(rescued ? "rescued" : "not rescued");
    SCOPED_TRACE(w.own_floor);
    SCOPED_TRACE(w.trial);
    fallback_build b;
    build_on_fallback(b, m, cuts, rescued && w.trial == 0 ? 0 : SIZE_MAX, w.own_floor, w.trial);
    EXPECT_TRUE(b.top == b.fold);
    // One observation point, after the drawing of count 300, printed once;
    // every count drawn once, in order, the rebuilt ones included.
    EXPECT_EQ(mask_node_counts(b.out), drawings(0, 300, 449) + "Initiating reordering\n" +
                                           "@@  nodes identified\n" + drawings(300, 448, 449));
    if (rescued) {
      EXPECT_LT(b.bdd.node_count(), 1000u);
      for (int i = 0; i < 14; ++i) {
        const auto x = b.bdd.level(static_cast<std::uint32_t>(30 + i));
        const auto y = b.bdd.level(static_cast<std::uint32_t>(44 + i));
        EXPECT_EQ(std::max(x, y) - std::min(x, y), 1u) << i;
      }
    } else {
      EXPECT_GT(b.bdd.node_count(), std::size_t{1} << 14);
    }
  }
}

// A head that makes a large diagram in the BE table's order is small by the
// first observation point (the start is chosen by heads built in both
// orders): 17 pairs (Xi, Yi), every X above every Y in the BE table (2^17
// nodes), repeated to 10,500 cut sets (35 blocks for 34 variables).
TEST(CreateBddOnTheFallback, ALargeHeadIsSmallByTheFirstObservationPoint) {
  small_model m;
  for (const char* side : {"X", "Y"}) {
    for (int i = 0; i < 17; ++i) m.be(side + std::to_string(i), 0.01);
  }
  m.ie("IE", 1.0);
  cutset_list cuts;
  for (int k = 0; k < 10500; ++k) {
    cuts.add(m.names.find("X" + std::to_string(k % 17)));
    cuts.add(m.names.find("Y" + std::to_string(k % 17)));
    cuts.close_row();
  }
  auto b = build<engine::buddy_engine>(m, cuts, "IE");
  // The first observation point, after 302 cut sets, finds the diagram small.
  const std::string marker = "Initiating reordering\n";
  const std::size_t at = b.out.find(marker);
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::stoul(b.out.substr(at + marker.size())), 1000u);
  for (std::uint32_t i = 0; i < 17; ++i) {
    const auto x = b.bdd.level(i), y = b.bdd.level(17 + i);
    EXPECT_EQ(std::max(x, y) - std::min(x, y), 1u) << i;
  }
}

// Two parts of a list that share no event, each long enough to be built on
// its own (every 3 of 18 events: 816 cut sets each), their events in turns
// in the BE table, and a short part of one cut set, C0 C1. The long parts'
// cut sets are taken in turns, C0 C1 at list position 802, or one part
// after the other, C0 C1 between them.
cutset_list two_long_parts(small_model& m, bool in_turns) {
  for (int k = 0; k < 18; ++k) {
    for (char part : {'A', 'B'}) m.be(std::string(1, part) + std::to_string(k), 0.01 + 0.001 * k);
  }
  m.be("C0", 0.2);
  m.be("C1", 0.3);
  std::vector<std::vector<symbol>> of_part[2];
  for (unsigned pick = 0; pick < (1u << 18); ++pick) {
    if (__builtin_popcount(pick) != 3) continue;
    for (int part = 0; part < 2; ++part) {
      std::vector<symbol> row;
      const std::string prefix(1, "AB"[part]);
      for (int b = 0; b < 18; ++b) {
        if (pick & (1u << b)) row.push_back(m.names.find(prefix + std::to_string(b)));
      }
      of_part[part].push_back(row);
    }
  }
  cutset_list cuts;
  auto add = [&](const std::vector<symbol>& row) {
    for (symbol s : row) cuts.add(s);
    cuts.close_row();
  };
  const std::vector<symbol> short_part = {m.names.find("C0"), m.names.find("C1")};
  if (in_turns) {
    for (std::size_t i = 0; i < of_part[0].size(); ++i) {
      add(of_part[0][i]);
      add(of_part[1][i]);
      if (i == 400) add(short_part);
    }
  } else {
    for (const auto& row : of_part[0]) add(row);
    add(short_part);
    for (const auto& row : of_part[1]) add(row);
  }
  std::vector<std::uint32_t> var_of(m.names.size(), not_a_variable);
  for (std::size_t p = 0; p < m.be_list.size(); ++p) {
    var_of[m.be_list[p]] = static_cast<std::uint32_t>(p);
  }
  EXPECT_GE(of_part[0].size(), limits.order_trial);
  EXPECT_EQ(lists_of_parts(cuts, var_of, m.be_list.size(), limits.order_trial).size(), 3u);
  return cuts;
}

// Each part's variables on levels next to each other, and the value of
// `two_long_parts` the exact one.
template <class E>
void expect_parts_built_apart(built<E>& b, const small_model& m) {
  for (std::string_view part : {"A", "B", "C"}) {
    std::vector<std::uint32_t> levels;
    for (std::uint32_t v = 0; v < b.bdd.var_count(); ++v) {
      if (b.bdd.var_name(v).substr(0, 1) == part) levels.push_back(b.bdd.level(v));
    }
    std::sort(levels.begin(), levels.end());
    EXPECT_EQ(levels.back() - levels.front() + 1, levels.size()) << part;
  }
  const double value = quantify_node<E>(b.bdd, b.top, m.bes, m.ies, m.names);
  double none = (1 - 0.2 * 0.3);
  for (int part = 0; part < 2; ++part) {
    // P(fewer than 3 of the part's 18 fail).
    const std::vector<double> count = failure_counts(18);
    none *= count[0] + count[1] + count[2];
  }
  EXPECT_NEAR(value, 1 - none, 1e-12 * (1 - none));
}

// Built part by part on a table of its own each, the parts' diagrams too
// small for a sifting: the lines of the observation points come where they
// come for a list built whole, each with the count of the diagram so far in
// the order the parts are left in (as their first cut sets come, each in the
// table's order). Taken in turns, C0 C1 is missing at the first two points
// and the last part from the third on; one after the other, the first part
// is done before the third point and the second one is missing before it.
TEST(CreateBddOnTheFallback, PartsThatShareNoEventAreBuiltInTurn) {
  for (bool in_turns : {true, false}) {
    SCOPED_TRACE(in_turns ? "in turns" : "one after the other");
    small_model m;
    const cutset_list cuts = two_long_parts(m, in_turns);
    auto b = build<engine::buddy_engine>(m, cuts, "IE");
    const long long n = static_cast<long long>(cuts.size());
    std::string expected = "Processing  " + std::to_string(n) + "  cutsets with BDD\n";
    long long from = 0;
    for (long long pass = 301; pass < n; pass += 300) {
      expected += drawings(from, pass - 1, n) + "Initiating reordering\n@@  nodes identified\n";
      from = pass - 1;
    }
    expected += drawings(from, n - 1, n);
    EXPECT_EQ(mask_node_counts(b.out.substr(0, b.out.find("BDD generated"))), expected);
    expect_parts_built_apart(b, m);
    // After cut sets 302, 602, ..., 1502.
    expect_counts_of_the_folds_so_far(b, m, cuts, 5);
  }
}

#if MCSQ_CUDD_BUILT
// Built part by part in managers of their own, then OR-ed with each part's
// variables together. The console is the one of a list built whole.
TEST(CreateBddOnCudd, PartsThatShareNoEventAreBuiltOneByOne) {
  small_model m;
  const cutset_list cuts = two_long_parts(m, true);
  auto b = build<engine::cudd_engine>(m, cuts, "IE");
  const long long n = static_cast<long long>(cuts.size());
  const std::string head = "Processing  " + std::to_string(n) + "  cutsets with BDD\n";
  EXPECT_EQ(b.out.substr(0, b.out.find("BDD generated")), head + drawings(0, n - 1, n));
  expect_parts_built_apart(b, m);
}
#endif  // MCSQ_CUDD_BUILT

}  // namespace
}  // namespace mcsq::quantify
