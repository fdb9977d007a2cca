#pragma once

namespace mcsq::app {

/// Under an address-space limit (`ulimit -v`), keeps every thread of the run
/// on the allocator's one arena. glibc gives each thread that allocates an
/// arena of its own and reserves 64 MiB of address space for it, which the
/// limit counts as used: with CUDD's second construction on a thread, a list
/// whose run holds 130 MB ran out of memory under 600 MB. Without such a
/// limit, nothing changes. Call before any thread starts.
void share_one_arena_under_address_limit();

}  // namespace mcsq::app
