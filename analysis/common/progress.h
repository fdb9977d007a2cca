#pragma once

#include <string_view>

namespace mcsq {

/// Draws the one-line progress bar on standard output: "[", sixty characters
/// of "=" and "-", "] ", the percentage with one decimal, "% ...", `status`,
/// then a carriage return (no line feed) and a flush, so that the next drawing
/// overwrites this one. A `total` of 0 is a caller error and throws.
void progress(long long count, long long total, std::string_view status = {});

}  // namespace mcsq
