#include "app/large_stack.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>

namespace mcsq::app {

namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

struct job {
  const std::function<int()>* body;
  int status;
};

void* run_job(void* arg) {
  auto* j = static_cast<job*>(arg);
  j->status = (*j->body)();
  return nullptr;
}

}  // namespace

std::size_t analysis_stack_size() {
  std::size_t size = 1024 * mib;
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    // A limit of 4 GiB gives 512 MiB, for example; the floor of 1 MiB below ensures that the retry
    // loop is entered.
    size = std::min<std::size_t>(size, as.rlim_cur / 8);
  }
  return std::max(size, mib);
}

int run_on_large_stack(const std::function<int()>& body) {
  job j{&body, 1};
  // Halving from 1 GiB down to 1 MiB makes at most 11 attempts. The job can live on this stack
  // because the join waits until the thread is done with it.
  for (std::size_t size = analysis_stack_size(); size >= mib; size /= 2) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) break;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, size) == 0 &&
                   pthread_create(&thread, &attr, run_job, &j) == 0;
    pthread_attr_destroy(&attr);
    if (started) {
      pthread_join(thread, nullptr);
      return j.status;
    }
  }
  return body();
}

}  // namespace mcsq::app
