#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace mcsq::testing_support {

/// Files and folders that the tests of this process wrote into the scratch
/// directory; they are removed when the process's tests end, so that runs of
/// the suite leave nothing behind.
class scratch_files : public ::testing::Environment {
 public:
  /// Keeps `path` for removal at the end, and returns it.
  static std::filesystem::path keep(const std::filesystem::path& path) {
    made().push_back(path);
    return path;
  }

  void TearDown() override {
    for (const auto& path : made()) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    made().clear();
  }

 private:
  static std::vector<std::filesystem::path>& made() {
    static std::vector<std::filesystem::path> paths;
    return paths;
  }
};

/// Registered once per test program, before its tests run.
inline ::testing::Environment* const scratch_files_registered =
    ::testing::AddGlobalTestEnvironment(new scratch_files);

}  // namespace mcsq::testing_support
