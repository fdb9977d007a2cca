#include "analysis/common/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace mcsq {

char* write_double_text(char* at, double value) {
  if (std::isnan(value)) return std::copy_n("nan", 3, at);
  if (std::isinf(value)) return value < 0 ? std::copy_n("-inf", 4, at) : std::copy_n("inf", 3, at);

  // The shortest round-trip digits come from to_chars in scientific form,
  // "d.ddde±XX"; the layout is then chosen from the decimal exponent. The
  // text is built in place: the importance file writes millions of numbers.
  char sci[40];
  const char* const end = std::to_chars(sci, sci + sizeof sci, value,
                                        std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') {
    *at++ = '-';
    ++p;
  }
  const char* e = std::find(p, end, 'e');
  // The digits d1 d2 ... stand at p[0] and, after the point, p[2] .. e.
  char digits[24];
  int n = 0;
  digits[n++] = p[0];
  for (const char* d = p + 2; d < e; ++d) digits[n++] = *d;
  const char* x = e + 1;
  bool negative_exponent = x != end && *x == '-';
  if (x != end && (*x == '-' || *x == '+')) ++x;
  int exponent = 0;
  for (; x != end; ++x) exponent = exponent * 10 + (*x - '0');
  if (negative_exponent) exponent = -exponent;
  const int point = exponent + 1;  // digits are 0.d1d2... × 10^point

  if (point > -4 && point <= 16) {
    if (point <= 0) {
      *at++ = '0';
      *at++ = '.';
      at = std::fill_n(at, -point, '0');
      return std::copy_n(digits, n, at);
    }
    if (point >= n) {
      at = std::copy_n(digits, n, at);
      at = std::fill_n(at, point - n, '0');
      *at++ = '.';
      *at++ = '0';
      return at;
    }
    at = std::copy_n(digits, point, at);
    *at++ = '.';
    return std::copy_n(digits + point, n - point, at);
  }
  *at++ = digits[0];
  if (n > 1) {
    *at++ = '.';
    at = std::copy_n(digits + 1, n - 1, at);
  }
  *at++ = 'e';
  *at++ = exponent < 0 ? '-' : '+';
  int magnitude = std::abs(exponent);
  if (magnitude >= 100) *at++ = static_cast<char>('0' + magnitude / 100);
  *at++ = static_cast<char>('0' + magnitude / 10 % 10);
  *at++ = static_cast<char>('0' + magnitude % 10);
  return at;
}

void append_double_text(std::string& out, double value) {
  char text[double_text_max];
  out.append(text, static_cast<std::size_t>(write_double_text(text, value) - text));
}

std::string double_text(double value) {
  std::string out;
  append_double_text(out, value);
  return out;
}

std::string sci4_text(double value) {
  if (std::isnan(value)) return "NAN";
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%.4E", value);
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace mcsq
