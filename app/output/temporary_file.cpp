#include "app/output/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "analysis/common/run_error.h"

namespace mcsq::app {

namespace {

/// The names of the temporary files that exist now. The lock is held while
/// a file is created or renamed, so that the registry and the directory
/// agree whenever another thread takes it.
struct registry {
  std::mutex lock;
  std::vector<std::string> paths;
  bool run_complete = false;  // the run's last files are all in place
};

registry& temporaries() {
  static registry* r = new registry;  // never destroyed: in use until _exit
  return *r;
}

void forget(const std::string& path) {
  auto& paths = temporaries().paths;
  auto at = std::find(paths.begin(), paths.end(), path);
  if (at != paths.end()) paths.erase(at);
}

constexpr std::size_t name_max = NAME_MAX;
constexpr char suffix[] = ".tmp-XXXXXX";

/// The final name followed by the suffix; a last component that would grow
/// too long for the file system is cut first, so that every final name the
/// folder can hold has a temporary name it can hold too.
std::string temporary_pattern(const std::string& final_name) {
  std::size_t slash = final_name.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string pattern = final_name;
  if (pattern.size() - base + sizeof suffix - 1 > name_max) {
    pattern.resize(base + name_max - (sizeof suffix - 1));
  }
  return pattern + suffix;
}

}  // namespace

temporary_file::temporary_file(std::string final_name, std::string what)
    : final_name_(std::move(final_name)), what_(std::move(what)) {
  std::string pattern = temporary_pattern(final_name_);
  std::lock_guard<std::mutex> hold(temporaries().lock);
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) {
    throw run_error("cannot create " + what_ + " '" + final_name_ + "': " + std::strerror(errno));
  }
  path_ = std::move(pattern);
  temporaries().paths.push_back(path_);
  // mkstemp makes the file private. A file that replaces an earlier one of
  // the user's keeps its permissions and, where the process may give it,
  // its group: a private summary stays private. A new one, or one that
  // replaces another user's file (whose mode is no choice of the user's),
  // gets the mode a plain creation would give.
  struct stat earlier {};
  if (::lstat(final_name_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode) &&
      earlier.st_uid == ::geteuid()) {
    if (earlier.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd_, static_cast<uid_t>(-1), earlier.st_gid);
    }
    ::fchmod(fd_, earlier.st_mode & 0777);
    return;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

temporary_file::~temporary_file() {
  if (fd_ >= 0) ::close(fd_);
  if (committed_) return;
  std::lock_guard<std::mutex> hold(temporaries().lock);
  ::unlink(path_.c_str());
  forget(path_);
}

void temporary_file::close() {
  int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) fail(errno);
}

void temporary_file::write(const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void temporary_file::commit() {
  close();
  std::lock_guard<std::mutex> hold(temporaries().lock);
  rename_into_place();
}

void temporary_file::rename_into_place() {
  if (std::rename(path_.c_str(), final_name_.c_str()) != 0) fail(errno);
  forget(path_);
  committed_ = true;
}

namespace {

/// A second name, beside it, for the file that `final_name` holds now, so
/// that it can be put back; "" when there is no such file or it cannot have
/// a second name (a directory, a file system without hard links).
std::string keep_earlier(const std::string& final_name) {
  struct stat st {};
  if (::lstat(final_name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
  std::string name = temporary_pattern(final_name);
  int fd = ::mkstemp(name.data());  // a name of our own, free again at once
  if (fd < 0) return "";
  ::close(fd);
  ::unlink(name.c_str());
  return ::link(final_name.c_str(), name.c_str()) == 0 ? name : "";
}

}  // namespace

std::vector<std::string> commit_together(const std::vector<temporary_file*>& files,
                                         const std::vector<std::string>& removed,
                                         bool last_of_run) {
  for (temporary_file* file : files) file->close();
  // One hold of the lock for all: a signal that comes meanwhile is acted on
  // once every file is in place, never between two of them.
  std::lock_guard<std::mutex> hold(temporaries().lock);
  std::vector<std::string> kept;
  std::vector<char> existed;
  for (temporary_file* file : files) {
    struct stat st {};
    existed.push_back(::lstat(file->final_name_.c_str(), &st) == 0);
    kept.push_back(keep_earlier(file->final_name_));
  }
  // The earlier files to remove go first, each with a second name that can
  // put it back.
  std::vector<std::string> gone, gone_kept;
  auto put_back_removed = [&] {
    for (std::size_t k = 0; k < gone.size(); ++k) {
      if (!gone_kept[k].empty() && std::rename(gone_kept[k].c_str(), gone[k].c_str()) == 0) {
        gone_kept[k].clear();
      }
    }
    for (const std::string& name : gone_kept) {
      if (!name.empty()) ::unlink(name.c_str());
    }
  };
  auto drop_second_names = [&] {
    for (const std::string& name : kept) {
      if (!name.empty()) ::unlink(name.c_str());
    }
  };
  for (const std::string& name : removed) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    std::string second = keep_earlier(name);
    if (::unlink(name.c_str()) != 0) {
      int error = errno;
      if (!second.empty()) ::unlink(second.c_str());
      put_back_removed();
      drop_second_names();
      throw run_error("cannot remove the earlier file '" + name + "': " + std::strerror(error));
    }
    gone.push_back(name);
    gone_kept.push_back(std::move(second));
  }
  std::size_t done = 0;
  try {
    for (; done < files.size(); ++done) files[done]->rename_into_place();
  } catch (...) {
    // Put back what the files renamed so far replaced, so that the names
    // hold the earlier files or the new ones all alike.
    for (std::size_t k = 0; k < done; ++k) {
      const std::string& final_name = files[k]->final_name_;
      if (!kept[k].empty()) {
        if (std::rename(kept[k].c_str(), final_name.c_str()) == 0) kept[k].clear();
      } else if (!existed[k]) {
        ::unlink(final_name.c_str());
      }
    }
    put_back_removed();
    drop_second_names();
    throw;
  }
  drop_second_names();
  for (const std::string& name : gone_kept) {
    if (!name.empty()) ::unlink(name.c_str());
  }
  if (last_of_run) temporaries().run_complete = true;
  return gone;
}

void temporary_file::fail(int error) {
  throw run_error("cannot write " + what_ + " '" + final_name_ + "': " + std::strerror(error));
}

void check_can_replace(const std::string& final_name, const std::string& what) {
  { temporary_file probe(final_name, what); }
  std::size_t slash = final_name.rfind('/');
  std::string folder = slash == std::string::npos ? "." : final_name.substr(0, slash + 1);
  std::size_t base = slash == std::string::npos ? final_name.size() : final_name.size() - slash - 1;
  long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest > 0 && base > static_cast<std::size_t>(longest)) {
    throw run_error("cannot create " + what + " '" + final_name +
                    "': " + std::strerror(ENAMETOOLONG));
  }
  struct stat st {};
  if (::stat(final_name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw run_error("cannot create " + what + " '" + final_name + "': " + std::strerror(EISDIR));
  }
  if (::lstat(final_name.c_str(), &st) != 0) return;  // nothing to replace
  auto refuse = [&](const std::string& why) {
    throw run_error("cannot replace " + what + " '" + final_name + "': " + why);
  };
  // Replacing is a rename, which the folder allows; a file the user may not
  // write is refused all the same, as the results file is.
  if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, final_name.c_str(), W_OK, AT_EACCESS) != 0) {
    refuse(std::strerror(errno));
  }
  // In a folder with the sticky bit, only the owner of an entry, of the
  // folder, or a process with CAP_FOWNER may replace it.
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && st.st_uid != ::geteuid() &&
      dir.st_uid != ::geteuid() && ::geteuid() != 0) {
    refuse(std::string(std::strerror(EPERM)) +
           " (another user owns it in a folder with the sticky bit)");
  }
}

bool remove_temporary_files() {
  registry& r = temporaries();
  r.lock.lock();  // never unlocked: the run ends right after
  for (const std::string& path : r.paths) ::unlink(path.c_str());
  r.paths.clear();
  return r.run_complete;
}

}  // namespace mcsq::app
