#include "harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "process.h"

namespace mcsq::e2e {

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
  static std::atomic<int> counter{0};
  // The process number separates test programs that run at the same time, the atomic counter the
  // folders within one of them.
  path_ = fs::temp_directory_path() /
          ("mcsq-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process numbers are reused, so a killed test program may have left a folder of this name.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  // The error code keeps remove_all from throwing, which in a destructor would end the whole test
  // program.
  fs::remove_all(path_, ec);
}

std::vector<std::string> scratch_dir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

run_result run_mcsq(const fs::path& dir, const std::vector<std::string>& args) {
  return run_mcsq_with(dir, args, launch{});
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  // For an empty file this sets the fail bit of the text stream, but str() still returns the empty
  // string.
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void expect_input_never_overwritten(const scratch_dir& dir, const std::vector<std::string>& args,
                                    const std::string& input,
                                    const std::vector<std::string>& named) {
  const std::string text = read_file(dir / input);
  const std::vector<std::string> entries = dir.entries();
  run_result r = run_mcsq(dir.path(), args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
  for (const std::string& name : named) EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / input), text);
  EXPECT_EQ(dir.entries(), entries);
}

std::string engine_notice_line() {
  return MCSQ_EXPECT_CUDD ? "CUDD wrapper loaded.\n"
                          : "CUDD wrapper not loaded; using the fallback BDD engine (BuDDy) "
                            "instead.\n";
}

namespace {

bool is_stamp_at(const std::string& text, std::size_t at) {
  // "Www Mmm dd hh:mm:ss yyyy": the shape is enough for these outputs.
  static const char shape[] = "AAA AAA __ 00:00:00 0000";
  // sizeof counts the closing null, so a stamp is 24 characters long.
  if (at + sizeof shape - 1 > text.size()) return false;
  for (std::size_t i = 0; i + 1 < sizeof shape; ++i) {
    char c = text[at + i];
    switch (shape[i]) {
      case 'A':
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
        break;
      case '_':
        // A day below 10 is padded with a space, as in "Dec  2".
        if (c != ' ' && !std::isdigit(static_cast<unsigned char>(c))) return false;
        break;
      case '0':
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        break;
      default:
        if (c != shape[i]) return false;
    }
  }
  return true;
}

}  // namespace

std::string mask_timestamps(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (is_stamp_at(text, i)) {
      out += "<time>";
      i += 24;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::vector<std::vector<std::string>> parse_csv(const std::string& text, char separator) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // Within quotes a doubled quote stands for one, so "OP""X" gives OP"X; the second is skipped
      // lest it end the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && field.empty()) {
      quoted = true;  // a quote within a field stands for itself
    } else if (c == separator) {
      record.push_back(field);
      field.clear();
    } else if (c == '\n') {
      record.push_back(field);
      records.push_back(record);
      record.clear();
      field.clear();
    } else {
      field += c;
    }
  }
  return records;
}

std::string long_model(const std::string& first) {
  std::string bes, cutsets = "[[\"" + first + "\", \"B1\", \"B2\"]";
  for (int i = 0; i < 300; ++i) bes += (i ? ", \"B" : "\"B") + std::to_string(i) + "\": 0.01";
  // The fixed seed makes every call build the same cut sets, and unsigned arithmetic wraps around
  // without undefined behaviour.
  unsigned state = 12345;
  auto next = [&state](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  for (int c = 0; c < 40000; ++c) {
    cutsets += R"(, ["S")";
    // next(3) is 0 to 2, so a cut set has 2 to 4 BEs, and one may occur twice.
    for (unsigned k = 0, len = 2 + next(3); k < len; ++k) {
      cutsets += ", \"B" + std::to_string(next(300)) + "\"";
    }
    cutsets += "]";
  }
  return "{\"ie_data\": {\"" + first + "\": 1, \"S\": 1}, \"be_data\": {" + bes +
         "}, \"cutsets\": " + cutsets + "]}";
}

}  // namespace mcsq::e2e
