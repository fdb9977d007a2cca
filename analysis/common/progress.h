#pragma once

#include <string_view>

namespace mcsq {

/// Draws the one-line progress bar on standard output: "[", sixty characters
/// of "=" and "-", "] ", the percentage with one decimal, "% ...", `status`,
/// then a carriage return (no line feed) and a flush, so that the next drawing
/// overwrites this one. A `total` of 0 is a caller error and throws.
///
/// A run that leaves the drawings out (`show_progress(false)`) still checks
/// the total and writes nothing.
void progress(long long count, long long total, std::string_view status = {});

/// Whether `progress` draws: a setting of the whole run, made once at its
/// start (the drawings suit a terminal, not a log). Drawn by default.
void show_progress(bool shown);

}  // namespace mcsq
