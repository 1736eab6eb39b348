// The processor tier record (see the header).
#include "platform/core/processor_tier.h"

#include "platform/core/gestalt.h"
#include "platform/core/mac_errors.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace pl_detail {
std::atomic<SInt32> gProcessorTier{0};
std::atomic<bool> gCountTierRuns{false};
constinit thread_local UInt64 tTierRuns[4] = {};
}  // namespace pl_detail

namespace {

bool Feature(const char *name) {
  int value = 0;
  size_t size = sizeof value;
  return sysctlbyname(name, &value, &size, nullptr, 0) == 0 && value != 0;
}

// The tier at start-up: the machine's, lowered by BZ_CPU_TIER. A value that names no tier, or one the
// processor lacks, is told on standard error (once) and leaves the best tier that can run.
SInt32 StartUpTier() {
  const PL_ProcessorTier machine = PL_GetMachineTier();
  const char *asked = std::getenv("BZ_CPU_TIER");
  if (asked == nullptr || *asked == '\0') return machine;
  PL_ProcessorTier tier = machine;
  if (PL_ProcessorTierFromName(asked, &tier) != noErr) {
    std::fprintf(stderr, "BZ_CPU_TIER=%s is not scalar, sse or avx2: the kernels run at %s\n", asked,
                 PL_ProcessorTierName(machine));
    return machine;
  }
  if (tier > machine) {
    std::fprintf(stderr, "BZ_CPU_TIER=%s: this processor has no %s, the kernels run at %s\n", asked,
                 PL_ProcessorTierName(tier), PL_ProcessorTierName(machine));
    return machine;
  }
  return tier;
}

}  // namespace

SInt32 pl_detail::ReadProcessorTier() {
  // Several threads may come here first; they all read the same answer, and the first store wins.
  static const SInt32 startUp = StartUpTier();
  SInt32 expected = 0;
  gProcessorTier.compare_exchange_strong(expected, startUp, std::memory_order_relaxed);
  return gProcessorTier.load(std::memory_order_relaxed);
}

PL_ProcessorTier PL_GetMachineTier() {
  static const PL_ProcessorTier machine = [] {
    if (!Feature("hw.optional.sse3")) return kPL_ScalarTier;
    return Feature("hw.optional.avx2_0") ? kPL_AVX2Tier : kPL_SSETier;
  }();
  return machine;
}

PL_ProcessorTier PL_GetProcessorTier() {
  const SInt32 tier = pl_detail::gProcessorTier.load(std::memory_order_relaxed);
  return PL_ProcessorTier(tier != 0 ? tier : pl_detail::ReadProcessorTier());
}

OSStatus PL_ProcessorTierFromName(const char *name, PL_ProcessorTier *tier) {
  if (name == nullptr || tier == nullptr) return paramErr;
  for (const PL_ProcessorTier t : {kPL_ScalarTier, kPL_SSETier, kPL_AVX2Tier}) {
    if (strcasecmp(name, PL_ProcessorTierName(t)) == 0) {
      *tier = t;
      return noErr;
    }
  }
  return paramErr;
}

const char *PL_ProcessorTierName(PL_ProcessorTier tier) {
  switch (tier) {
    case kPL_ScalarTier: return "scalar";
    case kPL_SSETier: return "sse";
    case kPL_AVX2Tier: return "avx2";
  }
  return "unknown";
}
