#pragma once

#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace mcsq {

/// What the run is doing, in words ("quantifying initiating event 'LOOP'"),
/// for the diagnostics of failures that cannot name their place themselves:
/// an allocation that fails (std::bad_alloc) and a BDD engine that runs out
/// of memory. Scopes nest; the innermost one is current. The run has one
/// thread, so one chain serves it.
class task_scope {
 public:
  explicit task_scope(std::string what)
      : what_(std::move(what)), outer_(innermost_), exceptions_(std::uncaught_exceptions()) {
    innermost_ = this;
    if (outer_ == nullptr) failed_[0] = '\0';  // a new run
  }
  ~task_scope() {
    innermost_ = outer_;
    // Left by an exception: the innermost such scope is what failed. Kept
    // without allocating, as the exception may be std::bad_alloc.
    if (std::uncaught_exceptions() > exceptions_ && failed_[0] == '\0') {
      std::size_t n = what_.size() < sizeof failed_ - 1 ? what_.size() : sizeof failed_ - 1;
      std::memcpy(failed_, what_.data(), n);
      failed_[n] = '\0';
    }
  }
  task_scope(const task_scope&) = delete;
  task_scope& operator=(const task_scope&) = delete;

  /// The innermost task, empty outside every scope.
  static std::string_view current() noexcept {
    return innermost_ != nullptr ? std::string_view(innermost_->what_) : std::string_view();
  }
  /// The innermost task that an exception left, empty when none did: what
  /// the run was doing when a failure reached the top.
  static std::string_view failed() noexcept { return failed_; }

 private:
  std::string what_;
  task_scope* outer_;
  int exceptions_;
  static inline task_scope* innermost_ = nullptr;
  static inline char failed_[256] = {};
};

}  // namespace mcsq
