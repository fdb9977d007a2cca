#include "analysis/input/json_number.h"

#include "analysis/common/event_value.h"

namespace mcsq::input {

namespace {
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

std::optional<double> json_number(std::string_view token) {
  std::size_t i = 0;
  const std::size_t n = token.size();
  if (i < n && token[i] == '-') ++i;
  if (i == n) return std::nullopt;
  if (token[i] == '0') {
    ++i;
  } else if (is_digit(token[i])) {
    while (i < n && is_digit(token[i])) ++i;
  } else {
    return std::nullopt;
  }
  bool integer = true;
  if (i < n && token[i] == '.') {
    integer = false;
    if (++i == n || !is_digit(token[i])) return std::nullopt;
    while (i < n && is_digit(token[i])) ++i;
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    integer = false;
    if (++i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (i == n || !is_digit(token[i])) return std::nullopt;
    while (i < n && is_digit(token[i])) ++i;
  }
  if (i != n) return std::nullopt;

  // The grammar is checked, so the decimal reader cannot refuse the text; it
  // rounds correctly and turns overflow into infinity.
  double value = parse_decimal(token).value_or(0.0);
  // An integer has no negative zero: -0 is the integer 0.
  if (integer && value == 0.0) value = 0.0;
  return value;
}

}  // namespace mcsq::input
