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

namespace mcsq::e2e {

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("mcsq-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> scratch_dir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

run_result run_mcsq(const fs::path& dir, const std::vector<std::string>& args) {
  // The streams go to files outside `dir`, so that a test can list exactly
  // what the run created there.
  scratch_dir streams;
  fs::path out_file = streams / "stdout";
  fs::path err_file = streams / "stderr";

  std::vector<std::string> words{MCSQ_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run_result result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = read_file(out_file);
  result.err = read_file(err_file);
  return result;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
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
  if (at + sizeof shape - 1 > text.size()) return false;
  for (std::size_t i = 0; i + 1 < sizeof shape; ++i) {
    char c = text[at + i];
    switch (shape[i]) {
      case 'A':
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
        break;
      case '_':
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

}  // namespace mcsq::e2e
