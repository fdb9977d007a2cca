#pragma once

#include <cstddef>
#include <string>

namespace mcsq {

/// A double as every line of the system writes it: the shortest decimal that
/// reads back as the same double; integral values below 1e16 keep one decimal
/// (5.0, -0.0); non-zero magnitudes below 1e-4 and from 1e16 up take the
/// exponent form with a sign and at least two digits (2.5e-07, 1e+16); inf,
/// -inf and nan.
std::string double_text(double value);
/// The same text appended to `out`.
void append_double_text(std::string& out, double value);
/// The longest text of a double: a sign, 17 digits, a point and "e-308".
inline constexpr std::size_t double_text_max = 32;
/// The same text written at `at`, which has room for `double_text_max`
/// characters; returns the end of the text.
char* write_double_text(char* at, double value);

/// The layout of the results table, the C library's %.4E: 1.2346E-05,
/// 2.5000E-300, 0.0000E+00; INF, -INF and NAN.
std::string sci4_text(double value);

}  // namespace mcsq
