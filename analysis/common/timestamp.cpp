#include "analysis/common/timestamp.h"

namespace mcsq {

std::string timestamp(std::time_t when) {
  tzset();  // pick up a TZ that changed since the last call
  std::tm local{};
  localtime_r(&when, &local);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &local);
  return std::string(buf, n);
}

std::string timestamp() { return timestamp(std::time(nullptr)); }

}  // namespace mcsq
