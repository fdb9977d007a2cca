#pragma once

namespace mcsq::app {

/// Takes every one of the descriptors 0, 1 and 2 that the caller left
/// closed, so that no file the run opens lands on one of them (the results
/// file on descriptor 1 would receive the console). Each is taken by
/// /dev/null opened for reading only: reading standard input gives its end,
/// and writing to a closed standard output or error fails, as it would have
/// failed on the closed descriptor. Returns false when a descriptor could
/// not be taken.
bool occupy_standard_descriptors();

}  // namespace mcsq::app
