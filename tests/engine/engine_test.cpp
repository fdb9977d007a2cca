#include <unistd.h>

#include "analysis/engine/engine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "analysis/common/run_error.h"
#include "tests/quantify/built_engines.h"

namespace mcsq::engine {
namespace {

// The value of `f` under `assignment` (one bool per declared variable),
// found by walking the cofactors as the evaluation does.
template <class Node>
bool value_of(Node f, const std::vector<bool>& assignment) {
  while (!f.is_constant()) f = assignment[f.var_index()] ? f.high() : f.low();
  return f.is_true();
}

// The truth table of `f` over the first `vars` variables: entry k is the
// value under the assignment whose variable i is bit i of k.
using table = std::vector<bool>;

template <class Node>
table truth_table(const Node& f, int vars) {
  table values;
  for (std::uint64_t k = 0; k < (std::uint64_t{1} << vars); ++k) {
    std::vector<bool> assignment(static_cast<std::size_t>(vars));
    for (int i = 0; i < vars; ++i) assignment[i] = ((k >> i) & 1) != 0;
    values.push_back(value_of(f, assignment));
  }
  return values;
}

template <class F>
table expected_table(int vars, F f) {
  table values;
  for (std::uint64_t k = 0; k < (std::uint64_t{1} << vars); ++k) {
    values.push_back(f([k](int i) { return ((k >> i) & 1) != 0; }));
  }
  return values;
}

// A table of up to six variables written as a mask, bit k for entry k.
table table_of(std::uint64_t mask, int vars) {
  return expected_table(vars, [mask](auto v) {
    std::uint64_t k = 0;
    for (int i = 0; i < 6; ++i) k |= std::uint64_t{v(i)} << i;
    return ((mask >> k) & 1) != 0;
  });
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
std::string numbered(const char* prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

/// A name of its own per process: the tests of both engines, and other
/// runs of the suite, go on at the same time.
std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "." + name))
      .string();
}

template <class E>
class Engine : public ::testing::Test {
 protected:
  using manager = typename E::manager;
  using node = typename E::node;

  static manager with(std::vector<std::string_view> names) {
    manager bdd;
    bdd.configure(!E::is_fallback);
    bdd.declare(names);
    return bdd;
  }
};

TYPED_TEST_SUITE(Engine, quantify::built_engines);

TYPED_TEST(Engine, MeetsTheContract) {
  static_assert(bdd_engine<TypeParam>);
}

TYPED_TEST(Engine, ConstantsPrintAsTrueAndFalse) {
  auto bdd = TestFixture::with({"a"});
  auto t = bdd.true_node();
  auto f = bdd.false_node();
  EXPECT_EQ(bdd.to_expr(t), "TRUE");
  EXPECT_EQ(bdd.to_expr(f), "FALSE");
  EXPECT_TRUE(t.is_constant() && t.is_true());
  EXPECT_TRUE(f.is_constant() && !f.is_true());
  EXPECT_FALSE(t == f);
  EXPECT_NE(t.id(), f.id());
  // Constants have no variable and no branches.
  EXPECT_THROW(t.high(), run_error);
  EXPECT_THROW(f.low(), run_error);
  EXPECT_THROW(bdd.var_name(t), run_error);
  EXPECT_EQ(bdd.to_expr(bdd.var("a")), "ite(a, TRUE, FALSE)");
}

TYPED_TEST(Engine, AndOrTruthTables) {
  auto bdd = TestFixture::with({"a", "b", "c"});
  using node = typename TestFixture::node;
  using value = std::function<bool(int)>;
  node a = bdd.var("a"), b = bdd.var("b"), c = bdd.var("c");
  struct test_case {
    const char* name;
    node f;
    std::function<bool(value)> expected;
  };
  const test_case cases[] = {
      {"a", a, [](value v) { return v(0); }},
      {"a&b", a & b, [](value v) { return v(0) && v(1); }},
      {"a|b", a | b, [](value v) { return v(0) || v(1); }},
      {"b|a", b | a, [](value v) { return v(0) || v(1); }},
      {"(a&b)|c", (a & b) | c, [](value v) { return (v(0) && v(1)) || v(2); }},
      {"(a|c)&(b|c)", (a | c) & (b | c), [](value v) { return (v(0) || v(2)) && (v(1) || v(2)); }},
      {"(a&c)|(b&c)|(a&b)", (a & c) | (b & c) | (a & b),
       [](value v) { return (v(0) + v(1) + v(2)) >= 2; }},
      {"!(a&b)", !(a & b), [](value v) { return !(v(0) && v(1)); }},
      {"!a|c", (!a) | c, [](value v) { return !v(0) || v(2); }},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(truth_table(tc.f, 3), expected_table(3, tc.expected)) << tc.name;
  }
  // Canonical: the same function is the same handle, whatever its making.
  EXPECT_TRUE((a | b) == (b | a));
  EXPECT_EQ((a & (b | c)).id(), ((a & b) | (a & c)).id());
  EXPECT_TRUE((a | !a) == bdd.true_node());
  EXPECT_TRUE((a & !a) == bdd.false_node());
  EXPECT_TRUE((a & bdd.true_node()) == a);
  EXPECT_TRUE((a | bdd.false_node()) == a);
}

// With complement edges a stored node's children are those of the
// complement of a negated function; the cofactors must still be the
// function's own.
TYPED_TEST(Engine, CofactorsOfNegatedFunctions) {
  auto bdd = TestFixture::with({"a", "b"});
  auto a = bdd.var("a");
  auto b = bdd.var("b");

  auto nand = !(a & b);
  EXPECT_EQ(nand.var_index(), 0u);
  EXPECT_EQ(bdd.var_name(nand), "a");
  EXPECT_TRUE(nand.high() == !b);
  EXPECT_TRUE(nand.low() == bdd.true_node());
  EXPECT_TRUE(nand.high().high() == bdd.false_node());
  EXPECT_TRUE(nand.high().low() == bdd.true_node());

  // OR is built from complemented conjunctions in an engine with complement edges.
  auto either = a | b;
  EXPECT_TRUE(either.high() == bdd.true_node());
  EXPECT_TRUE(either.low() == b);
  EXPECT_FALSE(either == !either);
  EXPECT_NE(either.id(), (!either).id());
  EXPECT_TRUE((!either).high() == bdd.false_node());
  EXPECT_TRUE((!either).low() == !b);

  auto not_a = !a;
  EXPECT_EQ(bdd.to_expr(not_a), "ite(a, FALSE, TRUE)");
  EXPECT_EQ(bdd.to_expr(a & b), "ite(a, ite(b, TRUE, FALSE), FALSE)");
}

TYPED_TEST(Engine, NodeCountFollowsTheHandles) {
  auto bdd = TestFixture::with({"a", "b", "c", "d", "e", "f"});
  bdd.var("a");  // an engine may make its variables at the first use
  std::size_t bare = bdd.node_count();
  {
    // The chain (a&b)|(c&d)|(e&f) has six inner nodes, none a variable's own.
    auto f = (bdd.var("a") & bdd.var("b")) | (bdd.var("c") & bdd.var("d")) |
             (bdd.var("e") & bdd.var("f"));
    EXPECT_GE(bdd.node_count(), bare + 4);
  }
  EXPECT_EQ(bdd.node_count(), bare);
}

TYPED_TEST(Engine, ReorderKeepsFunctionsAndShrinksABadOrder) {
  // a0..a5 before b0..b5 is the worst order for OR of ai & bi: exponential
  // in the number of pairs, linear when each ai sits next to its bi. The
  // same over eleven pairs c, d makes the diagram large enough to be worth
  // a sifting on every engine.
  constexpr int pairs = 6;
  constexpr int bulk_pairs = 11;
  std::vector<std::string> names;
  for (int i = 0; i < pairs; ++i) names.push_back(numbered("a", i));
  for (int i = 0; i < pairs; ++i) names.push_back(numbered("b", i));
  for (int i = 0; i < bulk_pairs; ++i) names.push_back(numbered("c", i));
  for (int i = 0; i < bulk_pairs; ++i) names.push_back(numbered("d", i));
  std::vector<std::string_view> views(names.begin(), names.end());
  typename TypeParam::manager bdd;
  bdd.configure(false);
  bdd.declare(views);
  auto f = bdd.false_node();
  for (int i = 0; i < pairs; ++i)
    f = f |
        (bdd.var(static_cast<std::uint32_t>(i)) & bdd.var(static_cast<std::uint32_t>(i + pairs)));
  auto bulk = bdd.false_node();
  for (int i = 0; i < bulk_pairs; ++i) {
    bulk = bulk | (bdd.var(static_cast<std::uint32_t>(2 * pairs + i)) &
                   bdd.var(static_cast<std::uint32_t>(2 * pairs + bulk_pairs + i)));
  }
  auto a0 = bdd.var("a0");
  auto expected = [](auto v) {
    for (int i = 0; i < pairs; ++i) {
      if (v(i) && v(i + pairs)) return true;
    }
    return false;
  };
  const table before = truth_table(f, 2 * pairs);
  ASSERT_EQ(before, expected_table(2 * pairs, expected));
  const std::uint64_t id = f.id();
  const std::size_t nodes = bdd.node_count();

  TypeParam::reorder(bdd);

  EXPECT_EQ(truth_table(f, 2 * pairs), before);
  EXPECT_EQ(f.id(), id);
  EXPECT_LT(bdd.node_count(), nodes);
  EXPECT_EQ(bdd.var_name(a0), "a0");
  EXPECT_EQ(a0.var_index(), 0u);
  // New nodes after the reordering meet the old ones as equals.
  auto again = bdd.false_node();
  for (int i = pairs; i-- > 0;) again = again | (bdd.var(names[i]) & bdd.var(names[i + pairs]));
  EXPECT_TRUE(again == f);
  EXPECT_NE(bdd.text().find("1 reordering"), std::string::npos) << bdd.text();
}

TYPED_TEST(Engine, SetOrderMovesLevelsAndKeepsDiagrams) {
  // a0 a1 a2 b0 b1 b2 to a0 b0 a1 b1 a2 b2: the OR of ai & bi shrinks.
  typename TypeParam::manager bdd;
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.push_back(numbered("a", i));
  for (int i = 0; i < 3; ++i) names.push_back(numbered("b", i));
  std::vector<std::string_view> views(names.begin(), names.end());
  bdd.declare(views);
  auto f = bdd.false_node();
  for (std::uint32_t i = 0; i < 3; ++i) f = f | (bdd.var(i) & bdd.var(i + 3));
  const table before = truth_table(f, 6);
  const std::size_t nodes = bdd.node_count();

  const std::vector<std::uint32_t> interleaved = {0, 3, 1, 4, 2, 5};
  bdd.set_order(interleaved);
  for (std::uint32_t l = 0; l < 6; ++l) EXPECT_EQ(bdd.level(interleaved[l]), l);
  EXPECT_EQ(truth_table(f, 6), before);
  EXPECT_LT(bdd.node_count(), nodes);
  EXPECT_EQ(bdd.reorderings(), 1u);
  bdd.set_order(interleaved);  // already so: no change
  EXPECT_EQ(bdd.reorderings(), 1u);

  for (const std::vector<std::uint32_t>& bad :
       {std::vector<std::uint32_t>{0, 1, 2, 3, 4}, std::vector<std::uint32_t>{0, 0, 1, 2, 3, 4},
        std::vector<std::uint32_t>{0, 1, 2, 3, 4, 6}}) {
    EXPECT_THROW(bdd.set_order(bad), run_error);
  }
  EXPECT_EQ(truth_table(f, 6), before);
}
TYPED_TEST(Engine, DumpIsJsonOfTheDiagram) {
  // Names a JSON writer must escape, and one it must pass through.
  auto bdd =
      TestFixture::with({"q\"uote", "back\\slash", "line\nfeed", "\xC3\xA9t\xC3\xA9", "ctl\x01"});
  auto v = [&](std::uint32_t i) { return bdd.var(i); };
  auto f = (v(0) & v(1)) | ((!v(2)) & v(3));
  auto g = v(1) | v(4);
  const std::string path = temp_path("mcsq_engine_dump.json");
  std::vector<typename TestFixture::node> roots{f, g, bdd.true_node()};
  bdd.dump(path, roots);

  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(parser.load(path).get(doc), simdjson::SUCCESS);
  std::vector<std::string> variables;
  for (auto name : doc["variables"].get_array()) variables.emplace_back(std::string_view(name));
  EXPECT_EQ(variables, (std::vector<std::string>{"q\"uote", "back\\slash", "line\nfeed",
                                                 "\xC3\xA9t\xC3\xA9", "ctl\x01"}));
  EXPECT_EQ(std::int64_t(doc["false"]), 0);
  EXPECT_EQ(std::int64_t(doc["true"]), 1);

  // Rebuild each record as (variable, high, low) and evaluate the roots from it.
  struct record {
    std::size_t var;
    std::int64_t high, low;
  };
  std::vector<record> records(2);
  for (auto n : doc["nodes"].get_array()) {
    std::int64_t id = n["id"];
    ASSERT_EQ(id, static_cast<std::int64_t>(records.size()));
    std::string_view name = n["var"];
    auto at = std::find(variables.begin(), variables.end(), name);
    ASSERT_NE(at, variables.end());
    std::int64_t high = n["high"], low = n["low"];
    ASSERT_LT(high, id);  // children come first
    ASSERT_LT(low, id);
    records.push_back({static_cast<std::size_t>(at - variables.begin()), high, low});
  }
  auto dumped_value = [&](std::int64_t id, std::uint64_t k) {
    while (id > 1) id = ((k >> records[id].var) & 1) ? records[id].high : records[id].low;
    return id == 1;
  };
  std::vector<std::int64_t> dumped_roots;
  for (auto r : doc["roots"].get_array()) dumped_roots.push_back(std::int64_t(r));
  ASSERT_EQ(dumped_roots.size(), 3u);
  EXPECT_EQ(dumped_roots[2], 1);
  for (std::size_t r = 0; r < 2; ++r) {
    table values;
    for (std::uint64_t k = 0; k < 32; ++k) values.push_back(dumped_value(dumped_roots[r], k));
    EXPECT_EQ(values, truth_table(roots[r], 5)) << "root " << r;
  }
  std::remove(path.c_str());
}

TYPED_TEST(Engine, DumpToAnUnwritablePathNamesIt) {
  auto bdd = TestFixture::with({"a"});
  std::vector<typename TestFixture::node> roots{bdd.var("a")};
  const std::string path = "/nonexistent-dir/negative_value.JSON";
  try {
    bdd.dump(path, roots);
    FAIL() << "no run_error";
  } catch (const run_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TYPED_TEST(Engine, ManagersInSequenceShareNothing) {
  table table_first;
  {
    auto first = TestFixture::with({"x", "y"});
    auto f = first.var("x") & first.var("y");
    table_first = truth_table(f, 2);
  }
  auto second = TestFixture::with({"y", "z", "w"});
  EXPECT_EQ(second.var_count(), 3u);
  EXPECT_THROW(second.var("x"), run_error);
  auto y = second.var("y");
  EXPECT_EQ(y.var_index(), 0u);
  EXPECT_EQ(second.var_name(second.var(1)), "z");
  auto g = second.var("y") | second.var("w");
  EXPECT_EQ(truth_table(g, 3), expected_table(3, [](auto v) { return v(0) || v(2); }));
  EXPECT_EQ(table_first, expected_table(2, [](auto v) { return v(0) && v(1); }));
}

TYPED_TEST(Engine, UndeclaredAndDuplicateNamesFail) {
  auto bdd = TestFixture::with({"a", "b"});
  try {
    bdd.var("PUMP-1");
    FAIL() << "no run_error";
  } catch (const run_error& e) {
    EXPECT_NE(std::string(e.what()).find("'PUMP-1'"), std::string::npos) << e.what();
  }
  EXPECT_THROW(bdd.var(std::uint32_t{2}), run_error);
  std::vector<std::string_view> again{"c", "a"};
  EXPECT_THROW(bdd.declare(again), run_error);
  // Declarations add up across calls, in order.
  std::vector<std::string_view> more{"d"};
  bdd.declare(more);
  EXPECT_EQ(bdd.var("d").var_index(), bdd.var_count() - 1);
  EXPECT_EQ(bdd.var_name(bdd.var("b")), "b");
}

// An engine that runs out of room reports it instead of handing back a
// wrong node: 2^n nodes for OR of ai & bi with all ai first.
// A cap on the node table far above the diagram leaves the sifting as it is
// without one: BuDDy bounds a variable's way by the cap less its largest
// growth step, and a step larger than the cap stopped every variable after
// one swap (423,002 cut sets under a limit of 390 MiB: 120 s against 2 s).
TYPED_TEST(Engine, ACapFarAboveTheDiagramLeavesTheSiftingAsItIs) {
  constexpr int pairs = 12;
  std::vector<std::string> names;
  for (int i = 0; i < 2 * pairs; ++i) names.push_back(numbered("v", i));
  std::vector<std::string_view> views(names.begin(), names.end());
  auto sifted = [&](std::size_t cap) {
    typename TypeParam::manager bdd;
    bdd.configure(false);
    bdd.declare(views);
    if (cap != 0) bdd.limit_nodes(cap);
    // The worst order for the OR of v_i & v_{i + pairs}: 2^pairs nodes.
    auto f = bdd.false_node();
    for (int i = 0; i < pairs; ++i) {
      f = f |
          (bdd.var(static_cast<std::uint32_t>(i)) & bdd.var(static_cast<std::uint32_t>(i + pairs)));
    }
    const std::size_t before = bdd.node_count();
    TypeParam::reorder(bdd);
    EXPECT_EQ(bdd.reorderings(), 1u) << cap;
    const std::size_t after = bdd.node_count();
    EXPECT_LT(after, before / 4) << cap;
    return after;
  };
  EXPECT_EQ(sifted(1'000'000), sifted(0));
}

TYPED_TEST(Engine, ExhaustedNodeTableFails) {
  constexpr int pairs = 20;
  std::vector<std::string> names;
  for (int i = 0; i < 2 * pairs; ++i) names.push_back(numbered("v", i));
  std::vector<std::string_view> views(names.begin(), names.end());
  typename TypeParam::manager bdd;
  bdd.configure(false);
  bdd.declare(views);
  bdd.limit_nodes(300000);
  auto build = [&] {
    auto f = bdd.false_node();
    for (int i = 0; i < pairs; ++i) {
      f = f |
          (bdd.var(static_cast<std::uint32_t>(i)) & bdd.var(static_cast<std::uint32_t>(i + pairs)));
    }
  };
  try {
    build();
    FAIL() << "no run_error";
  } catch (const run_error& e) {
    EXPECT_NE(std::string(e.what()).find("BDD engine"), std::string::npos) << e.what();
  }
  // The manager stays usable for what fits.
  auto small = bdd.var(0u) & bdd.var(1u);
  EXPECT_EQ(truth_table(small, 2), table_of(0b1000, 2));
}

TYPED_TEST(Engine, TextIsOneLine) {
  auto bdd = TestFixture::with({"a", "b"});
  auto f = bdd.var("a") & bdd.var("b");
  std::string text = bdd.text();
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("2 variables"), std::string::npos) << text;
}

// BuDDy holds one node table per process.
TEST(BuddyEngine, SecondLiveManagerFails) {
  buddy_engine::manager first;
  EXPECT_THROW(buddy_engine::manager second, run_error);
  // The refused one did not disturb the live one.
  std::vector<std::string_view> names{"a", "b"};
  first.declare(names);
  EXPECT_EQ(truth_table(first.var("a") & first.var("b"), 2), table_of(0b1000, 2));
}

TEST(BuddyEngine, MovesTransferTheTable) {
  std::vector<std::string_view> names{"a", "b"};
  buddy_engine::manager first;
  first.declare(names);
  auto f = first.var("a") | first.var("b");
  buddy_engine::manager second(std::move(first));
  EXPECT_EQ(truth_table(f & second.var("a"), 2), table_of(0b1010, 2));
  EXPECT_THROW(first.var("a"), run_error);
  EXPECT_THROW(buddy_engine::manager third, run_error);
  first = std::move(second);
  EXPECT_EQ(truth_table(f, 2), table_of(0b1110, 2));
  EXPECT_EQ(first.var_name(f), "a");
  { buddy_engine::manager last = std::move(first); }
  // The table ended with `last`, so a new one may start.
  buddy_engine::manager fresh;
  EXPECT_EQ(fresh.var_count(), 0u);
}

// The count of a held diagram is the count a collection would leave, made
// while the dead nodes stay in the table; the watch of the table then leaves
// them out until they are collected.
TEST(BuddyEngine, CountOfTheHeldDiagramIsWhatACollectionLeaves) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("v" + std::to_string(i));
  std::vector<std::string_view> views(names.begin(), names.end());
  buddy_engine::manager bdd;
  bdd.declare(views);
  auto chain = [&](int from, int step) {
    buddy_engine::node f = bdd.false_node();
    for (int i = from; i + step < 12; ++i) {
      f = f | (bdd.var(static_cast<std::uint32_t>(i)) & bdd.var(static_cast<std::uint32_t>(i + step)));
    }
    return f;
  };
  buddy_engine::node held = chain(0, 1);
  for (int step = 2; step < 6; ++step) chain(0, step);  // dead at once
  const std::size_t with_dead = bdd.nodes_in_use();
  const std::size_t counted = bdd.node_count(held);
  EXPECT_LT(counted, with_dead);
  EXPECT_EQ(bdd.nodes_in_use(), counted);
  // Nodes made from here on are watched on top of the count (a dead node
  // made again is live again, and not counted twice).
  buddy_engine::node more = bdd.true_node();
  for (std::uint32_t v = 6; v < 12; ++v) more = more & bdd.var(v);
  EXPECT_GT(bdd.nodes_in_use(), counted);
  more = bdd.false_node();
  EXPECT_EQ(bdd.node_count(), counted);  // collects
  EXPECT_EQ(bdd.nodes_in_use(), counted);
  // A change of order collects too.
  chain(2, 2);
  bdd.node_count(held);
  std::vector<std::uint32_t> reversed;
  for (std::uint32_t v = 12; v-- > 0;) reversed.push_back(v);
  bdd.set_order(reversed);
  const std::size_t in_reversed = bdd.nodes_in_use();
  EXPECT_EQ(bdd.node_count(), in_reversed);
  EXPECT_EQ(bdd.node_count(held), in_reversed);
  // Without a diagram of its own, only the constants and the variables.
  held = bdd.false_node();
  EXPECT_EQ(bdd.node_count(held), 2u + 2u * 12u);
}

// Pairs a_i b_i in a good order, and ten pairs c_i d_i in the worst: the
// OR of a_i & b_i and of c_i & d_i, then of a_i & b_(i+1), a few nodes a
// pair. A reordering pass sifts once the
// diagram has grown the asked times over what the last sifting left.
TEST(BuddyEngine, ReorderingPassSiftsAtTheAskedGrowth) {
  constexpr int pairs = 200;
  constexpr int bad_pairs = 10;
  std::vector<std::string> names;
  for (int i = 0; i < pairs; ++i) {
    names.push_back(numbered("a", i));
    names.push_back(numbered("b", i));
  }
  for (const char* p : {"c", "d"}) {
    for (int i = 0; i < bad_pairs; ++i) names.push_back(numbered(p, i));
  }
  std::vector<std::string_view> views(names.begin(), names.end());
  buddy_engine::manager bdd;
  bdd.configure(false);
  bdd.declare(views);
  auto a = [&](int i) { return bdd.var(static_cast<std::uint32_t>(2 * (i % pairs))); };
  auto b = [&](int i) { return bdd.var(static_cast<std::uint32_t>(2 * (i % pairs) + 1)); };
  auto ors = [&](int shift) {
    auto f = bdd.false_node();
    for (int i = pairs; i-- > 0;) f = f | (a(i) & b(i + shift));
    return f;
  };
  auto with_bad_pairs = [&] {
    auto f = ors(0);
    for (int i = 0; i < bad_pairs; ++i) {
      f = f | (bdd.var(static_cast<std::uint32_t>(2 * pairs + i)) &
               bdd.var(static_cast<std::uint32_t>(2 * pairs + bad_pairs + i)));
    }
    return f;
  };
  auto f = with_bad_pairs();
  buddy_engine::reorder(bdd);
  ASSERT_EQ(bdd.reorderings(), 1u);
  const std::size_t sifted = bdd.node_count();
  auto g = ors(1);
  const std::size_t grown = bdd.node_count();
  ASSERT_GE(grown, 2 * sifted);
  ASSERT_LT(grown, 4 * sifted);
  buddy_engine::reorder(bdd);
  EXPECT_EQ(bdd.reorderings(), 1u);
  bdd.sift_at_growth(2);
  buddy_engine::reorder(bdd);
  EXPECT_EQ(bdd.reorderings(), 2u);
  EXPECT_TRUE(f == with_bad_pairs());
}

// A diagram moved into a table made again for it alone keeps its function,
// its count and its order, and sifts from there as it would have in the old
// table: the same diagram, run once without the move and once with it. The
// pairs a_i b_i are declared apart (all a, then all b), so that the first
// sifting leaves an order far from the declared one.
TEST(BuddyEngine, ATableMadeAgainForTheDiagramKeepsItAndItsSifting) {
  constexpr int pairs = 16;
  constexpr int fillers = 88;  // for the nodes that grow the table
  std::vector<std::string> names;
  for (const char* p : {"a", "b"}) {
    for (int i = 0; i < pairs; ++i) names.push_back(numbered(p, i));
  }
  for (int i = 0; i < fillers; ++i) names.push_back(numbered("x", i));
  std::vector<std::string_view> views(names.begin(), names.end());
  const auto vars = static_cast<std::uint32_t>(names.size());
  struct seen {
    std::size_t count = 0, regrown = 0, resifted = 0;
    std::vector<std::uint32_t> levels, resifted_levels;
    bool same_function = false, moved = false;
  };
  auto run = [&](bool move) {
    seen s;
    buddy_engine::manager bdd;
    bdd.configure(false);
    bdd.declare(views);
    auto pair_of = [&](int i, int shift) {
      return bdd.var(static_cast<std::uint32_t>(i % pairs)) &
             bdd.var(static_cast<std::uint32_t>(pairs + (i + shift) % pairs));
    };
    auto pairs_of = [&] {
      auto f = bdd.false_node();
      for (int i = 0; i < pairs; ++i) f = f | pair_of(i, 0);
      return f;
    };
    {
      // Nodes enough to grow the table far past the diagram, then dead.
      std::vector<buddy_engine::node> bulk;
      auto x = [&](std::uint32_t i) { return bdd.var(2 * pairs + i); };
      for (std::uint32_t i = 0; i < 22; ++i) {
        for (std::uint32_t j = 22; j < 44; ++j) {
          for (std::uint32_t k = 44; k < 66; ++k) {
            for (std::uint32_t l = 66; l < 88; ++l) bulk.push_back(x(i) & x(j) & x(k) & x(l));
          }
        }
      }
    }
    auto f = pairs_of();
    buddy_engine::reorder(bdd);  // a_i and b_i side by side
    s.count = bdd.node_count(f);
    if (move) {
      buddy_engine::node moved = bdd.compacted(f);
      s.moved = !(moved == f);
      f = std::move(moved);
    }
    for (std::uint32_t v = 0; v < vars; ++v) s.levels.push_back(bdd.level(v));
    s.same_function = f == pairs_of();
    // Walked by the variables' indices, as the evaluation walks it.
    std::uint64_t bits = 12345;
    for (int trial = 0; trial < 200 && s.same_function; ++trial) {
      std::vector<bool> assignment(vars);
      for (std::uint32_t v = 0; v < vars; ++v) {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        assignment[v] = (bits >> 33) % 3 == 0;
      }
      bool expected = false;
      for (int i = 0; i < pairs; ++i) expected = expected || (assignment[i] && assignment[pairs + i]);
      s.same_function = value_of(f, assignment) == expected;
    }
    for (int i = 0; i < pairs; ++i) f = f | pair_of(i, pairs / 2);
    s.regrown = bdd.node_count(f);
    bdd.sift_at_growth(1);
    buddy_engine::reorder(bdd);
    s.resifted = bdd.node_count(f);
    for (std::uint32_t v = 0; v < vars; ++v) s.resifted_levels.push_back(bdd.level(v));
    return s;
  };
  const seen kept = run(false);
  const seen moved = run(true);
  EXPECT_TRUE(moved.moved);
  EXPECT_TRUE(moved.same_function);
  EXPECT_EQ(moved.count, kept.count);
  EXPECT_EQ(moved.levels, kept.levels);
  EXPECT_EQ(moved.regrown, kept.regrown);
  EXPECT_EQ(moved.resifted, kept.resifted);
  EXPECT_EQ(moved.resifted_levels, kept.resifted_levels);
  EXPECT_LT(kept.resifted, kept.regrown);  // the second sifting did something
}

TEST(BuddyEngine, ATableStartedOverInAnOrderSiftsAsOneDeclaredInIt) {
  // a0..a11 then b0..b11 in the declaration; started over in an order that
  // keeps the pairs apart, then sifted, the table must behave as one whose
  // names were declared in that order: BuDDy's blocks of sifting follow the
  // variable numbers, which `set_order` leaves as declared.
  constexpr int pairs = 12;
  std::vector<std::string> names;
  for (const char* p : {"a", "b"}) {
    for (int i = 0; i < pairs; ++i) names.push_back(numbered(p, i));
  }
  // a_i at level i, b_i at level 2·pairs − 1 − i: the pairs far apart.
  std::vector<std::uint32_t> start(2 * pairs);
  for (std::uint32_t i = 0; i < pairs; ++i) {
    start[i] = i;
    start[2 * pairs - 1 - i] = pairs + i;
  }
  struct seen {
    std::size_t before = 0, after = 0;
    std::vector<std::string> at_level;
    bool same_function = false;
  };
  auto sifted = [&](buddy_engine::manager& bdd, const std::vector<std::string>& declared) {
    seen s;
    bdd.configure(false);
    auto var = [&](const std::string& name) { return bdd.var(std::string_view(name)); };
    auto f = bdd.false_node();
    for (int i = 0; i < pairs; ++i) f = f | (var(numbered("a", i)) & var(numbered("b", i)));
    s.before = bdd.node_count(f);
    bdd.sift_at_growth(1);
    buddy_engine::reorder(bdd);
    s.after = bdd.node_count(f);
    s.at_level.resize(declared.size());
    for (std::uint32_t v = 0; v < declared.size(); ++v) s.at_level[bdd.level(v)] = declared[v];
    auto g = bdd.false_node();
    for (int i = 0; i < pairs; ++i) g = g | (var(numbered("a", i)) & var(numbered("b", i)));
    s.same_function = f == g;
    return s;
  };
  seen in_declared, started_over;
  {
    std::vector<std::string> declared;
    for (std::uint32_t v : start) declared.push_back(names[v]);
    std::vector<std::string_view> views(declared.begin(), declared.end());
    buddy_engine::manager bdd;
    bdd.declare(views);
    in_declared = sifted(bdd, declared);
  }
  {
    std::vector<std::string_view> views(names.begin(), names.end());
    buddy_engine::manager bdd;
    bdd.declare(views);
    const auto before = bdd.var(0) & bdd.var(pairs);
    const std::uint64_t reorderings = bdd.reorderings();
    bdd.start_over_in(start);
    for (std::uint32_t l = 0; l < start.size(); ++l) EXPECT_EQ(bdd.level(start[l]), l);
    EXPECT_EQ(bdd.reorderings(), reorderings);
    EXPECT_THROW((void)(before | bdd.var(1)), run_error);  // of the old table
    started_over = sifted(bdd, names);
  }
  EXPECT_GT(in_declared.before, 4 * in_declared.after);  // the sifting did its work
  EXPECT_EQ(started_over.before, in_declared.before);
  EXPECT_EQ(started_over.after, in_declared.after);
  EXPECT_EQ(started_over.at_level, in_declared.at_level);
  EXPECT_TRUE(started_over.same_function);

  buddy_engine::manager bdd;
  std::vector<std::string_view> views(names.begin(), names.end());
  bdd.declare(views);
  EXPECT_THROW(bdd.start_over_in(std::vector<std::uint32_t>{0, 1, 2}), run_error);
}

TEST(BuddyEngine, NodesOutlivingTheirManagerAreInert) {
  std::vector<std::string_view> names{"a", "b", "c"};
  buddy_engine::node kept;
  {
    buddy_engine::manager bdd;
    bdd.declare(names);
    kept = bdd.var("a") & bdd.var("b");
  }
  buddy_engine::manager next;
  next.declare(names);
  next.var("c");  // the variables exist from here on
  const std::size_t bare = next.node_count();
  // Made the same way in a fresh table, it takes the old handle's slot: a
  // release through the old handle would let the collector free it.
  auto fresh = next.var("a") & next.var("b");
  ASSERT_EQ(fresh.id(), kept.id());
  buddy_engine::node copy = kept;
  EXPECT_FALSE(copy == fresh);
  EXPECT_THROW(kept | fresh, run_error);
  EXPECT_THROW(kept.high(), run_error);
  copy = buddy_engine::node();
  kept = buddy_engine::node();
  EXPECT_GT(next.node_count(), bare);  // collects, and keeps `fresh`
  EXPECT_EQ(truth_table(fresh, 2), table_of(0b1000, 2));
  fresh = next.false_node();
  EXPECT_EQ(next.node_count(), bare);
}

// BuDDy's stack of the nodes an operation holds is made afresh with the
// variables, and its build reserves an entry before the recursive call that
// fills it, so a collection at the bottom of a deep operation marks from
// entries not yet written. Here the memory the stack gets holds a number far
// past the node table, and the table is full of dead nodes when the OR of two
// long chains makes its first node at the bottom of its recursion.
TEST(BuddyEngine, ACollectionDeepInsideAnOperationMarksOnlyNodes) {
  constexpr int vars = 100;
  std::vector<std::string> names;
  for (int i = 0; i < vars; ++i) names.push_back(numbered("x", i));
  std::vector<std::string_view> views(names.begin(), names.end());
  buddy_engine::manager bdd;
  bdd.declare(views);
  // glibc gives a freed block of this size to the next request of it: the
  // stack of two entries per variable and four more, made at the first var.
  constexpr std::size_t stack_bytes = (2 * vars + 4) * sizeof(int);
  void* block = std::malloc(stack_bytes);
  ASSERT_NE(block, nullptr);
  // Written through a volatile pointer: a plain store to a block that is
  // freed next is dropped by the compiler.
  auto* words = static_cast<volatile int*>(block);
  for (std::size_t k = 0; k < stack_bytes / sizeof(int); ++k) words[k] = 0x7f7f7f7f;
  std::free(block);
  auto x = [&](int i) { return bdd.var(static_cast<std::uint32_t>(i)); };
  // x0 & ... & x97 & x98 and the same with x99, each AND one level deep.
  auto chain_to = [&](int last) {
    auto f = x(last);
    for (int i = vars - 3; i >= 0; --i) f = x(i) & f;
    return f;
  };
  const auto f = chain_to(vars - 2);
  const auto g = chain_to(vars - 1);
  // One dead node per AND of two variables of the chains' common part, none
  // of which the chains hold; up to the table's next collection.
  int i = 0, j = 1;
  auto dead_node = [&] {
    const std::size_t before = bdd.nodes_in_use();
    { auto dead = x(i) & x(j); }
    if (++j == vars - 2) j = ++i + 1;
    if (i == vars - 3) i = 0, j = 1;
    return before;
  };
  auto fill_to_collection = [&] {
    std::size_t before = 0;
    while ((before = dead_node()) < bdd.nodes_in_use()) {
    }
    return before;  // the full table
  };
  fill_to_collection();
  const std::size_t table = fill_to_collection();
  while (bdd.nodes_in_use() < table) dead_node();
  ASSERT_EQ(bdd.nodes_in_use(), table);
  const auto both = f | g;
  EXPECT_LT(bdd.nodes_in_use(), table);  // collected inside the OR
  std::vector<bool> all(vars, true);
  EXPECT_TRUE(value_of(both, all));
  all[vars - 2] = false;
  EXPECT_TRUE(value_of(both, all));
  all[vars - 1] = false;
  EXPECT_FALSE(value_of(both, all));
  all[vars - 2] = true;
  all[0] = false;
  EXPECT_FALSE(value_of(both, all));
}

#if MCSQ_CUDD_BUILT
TEST(CuddEngine, NoReferenceLeftAtTheEnd) {
  cudd_engine::manager bdd;
  bdd.configure(true);
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(numbered("v", i));
  std::vector<std::string_view> views(names.begin(), names.end());
  bdd.declare(views);
  {
    auto top = bdd.false_node();
    for (int i = 0; i + 2 < 40; ++i) {
      auto z = bdd.var(static_cast<std::uint32_t>(i)) & bdd.var(static_cast<std::uint32_t>(i + 2));
      auto copy = z;
      top = top | copy;
      auto moved = std::move(copy);
      top = moved | top;
    }
    cudd_engine::reorder(bdd);
    auto h = top.high();
    auto l = !top.low();
    EXPECT_GT(bdd.unreleased_references(), 0);
  }
  EXPECT_EQ(bdd.unreleased_references(), 0);
}

// The OR of ai & bi over 10 pairs, a0..a9 before b0..b9: some two thousand
// nodes, far below the default first sifting. sift_from moves that one
// only; the next waits for four times what it left.
TEST(CuddEngine, SiftFromMovesTheFirstSiftingOnly) {
  constexpr int pairs = 10;
  std::vector<std::string> names;
  for (const char* p : {"a", "b"}) {
    for (int i = 0; i < pairs; ++i) names.push_back(numbered(p, i));
  }
  std::vector<std::string_view> views(names.begin(), names.end());
  cudd_engine::manager bdd;
  bdd.configure(true);
  bdd.reorder_if_grown();
  bdd.declare(views);
  auto f = bdd.false_node();
  for (int i = 0; i < pairs; ++i) {
    f = f | (bdd.var(static_cast<std::uint32_t>(i)) &
             bdd.var(static_cast<std::uint32_t>(i + pairs)));
  }
  const std::size_t bad = bdd.node_count();
  ASSERT_GT(bad, 2000u);
  EXPECT_FALSE(bdd.reorder_if_grown());
  bdd.sift_from(bad + 1);
  EXPECT_FALSE(bdd.reorder_if_grown());
  bdd.sift_from(bad);
  EXPECT_TRUE(bdd.reorder_if_grown());
  const std::size_t sifted = bdd.node_count();
  EXPECT_LT(sifted, bad / 10);
  // Then not below what the first one waited for, whatever is asked.
  bdd.sift_from(1);
  EXPECT_FALSE(bdd.reorder_if_grown());
}

#endif

}  // namespace
}  // namespace mcsq::engine
