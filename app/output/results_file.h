#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/output/run_files.h"

namespace mcsq::app {

/// Opens the results file `outname` once for the whole run and empties it;
/// the descriptor stays open, and the file locked, until the process ends,
/// and every later `results_file` of that name writes through it. Throws a
/// `run_error` naming the file, before anything in it is changed, when:
/// - it cannot be opened for writing (a read-only file, a missing folder);
/// - it is a symbolic link in a folder that everyone may write to and whose
///   sticky bit is set (such as /tmp) and neither the user nor the folder's
///   owner owns the link: another user may have planted it (the rule the
///   kernel's protected_symlinks applies; a link of the user's own works);
/// - it is a FIFO that nobody reads (a FIFO with a reader takes the results
///   as a stream, the file being opened only once);
/// - another run holds it: a run takes an exclusive advisory lock (flock) on
///   its results file, so that two runs of one output name never mix their
///   files; the message names the process that holds it and its start;
/// - another running run will write it or a file of `replaced` (the files
///   the run replaces at its end, `run_files`): the run marks every name it
///   will write by a lock on one byte of its results file, the byte at the
///   place of the name's ending among `output_endings`, and looks for such a
///   mark of another run on each of its own names; the message names the
///   file, the process and its start. A results file the run created for
///   nothing is removed again.
/// Devices such as /dev/null are opened as they are, neither emptied nor
/// locked. Then writes `head` (the set-up block) at the start.
void open_results_file(const std::string& outname, const std::string& head,
                       const std::vector<run_file>& replaced = {});

/// The results file of the run, written through the descriptor that
/// `open_results_file` opened (opened for appending when there is none, for
/// a caller that never opened it), and closed on every way out of the IE
/// loop, also when a failure stops the run: the set-up block and the IE
/// blocks done so far stay.
class results_file {
 public:
  explicit results_file(const std::string& outname);
  ~results_file();
  results_file(const results_file&) = delete;
  results_file& operator=(const results_file&) = delete;

  /// Writes `line` and a line end.
  void line(std::string_view line);
  /// Writes out what is buffered and reports a write failure.
  void flush();
  void close();

 private:
  [[noreturn]] void fail(int error);

  std::string name_;
  std::FILE* file_ = nullptr;
};

/// An IE name as it stands in a results-table row: unchanged, unless it holds
/// a comma, a double quote, a carriage return or a line feed, which would
/// break the row; such a name is written as a quoted CSV field.
std::string csv_field(std::string_view name);

/// `text` between double quotes, each double quote in it doubled: a quoted
/// CSV field, and a quoted name inside the cut-set report's Events field.
std::string quoted(std::string_view text);

}  // namespace mcsq::app
