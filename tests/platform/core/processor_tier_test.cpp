// The processor tier record: what it starts at, what a test may set, how a dispatch is capped and counted,
// and that the kernel files never read it or the processor (only dispatchers choose a tier).
#include "platform/core/processor_tier.h"

#include "platform/core/gestalt.h"
#include "platform/core/mac_errors.h"
#include "platform/core/vector_matrix.h"
#include "support/kernel_check.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bz_test;

bool Feature(const char *name) {
  int value = 0;
  size_t size = sizeof value;
  return sysctlbyname(name, &value, &size, nullptr, 0) == 0 && value != 0;
}

TEST(ProcessorTier, MachineTierIsTheHighestTheProcessorRuns) {
  const PL_ProcessorTier expected =
      !Feature("hw.optional.sse3") ? kPL_ScalarTier : Feature("hw.optional.avx2_0") ? kPL_AVX2Tier : kPL_SSETier;
  EXPECT_EQ(expected, PL_GetMachineTier());
}

// Run by CTest once more with BZ_CPU_TIER set (tests/CMakeLists.txt): the record starts at the machine's tier,
// lowered by the variable when it names a lower one.
TEST(ProcessorTier, StartsAtTheMachineTierCappedByTheEnvironment) {
  const char *asked = std::getenv("BZ_CPU_TIER");
  PL_ProcessorTier expected = PL_GetMachineTier();
  PL_ProcessorTier named = kPL_ScalarTier;
  if (asked != nullptr && PL_ProcessorTierFromName(asked, &named) == noErr && named < expected) expected = named;
  EXPECT_EQ(expected, PL_GetProcessorTier()) << "BZ_CPU_TIER=" << (asked ? asked : "(not set)");
}

TEST(ProcessorTier, TestsSetEveryTierTheMachineHasAndNoOther) {
  const PL_ProcessorTier before = PL_GetProcessorTier();
  for (const PL_ProcessorTier tier : MachineTiers()) {
    EXPECT_EQ(noErr, PL_SetProcessorTier(tier));
    EXPECT_EQ(tier, PL_GetProcessorTier());
  }
  const PL_ProcessorTier last = PL_GetProcessorTier();
  for (const SInt32 bad : {0, -1, 4, 100}) {
    EXPECT_EQ(paramErr, PL_SetProcessorTier(PL_ProcessorTier(bad))) << bad;
    EXPECT_EQ(last, PL_GetProcessorTier()) << "a refused tier changes nothing";
  }
  if (PL_GetMachineTier() < kPL_AVX2Tier) {
    EXPECT_EQ(paramErr, PL_SetProcessorTier(PL_ProcessorTier(PL_GetMachineTier() + 1))) << "above the machine's";
  }
  EXPECT_EQ(noErr, PL_SetProcessorTier(before));
}

TEST(ProcessorTier, NamesReadInAnyCaseAndNothingElse) {
  struct Case {
    const char *name;
    OSStatus err;
    PL_ProcessorTier tier;
  };
  const Case cases[] = {{"scalar", noErr, kPL_ScalarTier}, {"SSE", noErr, kPL_SSETier}, {"Avx2", noErr, kPL_AVX2Tier},
                        {"", paramErr, kPL_ScalarTier},     {"avx", paramErr, kPL_ScalarTier},
                        {"sse3", paramErr, kPL_ScalarTier}, {" sse", paramErr, kPL_ScalarTier},
                        {nullptr, paramErr, kPL_ScalarTier}};
  for (const Case &c : cases) {
    PL_ProcessorTier tier = kPL_ScalarTier;
    EXPECT_EQ(c.err, PL_ProcessorTierFromName(c.name, &tier)) << (c.name ? c.name : "NULL");
    if (c.err == noErr) {
      EXPECT_EQ(c.tier, tier) << c.name;
      EXPECT_EQ(PL_ProcessorTierFromName(PL_ProcessorTierName(tier), &tier), noErr);
    }
  }
  EXPECT_STREQ("unknown", PL_ProcessorTierName(PL_ProcessorTier(0)));
}

TEST(ProcessorTier, DispatchTakesTheLowerOfOfferAndRecordAndCountsPerThread) {
  for (const PL_ProcessorTier tier : MachineTiers()) {
    ScopedProcessorTier scoped(tier);
    for (const PL_ProcessorTier offered : {kPL_ScalarTier, kPL_SSETier, kPL_AVX2Tier}) {
      const PL_TierRuns before = PL_GetTierRuns();
      const PL_ProcessorTier ran = PL_DispatchTier(offered);
      const PL_TierRuns after = PL_GetTierRuns();
      EXPECT_EQ(std::min(tier, offered), ran);
      EXPECT_EQ(after.scalar + after.sse + after.avx2, before.scalar + before.sse + before.avx2 + 1);
      EXPECT_EQ(1u, ran == kPL_ScalarTier ? after.scalar - before.scalar
                    : ran == kPL_SSETier  ? after.sse - before.sse
                                          : after.avx2 - before.avx2);
    }
    EXPECT_EQ(PL_DispatchSSE(true), tier >= kPL_SSETier);
    EXPECT_FALSE(PL_DispatchSSE(false));
  }
  // Another thread's dispatches are its own.
  const PL_TierRuns mine = PL_GetTierRuns();
  std::thread([] {
    for (int i = 0; i < 5; ++i) PL_DispatchTier(kPL_ScalarTier);
    EXPECT_EQ(5u, PL_GetTierRuns().scalar);
  }).join();
  EXPECT_EQ(mine.scalar, PL_GetTierRuns().scalar);
}

TEST(ProcessorTier, MatrixProductsFollowTheRecord) {
  std::vector<float> A(256, 1.5f), B(256, -0.25f), Z(256);
  ExpectFollowsTierRecord({"sMultMatMat_8x8", kPL_AVX2Tier, [&] { sMultMatMat_8x8(A.data(), B.data(), Z.data()); }});
  ExpectFollowsTierRecord(
      {"sMultMatMat_16x16", kPL_AVX2Tier, [&] { sMultMatMat_16x16(A.data(), B.data(), Z.data()); }});
}

// Only dispatchers choose a tier: no kernel file (*_sse.cpp, *_avx2.cpp, *_sse.h) asks the record, the
// processor record of the application or the processor itself.
TEST(ProcessorTier, KernelFilesNeverReadTheProcessor) {
  namespace fs = std::filesystem;
  const std::vector<std::string> forbidden = {"PL_DispatchTier", "PL_DispatchSSE", "PL_GetProcessorTier",
                                              "PL_GetMachineTier", "DispatchTierForWidth", "UseAccForWidth",
                                              "procInfo",         "GL_Is",             "GL_GetProcessorInfo",
                                              "__builtin_cpu",    "cpuid",             "hw.optional",
                                              "sysctlbyname",     "getenv"};
  int kernelFiles = 0;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(SourceDir() + "/src")) {
    const std::string name = entry.path().filename().string();
    auto endsWith = [&](const std::string &tail) {
      return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (!endsWith("_sse.cpp") && !endsWith("_avx2.cpp") && !endsWith("_sse.h")) continue;
    ++kernelFiles;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    for (const std::string &word : forbidden)
      EXPECT_EQ(std::string::npos, text.str().find(word)) << entry.path() << " reads the processor (" << word << ")";
  }
  EXPECT_GT(kernelFiles, 20) << "the kernel files were not found under " << SourceDir();
}

}  // namespace
