#!/bin/sh
# The program carries none of the test-only hooks: they change what start-up fixed (the stage registry, the
# processor tier) or read internals for tests, and live in test libraries only.
# Usage: no_test_hooks.sh <program>
program=$1
command -v nm >/dev/null || { echo "nm is missing: install the Debian package binutils"; exit 1; }
symbols=$(nm -C "$program") || { echo "nm could not read $program"; exit 1; }
# The check sees the program's own functions at all: one the program must have.
echo "$symbols" | grep -q ' BZ_RegisterStageEntries(' || { echo "nm lists no BZ_RegisterStageEntries in $program"; exit 1; }
status=0
for hook in BZ_SetStageEntryPoint BZ_SetStageEntry BZ_ClearStageEntries PL_SetProcessorTier PL_GetTierRuns \
            PL_MediaDecoderCounts PL_MovieDrawingCounts PL_CountNotificationRequests \
            PL_FailWritesAfterBytes PL_LimitFreeSpace PL_SlowWritesBy PL_ShiftCalendarClockBy PL_FailAllocationAfter \
            PL_FailMovieStorageCreates; do
  if echo "$symbols" | grep -q " $hook("; then
    echo "$program has the test-only $hook"
    status=1
  fi
done
exit $status
