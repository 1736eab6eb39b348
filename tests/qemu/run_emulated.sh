#!/bin/sh
# Runs a program under QEMU's user mode on an emulated processor model, e.g. a processor without AVX2:
#   run_emulated.sh QEMU CPU PROGRAM [ARGUMENTS...]
# Without QEMU it fails, naming the package. A program stopped by an instruction the model lacks (SIGILL) leaves
# no core file behind.
set -u
qemu=$1 cpu=$2
shift 2
if ! command -v "$qemu" >/dev/null 2>&1; then
  echo "$qemu is missing: the tests under an emulated processor cannot run (install the Debian package qemu-user)"
  exit 1
fi
ulimit -c 0
exec "$qemu" -cpu "$cpu" "$@"
