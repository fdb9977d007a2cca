#pragma once

#include <cstddef>
#include <functional>

namespace mcsq::app {

/// The stack for the analysis. Both engines recurse once per variable level
/// while they build a diagram, so a cut set of n events needs n frames of
/// the library's recursion (tens to hundreds of bytes each); the machine stack of
/// the main thread (often 8 MiB, at times far less) is not enough for the
/// long cut sets of real models. 1 GiB holds millions of levels and costs
/// only address space: pages are committed as the recursion reaches them.
/// Under an address-space limit the stack takes an eighth of it.
std::size_t analysis_stack_size();

/// Runs `body` on a thread of its own with a stack of `analysis_stack_size()`
/// bytes and waits for it, so that one thread runs at a time. When no such
/// thread can be made, smaller stacks are tried, and at last `body` runs on
/// the calling thread. Returns what `body` returns; `body` must not throw.
int run_on_large_stack(const std::function<int()>& body);

}  // namespace mcsq::app
