#pragma once

#include <string>
#include <vector>

namespace mcsq::app {

/// A file written under a temporary name beside its final name and renamed
/// into place once complete: nobody ever sees a half-written file under the
/// final name, and an earlier file of that name stays until the new one is
/// whole. The temporary name is the final name followed by ".tmp-" and six
/// random characters (the final name cut short when the whole would be too
/// long for the file system).
///
/// Every temporary file is registered while it exists, so that a run stopped
/// by a signal can remove it on the way out (`remove_temporary_files`).
class temporary_file {
 public:
  /// Creates the temporary file, empty, with the permissions and the group
  /// of the regular file it replaces, or the mode a plain creation of the
  /// final name would give when there is none. `what` names the file in diagnostics ("the
  /// summary file"); a failure throws a `run_error` naming the final name.
  temporary_file(std::string final_name, std::string what);
  /// Removes the temporary file unless it was committed.
  ~temporary_file();
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;

  const std::string& path() const { return path_; }
  /// The open descriptor of the file, -1 once `close` was called.
  int descriptor() const { return fd_; }
  /// Closes the descriptor, for writers that open the file by its path.
  void close();
  /// Writes all of `text`; a failure throws a `run_error`.
  void write(const std::string& text);
  /// Closes the file and renames it to the final name; a failure throws and
  /// leaves the final name as it was.
  void commit();

 private:
  friend std::vector<std::string> commit_together(const std::vector<temporary_file*>& files,
                                                  const std::vector<std::string>& removed,
                                                  bool last_of_run);
  void rename_into_place();
  [[noreturn]] void fail(int error);

  std::string final_name_;
  std::string what_;
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

/// Closes every file of `files` and renames each to its final name, in this
/// order, as one step for a signal: a run stopped by a signal meanwhile
/// removes its temporary files only once every rename is done. The files
/// that the names of `removed` hold (names no file of `files` takes, of an
/// earlier set of files that this one replaces) are removed in the same
/// step, before the renames; the names that held one are returned. A rename
/// or removal that fails throws, and what was done before it is taken back:
/// the earlier files are put back under their names (each was given a
/// second name, a hard link beside it, for the time of the step), names that
/// held none are removed again. Where a file system allows no hard link, the
/// file it replaced cannot be put back. With `last_of_run`, these are the
/// run's last files: once every rename is done, and as one step with them
/// for a signal, the run's files are recorded as complete
/// (`remove_temporary_files`).
std::vector<std::string> commit_together(const std::vector<temporary_file*>& files,
                                         const std::vector<std::string>& removed = {},
                                         bool last_of_run = false);

/// Whether a file can be written under `final_name` through a temporary file
/// beside it: creates the temporary file and removes it again, and checks
/// that the folder can hold the final name, that it is no directory, and that
/// an earlier file of that name is one the user may write and, in a folder
/// with the sticky bit, may replace.
/// Nothing is left behind; a failure throws the `run_error` that writing the
/// file would give.
void check_can_replace(const std::string& final_name, const std::string& what);

/// Removes every registered temporary file and keeps the registry locked for
/// good, so that no new one appears; meant for a run that ends right after.
/// Returns whether the run's last files were all in place by then (a commit
/// with `last_of_run` was done). Safe to call from any thread, never from a
/// signal handler.
bool remove_temporary_files();

}  // namespace mcsq::app
