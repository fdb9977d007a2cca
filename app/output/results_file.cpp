#include "app/output/results_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "analysis/common/run_error.h"
#include "analysis/common/timestamp.h"

namespace mcsq::app {

namespace {

/// The results file as `open_results_file` left it open for the run.
struct open_file {
  std::string name;
  int fd = -1;
};

open_file& held() {
  static open_file* file = new open_file;  // in use until the process ends
  return *file;
}

[[noreturn]] void cannot_create(const std::string& name, int error) {
  throw run_error("cannot create the results file '" + name + "': " + std::strerror(error));
}

[[noreturn]] void cannot_write(const std::string& name, int error) {
  throw run_error("cannot write the results file '" + name + "': " + std::strerror(error));
}

/// Whether following the symbolic link `link` (as lstat gave it) in the
/// folder `folder` is what the kernel's protected_symlinks forbids: the
/// folder is writable by everyone and sticky, and neither the user nor the
/// folder's owner owns the link.
bool planted(const struct stat& link, const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) && link.st_uid != ::geteuid() &&
         link.st_uid != folder.st_uid;
}

/// Refuses a folder of `name` reached through a link another user planted
/// in a shared folder: every file of the run would be written there.
void check_folder_links(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return;
  for (std::size_t end = name.find('/', 1); end != std::string::npos && end <= slash;
       end = name.find('/', end + 1)) {
    const std::string prefix = name.substr(0, end);
    struct stat link {};
    if (::lstat(prefix.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) continue;
    std::size_t up = prefix.rfind('/');
    const std::string parent = up == std::string::npos ? "." : up == 0 ? "/" : prefix.substr(0, up);
    struct stat folder {};
    if (::stat(parent.c_str(), &folder) == 0 && planted(link, folder)) {
      throw run_error("the results file '" + name + "' lies behind the symbolic link '" + prefix +
                      "' of another user in a folder that everyone may write to; it is not "
                      "followed: remove it or choose another --output_filename");
    }
  }
}

/// The descriptor of the folder that holds `name`, for looking at the last
/// component alone.
int open_folder(const std::string& name, std::string& base) {
  check_folder_links(name);
  std::size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  base = slash == std::string::npos ? name : name.substr(slash + 1);
  int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) cannot_create(name, errno);
  return dir;
}

/// Opens `base` in the folder `dir` for writing, without following a
/// symbolic link that another user may have planted there.
int open_guarded(int dir, const std::string& name, const std::string& base) {
  // O_NONBLOCK: a FIFO that nobody reads fails at once instead of waiting.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  struct stat folder {};
  if (::fstat(dir, &folder) != 0) cannot_create(name, errno);
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (!shared) return ::openat(dir, base.c_str(), flags, 0666);
  // In a shared folder, others cannot remove or rename a link the user or
  // the folder's owner owns, so once seen, it stays what it was. Another
  // user's link may come and go: look again until the name holds still.
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat link {};
    if (::fstatat(dir, base.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
      if (planted(link, folder)) {
        throw run_error("the results file '" + name +
                        "' is a symbolic link of another user in a folder that everyone may "
                        "write to; it is not followed: remove it or choose another "
                        "--output_filename");
      }
      return ::openat(dir, base.c_str(), flags, 0666);
    }
    int fd = ::openat(dir, base.c_str(), flags | O_NOFOLLOW, 0666);
    if (fd >= 0) return fd;
    int error = errno;
    // A link that came meanwhile fails the open (ELOOP, or EACCES on some
    // kernels when the file would be created): look at it again.
    if ((error == ELOOP || error == EACCES) &&
        ::fstatat(dir, base.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
      continue;
    }
    errno = error;
    return -1;
  }
  cannot_create(name, ELOOP);
}

/// Whether the file `st` that `name` opened lies in a folder that everyone
/// may write to and whose sticky bit is set, and belongs neither to the user
/// nor to the folder's owner: another user may have made it there to read
/// the results or to have them written into a file of theirs (the rule of
/// the kernel's protected_regular and protected_fifos).
bool planted_file(const std::string& name, const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return false;
  if (st.st_uid == ::geteuid()) return false;
  // A name that is a link (one the user may follow) leads to a file in
  // another folder, which the link's owner chose.
  struct stat entry {};
  if (::lstat(name.c_str(), &entry) != 0 || S_ISLNK(entry.st_mode)) return false;
  std::size_t slash = name.rfind('/');
  std::string folder_name = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  struct stat folder {};
  if (::stat(folder_name.c_str(), &folder) != 0) return false;
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) && st.st_uid != folder.st_uid;
}

/// The process that holds the lock on the file `st`, as /proc/locks names
/// it: "process 1234, started Fri Dec 25 03:55:56 2026", or "" when it is
/// not to be found.
std::string lock_holder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10952768 0 EOF"; a waiter's line
    // has "->" after the number.
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, file;
    if (!(words >> number >> kind >> mode >> access >> pid >> file)) continue;
    if (kind != "FLOCK" || file != wanted) continue;
    std::string text = "process " + pid;
    // The start: the boot time plus the process' start in clock ticks, the
    // 22nd field of its stat line; the fields after the name's closing
    // parenthesis begin with the 3rd, so it is the 20th of them.
    std::ifstream stat_line("/proc/" + pid + "/stat");
    std::string stat_text((std::istreambuf_iterator<char>(stat_line)),
                          std::istreambuf_iterator<char>());
    std::size_t name_end = stat_text.rfind(')');
    std::ifstream boot("/proc/stat");
    std::string key;
    long long boot_time = -1;
    while (boot >> key) {
      if (key == "btime") {
        boot >> boot_time;
        break;
      }
    }
    if (name_end != std::string::npos && boot_time >= 0) {
      std::istringstream fields(stat_text.substr(name_end + 1));
      std::string field;
      for (int i = 0; i < 19 && fields >> field; ++i) {
      }
      unsigned long long ticks = 0;
      if (fields >> ticks) {
        auto start = static_cast<std::time_t>(
            boot_time + static_cast<long long>(ticks / static_cast<unsigned long long>(
                                                            ::sysconf(_SC_CLK_TCK))));
        text += ", started " + timestamp(start);
      }
    }
    return text;
  }
  return "";
}

/// Marks, on the results file `fd` the run holds, every name the run will
/// write: a lock on the byte at the place of the name's ending among
/// `output_endings`. The marks go with the descriptor, when the run ends.
/// A file system without such locks leaves the names unmarked.
void mark_names(int fd, const std::vector<run_file>& names) {
  for (const run_file& f : names) {
    if (f.mark < 0) continue;
    struct flock mark {};
    mark.l_type = F_WRLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = f.mark;
    mark.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &mark);
  }
}

/// Throws a `run_error` when another running run will write a file of
/// `names`: a name is another run's when it is that run's results file
/// followed by one of the endings and that run marks the ending on its
/// results file. `own` is the results file this run holds.
void ensure_names_free(const struct stat& own, const std::vector<run_file>& names) {
  const std::vector<std::string>& endings = output_endings();
  for (const run_file& f : names) {
    for (std::size_t mark = 0; mark < endings.size(); ++mark) {
      const std::string& ending = endings[mark];
      if (f.name.size() <= ending.size() ||
          f.name.compare(f.name.size() - ending.size(), ending.size(), ending) != 0) {
        continue;
      }
      const std::string results = f.name.substr(0, f.name.size() - ending.size());
      struct stat st {};
      // Only a regular file can be a run's results file: nothing else is
      // opened, so that no device is ever touched.
      if (::stat(results.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (st.st_dev == own.st_dev && st.st_ino == own.st_ino) continue;
      int fd = ::open(results.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) continue;
      struct flock mark_lock {};
      mark_lock.l_type = F_WRLCK;
      mark_lock.l_whence = SEEK_SET;
      mark_lock.l_start = static_cast<off_t>(mark);
      mark_lock.l_len = 1;
      const bool held = ::fcntl(fd, F_OFD_GETLK, &mark_lock) == 0 && mark_lock.l_type != F_UNLCK;
      ::close(fd);
      if (!held) continue;
      std::string holder = lock_holder(st);
      throw run_error(f.what + " '" + f.name + "' is in use by another run" +
                      (holder.empty() ? "" : " (" + holder + ")") +
                      "; wait for it to end or choose another --output_filename");
    }
  }
}

void write_all(int fd, const std::string& name, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cannot_write(name, errno);
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void open_results_file(const std::string& outname, const std::string& head,
                       const std::vector<run_file>& replaced) {
  open_file& file = held();
  if (file.fd >= 0) {
    ::close(file.fd);
    file.fd = -1;
  }
  struct stat before {};
  const bool existed = ::lstat(outname.c_str(), &before) == 0;
  std::string base;
  int dir = open_folder(outname, base);
  int fd = open_guarded(dir, outname, base);
  int error = errno;
  ::close(dir);
  if (fd < 0) {
    if (error == ENXIO) {
      throw run_error("cannot create the results file '" + outname +
                      "': it is a FIFO that nobody reads");
    }
    cannot_create(outname, error);
  }
  struct closer {
    int fd;
    ~closer() {
      if (fd >= 0) ::close(fd);
    }
  } close_on_failure{fd};
  struct stat st {};
  int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    cannot_create(outname, errno);
  }
  if (planted_file(outname, st)) {
    throw run_error("the results file '" + outname +
                    "' belongs to another user in a folder that everyone may write to; it is "
                    "not written: remove it or choose another --output_filename");
  }
  std::vector<run_file> names{{outname, "the results file", 0}};
  names.insert(names.end(), replaced.begin(), replaced.end());
  if (S_ISREG(st.st_mode)) {
    // A file system without flock leaves the run unguarded, not failed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      std::string holder = lock_holder(st);
      throw run_error("the results file '" + outname + "' is in use by another run" +
                      (holder.empty() ? "" : " (" + holder + ")") +
                      "; wait for it to end or choose another --output_filename");
    }
    // Marked before the others are looked at: of two runs that start at
    // once, at least one sees the other.
    mark_names(fd, names);
  }
  try {
    ensure_names_free(st, names);
  } catch (const run_error&) {
    // A results file this run made for nothing goes again.
    struct stat now {};
    if (!existed && S_ISREG(st.st_mode) && ::lstat(outname.c_str(), &now) == 0 &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      ::unlink(outname.c_str());
    }
    throw;
  }
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) cannot_create(outname, errno);
  write_all(fd, outname, head);
  file.name = outname;
  file.fd = fd;
  close_on_failure.fd = -1;
}

results_file::results_file(const std::string& outname) : name_(outname) {
  const open_file& run_file = held();
  if (run_file.fd >= 0 && run_file.name == outname) {
    // A copy of the descriptor: closing it keeps the run's lock.
    int fd = ::dup(run_file.fd);
    if (fd >= 0) file_ = ::fdopen(fd, "w");
    if (fd >= 0 && file_ == nullptr) ::close(fd);
  } else {
    file_ = std::fopen(outname.c_str(), "a");
  }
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
  if (std::fclose(file) != 0) cannot_write(name_, errno);
}

void results_file::fail(int error) { cannot_write(name_, error); }

std::string csv_field(std::string_view name) {
  if (name.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(name);
  return quoted(name);
}

std::string quoted(std::string_view text) {
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

}  // namespace mcsq::app
