#pragma once

#include <stdexcept>
#include <string>

namespace mcsq {

/// A failure that stops the run: thrown where it is found, caught once by the
/// start-up, written to standard error, exit status 1. The message must say on
/// its own what went wrong and name the file, member, event or cut set at fault.
class run_error : public std::runtime_error {
 public:
  explicit run_error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace mcsq
