#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "analysis/common/run_error.h"

namespace mcsq::engine {

/// The most memory the process may use and what sets that bound: the
/// smallest of the physical memory, the memory limit of its control group,
/// RLIMIT_AS and RLIMIT_DATA. Each bound counts against what the process
/// holds of the same kind: address space, data mappings or resident memory.
struct memory_limit {
  std::size_t bytes = 0;   // the bound itself
  std::size_t in_use = 0;  // what the process holds of it now
  std::string source;      // "the address-space limit RLIMIT_AS of 143.1 MiB"
};

/// Reads the bounds now. When no bound can be read, `bytes` is SIZE_MAX and
/// `source` says so.
memory_limit current_memory_limit();

/// A bound of the caller's own, taken as one more bound of which nothing is
/// in use yet; SIZE_MAX (the default) for none. The fuzzing targets keep
/// every diagram small with it.
void set_memory_ceiling(std::size_t bytes);

/// What the evaluation's memo table takes per node of a diagram, at most:
/// a hash bucket of a node id and its value, at the table's lowest load.
inline constexpr std::size_t evaluation_bytes_per_node = 56;

/// The number of nodes a new BDD manager may hold, for an engine whose table,
/// caches and all take `engine_bytes_per_node` bytes a node: the memory the
/// process may still take, less a margin for everything else the run
/// allocates, shared between the engine and the evaluation that follows it.
std::size_t node_budget(const memory_limit& limit, std::size_t engine_bytes_per_node);

/// The failure of an engine that could not grow inside its budget; its text
/// is an `out_of_memory_message`.
class out_of_memory_error : public run_error {
 public:
  using run_error::run_error;
};

/// The text of a run_error for an engine that could not go on inside the
/// budget: "out of memory while <task>: <what> (<limit source>)", the task
/// left out when none is current.
std::string out_of_memory_message(std::string_view what, const memory_limit& limit);

/// "143.1 MiB"
std::string mebibytes(std::size_t bytes);

}  // namespace mcsq::engine
