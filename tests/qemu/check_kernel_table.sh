#!/bin/sh
# The table of kernels that the qemu entries run is whole: every dispatcher of the sources has a row, and every
# row's filter names at least one test of its program (a renamed test would otherwise leave its kernel
# unemulated without a word).
#   check_kernel_table.sh SRC_DIR ROWS   (ROWS: "dispatcher program filter" lines, made from kernel_table.cmake)
set -u
src=$1 rows=$2
status=0
for dispatcher in $(sh "$(dirname "$0")/list_dispatchers.sh" "$src"); do
  if ! grep -q "^$dispatcher " "$rows"; then
    echo "the dispatcher $dispatcher has no row in tests/qemu/kernel_table.cmake"
    status=1
  fi
done
while read -r dispatcher program filter; do
  [ -n "$dispatcher" ] || continue
  # A program not built yet would read as a row naming no test.
  if [ ! -x "$program" ]; then
    echo "the test program $program of the row of $dispatcher is not built"
    status=1
    continue
  fi
  listed=$("$program" --gtest_list_tests --gtest_filter="$filter-*Avx2*" | grep -c '^  ')
  if [ "$listed" -eq 0 ]; then
    echo "the row of $dispatcher names no test of $(basename "$program") ($filter)"
    status=1
  fi
done < "$rows"
[ $status -eq 0 ] && echo "$(grep -c . "$rows") rows, every dispatcher of the sources among them"
exit $status
