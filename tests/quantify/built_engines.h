#pragma once

#include <gtest/gtest.h>

#include "analysis/engine/buddy_engine.h"
#if MCSQ_CUDD_BUILT
#include "analysis/engine/cudd_engine.h"
#endif

namespace mcsq::quantify {

/// The engines of this build, for typed tests: the fallback always, CUDD when
/// the build found it.
#if MCSQ_CUDD_BUILT
using built_engines = ::testing::Types<engine::buddy_engine, engine::cudd_engine>;
#else
using built_engines = ::testing::Types<engine::buddy_engine>;
#endif

}  // namespace mcsq::quantify
