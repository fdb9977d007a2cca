#pragma once

// The console progress bar is drawn by the BDD construction in the analysis
// library, so it lives there; run control reaches it under its old name.
#include "analysis/common/progress.h"
