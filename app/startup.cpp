#include "app/startup.h"

namespace mcsq {

int start(int, char**) { return 0; }

}  // namespace mcsq
