#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/common/symbol_table.h"

namespace mcsq {
namespace {

// The index tells names apart by their length and first and last eight bytes,
// and looks at the stored bytes only for longer names: names that agree in
// all of those must still stay apart.
TEST(SymbolIndex, NamesThatShareHeadTailAndLengthStayApart) {
  const std::vector<std::string> names = {
      "a",
      "b",
      "ab",
      "ba",
      "abc",
      "acb",
      "abcd",
      "abdc",
      "abcdefg",
      "abcdegf",
      "12345678",
      "12345679",
      "123456789",
      "123456798",
      "1234567890123456",
      "1234567809123456",
      // 17 bytes and more: only the middle differs.
      "HEAD-OF-A-x-TAIL-END",
      "HEAD-OF-A-y-TAIL-END",
      std::string(40, 'q') + "1" + std::string(40, 'q'),
      std::string(40, 'q') + "2" + std::string(40, 'q'),
      std::string("nul\0a", 5),
      std::string("nul\0b", 5),
  };
  symbol_table table;
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(table.intern(names[i]), i) << names[i];
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(table.find(names[i]), i) << names[i];
    EXPECT_EQ(table.intern(names[i], symbol_table::hash(names[i])), i) << names[i];
    EXPECT_EQ(table.name(static_cast<symbol>(i)), names[i]);
  }
  EXPECT_EQ(table.find("HEAD-OF-A-z-TAIL-END"), no_symbol);
}

TEST(SymbolIndex, KeepsEveryIdThroughManyRehashes) {
  symbol_table table;
  for (int i = 0; i < 100000; ++i) table.intern("BE" + std::to_string(i));
  for (int i = 0; i < 100000; i += 997) EXPECT_EQ(table.find("BE" + std::to_string(i)), symbol(i));
  EXPECT_EQ(table.size(), 100000u);
}

}  // namespace
}  // namespace mcsq
