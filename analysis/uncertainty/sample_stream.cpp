#include "analysis/uncertainty/sample_stream.h"

#include <bit>
#include <cmath>

#include <Random123/philox.h>
#include <Random123/u01fixedpt.h>

namespace mcsq::uncertainty {

namespace {

using philox = r123::Philox4x64;

/// What the generator's third counter word says the draw is for.
enum purpose : std::uint64_t { value_draw = 0, stratum_round = 1 };

philox::ctr_type::value_type draw(std::uint64_t seed, std::uint64_t a, std::uint64_t b,
                                  std::uint64_t what, std::uint64_t d = 0) {
  philox generator;
  philox::ctr_type counter = {{a, b, what, d}};
  philox::key_type key = {{seed, 0x6d637371ULL}};
  return generator(counter, key)[0];
}

}  // namespace

std::uint64_t stratum(const sample_plan& plan, std::uint64_t sample, std::uint64_t stream) {
  // A balanced Feistel network on 2·h bits, the least that hold `count`;
  // cycle walking keeps it a permutation of 0 … count − 1. Each walk leaves
  // the range with probability below 3/4, so a walk is short.
  const std::uint64_t n = plan.count;
  if (n <= 1) return 0;
  unsigned bits = static_cast<unsigned>(std::bit_width(n - 1));
  unsigned half = (bits + 1) / 2;
  const std::uint64_t mask = (std::uint64_t{1} << half) - 1;
  std::uint64_t x = sample;
  do {
    std::uint64_t left = x >> half;
    std::uint64_t right = x & mask;
    for (std::uint64_t round = 0; round < 4; ++round) {
      std::uint64_t mixed = left ^ (draw(plan.seed, stream, right, stratum_round, round) & mask);
      left = right;
      right = mixed;
    }
    x = (left << half) | right;
  } while (x >= n);
  return x;
}

void uniforms(const sample_plan& plan, std::uint64_t first, std::size_t n, std::uint64_t stream,
              double* out) {
  if (plan.latin) {
    for (std::size_t k = 0; k < n; ++k) out[k] = uniform(plan, first + k, stream);
    return;
  }
  // The plain draws in one loop, the generator inlined: the rounds of
  // neighbouring samples overlap in the processor.
  for (std::size_t k = 0; k < n; ++k) {
    out[k] = u01fixedpt_open_open_64_double(draw(plan.seed, first + k, stream, value_draw));
  }
}

double uniform(const sample_plan& plan, std::uint64_t sample, std::uint64_t stream) {
  double u = u01fixedpt_open_open_64_double(draw(plan.seed, sample, stream, value_draw));
  if (!plan.latin) return u;
  double n = static_cast<double>(plan.count);
  double v = (static_cast<double>(stratum(plan, sample, stream)) + u) / n;
  // The rounding of the last stratum's top must not reach 1.
  return v < 1.0 ? v : std::nextafter(1.0, 0.0);
}

}  // namespace mcsq::uncertainty
