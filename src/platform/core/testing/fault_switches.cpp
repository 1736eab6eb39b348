// Test-only switches (see the header): they set what the platform layer's internal headers share.
#include "platform/core/testing/fault_switches.h"

#include "platform/core/clock_internal.h"
#include "platform/core/files_internal.h"
#include "platform/core/memory_internal.h"

void PL_FailWritesAfterBytes(SInt64 byteCount) { pl_files::gWriteBudget.store(byteCount < 0 ? -1 : byteCount); }

void PL_LimitFreeSpace(SInt64 byteCount) { pl_files::gFreeSpaceLimit.store(byteCount < 0 ? -1 : byteCount); }

void PL_SlowWritesBy(UInt32 microseconds) { pl_files::gWriteDelay.store(microseconds); }

void PL_ShiftCalendarClockBy(double seconds) {
  // Shifts made at once on two threads both count.
  double shift = pl_detail::gCalendarShift.load();
  while (!pl_detail::gCalendarShift.compare_exchange_weak(shift, shift + seconds)) {
  }
}

void PL_FailAllocationAfter(SInt32 allocationCount) {
  pl_detail::gFailCountdown.store(allocationCount < 0 ? 0 : allocationCount);
}
