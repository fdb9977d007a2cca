#include "app/output/run_outputs.h"

namespace mcsq {

temporary_file& run_outputs::add(std::string final_name, std::string what) {
  files_.push_back(std::make_unique<temporary_file>(std::move(final_name), std::move(what)));
  return *files_.back();
}

void run_outputs::commit_all() {
  std::vector<temporary_file*> files;
  for (auto& file : files_) files.push_back(file.get());
  commit_together(files, /*last_of_run=*/true);
}

}  // namespace mcsq
