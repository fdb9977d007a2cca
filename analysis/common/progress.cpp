#include "analysis/common/progress.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "analysis/common/console.h"
#include "analysis/common/run_error.h"

namespace mcsq {

namespace {
constexpr long long bar_len = 60;
bool progress_shown = true;
}  // namespace

void show_progress(bool shown) {
  progress_shown = shown;
}

void progress(long long count, long long total, std::string_view status) {
  if (total == 0) throw run_error("progress bar drawn with a total of 0");
  if (!progress_shown) return;
  // Both roundings go to nearest with ties to even, on the exact value of the
  // double: nearbyint in the default rounding mode, and glibc's %.1f.
  double quotient = static_cast<double>(bar_len * count) / static_cast<double>(total);
  auto filled_len = static_cast<long long>(std::nearbyint(quotient));
  double percents = 100.0 * static_cast<double>(count) / static_cast<double>(total);

  // The drawing follows from these two and the status: one that repeats
  // the one before it (most do, on a long list) is written again as it was.
  static std::string last_drawing;
  static std::uint64_t last_percents = 0;  // the bits: -0.0 prints as such
  static long long last_filled = -1;
  static std::string last_status;
  const auto percent_bits = std::bit_cast<std::uint64_t>(percents);
  if (!last_drawing.empty() && percent_bits == last_percents && filled_len == last_filled &&
      status == last_status) {
    std::fwrite(last_drawing.data(), 1, last_drawing.size(), stdout);
    return;
  }

  long long equals = filled_len > 0 ? filled_len : 0;
  long long dashes = bar_len - filled_len > 0 ? bar_len - filled_len : 0;

  // One write per drawing into a fixed buffer; only a count far beyond the
  // total (a longer bar) needs the heap.
  char fixed[256];
  std::string wide;
  std::size_t need = static_cast<std::size_t>(equals + dashes) + 48 + status.size();
  char* buf = fixed;
  if (need > sizeof fixed) {
    wide.resize(need);
    buf = wide.data();
  }
  char* p = buf;
  *p++ = '[';
  for (long long i = 0; i < equals; ++i) *p++ = '=';
  for (long long i = 0; i < dashes; ++i) *p++ = '-';
  *p++ = ']';
  *p++ = ' ';
  // The same digits as glibc's %.1f (the exact value, rounded to nearest
  // with ties to even), without printf's machinery. |percents| is at most
  // 100 · 2^63, 21 digits before the point: 40 bytes always hold it.
  p = std::to_chars(p, p + 40, percents, std::chars_format::fixed, 1).ptr;
  for (char c : std::string_view("% ...")) *p++ = c;
  for (char c : status) *p++ = c;
  *p++ = '\r';
  const std::string_view drawing(buf, static_cast<std::size_t>(p - buf));
  std::fwrite(drawing.data(), 1, drawing.size(), stdout);
  // A drawing that repeats the one before it changes nothing on a terminal:
  // only a changed bar is flushed. A list of 10^6 cut sets then costs some
  // thousand writes per IE, not a million, and every byte still goes out.
  last_percents = percent_bits;
  last_filled = filled_len;
  last_status.assign(status);
  if (drawing != last_drawing) {
    last_drawing.assign(drawing);
    flush_console();
  }
}

}  // namespace mcsq
