#include "app/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mcsq::app {

bool occupy_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor, which is `fd`: the ones below
    // it are open by now.
    int taken = ::open("/dev/null", O_RDONLY);
    if (taken != fd) {
      if (taken >= 0) ::close(taken);
      return false;
    }
  }
  return true;
}

}  // namespace mcsq::app
