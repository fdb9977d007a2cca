// Loaded with LD_PRELOAD into the binary under test: the allocation of
// 32 KiB or more whose number MCSQ_FAIL_LARGE_ALLOCATION gives (counted
// from 1) fails as malloc fails when memory runs out; every other one goes
// to the C library. The big allocations are the engines' tables and caches
// and the loader's buffers, so that a sweep over the numbers fails each of
// them once.

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

constexpr std::size_t large = 32 * 1024;

long target() {
  // getenv neither allocates nor needs the heap.
  static const long number = [] {
    const char* text = std::getenv("MCSQ_FAIL_LARGE_ALLOCATION");
    return text != nullptr ? std::atol(text) : 0L;
  }();
  return number;
}

long seen = 0;

bool fails(std::size_t size) {
  if (size < large) return false;
  if (++seen != target()) return false;
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  return fails(size) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  std::size_t total = 0;
  if (!__builtin_mul_overflow(count, size, &total) && fails(total)) return nullptr;
  return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  return fails(size) ? nullptr : __libc_realloc(block, size);
}

}  // extern "C"
