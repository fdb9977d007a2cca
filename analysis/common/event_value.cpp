#include "analysis/common/event_value.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "analysis/common/run_error.h"

namespace mcsq {

namespace {
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes no sign of its own here: a second sign is an error.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Valid digits whose magnitude a double cannot hold: like strtod, overflow
    // gives infinity and underflow zero (the "C" locale is in force).
    value = std::strtod(std::string(text).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

double read_stored_value(const event_value& value, std::string_view event) {
  switch (value.type) {
    case event_value::kind::number:
      return value.number;
    case event_value::kind::text:
      if (auto v = parse_decimal(value.text)) return *v;
      throw run_error("the value \"" + value.text + "\" of event '" + std::string(event) +
                      "' cannot be read as a number");
    case event_value::kind::other:
      break;
  }
  throw run_error("the value of event '" + std::string(event) + "' is a JSON " + value.text +
                  ", not a number");
}

}  // namespace mcsq
