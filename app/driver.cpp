#include "app/driver.h"

namespace mcsq::app {

void main(const std::optional<std::string>&, double, const std::string&,
          const std::optional<std::string>&, double) {}

}  // namespace mcsq::app
