// What the calendar clock adds to the system's time, for the clocks and the test-only shift
// (platform/core/testing).
#pragma once

#include <atomic>

namespace pl_detail {
// Seconds added to the system's calendar time: 0 but in tests that move the clock.
extern std::atomic<double> gCalendarShift;
}  // namespace pl_detail
