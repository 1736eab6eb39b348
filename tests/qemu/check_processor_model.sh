#!/bin/sh
# The emulated processor the qemu entries run on: the processor record finds the SSE tier there, and an AVX2
# instruction, or an SSSE3 one, stops the program with SIGILL, as on a user's processor with SSE3 alone, the
# floor of the SSE tier. Otherwise the entries would prove nothing.
#   check_processor_model.sh QEMU CPU PROBE
set -u
qemu=$1 cpu=$2 probe=$3
run="$(dirname "$0")/run_emulated.sh"
tier=$("$run" "$qemu" "$cpu" "$probe") || { echo "$tier"; exit 1; }
if [ "$tier" != sse ]; then
  echo "under $qemu -cpu $cpu the processor record finds the tier '$tier', not sse"
  exit 1
fi
# Natively the probes run (or the check below could not tell a refused instruction from a broken probe).
for set in avx2 ssse3; do
  "$run" "$qemu" "$cpu" "$probe" $set >/dev/null 2>&1
  status=$?
  if [ "$status" -ne 132 ]; then
    echo "an ${set} instruction under $qemu -cpu $cpu ended with status $status, not SIGILL (132)"
    exit 1
  fi
done
"$probe" ssse3 | grep -qx 14 || { echo "the SSSE3 probe does not run natively"; exit 1; }
echo "-cpu $cpu: tier sse, and an AVX2 or SSSE3 instruction stops the program with SIGILL"
