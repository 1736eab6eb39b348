#!/bin/sh
# Lists the dispatchers of the source tree, one name a line: every function outside the kernel files that asks
# the processor tier record which version to run (PL_DispatchTier, PL_DispatchSSE, or the colour library's
# width rule over them).
#   list_dispatchers.sh SRC_DIR
set -u
find "$1" \( -name '*.cpp' -o -name '*.h' \) ! -name '*_sse.cpp' ! -name '*_avx2.cpp' ! -name 'processor_tier.h' \
     ! -name 'width_dispatch.h' | sort | while read -r file; do
  awk '
    # A definition starts at the first column: a type, then the name before its parenthesis.
    /^[A-Za-z]/ && !/^(typedef|struct|enum|class|namespace|using|template|extern|#)/ {
      if (match($0, /[A-Za-z_][A-Za-z_0-9]*\(/)) {
        line = $0
        # The last name before a parenthesis on the line head is the function.
        head = substr(line, 1, index(line, "(") - 1)
        n = split(head, words, /[^A-Za-z_0-9]+/)
        current = words[n]
      }
    }
    /PL_DispatchTier\(|PL_DispatchSSE\(|CO_DispatchTierForWidth\(|CO_UseAccForWidth\(/ {
      if (current != "" && !(current in seen)) { print current; seen[current] = 1 }
    }
  ' "$file"
done
