#pragma once

#include <ctime>
#include <string>

namespace mcsq {

/// The local time in the layout of the C library's asctime, without its line
/// end: "Tue Dec 22 00:54:52 2026", the day of month right-aligned in two
/// characters. TZ is honoured.
std::string timestamp(std::time_t when);
std::string timestamp();

}  // namespace mcsq
