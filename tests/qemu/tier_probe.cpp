// What the qemu entries check before they trust a run under an emulated processor: the tier the processor
// record finds there (printed: "scalar", "sse" or "avx2"); with the argument "avx2", that one AVX2
// instruction runs (printing 6), which a processor without AVX2 refuses with SIGILL; with "ssse3", that one
// SSSE3 instruction runs (printing 14), which a processor with SSE3 alone refuses with SIGILL.
#include "platform/core/processor_tier.h"

#include <cstdio>
#include <cstring>

int AddWithAvx2(int n);       // tier_probe_avx2.cpp
int ShuffleWithSsse3(int n);  // tier_probe_ssse3.cpp

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "avx2") == 0) {
    std::printf("%d\n", AddWithAvx2(argc + 1));
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "ssse3") == 0) {
    std::printf("%d\n", ShuffleWithSsse3(argc + 5));
    return 0;
  }
  std::printf("%s\n", PL_ProcessorTierName(PL_GetMachineTier()));
  return 0;
}
