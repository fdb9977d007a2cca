#include "app/output/run_outputs.h"

#include <algorithm>

namespace mcsq::app {

temporary_file& run_outputs::add(std::string final_name, std::string what) {
  names_.push_back(final_name);
  files_.push_back(std::make_unique<temporary_file>(std::move(final_name), std::move(what)));
  return *files_.back();
}

std::vector<run_file> run_outputs::commit_all(const std::vector<run_file>& set) {
  std::vector<temporary_file*> files;
  for (auto& file : files_) files.push_back(file.get());
  std::vector<std::string> left;
  for (const run_file& f : set) {
    if (std::find(names_.begin(), names_.end(), f.name) == names_.end()) left.push_back(f.name);
  }
  const std::vector<std::string> gone = commit_together(files, left, /*last_of_run=*/true);
  std::vector<run_file> removed;
  for (const run_file& f : set) {
    if (std::find(gone.begin(), gone.end(), f.name) != gone.end()) removed.push_back(f);
  }
  return removed;
}

}  // namespace mcsq::app
