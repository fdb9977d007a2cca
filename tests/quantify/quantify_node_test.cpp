#include "analysis/quantify/quantify_node.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/quantify/create_bdd.h"
#include "tests/quantify/built_engines.h"
#include "tests/quantify/small_model.h"

namespace mcsq::quantify {
namespace {

using testing_model::small_model;

struct evaluated {
  double value;
  std::string out;
};

template <class E>
evaluated evaluate(const typename E::manager& bdd, const typename E::node& top,
                   const small_model& m, node_values* memo = nullptr) {
  ::testing::internal::CaptureStdout();
  try {
    double value = memo ? quantify_node<E>(bdd, top, m.bes, m.ies, m.names, *memo)
                        : quantify_node<E>(bdd, top, m.bes, m.ies, m.names);
    return {value, ::testing::internal::GetCapturedStdout()};
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
}

template <class E>
std::pair<typename E::manager, typename E::node> built(const small_model& m,
                                                       const cutset_list& cuts) {
  ::testing::internal::CaptureStdout();
  auto result = create_bdd<E>(cuts, m.be_list, m.names);
  ::testing::internal::GetCapturedStdout();
  return result;
}

template <class E>
class QuantifyNode : public ::testing::Test {
 protected:
  // Each evaluation keeps its own memo: nothing to set up.
};
TYPED_TEST_SUITE(QuantifyNode, built_engines);

TYPED_TEST(QuantifyNode, ExpandsExactlyAsShannonInThatOrderOfOperations) {
  const double a = 0.3, b = 0.7, c = 0.1;
  small_model m;
  m.be("A", a);
  m.be("B", b);
  m.be("C", event_value::of_text("0.1"));
  m.be("BOTH", 0.9);
  m.ie("BOTH", 0.125);  // a name in both tables takes the IE's frequency
  struct row {
    cutset_list cuts;
    double expected;
  };
  const row rows[] = {
      {m.cuts({{"A"}}), a * 1.0 + (1.0 - a) * 0.0},
      {m.cuts({{"A", "B"}}), a * b},
      {m.cuts({{"A"}, {"B"}}), a + (1.0 - a) * b},
      // A's true branch is B ∨ C, B on top; its false branch is B.
      {m.cuts({{"A", "C"}, {"B"}}), a * (b + (1.0 - b) * c) + (1.0 - a) * b},
      {m.cuts({{"BOTH"}}), 0.125},
  };
  for (const row& r : rows) {
    auto [bdd, top] = built<TypeParam>(m, r.cuts);
    auto first = evaluate<TypeParam>(bdd, top, m);
    EXPECT_EQ(first.value, r.expected);
    EXPECT_EQ(first.out, "");
  }
}

TYPED_TEST(QuantifyNode, ConstantsCountOneAndZero) {
  typename TypeParam::manager bdd;
  small_model m;
  EXPECT_EQ(evaluate<TypeParam>(bdd, bdd.true_node(), m).value, 1.0);
  EXPECT_EQ(evaluate<TypeParam>(bdd, bdd.false_node(), m).value, 0.0);
}

TYPED_TEST(QuantifyNode, PrintsANegativeNodeOnceInTrueBranchFirstOrder) {
  // (A ∨ B) ∧ C in the order A, B, C: the node of C is reached from both
  // branches of A, and every node comes out negative.
  small_model m;
  m.be("A", 0.5);
  m.be("B", 0.5);
  m.be("C", -0.5);
  auto [bdd, top] = built<TypeParam>(m, m.cuts({{"A", "C"}, {"B", "C"}}));
  node_values memo;
  auto first = evaluate<TypeParam>(bdd, top, m, &memo);
  EXPECT_EQ(first.value, -0.375);
  EXPECT_EQ(first.out, "C -0.5\nB -0.25\nA -0.375\n");

  // With the same memo the same node is answered at once, silently; a new
  // evaluation keeps a memo of its own and prints its lines again.
  auto again = evaluate<TypeParam>(bdd, top, m, &memo);
  EXPECT_EQ(again.value, -0.375);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(evaluate<TypeParam>(bdd, top, m).out, first.out);
}

TYPED_TEST(QuantifyNode, AValueAboveOneCanMakeANodeNegative) {
  small_model m;
  m.be("A", 2.0);
  m.be("B", 3.0);
  auto [bdd, top] = built<TypeParam>(m, m.cuts({{"A"}, {"B"}}));
  auto result = evaluate<TypeParam>(bdd, top, m);
  EXPECT_EQ(result.value, 2.0 + (1.0 - 2.0) * 3.0);
  EXPECT_EQ(result.out, "A -1.0\n");
}

TYPED_TEST(QuantifyNode, AnUnreadableValueStopsTheRunWhereItsNodeIsExpanded) {
  // (A ∧ C) ∨ (C ∧ B) in the order A, C, B: the true branch of A is C alone and
  // is finished (and printed) before the false branch reaches B.
  small_model m;
  m.be("A", 0.5);
  m.be("C", -0.5);
  m.be("B", event_value::of_text("n/a"));
  auto [bdd, top] = built<TypeParam>(m, m.cuts({{"A", "C"}, {"C", "B"}}));
  ::testing::internal::CaptureStdout();
  std::string message;
  try {
    quantify_node<TypeParam>(bdd, top, m.bes, m.ies, m.names);
  } catch (const run_error& e) {
    message = e.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "C -0.5\n");
  EXPECT_NE(message.find("'B'"), std::string::npos) << message;
}

TYPED_TEST(QuantifyNode, NestingBeyondTheAllowanceStopsTheRun) {
  // A chain of n variables nests n + 1 calls: the variables and the constant.
  struct row {
    int variables;
    bool fits;
  };
  for (row r : {row{4900, true}, row{4999, true}, row{5000, false}, row{5100, false}}) {
    small_model m;
    std::vector<std::string> names;
    for (int k = 0; k < r.variables; ++k) names.push_back("V" + std::to_string(k));
    std::vector<std::string_view> views(names.begin(), names.end());
    for (auto name : views) m.be(name, 1.0);
    typename TypeParam::manager bdd;
    bdd.configure(false);
    bdd.declare(std::span<const std::string_view>(views));
    auto top = bdd.true_node();
    for (int k = r.variables; k-- > 0;) top = bdd.var(static_cast<std::uint32_t>(k)) & top;
    if (r.fits) {
      EXPECT_EQ(quantify_node<TypeParam>(bdd, top, m.bes, m.ies, m.names), 1.0) << r.variables;
    } else {
      try {
        quantify_node<TypeParam>(bdd, top, m.bes, m.ies, m.names);
        ADD_FAILURE() << r.variables << " variables must exceed the allowance";
      } catch (const run_error& e) {
        EXPECT_NE(std::string(e.what()).find("recursion allowance of 5000"), std::string::npos)
            << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace mcsq::quantify
