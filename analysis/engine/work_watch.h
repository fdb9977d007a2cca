#pragma once

#include <atomic>

namespace mcsq::engine {

/// Shared between a construction that runs on a thread of its own and the
/// thread that waits for it: the work done so far, in counted units that are
/// the same on every run of the same construction whatever the machine's
/// load, and a request to give up.
struct work_watch {
  /// A lower bound of the work the construction will have done when it
  /// ends; it only grows.
  std::atomic<double> done{0.0};
  /// Set by the waiting thread: the engine's operations then fail soon.
  std::atomic<bool> stop{false};
  /// True while the engine reorders: a step it cannot stop, during which the
  /// construction touches nothing but its own manager, and after which it
  /// stops before it touches anything else.
  std::atomic<bool> in_reordering{false};
};

}  // namespace mcsq::engine
