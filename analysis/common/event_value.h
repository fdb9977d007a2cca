#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/common/ordered_table.h"

namespace mcsq {

/// The value of an event as the cut-set file gives it. A JSON number is read
/// at load; a JSON string is kept as text and read where the value is used,
/// so that a bad value stops the run exactly where it matters; any other JSON
/// type is kept as the name of that type and stops the run where it is read.
struct event_value {
  enum class kind : std::uint8_t { number, text, other };
  kind type = kind::number;
  double number = 0.0;
  std::string text;  // the string for `text`, the JSON type's name for `other`

  static event_value of(double v) { return {kind::number, v, {}}; }
  static event_value of_text(std::string_view s) { return {kind::text, 0.0, std::string(s)}; }
  static event_value of_other(std::string_view json_type) {
    return {kind::other, 0.0, std::string(json_type)};
  }
};

/// An IE table (name to frequency) or a BE table (name to probability).
using event_table = ordered_table<event_value>;

/// Reads a decimal number written as text: optional blanks, an optional sign,
/// digits with an optional point and exponent, optional blanks; the words
/// inf, infinity and nan are accepted in any case. Nothing else.
std::optional<double> parse_decimal(std::string_view text);

/// The value of a text or other-typed event: the slow path of `read_double`.
double read_stored_value(const event_value& value, std::string_view event);

/// The value of event `event` read as a double: a number unchanged, a text by
/// `parse_decimal`. Anything else throws a `run_error` naming the event.
/// Numbers are the rule, and this is read once per cut-set element by the
/// MCUB, so their path stays inline.
inline double read_double(const event_value& value, std::string_view event) {
  return value.type == event_value::kind::number ? value.number : read_stored_value(value, event);
}

}  // namespace mcsq
