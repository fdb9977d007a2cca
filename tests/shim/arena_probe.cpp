// Under an address-space limit, a thread makes its first allocation; the
// exit status tells whether the address space grew by 32 MiB or more
// meanwhile (3) or not (0). With the argument "shared", the run's rule for
// the allocator's arenas is applied first. A process of its own, so that no
// arena of an earlier thread is there to be taken again.

#include <sys/resource.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "app/allocator_arenas.h"

namespace {

std::size_t address_space() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::size_t kib = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kib;
      break;
    }
  }
  return kib * 1024;
}

constexpr std::size_t mib = std::size_t{1} << 20;

// Where the thread's block goes, so that the allocation cannot be left out.
void* volatile block = nullptr;

}  // namespace

int main(int argc, char** argv) {
  const std::size_t limit = address_space() + 1024 * mib;
  const rlimit as{limit, limit};
  if (::setrlimit(RLIMIT_AS, &as) != 0) return 2;
  if (argc > 1 && std::string(argv[1]) == "shared")
    mcsq::app::share_one_arena_under_address_limit();
  std::mutex m;
  std::condition_variable changed;
  bool allocated = false, done = false;
  const std::size_t before = address_space();
  std::thread t([&] {
    block = std::malloc(64);
    std::unique_lock lock(m);
    allocated = true;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
    std::free(block);
  });
  std::size_t during = 0;
  {
    std::unique_lock lock(m);
    changed.wait(lock, [&] { return allocated; });
    during = address_space();
    done = true;
    changed.notify_all();
  }
  t.join();
  return during >= before + 32 * mib ? 3 : 0;
}
