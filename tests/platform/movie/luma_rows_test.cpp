// The luma plane of '2vuy' lines: every kernel takes byte 1 of each pixel and nothing else, at every width up
// to a few steps and at a PAL line, from exact-size input lines into guarded outputs (nothing read or written
// outside a line).
#include "platform/movie/luma_rows.h"

#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using bz_test::GuardedBuffer;

TEST(LumaRows, EveryKernelTakesTheLumaBytesOnly) {
  std::srand(11);
  for (SInt32 width : {1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 47, 48, 49, 720}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    // An exact-size line, so that AddressSanitizer sees a read past it.
    std::vector<UInt8> line(2 * static_cast<size_t>(width));
    std::vector<UInt8> expected(static_cast<size_t>(width));
    for (SInt32 x = 0; x < width; ++x) {
      line[2 * size_t(x)] = UInt8(std::rand());  // chroma: must not leak into the plane
      expected[size_t(x)] = line[2 * size_t(x) + 1] = UInt8(std::rand());
    }
    for (int path : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "path " << path);
      GuardedBuffer y(static_cast<size_t>(width));
      if (path == 0) PL_Take2vuyLumaRow(line.data(), width, y.data());
      if (path == 1) PL_Take2vuyLumaRowAcc(line.data(), width, y.data());
      if (path == 2) PL_Take2vuyLumaRowUni(true, line.data(), width, y.data());
      EXPECT_TRUE(bz_test::BytesEqual(expected.data(), y.data(), size_t(width), 1));
      EXPECT_TRUE(y.CheckGuards());
    }
  }
}

}  // namespace
