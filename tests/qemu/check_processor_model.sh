#!/bin/sh
# The emulated processor the qemu entries run on: the processor record finds the SSE tier there, and an AVX2
# instruction stops the program with SIGILL, as on a user's processor without AVX2. Otherwise the entries
# would prove nothing.
#   check_processor_model.sh QEMU CPU PROBE
set -u
qemu=$1 cpu=$2 probe=$3
run="$(dirname "$0")/run_emulated.sh"
tier=$("$run" "$qemu" "$cpu" "$probe") || { echo "$tier"; exit 1; }
if [ "$tier" != sse ]; then
  echo "under $qemu -cpu $cpu the processor record finds the tier '$tier', not sse"
  exit 1
fi
"$run" "$qemu" "$cpu" "$probe" avx2 >/dev/null 2>&1
status=$?
if [ "$status" -ne 132 ]; then
  echo "an AVX2 instruction under $qemu -cpu $cpu ended with status $status, not SIGILL (132)"
  exit 1
fi
echo "-cpu $cpu: tier sse, and an AVX2 instruction stops the program with SIGILL"
