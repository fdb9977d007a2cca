#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/output/run_files.h"
#include "app/output/temporary_file.h"

namespace mcsq::app {

/// The files a run replaces at its end (the summary file and the files of
/// the analyses beyond it), each written in full to a temporary file of its
/// own first and all renamed into place together by `commit_all`. A failure
/// or a signal before that leaves every earlier file of those names as it
/// was; the temporary files go with the object.
class run_outputs {
 public:
  /// A new, empty temporary file for `final_name`; `what` names it in
  /// diagnostics ("the summary file").
  temporary_file& add(std::string final_name, std::string what);
  /// Renames every file into place, in the order they were added; these are
  /// the run's last files, so that a signal after them finds them complete.
  /// `set` is every file the run was to write (`run_files`): an earlier file
  /// under a name of it that no file added takes (an analysis that failed)
  /// is removed in the same step, so that every file of the set comes from
  /// one run. Returns the files so removed.
  std::vector<run_file> commit_all(const std::vector<run_file>& set = {});

 private:
  std::vector<std::unique_ptr<temporary_file>> files_;
  std::vector<std::string> names_;
};

}  // namespace mcsq::app
