#pragma once

namespace mcsq::uncertainty {

/// The most threads MCSQ_SAMPLING_THREADS may pin the sampling to.
inline constexpr unsigned most_sampling_threads = 4096;

/// Checks the environment variable MCSQ_SAMPLING_THREADS, which pins the
/// number of sampling threads: unset or empty leaves the count to the CPUs
/// the process may run on; otherwise it must be a whole number from 1 to
/// `most_sampling_threads` in decimal digits alone. Anything else throws a
/// `run_error` that names the variable, its value and what it takes.
void check_sampling_threads_setting();

}  // namespace mcsq::uncertainty
