/*
 * Test helpers for low-level kernels: random data from one seed per run, guarded buffers that
 * catch stray writes, and comparators that return gtest assertion results naming the first
 * mismatch and the largest difference. TestSeed feeds Rng, and the fill functions take that
 * generator, so a failing run repeats under the same BZ_TEST_SEED. TempDir and SourceDir give
 * tests a scratch folder and the resource root.
 */
#include "support/kernel_check.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <stdlib.h>

namespace bz_test {

uint32_t TestSeed() {
  // Read once per process; strtoul with base 0 takes decimal, 0x hex or leading-0 octal, and text
  // that is no number gives 0.
  static const uint32_t seed = [] {
    const char *env = std::getenv("BZ_TEST_SEED");
    return env ? uint32_t(std::strtoul(env, nullptr, 0)) : 20261210u;
  }();
  return seed;
}

std::mt19937 &Rng() {
  // Each thread gets its own generator, all starting from the same seed.
  thread_local std::mt19937 rng(TestSeed());
  return rng;
}

void FillRandomBytes(void *dst, size_t n, std::mt19937 &rng) { FillRandomBytes(dst, n, 0, 255, rng); }

void FillRandomBytes(void *dst, size_t n, uint8_t lo, uint8_t hi, std::mt19937 &rng) {
  // The distribution is over int, as uniform_int_distribution does not accept 8-bit types; values
  // lie in [lo, hi], so lo must not exceed hi.
  std::uniform_int_distribution<int> dist(lo, hi);
  auto *p = static_cast<uint8_t *>(dst);
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(dist(rng));
}

void FillRandomFloats(float *dst, size_t n, float lo, float hi, std::mt19937 &rng) {
  // Values fall in [lo, hi).
  std::uniform_real_distribution<float> dist(lo, hi);
  for (size_t i = 0; i < n; ++i) dst[i] = dist(rng);
}

GuardedBuffer::GuardedBuffer(size_t size, size_t offset) : size_(size) {
  // The whole allocation starts as sentinel: usable size, a guard on each side, alignment slack
  // and the offset.
  storage_.assign(size + 2 * kGuard + 64 + offset, kSentinel);
  auto base = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
  // Rounds up to a 64-byte boundary: storage at 0x1010 gives base 0x1050 and aligned 0x1080, so
  // front_ is 112 with offset 0 and the tail keeps 80 sentinel bytes; each side keeps at least 64.
  uintptr_t aligned = (base + 63) & ~uintptr_t(63);
  data_ = reinterpret_cast<uint8_t *>(aligned + offset);
  front_ = size_t(data_ - storage_.data());
  std::memset(data_, 0, size_);
}

::testing::AssertionResult GuardedBuffer::CheckGuards() const {
  // Scanning from the start, a bad front reports the stray byte farthest from data().
  for (size_t i = 0; i < front_; ++i) {
    if (storage_[i] != kSentinel)
      return ::testing::AssertionFailure() << "write " << (front_ - i) << " bytes before the buffer";
  }
  // Counted from zero: a write to data()[size()] reports 0 bytes.
  for (size_t i = front_ + size_; i < storage_.size(); ++i) {
    if (storage_[i] != kSentinel)
      return ::testing::AssertionFailure() << "write " << (i - front_ - size_) << " bytes past the buffer end";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult BytesEqual(const uint8_t *expected, const uint8_t *actual, size_t rowBytes, size_t rows,
                                      size_t stride, int tolerance) {
  // A zero stride means packed rows.
  if (stride == 0) stride = rowBytes;
  int largest = 0;
  size_t badCount = 0;
  size_t firstX = 0, firstY = 0;
  int firstExpected = 0, firstActual = 0;
  for (size_t y = 0; y < rows; ++y) {
    for (size_t x = 0; x < rowBytes; ++x) {
      int e = expected[y * stride + x];
      int a = actual[y * stride + x];
      int d = std::abs(e - a);
      // largest covers every byte; only bytes above tolerance count. Tolerance 1, expected 10,
      // actual 12: one bad byte, largest 2.
      if (d > largest) largest = d;
      if (d > tolerance) {
        if (badCount == 0) {
          firstX = x;
          firstY = y;
          firstExpected = e;
          firstActual = a;
        }
        ++badCount;
      }
    }
  }
  if (badCount == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << badCount << " bytes differ by more than " << tolerance << "; first at (x "
                                       << firstX << ", y " << firstY << "): expected " << firstExpected << ", got "
                                       << firstActual << "; largest difference " << largest;
}

::testing::AssertionResult FloatsNear(const float *expected, const float *actual, size_t n, float eps) {
  float largest = 0;
  for (size_t i = 0; i < n; ++i) {
    // NaN matches only NaN; a NaN on one side makes d NaN, which !(d <= eps) treats as a mismatch.
    if (std::isnan(expected[i]) && std::isnan(actual[i])) continue;
    float d = std::fabs(expected[i] - actual[i]);
    if (!(d <= eps)) {
      for (size_t j = i; j < n; ++j) {
        float dj = std::fabs(expected[j] - actual[j]);
        if (dj > largest) largest = dj;
      }
      return ::testing::AssertionFailure() << "first mismatch at " << i << ": expected " << expected[i] << ", got "
                                           << actual[i] << " (eps " << eps << ", largest difference from there "
                                           << largest << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

static int64_t OrderedBits(float f) {
  int32_t i;
  std::memcpy(&i, &f, sizeof i);
  // Maps bits onto one ordered integer line: both zeros give 0, the smallest positive and negative
  // denormals give 1 and -1, so they are 2 ulps apart.
  return i < 0 ? int64_t(INT32_MIN) - i : i;
}

::testing::AssertionResult FloatsWithinUlps(const float *expected, const float *actual, size_t n, int ulps) {
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(expected[i]) && std::isnan(actual[i])) continue;
    // int64_t keeps the difference from overflowing.
    int64_t d = OrderedBits(expected[i]) - OrderedBits(actual[i]);
    if (d < 0) d = -d;
    if (d > ulps)
      return ::testing::AssertionFailure() << "first mismatch at " << i << ": expected " << expected[i] << ", got "
                                           << actual[i] << " (" << d << " ulps, allowed " << ulps << ")";
  }
  return ::testing::AssertionSuccess();
}

TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string &parent) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = (parent.empty() ? std::string(tmp && *tmp ? tmp : "/tmp") : parent) + "/bztest-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp rewrites XXXXXX in place, so it needs this writable, zero-terminated copy.
  char *made = mkdtemp(buf.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A failed removal is ignored, not thrown from the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string SourceDir() {
  const char *env = std::getenv("BZ_SOURCE_DIR");
  // An empty variable counts as unset; then the build's default, else the current folder.
  if (env && *env) return env;
#ifdef BZ_SOURCE_DIR_DEFAULT
  return BZ_SOURCE_DIR_DEFAULT;
#else
  return ".";
#endif
}

}  // namespace bz_test
