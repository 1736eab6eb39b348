// The countdown to an allocation that fails as if memory were out, for the Memory Manager and the test-only
// switch that sets it (platform/core/testing).
#pragma once

#include "platform/core/mac_types.h"

#include <atomic>

namespace pl_detail {
// Allocations (of every thread) until the one that fails, that one counted; 0: none fails.
extern std::atomic<SInt32> gFailCountdown;
}  // namespace pl_detail
