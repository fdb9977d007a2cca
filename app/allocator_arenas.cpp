#include "app/allocator_arenas.h"

#include <malloc.h>
#include <sys/resource.h>

namespace mcsq::app {

void share_one_arena_under_address_limit() {
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    ::mallopt(M_ARENA_MAX, 1);
  }
}

}  // namespace mcsq::app
