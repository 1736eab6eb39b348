// The processor tier record: what it starts at, what a test may set, how a dispatch is capped and counted,
// and that the kernel files never read it or the processor (only dispatchers choose a tier).
#include "platform/core/processor_tier.h"

#include "platform/core/gestalt.h"
#include "platform/core/mac_errors.h"
#include "platform/core/vector_matrix.h"
#include "support/kernel_check.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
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

// ---- What the kernel files see ----------------------------------------------------------------------------

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool EndsWith(const std::string &text, const std::string &tail) {
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The kernel files: the only ones built with -msse3 or -mavx2 (*_sse.cpp, *_avx2.cpp) and the intrinsics
// helpers only they include (*_sse.h).
std::vector<fs::path> KernelFiles() {
  std::vector<fs::path> files;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(SourceDir() + "/src")) {
    const std::string name = entry.path().filename().string();
    if (EndsWith(name, "_sse.cpp") || EndsWith(name, "_avx2.cpp") || EndsWith(name, "_sse.h"))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Our headers that the files include ("folder/name.h" under src), and the ones those include, to the end.
std::set<fs::path> IncludedHeaders(const std::vector<fs::path> &files) {
  std::set<fs::path> headers;
  std::vector<fs::path> open = files;
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  while (!open.empty()) {
    const fs::path file = open.back();
    open.pop_back();
    std::istringstream lines(ReadFile(file));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const fs::path header = fs::path(SourceDir()) / "src" / m[1].str();
      if (fs::exists(header) && headers.insert(header.lexically_normal()).second) open.push_back(header);
    }
  }
  return headers;
}

// The code of a file: comments and the insides of string and character literals removed, line breaks kept.
// A #define keeps its body (a macro may define functions); other directives are dropped.
std::string CodeOf(const std::string &text) {
  std::string code;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = std::min(text.find("*/", i + 2), text.size());
      const auto from = text.begin() + std::ptrdiff_t(i), to = text.begin() + std::ptrdiff_t(end);
      code.append(size_t(std::count(from, to, '\n')), '\n');
      i = end + 2;
    } else if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i];
      size_t j = i + 1;
      while (j < text.size() && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
      code += quote;
      code += quote;
      i = j + 1;
    } else if (text.compare(i, 2, "\\\n") == 0) {
      code += ' ';
      i += 2;
    } else {
      code += text[i++];
    }
  }
  std::string kept;
  std::istringstream lines(code);
  const std::regex define(R"(^\s*#\s*define\s+\w+(\([^)]*\))?)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, define))
      kept += m.suffix().str() + ";";  // a statement of its own
    else if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] != '#')
      kept += line;
    kept += '\n';
  }
  return kept;
}

// A function a header defines at namespace scope: what precedes its body, the body, and where it starts.
struct Definition {
  std::string head;
  std::string body;
  int line;
  bool unnamedNamespace;
};

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  const std::regex word(R"(\w+)");
  for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) words.push_back(it->str());
  return words;
}

// The functions defined at namespace scope in `code` (CodeOf); the bodies of classes are skipped.
std::vector<Definition> FunctionDefinitions(const std::string &code) {
  std::vector<Definition> found;
  std::vector<bool> blocks;  // the namespaces and linkage blocks around, true for an unnamed namespace
  const std::regex typeHead(R"(^\s*(template\s*<.*>\s*)?(typedef\s+)?(struct|class|union|enum)\b)");
  size_t start = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i] == ';' || code[i] == '}') {
      if (code[i] == '}' && !blocks.empty()) blocks.pop_back();
      start = i + 1;
      continue;
    }
    if (code[i] != '{') continue;
    // The declaration before the body, its white space made single spaces.
    std::string head = std::regex_replace(code.substr(start, i - start), std::regex(R"(\s+)"), " ");
    std::vector<std::string> words = Words(head);
    if (!words.empty() && words.front() == "inline") words.erase(words.begin());
    if (words == std::vector<std::string>{"extern"} || (!words.empty() && words.front() == "namespace")) {
      blocks.push_back(words == std::vector<std::string>{"namespace"});
      start = i + 1;
      continue;
    }
    size_t end = i + 1;
    for (int depth = 1; end < code.size() && depth > 0; ++end)
      depth += code[end] == '{' ? 1 : code[end] == '}' ? -1 : 0;
    const size_t paren = head.find('(');
    if (paren != std::string::npos && head.find('=') > paren && !std::regex_search(head, typeHead)) {
      const int line = int(std::count(code.begin(), code.begin() + std::ptrdiff_t(i), '\n')) + 1;
      const bool unnamed = std::find(blocks.begin(), blocks.end(), true) != blocks.end();
      found.push_back({head, code.substr(i + 1, end - i - 2), line, unnamed});
    }
    i = end - 1;
    start = end;
  }
  return found;
}

// Only dispatchers choose a tier: no kernel file (*_sse.cpp, *_avx2.cpp, *_sse.h) asks the record, the
// processor record of the application or the processor itself, and neither does a function defined in a
// header they include (the record's own header aside), which a kernel could call.
TEST(ProcessorTier, KernelFilesNeverReadTheProcessor) {
  const std::vector<std::string> forbidden = {"PL_DispatchTier", "PL_DispatchSSE", "PL_GetProcessorTier",
                                              "PL_GetMachineTier", "DispatchTierForWidth", "UseAccForWidth",
                                              "procInfo",         "GL_Is",             "GL_GetProcessorInfo",
                                              "__builtin_cpu",    "cpuid",             "hw.optional",
                                              "sysctlbyname",     "getenv"};
  const std::vector<fs::path> kernels = KernelFiles();
  EXPECT_GT(kernels.size(), 20u) << "the kernel files were not found under " << SourceDir();
  for (const fs::path &file : kernels) {
    const std::string text = ReadFile(file);
    for (const std::string &word : forbidden)
      EXPECT_EQ(std::string::npos, text.find(word)) << file << " reads the processor (" << word << ")";
  }
  const std::set<fs::path> headers = IncludedHeaders(kernels);
  EXPECT_GT(headers.size(), 20u);
  for (const fs::path &header : headers) {
    if (header.filename() == "processor_tier.h") continue;
    for (const Definition &d : FunctionDefinitions(CodeOf(ReadFile(header))))
      for (const std::string &word : forbidden)
        EXPECT_EQ(std::string::npos, d.body.find(word))
            << header << ":" << d.line << " a kernel file may call this function, and it reads the processor ("
            << word << ")";
  }
}

// A header included by kernel files gives every function it defines internal linkage (static, consteval or
// an unnamed namespace): an inline function with external linkage that the compiler builds out of line in an
// *_avx2.cpp file is one copy among the scalar and SSE files' copies, and the linker keeps any one of them,
// so the scalar and SSE paths could run AVX2 instructions on a processor without them.
TEST(ProcessorTier, HeadersOfKernelFilesDefineOnlyFunctionsOfTheirOwn) {
  const std::vector<fs::path> kernels = KernelFiles();
  std::set<fs::path> headers = IncludedHeaders(kernels);
  for (const fs::path &file : kernels)
    if (file.extension() == ".h") headers.insert(file);
  int definitions = 0;
  for (const fs::path &header : headers) {
    for (const Definition &d : FunctionDefinitions(CodeOf(ReadFile(header)))) {
      ++definitions;
      const std::vector<std::string> words = Words(d.head);
      const bool internal = d.unnamedNamespace || std::count(words.begin(), words.end(), "static") > 0 ||
                            std::count(words.begin(), words.end(), "consteval") > 0;
      EXPECT_TRUE(internal) << header << ":" << d.line << " defines a function with external linkage: "
                            << d.head;
    }
  }
  EXPECT_GT(definitions, 100) << "the function definitions of the headers were not found";
}

}  // namespace
