#pragma once

#include <cstddef>
#include <cstdint>

namespace mcsq::uncertainty {

/// How the samples are drawn: `count` samples from `seed`, each by plain
/// Monte Carlo or as one row of a Latin hypercube over all of them.
struct sample_plan {
  std::uint64_t seed = 0;
  std::uint64_t count = 0;
  bool latin = false;
};

/// The uniform number in (0, 1) that stream `stream` (one per independent
/// event) gives in sample `sample`. A pure function of the plan, the sample
/// and the stream: a counter-based generator (Random123's Philox 4×64) keyed
/// by the seed and counting by the sample and the stream, so that every
/// sample can be drawn on any thread, in any order, any number of times.
///
/// With a Latin hypercube, the stream's samples fall one into each of the
/// `count` equal strata of (0, 1): sample s lies in stratum π(s), where π is
/// a random permutation of the samples of its own for every stream (a Feistel
/// network keyed by the seed and the stream, walked until it lands inside),
/// and the place inside the stratum is uniform.
double uniform(const sample_plan& plan, std::uint64_t sample, std::uint64_t stream);

/// `uniform(plan, first + k, stream)` for k from 0 to n − 1, into `out`.
void uniforms(const sample_plan& plan, std::uint64_t first, std::size_t n, std::uint64_t stream,
              double* out);

/// The stratum of sample `sample` in stream `stream` of a Latin hypercube of
/// `plan.count` samples: a permutation of 0 … count − 1 for every stream.
std::uint64_t stratum(const sample_plan& plan, std::uint64_t sample, std::uint64_t stream);

}  // namespace mcsq::uncertainty
