#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace mcsq::e2e {

namespace fs = std::filesystem;

process::process(const fs::path& dir, const std::vector<std::string>& args, const launch& how)
    : timeout_seconds_(how.timeout_seconds), captured_stdout_(how.stdout_to.empty()) {
  fs::path out_file = captured_stdout_ ? streams_ / "stdout" : fs::path(how.stdout_to);
  fs::path err_file = streams_ / "stderr";
  std::vector<std::string> words{how.program.empty() ? std::string(MCSQ_BINARY) : how.program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ != 0) return;
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  for (int fd : {in, out, err}) {
    if (fd > 2) ::close(fd);
  }
  for (int fd : how.closed) ::close(fd);
  if (how.stack_limit > 0) {
    rlimit stack{};
    ::getrlimit(RLIMIT_STACK, &stack);
    stack.rlim_cur = static_cast<rlim_t>(how.stack_limit);
    if (::setrlimit(RLIMIT_STACK, &stack) != 0) ::_exit(127);
  }
  if (how.file_size_limit > 0) {
    rlimit size{};
    ::getrlimit(RLIMIT_FSIZE, &size);
    size.rlim_cur = static_cast<rlim_t>(how.file_size_limit);
    // As a shell leaves it: the run itself must keep SIGXFSZ from ending it.
    ::signal(SIGXFSZ, SIG_DFL);
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(127);
  }
  if (how.address_space_limit > 0) {
    rlimit as{how.address_space_limit, how.address_space_limit};
    if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(127);
  }
  if (how.cpu_seconds > 0) {
    rlimit cpu{static_cast<rlim_t>(how.cpu_seconds), static_cast<rlim_t>(how.cpu_seconds)};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) ::_exit(127);
  }
  if (how.gid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(how.gid) != 0)) ::_exit(127);
  if (how.uid >= 0 && ::setuid(how.uid) != 0) ::_exit(127);
  for (const std::string& setting : how.env) ::putenv(const_cast<char*>(setting.c_str()));
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

process::~process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void process::send(int sig) const {
  ::kill(pid_, sig);
}

// Call it once per process. On a timeout result.out stays empty and just standard error is
// collected.
run_result process::wait() {
  run_result result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds_);
  int wstatus = 0;
  for (;;) {
    pid_t done = ::waitpid(pid_, &wstatus, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &wstatus, 0);
      pid_ = -1;
      result.status = -1;
      result.err = read_file(streams_ / "stderr");
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  // An exit gives its own code, a signal 128 plus its number: SIGKILL, 9, gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (captured_stdout_) result.out = read_file(streams_ / "stdout");
  result.err = read_file(streams_ / "stderr");
  return result;
}

run_result run_mcsq_with(const fs::path& dir, const std::vector<std::string>& args,
                         const launch& how) {
  process p(dir, args, how);
  return p.wait();
}

bool wait_for_text(const fs::path& file, const std::string& text, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // The file may not exist yet; the error_code overload keeps a failed check from throwing, and
    // the loop tries again.
    if (fs::exists(file, ec) && read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace mcsq::e2e
