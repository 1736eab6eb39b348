/*
 * Checks Gestalt and its companions against the running system. Version and memory selectors are
 * compared with uname and /proc/meminfo. Registered selectors follow the duplicate and replace
 * rules. sysctlbyname answers processor feature names the way /proc/cpuinfo does, and
 * NXGetLocalArchInfo describes the local architecture. Each call returns a status and writes its
 * answer through the pointer it is given.
 */
#include "platform/core/gestalt.h"
#include "platform/core/mac_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include <sys/utsname.h>

namespace {

TEST(PlatformGestalt, SystemFactsComeFromTheKernel) {
  SInt32 value = 0;
  ASSERT_EQ(Gestalt(gestaltSystemVersion, &value), noErr);
  EXPECT_GE(value, 0x1040);  // the least toolbox level the application asks for
  utsname u;
  ASSERT_EQ(uname(&u), 0);
  SInt32 major = -1, minor = -1;
  ASSERT_EQ(Gestalt(gestaltSystemVersionMajor, &major), noErr);
  ASSERT_EQ(Gestalt(gestaltSystemVersionMinor, &minor), noErr);
  // Compares "major.minor" with the same number of leading characters of the kernel release; for
  // example, major 6 and minor 5 give "6.5", which is compared with the first 3 characters of a
  // release such as "6.5.0".
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor),
            std::string(u.release).substr(0, std::to_string(major).size() + 1 + std::to_string(minor).size()));

  // Physical memory in megabytes agrees with /proc/meminfo (kB) within its rounding.
  ASSERT_EQ(Gestalt(gestaltPhysicalRAMSizeInMegabytes, &value), noErr);
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long kb = 0;
  // The first key of /proc/meminfo is expected to be MemTotal, given in kB.
  meminfo >> key >> kb;
  ASSERT_EQ(key, "MemTotal:");
  // A tolerance of 64 MB allows for rounding between kB and MB.
  EXPECT_NEAR(double(value), double(kb) / 1024.0, 64.0);

  // An unregistered selector and a null result pointer give different errors.
  EXPECT_EQ(Gestalt('zzzz', &value), gestaltUndefSelectorErr);
  EXPECT_EQ(Gestalt(gestaltSystemVersion, nullptr), paramErr);
}

TEST(PlatformGestalt, RegisteredSelectors) {
  SInt32 value = 0;
  // Replacing a selector that was never registered is refused.
  EXPECT_EQ(ReplaceGestaltValue('tst1', 1), gestaltUndefSelectorErr);
  ASSERT_EQ(NewGestaltValue('tst1', 0x07308000), noErr);
  EXPECT_EQ(NewGestaltValue('tst1', 2), gestaltDupSelectorErr);
  // Built-in selectors count as registered, so they cannot be added again.
  EXPECT_EQ(NewGestaltValue(gestaltSystemVersion, 2), gestaltDupSelectorErr);
  ASSERT_EQ(Gestalt('tst1', &value), noErr);
  EXPECT_EQ(value, 0x07308000);
  ASSERT_EQ(ReplaceGestaltValue('tst1', 5), noErr);
  ASSERT_EQ(Gestalt('tst1', &value), noErr);
  EXPECT_EQ(value, 5);
}

TEST(PlatformGestalt, SysctlNamesAnswerLikeTheKernel) {
  // Every x86-64 processor has SSE3 in practice; the answer must match cpuinfo's flag either way.
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, flags;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) == 0) {
      // Padding with spaces lets a pattern such as " pni " match only a whole flag, never part of
      // a longer flag name.
      flags = " " + line.substr(line.find(':') + 1) + " ";
      break;
    }
  }
  struct Case {
    const char *name;
    const char *cpuinfoFlag;
  } cases[] = {{"hw.optional.sse3", " pni "},
               {"hw.optional.supplementalsse3", " ssse3 "},
               {"hw.optional.sse4_1", " sse4_1 "},
               {"hw.optional.avx2_0", " avx2 "}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int value = -1;
    size_t size = sizeof value;
    ASSERT_EQ(sysctlbyname(c.name, &value, &size, nullptr, 0), 0);
    EXPECT_EQ(size, sizeof value);
    // Without a readable flags line, only the call and the size are checked.
    if (!flags.empty()) {
      EXPECT_EQ(value, flags.find(c.cpuinfoFlag) != std::string::npos ? 1 : 0);
    }
  }
  int value = 0;
  size_t size = sizeof value;
  ASSERT_EQ(sysctlbyname("hw.optional.64bitops", &value, &size, nullptr, 0), 0);
  EXPECT_EQ(value, sizeof(void *) == 8 ? 1 : 0);

  errno = 0;
  EXPECT_EQ(sysctlbyname("hw.optional.altivec", &value, &size, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  // A buffer of 2 bytes is too small for the int answer; errno already holds ENOENT, so EINVAL
  // shows that this call set it.
  size = 2;
  EXPECT_EQ(sysctlbyname("hw.optional.sse3", &value, &size, nullptr, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  UInt64 mem = 0;
  size = sizeof mem;
  ASSERT_EQ(sysctlbyname("hw.memsize", &mem, &size, nullptr, 0), 0);
  EXPECT_GT(mem, 0u);
}

TEST(PlatformGestalt, LocalArchitecture) {
  const NXArchInfo *arch = NXGetLocalArchInfo();
  ASSERT_NE(arch, nullptr);
#if defined(__x86_64__)
  // Only the low 24 bits of cputype are compared; the 64-bit ABI flag is checked on its own.
  EXPECT_EQ(arch->cputype & 0xFFFFFF, 7);
  EXPECT_NE(arch->cputype & CPU_ARCH_ABI64, 0);
  EXPECT_EQ(arch->byteorder, NX_LittleEndian);
#endif
}

}  // namespace
