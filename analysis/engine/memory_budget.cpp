#include "analysis/engine/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "analysis/common/current_task.h"

namespace mcsq::engine {

namespace {

// What the process holds, from /proc/self/status, in bytes.
struct holdings {
  std::size_t address_space = 0;  // VmSize
  std::size_t data = 0;           // VmData, what RLIMIT_DATA counts
  std::size_t resident = 0;       // VmRSS
};

holdings read_holdings() {
  holdings h;
  std::ifstream status("/proc/self/status");
  std::string key;
  std::size_t kib = 0;
  while (status >> key) {
    std::size_t* field = key == "VmSize:"   ? &h.address_space
                         : key == "VmData:" ? &h.data
                         : key == "VmRSS:"  ? &h.resident
                                            : nullptr;
    // The number is read only for a wanted key; a field whose line is absent stays 0, so its bound
    // then counts as wholly free.
    if (field != nullptr && status >> kib) *field = kib * 1024;
    status.ignore(SIZE_MAX, '\n');
  }
  return h;
}

// The memory limit of the control group (version 2), 0 when there is none.
std::size_t cgroup_limit() {
  std::ifstream file("/sys/fs/cgroup/memory.max");
  unsigned long long bytes = 0;
  if (file >> bytes) return static_cast<std::size_t>(bytes);
  return 0;  // "max", or no such file
}

std::size_t rlimit_of(int resource) {
  rlimit rl{};
  if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(rl.rlim_cur);
}

std::size_t ceiling = SIZE_MAX;

}  // namespace

void set_memory_ceiling(std::size_t bytes) {
  ceiling = bytes;
}

std::string mebibytes(std::size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

memory_limit current_memory_limit() {
  const holdings held = read_holdings();
  memory_limit best;
  best.bytes = SIZE_MAX;
  best.source = "no memory limit that could be read";
  // The bound that leaves the least room wins.
  std::size_t best_room = SIZE_MAX;
  auto consider = [&](std::size_t bytes, std::size_t in_use, const char* what) {
    // The readers report a missing bound as SIZE_MAX or 0, and neither may win.
    if (bytes == SIZE_MAX || bytes == 0) return;
    std::size_t room = bytes > in_use ? bytes - in_use : 0;
    // Room decides, not size: 8 GiB with 7 in use beats 4 GiB with 1 in use. On a tie the bound
    // considered first stays.
    if (room >= best_room) return;
    best_room = room;
    best.bytes = bytes;
    best.in_use = in_use;
    best.source = std::string(what) + " of " + mebibytes(bytes);
  };
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    consider(static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size), held.resident,
             "the physical memory");
  }
  consider(cgroup_limit(), held.resident, "the memory limit of the control group");
  consider(rlimit_of(RLIMIT_AS), held.address_space, "the address-space limit RLIMIT_AS");
  consider(rlimit_of(RLIMIT_DATA), held.data, "the data limit RLIMIT_DATA");
  consider(ceiling, 0, "the memory ceiling set for the run");
  return best;
}

std::size_t node_budget(const memory_limit& limit, std::size_t engine_bytes_per_node) {
  if (limit.bytes == SIZE_MAX) return SIZE_MAX;
  std::size_t room = limit.bytes > limit.in_use ? limit.bytes - limit.in_use : 0;
  // The margin covers the cut-set tables that grow meanwhile, the
  // construction's own vectors, the allocator's slack and the stacks.
  constexpr std::size_t fixed_margin = std::size_t{4} << 20;
  // With 1024 MiB of room the margin is 4 + 128 = 132 MiB; at 44 engine bytes a node, the
  // remaining 892 MiB over 44 + 56 bytes gives 9353297 nodes.
  std::size_t margin = fixed_margin + room / 8;
  // Without this the unsigned subtraction below would wrap to a huge budget; it yields 0 for room
  // up to about 4.57 MiB.
  if (room <= margin) return 0;
  return (room - margin) / (engine_bytes_per_node + evaluation_bytes_per_node);
}

std::string out_of_memory_message(std::string_view what, const memory_limit& limit) {
  std::string text = "out of memory";
  std::string_view task = task_scope::current();
  if (!task.empty()) text += " while " + std::string(task);
  text += ": " + std::string(what) + " (" + limit.source + ")";
  return text;
}

}  // namespace mcsq::engine
