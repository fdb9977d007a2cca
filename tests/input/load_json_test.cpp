/*
 * Checks load_json by writing small JSON texts to scratch files and loading them with a
 * symbol_table that the test supplies. The result is unpacked as cut sets, IE table and BE table;
 * keys and rows turn their symbols back into names, in stored order, for comparison. For texts
 * that must be refused, load_failure does the writing and loading and hands back the message of
 * the run_error.
 */
#include "analysis/input/load_json.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/common/run_error.h"
#include "tests/support/scratch_files.h"

namespace mcsq::input {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

/// A cut-set file written from `text` into the scratch directory, under a
/// name of the running test's own (ctest runs the tests side by side).
std::string write_model(const std::string& text, const std::string& file = "model.json") {
  // There is a current test only while one runs, so this must be called from inside a test. Within
  // one test the same file name gives the same path, and a second call overwrites the first text;
  // load a file before writing the next.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path path = testing_support::scratch_files::keep(
      fs::path(::testing::TempDir()) / (std::to_string(::getpid()) + "_" + test->name() + "_" + file));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed out. Binary mode passes newlines, NUL and invalid UTF-8 through
  // unchanged.
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Follows the iteration order of the table without sorting, so a comparison with the result checks
// the order as well as the names.
std::vector<std::string> keys(const event_table& table, const symbol_table& names) {
  std::vector<std::string> out;
  for (const auto& entry : table) out.emplace_back(names.name(entry.first));
  return out;
}

// Repeated names within a row are kept, and an empty cut set comes back as an empty vector rather
// than being dropped.
std::vector<std::vector<std::string>> rows(const cutset_list& list, const symbol_table& names) {
  std::vector<std::vector<std::string>> out;
  for (auto row : list) {
    auto& r = out.emplace_back();
    for (symbol s : row) r.emplace_back(names.name(s));
  }
  return out;
}

/// The message of the run_error that loading `text` throws.
std::string load_failure(const std::string& text, const std::string& file = "model.json") {
  std::string path = write_model(text, file);
  // A fresh table for each load, so no name carries over from one failing text to the next.
  symbol_table names;
  try {
    load_json(path, names);
  } catch (const run_error& e) {
    return e.what();
  }
  // Reached only when nothing was thrown. The failure is recorded without ending the test, and the
  // empty message returned then also fails the callers' searches for a part of it.
  ADD_FAILURE() << "loading did not fail: " << text;
  return {};
}

TEST(LoadJson, KeepsDocumentOrderWhateverTheMemberOrderAndIgnoresOtherMembers) {
  // The cut sets stand before both tables, so their names are met before any table lists them. In
  // each table the names run against the alphabet, IE2 before IE1 and B before A, so a table that
  // sorted its keys would fail the comparisons below.
  std::string path = write_model(R"({
    "cutsets": [["IE2", "B", "A"], ["A", "IE1"], ["IE1"], ["IE1", "A", "A"]],
    "notes": {"author": [1, 2, {"x": null}], "draft": true},
    "be_data": {"B": 0.2, "A": 0.1},
    "ie_data": {"IE2": 2.0, "IE1": 1.0}
  })");
  symbol_table names;
  auto [cutsets, ies, bes] = load_json(path, names);
  EXPECT_EQ(keys(ies, names), (std::vector<std::string>{"IE2", "IE1"}));
  EXPECT_EQ(keys(bes, names), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(rows(cutsets, names),
            (std::vector<std::vector<std::string>>{
                {"IE2", "B", "A"}, {"A", "IE1"}, {"IE1"}, {"IE1", "A", "A"}}));
  EXPECT_EQ(read_double(*bes.find(names.find("A")), "A"), 0.1);
  // One id per name, however often it occurs.
  EXPECT_EQ(cutsets[0][2], cutsets[3][1]);
}

// All three members have to be present, as the failure cases further down show, but none of them
// needs any content.
TEST(LoadJson, EmptyTablesAndListLoad) {
  symbol_table names;
  auto [cutsets, ies, bes] =
      load_json(write_model(R"({"ie_data": {}, "be_data": {}, "cutsets": []})"), names);
  EXPECT_TRUE(ies.empty());
  EXPECT_TRUE(bes.empty());
  EXPECT_TRUE(cutsets.empty());
}

TEST(LoadJson, NumbersAreReadAsAJsonReaderWithExactIntegersReadsThem) {
  struct number_case {
    const char* literal;
    double expected;
  };
  // 9007199254740993 is 2^53 + 1, halfway between the doubles 2^53 and 2^53 + 2, and the tie goes
  // to the even one, 2^53. Too small a number is no error: 1e-400 lies below the smallest
  // subnormal, about 4.94e-324, and loads as 0. Too large a one is refused, see -1e400 in the
  // failure cases.
  const number_case cases[] = {
      {"0", 0.0},
      {"-0", 0.0},  // the integer zero has no sign
      {"-0.0", -0.0},
      {"-0e0", -0.0},
      {"1", 1.0},
      {"2.5E-3", 2.5e-3},
      {"1e2", 100.0},
      {"0.1", 0.1},
      // An exact integer beyond 2^53, rounded once to the nearest double.
      {"9007199254740993", 9007199254740992.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1e-400", 0.0},
      {"5e-324", 4.9406564584124654e-324},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    symbol_table names;
    auto [cutsets, ies, bes] =
        load_json(write_model(std::string(R"({"ie_data": {}, "cutsets": [], "be_data": {"X": )") +
                              c.literal + "}}"),
                  names);
    const event_value& v = *bes.find(names.find("X"));
    ASSERT_EQ(v.type, event_value::kind::number);
    // Compared exactly, not within a tolerance, since an error in the last bit is what the long
    // literals are there to show.
    EXPECT_EQ(v.number, c.expected);
    // 0.0 and -0.0 compare equal, so the check above cannot tell "-0" from "-0.0"; only the sign
    // bit does.
    EXPECT_EQ(std::signbit(v.number), std::signbit(c.expected));
  }
}

TEST(LoadJson, OtherValuesAreKeptAndFailOnlyWhereRead) {
  symbol_table names;
  // None of these values is a JSON number, yet the load succeeds. A string is kept as it stands,
  // so "often" raises nothing here; whether it is a number is decided when read_double is asked
  // for it.
  auto [cutsets, ies, bes] = load_json(write_model(R"({"ie_data": {"IE": "1e-3", "IE2": "often"},
      "be_data": {"T": true, "N": null, "L": [1], "O": {"p": 0.1}}, "cutsets": []})"),
                                       names);
  const event_value& ie = *ies.find(names.find("IE"));
  EXPECT_EQ(ie.type, event_value::kind::text);
  EXPECT_EQ(read_double(ie, "IE"), 1e-3);
  EXPECT_EQ(ies.find(names.find("IE2"))->text, "often");

  // For these kinds the text field holds the name of the JSON type and not the value: [1] is kept
  // as "array".
  const std::pair<const char*, const char*> others[] = {
      {"T", "boolean"}, {"N", "null"}, {"L", "array"}, {"O", "object"}};
  for (auto [name, type] : others) {
    const event_value& v = *bes.find(names.find(name));
    EXPECT_EQ(v.type, event_value::kind::other) << name;
    EXPECT_EQ(v.text, type) << name;
  }
}

TEST(LoadJson, NamesAreUtf8WithTheirEscapesDecoded) {
  symbol_table names;
  // U+00FC is the bytes C3 BC in UTF-8, U+00DC is C3 9C and U+20AC is E2 82 AC. Each of the three
  // is escaped on one side and raw on the other, table against cut set. When editing, note that a
  // C++ hex escape swallows all hex digits after it: \xbc ends here only because n is not one.
  auto [cutsets, ies, bes] =
      load_json(write_model("{\"ie_data\": {\"Z\\u00fcndung\": 1},\n"
                            " \"be_data\": {\"Pumpe-\xc3\x9c\": 0.5, \"a\\\"b\": 0.5, \"tab\\tx\": "
                            "0.5, \"\xe2\x82\xac\": 0.5},\n"
                            " \"cutsets\": [[\"Z\xc3\xbcndung\", \"Pumpe-\\u00dc\", \"a\\\"b\", "
                            "\"tab\\tx\", \"\\u20ac\"]]}"),
                names);
  EXPECT_EQ(keys(ies, names), std::vector<std::string>{"Z\xc3\xbcndung"});
  EXPECT_EQ(keys(bes, names),
            (std::vector<std::string>{"Pumpe-\xc3\x9c", "a\"b", "tab\tx", "\xe2\x82\xac"}));
  // The same names written with and without escapes are the same events.
  ASSERT_EQ(cutsets.size(), 1u);
  EXPECT_EQ(cutsets[0][0], ies.begin()->first);
  // The cut set is the IE followed by the four BEs in table order, hence the shift by one: element
  // 1 belongs to position 0. Symbols are compared, not strings, so both spellings must have
  // received the same id.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cutsets[0][i + 1], bes.at_position(i).first);
}

TEST(LoadJson, AByteOrderMarkAtTheStartIsSkipped) {
  symbol_table names;
  auto [cutsets, ies, bes] = load_json(
      write_model("\xEF\xBB\xBF{\"ie_data\": {\"I\": 1}, \"be_data\": {}, \"cutsets\": [[\"I\"]]}"),
      names);
  EXPECT_EQ(keys(ies, names), std::vector<std::string>{"I"});
  EXPECT_EQ(rows(cutsets, names), std::vector<std::vector<std::string>>{{"I"}});
  // Only at the start: anywhere else it is a character outside every token.
  EXPECT_NE(load_failure("{\"ie_data\": \xEF\xBB\xBF{}, \"be_data\": {}, \"cutsets\": []}")
                .find("not valid JSON"),
            std::string::npos);
}

TEST(LoadJson, FailuresNameTheFileAndWhatIsWrong) {
  // The label goes into the failure trace only. Each expected part must occur somewhere in the
  // message; their order and the wording between them are left free.
  struct failure_case {
    const char* what;
    std::string text;
    std::vector<std::string> expected;  // parts of the message
  };
  // Three valid members without the outer braces, so a case can put its broken text before or
  // after them, or leave out the closing brace, and be wrong in that one point.
  const std::string members =
      R"("ie_data": {"IE": 1}, "be_data": {"A": 0.5}, "cutsets": [["IE", "A"]])";
  // The cases also fix which error wins: bad syntax comes before a missing or repeated member, and
  // those come before a member of the wrong shape. Lines, columns, cut sets and elements count
  // from 1; in the unclosed string, column 14 is its opening quote, after one blank, ten
  // characters of key and colon, a blank and the brace. The NUL case needs the s suffix, as a
  // plain literal would end at the NUL.
  const std::vector<failure_case> cases = {
      {"empty file", "", {"not valid JSON"}},
      {"cut short", "{" + members, {"not valid JSON", "end of the file"}},
      {"string never closed", "{\n \"ie_data\": {\"a", {"not valid JSON", "line 2, column 14"}},
      {"broken UTF-8",
       "{\"ie_data\": {},\n \"be_data\": {\"a\xff\": 1}, \"cutsets\": []}",
       {"UTF-8", "line 2, column 16"}},
      {"missing comma",
       R"({"ie_data": {} "be_data": {}, "cutsets": []})",
       {"not valid JSON", "line 1"}},
      {"trailing content", "{" + members + "}\n{}", {"not valid JSON", "line 2, column 1"}},
      {"bad literal in an ignored member",
       "{\"x\": tru,\n" + members + "}",
       {"not valid JSON", "line 1"}},
      {"bad number in an ignored member", "{\"x\": [01],\n" + members + "}", {"not valid JSON"}},
      {"bad number as a value",
       R"({"ie_data": {"IE": 1.}, "be_data": {}, "cutsets": []})",
       {"not valid JSON"}},
      {"bad escape in a name",
       R"({"ie_data": {}, "be_data": {}, "cutsets": [["a\x"]]})",
       {"not valid JSON"}},
      {"raw control character in a name",
       "{\"ie_data\": {}, \"be_data\": {}, \"cutsets\": [[\"a\tb\"]]}",
       {"not valid JSON"}},
      {"syntax error before a missing member", R"({"cutsets": [[1 2]]})", {"not valid JSON"}},
      {"top-level array", "[" + members.substr(0, 0) + "1, 2]", {"JSON array, not an object"}},
      {"top-level string", R"("ie_data")", {"JSON string, not an object"}},
      {"no member at all", "{}", {"no member 'ie_data'"}},
      {"be_data and cutsets missing", R"({"ie_data": {}})", {"no member 'be_data'"}},
      {"cutsets missing",
       R"({"be_data": {}, "ie_data": {}, "cutset": []})",
       {"no member 'cutsets'"}},
      {"missing member before a bad cut set",
       R"({"be_data": {}, "cutsets": [5]})",
       {"no member 'ie_data'"}},
      {"ie_data not an object",
       R"({"ie_data": [], "be_data": {}, "cutsets": []})",
       {"'ie_data' is a JSON array"}},
      {"cutsets not an array",
       R"({"ie_data": {}, "be_data": {}, "cutsets": {}})",
       {"'cutsets' is a JSON object"}},
      {"cut set not an array",
       R"({"ie_data": {}, "be_data": {}, "cutsets": [["A"], "A B"]})",
       {"cut set 2 ", "JSON string"}},
      {"element not a name",
       R"({"ie_data": {}, "be_data": {}, "cutsets": [["A"], ["A"], ["A", ["B"]]]})",
       {"cut set 3 ", "JSON array", "element 2"}},
      {"name twice in be_data",
       R"({"ie_data": {}, "be_data": {"A": 0.1, "B": 0.2, "A": 0.3}, "cutsets": []})",
       {"'A'", "twice", "'be_data'"}},
      {"name twice in ie_data",
       R"({"ie_data": {"I": 1, "I": 1}, "be_data": {}, "cutsets": []})",
       {"'I'", "twice", "'ie_data'"}},
      // Taking either copy of a member would drop the other without a word.
      {"member twice",
       R"({"ie_data": {"OLD": 1}, "be_data": {}, "cutsets": [], "ie_data": {"NEW": 1}})",
       {"'ie_data' twice"}},
      {"cut sets twice, the first broken",
       R"({"ie_data": {}, "be_data": {}, "cutsets": [[7]], "cutsets": [["A"]]})",
       {"'cutsets' twice"}},
      {"number beyond the range of a double",
       R"({"ie_data": {"I": 1}, "be_data": {"A": 0.5, "B": -1e400}, "cutsets": []})",
       {"-1e400", "'B'", "'be_data'", "range of a double"}},
      {"NUL inside a name",
       "{\"ie_data\": {},\n \"be_data\": {\"A\0\": 1}, \"cutsets\": []}"s,
       {"not valid JSON", "line 2, column 16"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file name differs from the default so that the next check can look for it; the cases
    // share one path, each writing, loading and failing before the next overwrites it.
    std::string message = load_failure(c.text, "bad_model.json");
    EXPECT_NE(message.find("bad_model.json"), std::string::npos) << message;
    for (const auto& part : c.expected) EXPECT_NE(message.find(part), std::string::npos) << message;
  }
}

TEST(LoadJson, AFileThatCannotBeReadIsNamedWithTheReason) {
  symbol_table names;
  const std::string missing = (fs::path(::testing::TempDir()) / "no_such_model.json").string();
  // On Linux a directory can be opened for reading and fails only at the first read, with EISDIR.
  // This case therefore covers an error after a successful open, while the missing file covers the
  // open itself.
  const std::string dir = ::testing::TempDir();
  const std::pair<std::string, const char*> cases[] = {{missing, std::strerror(ENOENT)},
                                                       {dir, std::strerror(EISDIR)}};
  for (const auto& [path, reason] : cases) {
    try {
      load_json(path, names);
      ADD_FAILURE() << path;
    } catch (const run_error& e) {
      std::string message = e.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
  }
  try {
    // No path at all is not a file error: the message has to name the command-line option that
    // supplies the path.
    load_json(std::nullopt, names);
    ADD_FAILURE() << "no path";
  } catch (const run_error& e) {
    EXPECT_NE(std::string(e.what()).find("--json_file"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace mcsq::input
