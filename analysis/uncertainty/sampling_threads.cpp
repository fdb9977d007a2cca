#include "analysis/uncertainty/sampling_threads.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/common/run_error.h"

namespace mcsq::uncertainty {

void check_sampling_threads_setting() {
  const char* set = std::getenv("MCSQ_SAMPLING_THREADS");
  if (set == nullptr || *set == '\0') return;
  const std::string_view text(set);
  unsigned long n = 0;
  bool whole = text.size() <= 10;
  for (char c : text) {
    whole = whole && c >= '0' && c <= '9';
    if (whole) n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (whole && n >= 1 && n <= most_sampling_threads) return;
  throw run_error("the environment variable MCSQ_SAMPLING_THREADS is '" + std::string(text) +
                  "'; it takes a whole number of threads from 1 to " +
                  std::to_string(most_sampling_threads) + ", or is left unset");
}

}  // namespace mcsq::uncertainty
