#include "analysis/input/json_object_file.h"

#include <new>
#include <set>

#include "analysis/common/run_error.h"

namespace mcsq::input {

namespace dom = simdjson::dom;

std::string in_quotes(std::string_view s) {
  return "'" + std::string(s) + "'";
}

const char* json_type_name(dom::element_type t) {
  switch (t) {
    case dom::element_type::ARRAY:
      return "an array";
    case dom::element_type::OBJECT:
      return "an object";
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      return "a number";
    case dom::element_type::STRING:
      return "a string";
    case dom::element_type::BOOL:
      return "a boolean";
    case dom::element_type::NULL_VALUE:
      return "null";
  }
  return "a value";
}

bool is_json_number(dom::element_type t) {
  return t == dom::element_type::INT64 || t == dom::element_type::UINT64 ||
         t == dom::element_type::DOUBLE;
}

dom::object read_top_object(dom::parser& parser, const file_text& text, const std::string& named,
                            std::string_view first, std::string_view second) {
  auto fail = [&](const std::string& what) { throw run_error(named + " " + what); };
  const std::string members = in_quotes(first) + " and " + in_quotes(second);
  dom::element root;
  if (auto e = parser.parse(text.data(), text.size(), false).get(root)) {
    if (e == simdjson::MEMALLOC) throw std::bad_alloc();
    fail("is not valid JSON: " + std::string(simdjson::error_message(e)));
  }
  if (root.type() != dom::element_type::OBJECT) {
    fail("holds " + std::string(json_type_name(root.type())) + ", not an object with the members " +
         members);
  }
  std::set<std::string_view> seen;
  dom::object top = root.get_object().value_unsafe();
  for (auto [key, value] : top) {
    if (!seen.insert(key).second) fail("gives the member " + in_quotes(key) + " twice");
    if (key != first && key != second) {
      fail("has the member " + in_quotes(key) + "; only " + members + " are known");
    }
  }
  return top;
}

}  // namespace mcsq::input
