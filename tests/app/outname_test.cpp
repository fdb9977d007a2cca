#include "app/outname.h"

#include <gtest/gtest.h>

namespace mcsq::app {
namespace {

TEST(Outname, ReplacesTheExtensionOfTheLastComponent) {
  struct outname_case {
    const char* json_file;
    const char* outname;
  };
  // Leading dots belong to the name, so ".json" gains ".out" instead of losing its text. Only the
  // last component counts: the dot in "old.runs/model" is left alone.
  const outname_case cases[] = {
      {"data/model.json", "data/model.out"}, {"model.tar.json", "model.tar.out"},
      {"model.JSON", "model.out"},           {"model", "model.out"},
      {".json", ".json.out"},                {"old.runs/model", "old.runs/model.out"},
      {"dir/..json", "dir/..json.out"},      {"a/.hidden.json", "a/.hidden.out"},
      {"model.", "model.out"},               {"/abs/m.j.son", "/abs/m.j.out"},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_outname(c.json_file, std::nullopt), c.outname);
}

TEST(Outname, AnExplicitNameIsTakenUnchanged) {
  EXPECT_EQ(derive_outname("m.json", "out.txt"), "out.txt");
  EXPECT_EQ(derive_outname(std::nullopt, "res/x.json"), "res/x.json");
  EXPECT_EQ(derive_outname(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace mcsq::app
