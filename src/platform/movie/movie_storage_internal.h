// The movie storage's failure countdown, for the storage calls and the test-only switch that sets it
// (platform/movie/testing).
#pragma once

#include "platform/core/mac_types.h"

#include <atomic>

namespace pl_detail {
// CreateMovieStorage calls still to fail, and with which error; 0 but in tests.
extern std::atomic<SInt32> gFailCreates;
extern std::atomic<OSErr> gFailCreatesErr;
}  // namespace pl_detail
