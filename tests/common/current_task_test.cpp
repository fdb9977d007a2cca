#include "analysis/common/current_task.h"

#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

namespace mcsq {
namespace {

TEST(TaskScope, InnermostIsCurrentAndAFailureKeepsTheInnermostItLeft) {
  EXPECT_EQ(task_scope::current(), "");
  try {
    task_scope run("loading");
    EXPECT_EQ(task_scope::current(), "loading");
    {
      task_scope inner("quantifying initiating event 'A'");
      EXPECT_EQ(task_scope::current(), "quantifying initiating event 'A'");
    }
    // A scope left normally is no failure.
    EXPECT_EQ(task_scope::current(), "loading");
    EXPECT_EQ(task_scope::failed(), "");
    task_scope inner("quantifying initiating event 'B'");
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(task_scope::current(), "");
  EXPECT_EQ(task_scope::failed(), "quantifying initiating event 'B'");

  // The next outermost scope is a new run, which forgets the old failure.
  task_scope next("writing the summary file");
  EXPECT_EQ(task_scope::failed(), "");
}

}  // namespace
}  // namespace mcsq
