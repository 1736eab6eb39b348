// Test-only switches that make the platform layer behave as a full or nearly full disk, a slow disk, a clock
// set by hand or exhausted memory would. Kept out of the program (this library is linked by tests only): a
// program that carried them could be made to fail on purpose.
#pragma once

#include "platform/core/mac_types.h"

// After `byteCount` further bytes written through the fork calls and the movie files' own writes (all
// threads), writes fail with dskFulErr as if the disk were full; a negative count switches it off.
void PL_FailWritesAfterBytes(SInt64 byteCount);
// Every volume tells at most `byteCount` bytes free (a volume nearly full); a negative count switches it off.
void PL_LimitFreeSpace(SInt64 byteCount);
// Every write asking for its budget first waits this long (0, the default, switches it off), so that a test
// can watch a run that an idle machine would finish at once.
void PL_SlowWritesBy(UInt32 microseconds);
// The calendar clock (CFAbsoluteTime, UTCDateTime, the classic seconds) moves by `seconds`, as when the
// system's time is set; the monotonic clocks (ticks, microseconds) go on undisturbed. Shifts add up.
void PL_ShiftCalendarClockBy(double seconds);
// The n-th allocation from now (1 = the next) fails as if memory were out; 0 switches it off. Counts
// allocations of every thread.
void PL_FailAllocationAfter(SInt32 allocationCount);
