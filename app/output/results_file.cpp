#include "app/output/results_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "analysis/common/run_error.h"
#include "app/output/temporary_file.h"

namespace mcsq {

results_file::results_file(const std::string& outname) : name_(outname) {
  file_ = std::fopen(outname.c_str(), "a");
  if (file_ == nullptr) {
    throw run_error("cannot open the results file '" + outname + "' for appending: " +
                    std::strerror(errno));
  }
}

results_file::~results_file() {
  if (file_ != nullptr) std::fclose(file_);
}

void results_file::line(std::string_view line) {
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fputc('\n', file_) == EOF) {
    fail(errno);
  }
}

void results_file::flush() {
  if (std::fflush(file_) != 0) fail(errno);
}

void results_file::close() {
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    int error = errno;
    throw run_error("cannot write the results file '" + name_ + "': " + std::strerror(error));
  }
}

void results_file::fail(int error) {
  throw run_error("cannot write the results file '" + name_ + "': " + std::strerror(error));
}

std::string csv_field(std::string_view name) {
  if (name.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(name);
  std::string field = "\"";
  for (char c : name) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

}  // namespace mcsq
