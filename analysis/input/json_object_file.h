#pragma once

#include <string>
#include <string_view>

#include <simdjson.h>

#include "analysis/input/file_text.h"

namespace mcsq::input {

/// `s` in single quotes, as diagnostics name files, members and events.
std::string in_quotes(std::string_view s);

/// What a diagnostic calls a JSON value of type `t`: "an array", "a number" ...
const char* json_type_name(simdjson::dom::element_type t);

bool is_json_number(simdjson::dom::element_type t);

/// The top-level object of a small input file that holds one object with the
/// members `first` and `second` (either may be left out), parsed by `parser`
/// from `text`. Text that is not JSON, a top-level value that is no object,
/// a member given twice and a member of another name each stop the run with
/// `named` (say "the uncertainty file 'u.json'") followed by what is wrong.
/// The parser's tables not fitting in memory is an out-of-memory failure,
/// not a fault of the file.
simdjson::dom::object read_top_object(simdjson::dom::parser& parser, const file_text& text,
                                      const std::string& named, std::string_view first,
                                      std::string_view second);

}  // namespace mcsq::input
