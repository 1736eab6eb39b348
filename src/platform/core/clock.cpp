// Clocks over clock_gettime; the boot time comes from /proc/stat ("btime").
#include "platform/core/clock.h"

#include "platform/core/clock_internal.h"

#include "platform/core/mac_errors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

// Microseconds since the monotonic clock's own starting point, with nanoseconds cut to whole
// microseconds; the test calendar shift does not touch it, so ticks and delays ignore a moved
// clock.
UInt64 MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return UInt64(ts.tv_sec) * 1000000u + UInt64(ts.tv_nsec) / 1000u;
}

// Seconds since 1970 with the fraction kept, plus gCalendarShift, so every calendar value built on
// it moves together when a test shifts the clock.
double RealTimeSince1970() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9 + pl_detail::gCalendarShift.load();
}

}  // namespace

// Zero unless a test moves the calendar clock.
std::atomic<double> pl_detail::gCalendarShift{0.0};

// Sixty ticks a second, multiplying before dividing to keep precision: 2,500,000 µs × 60 /
// 1,000,000 = 150 ticks. The UInt32 cast wraps a large count.
UInt32 TickCount() { return UInt32(MonotonicMicros() * 60u / 1000000u); }

// The 64-bit microsecond count is split into its high and low 32-bit halves.
void Microseconds(UnsignedWide *microTickCount) {
  if (microTickCount == nullptr) return;
  UInt64 us = MonotonicMicros();
  microTickCount->hi = UInt32(us >> 32);
  microTickCount->lo = UInt32(us);
}

// Ticks become microseconds before sleeping: 30 ticks × 1,000,000 / 60 = 500,000 µs. The final
// count is read after the sleep, so it includes any oversleep.
void Delay(UInt32 numTicks, UInt32 *finalTicks) {
  std::this_thread::sleep_for(std::chrono::microseconds(UInt64(numTicks) * 1000000u / 60u));
  if (finalTicks) *finalTicks = TickCount();
}

// Taking off the 1970-to-2001 interval gives seconds since the CF reference date.
CFAbsoluteTime CFAbsoluteTimeGetCurrent() { return RealTimeSince1970() - kCFAbsoluteTimeIntervalSince1970; }

// A UTCDateTime holds 48 bits of whole seconds since 1904 (16 high, 32 low) and a 16-bit fraction
// in 1/65536 s, hence the 2^48 limit. For 100.75 s since 1904: secs 100, fraction floor(0.75 ×
// 65536) = 49152; the min keeps rounding from reaching 65536.
OSStatus UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTime iCFTime, UTCDateTime *oUTCDate) {
  if (oUTCDate == nullptr || !std::isfinite(iCFTime)) return paramErr;
  double since1904 = iCFTime + kCFAbsoluteTimeIntervalSince1904;
  if (since1904 < 0 || since1904 >= 281474976710656.0) return paramErr;
  double whole = std::floor(since1904);
  UInt64 secs = UInt64(whole);
  oUTCDate->highSeconds = UInt16(secs >> 32);
  oUTCDate->lowSeconds = UInt32(secs);
  oUTCDate->fraction = UInt16(std::min(65535.0, std::floor((since1904 - whole) * 65536.0)));
  return noErr;
}

// The reverse of the conversion above: the fraction counts in 1/65536 of a second, so 49152
// becomes 0.75 s.
OSStatus UCConvertUTCDateTimeToCFAbsoluteTime(const UTCDateTime *iUTCDate, CFAbsoluteTime *oCFTime) {
  if (iUTCDate == nullptr || oCFTime == nullptr) return paramErr;
  UInt64 secs = (UInt64(iUTCDate->highSeconds) << 32) | iUTCDate->lowSeconds;
  *oCFTime = double(secs) + double(iUTCDate->fraction) / 65536.0 - kCFAbsoluteTimeIntervalSince1904;
  return noErr;
}

OSStatus UCConvertSecondsToCFAbsoluteTime(UInt32 iSeconds, CFAbsoluteTime *oCFTime) {
  if (oCFTime == nullptr) return paramErr;
  *oCFTime = double(iSeconds) - kCFAbsoluteTimeIntervalSince1904;
  return noErr;
}

// Rounds down to whole seconds and accepts only what fits in a UInt32 counting from 1904.
OSStatus UCConvertCFAbsoluteTimeToSeconds(CFAbsoluteTime iCFTime, UInt32 *oSeconds) {
  if (oSeconds == nullptr || !std::isfinite(iCFTime)) return paramErr;
  double since1904 = std::floor(iCFTime + kCFAbsoluteTimeIntervalSince1904);
  if (since1904 < 0 || since1904 > 4294967295.0) return paramErr;
  *oSeconds = UInt32(since1904);
  return noErr;
}

OSStatus GetUTCDateTime(UTCDateTime *utcDateTime, OptionBits) {
  if (utcDateTime == nullptr) return paramErr;
  return UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTimeGetCurrent(), utcDateTime);
}

// Adds the zone's offset (tm_gmtoff) to give local wall-clock seconds since 1904; the calendar
// shift is cut to whole seconds here.
void GetDateTime(UInt32 *secs) {
  if (secs == nullptr) return;
  time_t now = time(nullptr) + time_t(pl_detail::gCalendarShift.load());
  tm local{};
  localtime_r(&now, &local);
  double localSince1970 = double(now) + double(local.tm_gmtoff);
  *secs = UInt32(UInt64(localSince1970 - kCFAbsoluteTimeIntervalSince1970 + kCFAbsoluteTimeIntervalSince1904));
}

// Reads the "btime" line, the boot time in seconds since 1970, and turns it into CF absolute time.
CFAbsoluteTime PL_SystemStartupTime() {
  FILE *f = std::fopen("/proc/stat", "r");
  if (f != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long bootSecs = 0;
      if (std::sscanf(line, "btime %llu", &bootSecs) == 1) {
        std::fclose(f);
        return double(bootSecs) - kCFAbsoluteTimeIntervalSince1970;
      }
    }
    // Reaching here means /proc/stat had no btime line or could not be opened.
    std::fclose(f);
  }
  // Without /proc, derive it from the monotonic clock.
  return CFAbsoluteTimeGetCurrent() - double(MonotonicMicros()) * 1e-6;
}
