// Decompression of single images and sequences: the own 4:2:2 reorders are exact both ways, targets of
// every offered format are filled, source rectangles and matrices place (and clip) the picture, completion
// procedures and sequence ends behave, two-field Motion-JPEG samples become one interlaced frame, and bad
// input gives error numbers.
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/movie/decompression.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Every fixture frame here is 48 by 32 pixels, so a 4:2:2 row is kW * 2 = 96 bytes and a whole
// frame is 48 * 32 * 2 = 3072 bytes.
constexpr int kW = 48, kH = 32;

// Lets Desc own the handle that the fixture returns and release it with DisposeHandle when it goes
// out of scope.
struct DescDeleter {
  void operator()(ImageDescriptionHandle h) const { DisposeHandle(reinterpret_cast<Handle>(h)); }
};
using Desc = std::unique_ptr<ImageDescription *, DescDeleter>;
// Lets World own a GWorld and dispose of it when it goes out of scope.
struct WorldDeleter {
  void operator()(GWorldPtr w) const { DisposeGWorld(w); }
};
using World = std::unique_ptr<std::remove_pointer_t<GWorldPtr>, WorldDeleter>;

// Starts from the fixture description of the given size, then overwrites only the codec type and
// dataSize. A width of 0 or a foreign type is used later to build bad descriptions.
Desc MakeDesc(OSType cType, int width, int height, SInt32 dataSize) {
  Desc d(bz_test::NewFixtureImageDescription(width, height));
  (*d)->cType = cType;
  (*d)->dataSize = dataSize;
  return d;
}

// Rect fields run top, left, bottom, right, so the height comes third. A failure is recorded with
// EXPECT rather than ASSERT because the helper returns a value, and the World may then hold null.
World MakeWorld(OSType format, int width, int height) {
  Rect bounds{0, 0, SInt16(height), SInt16(width)};
  GWorldPtr w = nullptr;
  EXPECT_EQ(noErr, QTNewGWorld(&w, format, &bounds, nullptr, nullptr, 0));
  return World(w);
}

// '2vuy' (Cb Y0 Cr Y1) to 'yuvs' (Y0 Cb Y1 Cr), and 'yuv2' (the same with signed chroma).
std::vector<UInt8> ToYuvs(const std::vector<UInt8> &uyvy, bool signedChroma) {
  std::vector<UInt8> out(uyvy.size());
  // Works on one 4-byte pixel pair per step, so a trailing partial group stays zero. Example: 2vuy
  // {Cb 0x10, Y0 0x50, Cr 0xF0, Y1 0x60} gives yuvs {0x50, 0x10, 0x60, 0xF0}. With signed chroma,
  // Cb becomes 0x10^0x80 = 0x90 and Cr becomes 0xF0^0x80 = 0x70, moving the 128 midpoint to 0.
  for (size_t i = 0; i + 3 < uyvy.size(); i += 4) {
    UInt8 flip = signedChroma ? 0x80 : 0;
    out[i] = uyvy[i + 1];
    out[i + 1] = uyvy[i] ^ flip;
    out[i + 2] = uyvy[i + 3];
    out[i + 3] = uyvy[i + 2] ^ flip;
  }
  return out;
}

// Copies only rowBytesUsed bytes from each row and steps by the pixmap's own row bytes, so any row
// padding is left out and comparisons see picture bytes only.
std::vector<UInt8> WorldBytes(GWorldPtr w, int rowBytesUsed, int height) {
  PixMapHandle pm = GetGWorldPixMap(w);
  const UInt8 *base = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(pm));
  std::vector<UInt8> out;
  for (int y = 0; y < height; ++y)
    out.insert(out.end(), base + size_t(y) * size_t(GetPixRowBytes(pm)),
               base + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(rowBytesUsed));
  return out;
}

struct ReorderCase {
  OSType cType;
  bool isSigned;
};

TEST(Decompression, OwnYCbCr422FormatsConvertExactlyBothWays) {
  const std::vector<UInt8> pattern = bz_test::FixtureFramePattern(3, kW, kH);
  // 'yuvu' is built with ToYuvs and flipped chroma as well, so this test expects it in the yuvs
  // byte order with signed chroma, like 'yuv2'.
  const ReorderCase cases[] = {{'2vuy', false}, {'yuvs', false}, {'yuv2', true}, {'yuvu', true}};
  for (ReorderCase c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << std::hex << c.cType);
    // The source is the same pattern laid out in this codec's byte order; for '2vuy' the pattern
    // is already in that order.
    std::vector<UInt8> source = c.cType == '2vuy' ? pattern : ToYuvs(pattern, c.isSigned);
    Desc desc = MakeDesc(c.cType, kW, kH, SInt32(source.size()));
    // Into '2vuy': back to the pattern.
    World uyvy = MakeWorld(k2vuyPixelFormat, kW, kH);
    // First direction: decode from the codec's own layout into a '2vuy' world.
    ASSERT_EQ(noErr, DecompressImage(reinterpret_cast<Ptr>(source.data()), desc.get(), GetGWorldPixMap(uyvy.get()),
                                     nullptr, nullptr, srcCopy, nullptr));
    EXPECT_EQ(pattern, WorldBytes(uyvy.get(), kW * 2, kH));
    // From '2vuy' into this format: the source bytes.
    Desc patternDesc = MakeDesc('2vuy', kW, kH, SInt32(pattern.size()));
    World target = MakeWorld(c.cType, kW, kH);
    // The const_cast is only there because DecompressImage takes a non-const Ptr.
    ASSERT_EQ(noErr, DecompressImage(reinterpret_cast<Ptr>(const_cast<UInt8 *>(pattern.data())), patternDesc.get(),
                                     GetGWorldPixMap(target.get()), nullptr, nullptr, srcCopy, nullptr));
    // Second direction: the result must equal the source byte for byte, so no rounding is allowed
    // either way.
    EXPECT_EQ(source, WorldBytes(target.get(), kW * 2, kH));
  }
}

TEST(Decompression, PlanarAndRgbTargetsGetLumaAndLevels) {
  // Left half white (Y 235), right half black (Y 16), neutral chroma.
  std::vector<UInt8> frame(size_t(kW) * kH * 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; x += 2) {
      // Each step writes one 4-byte pixel pair, Cb Y0 Cr Y1. For example, y = 1 and x = 2 start at
      // byte (48 + 2) * 2 = 100.
      UInt8 *p = frame.data() + (size_t(y) * kW + size_t(x)) * 2;
      UInt8 luma = x < kW / 2 ? 235 : 16;
      p[0] = 128, p[1] = luma, p[2] = 128, p[3] = luma;
    }
  Desc desc = MakeDesc('2vuy', kW, kH, SInt32(frame.size()));

  World planar = MakeWorld(kYUV420PixelFormat, kW, kH);
  ASSERT_EQ(noErr, DecompressImage(reinterpret_cast<Ptr>(frame.data()), desc.get(), GetGWorldPixMap(planar.get()),
                                   nullptr, nullptr, srcCopy, nullptr));
  // Reads two big-endian 32-bit words from the start of the planar buffer: the offset of the Y
  // plane and the row bytes of the Y plane. Every luma byte is then found through them.
  const UInt8 *base = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(GetGWorldPixMap(planar.get())));
  UInt32 offY = UInt32(base[0]) << 24 | UInt32(base[1]) << 16 | UInt32(base[2]) << 8 | base[3];
  UInt32 rowY = UInt32(base[4]) << 24 | UInt32(base[5]) << 16 | UInt32(base[6]) << 8 | base[7];
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(x < kW / 2 ? 235 : 16, base[offY + size_t(y) * rowY + size_t(x)]);

  // The same frame goes into 32-bit ARGB, where the 16..235 luma range must spread out to about
  // 0..255.
  World argb = MakeWorld(k32ARGBPixelFormat, kW, kH);
  ASSERT_EQ(noErr, DecompressImage(reinterpret_cast<Ptr>(frame.data()), desc.get(), GetGWorldPixMap(argb.get()),
                                   nullptr, nullptr, srcCopy, nullptr));
  std::vector<UInt8> pixels = WorldBytes(argb.get(), kW * 4, kH);
  // A, R, G, B in memory: opaque white on the left, opaque black on the right (away from the edge).
  for (int x : {0, 10, 20}) {
    const UInt8 *p = pixels.data() + size_t(5 * kW + x) * 4;
    EXPECT_EQ(255, p[0]);
    for (int i = 1; i < 4; ++i) EXPECT_GE(p[i], 253) << "x " << x;
  }
  for (int x : {28, 40, 47}) {
    const UInt8 *p = pixels.data() + size_t(5 * kW + x) * 4;
    EXPECT_EQ(255, p[0]);
    for (int i = 1; i < 4; ++i) EXPECT_LE(p[i], 2) << "x " << x;
  }
}

// A sequence from the white left half through a matrix that halves it, into an ARGB world prefilled with a
// sentinel: only the mapped rectangle (clipped to the world) changes, and it is white.
struct PlacementCase {
  const char *name;
  SInt16 left, top;  // where the half-size picture's corner lands
};

class SequencePlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(SequencePlacement, SourceRectangleAndMatrixPlaceAndClipThePicture) {
  const PlacementCase &c = GetParam();
  // The world is a 40 by 40 square, smaller than the 48 by 32 frame in width and larger in height.
  constexpr int kWorld = 40;
  std::vector<UInt8> frame(size_t(kW) * kH * 2);
  // Steps over one pixel pair at a time. The pixel index is i / 2 and the column is that index
  // modulo kW. Example: i = 48 is pixel 24, which is not below 24, so it is black.
  for (size_t i = 0; i < frame.size(); i += 4) {
    bool left = (i / 2) % kW < kW / 2;
    frame[i] = 128, frame[i + 1] = left ? 235 : 16, frame[i + 2] = 128, frame[i + 3] = left ? 235 : 16;
  }
  Desc desc = MakeDesc('2vuy', kW, kH, SInt32(frame.size()));
  World world = MakeWorld(k32ARGBPixelFormat, kWorld, kWorld);
  PixMapHandle pm = GetGWorldPixMap(world.get());
  UInt8 *base = reinterpret_cast<UInt8 *>(GetPixBaseAddr(pm));
  // Fills every byte, row padding included, so any write by the decoder shows up.
  std::memset(base, 0x5A, size_t(GetPixRowBytes(pm)) * kWorld);

  Rect srcRect{0, 0, SInt16(kH), SInt16(kW / 2)};  // 24 x 32, the white half
  // The target is a quarter of the frame's width (12) and half its height (16), which halves the
  // 24 by 32 white source both ways. For "inside" it is {top 6, left 4, bottom 22, right 16}.
  Rect dstRect{c.top, c.left, SInt16(c.top + kH / 2), SInt16(c.left + kW / 4)};
  MatrixRecord matrix;
  // Builds a scale of 0.5 on both axes plus the translation to dstRect's corner.
  RectMatrix(&matrix, &srcRect, &dstRect);
  ImageSequence seq = 0;
  ASSERT_EQ(noErr, DecompressSequenceBeginS(&seq, desc.get(), nullptr, 0, world.get(), nullptr, &srcRect, &matrix,
                                            srcCopy, nullptr, 0, codecNormalQuality, anyCodec));
  // Decompression sequence ids are expected to be positive and below
  // kPL_FirstCompressionSequenceID, the start of the compression range.
  EXPECT_GT(seq, 0);
  EXPECT_LT(seq, kPL_FirstCompressionSequenceID);
  ASSERT_EQ(noErr, DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), SInt32(frame.size()), 0,
                                            nullptr, nullptr));
  for (int y = 0; y < kWorld; ++y)
    for (int x = 0; x < kWorld; ++x) {
      const UInt8 *p = base + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(x) * 4;
      // Uses the unclipped dstRect but only visits pixels inside the world, so clipping shows as
      // the visible part alone turning white. For "overLeftAndTopEdges" that is columns 0..5 and
      // rows 0..11. For "outside" no pixel counts as inside, so every pixel must keep the
      // sentinel.
      bool inside = x >= dstRect.left && x < dstRect.right && y >= dstRect.top && y < dstRect.bottom;
      if (inside) {
        ASSERT_EQ(255, p[0]) << x << "," << y;
        // p[2] is red in A, R, G, B order; white must reach at least 250.
        ASSERT_GE(p[2], 250) << x << "," << y;
      } else {
        // Alpha also keeps the 0x5A sentinel, which shows the pixel was never written at all, not
        // just written in the same colour.
        ASSERT_EQ(0x5A, p[0]) << x << "," << y;
        ASSERT_EQ(0x5A, p[2]) << x << "," << y;
      }
    }
  EXPECT_EQ(noErr, CDSequenceEnd(seq));
}

const PlacementCase kPlacements[] = {
    {"inside", 4, 6},
    {"overLeftAndTopEdges", -6, -4},
    {"overRightAndBottomEdges", 30, 32},
    {"outside", 50, 50},
};

// Names each instance after its case, so the names must be unique and valid test identifiers.
INSTANTIATE_TEST_SUITE_P(Places, SequencePlacement, ::testing::ValuesIn(kPlacements),
                         [](const testing::TestParamInfo<PlacementCase> &info) {
                           return std::string(info.param.name);
                         });

struct Completion {
  int calls = 0;
  // Starts at 1 rather than noErr, so a completion that never sets it cannot look like success.
  OSErr result = 1;
  SInt16 flags = 0;
};

void RecordCompletion(OSErr result, SInt16 flags, long refcon) {
  // The refcon carries a pointer to the caller's Completion, round-tripped through long.
  auto *c = reinterpret_cast<Completion *>(refcon);
  ++c->calls;
  c->result = result;
  c->flags = flags;
}

TEST(DecompressionSequence, CompletionProcedureGetsTheResultAndTheCallReturnsNoErr) {
  std::vector<UInt8> frame = bz_test::FixtureFramePattern(1, kW, kH);
  Desc desc = MakeDesc('2vuy', kW, kH, SInt32(frame.size()));
  World world = MakeWorld(k2vuyPixelFormat, kW, kH);
  ImageSequence seq = 0;
  ASSERT_EQ(noErr, DecompressSequenceBeginS(&seq, desc.get(), nullptr, 0, world.get(), nullptr, nullptr, nullptr,
                                            srcCopy, nullptr, 0, codecLosslessQuality, bestFidelityCodec));
  Completion done;
  ICMCompletionProcRecord record{RecordCompletion, reinterpret_cast<long>(&done)};
  // Preset to 7 so that the later check for 0 shows the call really wrote it.
  CodecFlags outFlags = 7;
  EXPECT_EQ(noErr, DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(frame.data()), SInt32(frame.size()), 0,
                                               &outFlags, &record, nullptr));
  EXPECT_EQ(1, done.calls);
  EXPECT_EQ(noErr, done.result);
  // A single completion call reports that both the source and the destination are done.
  EXPECT_EQ(codecCompletionSource | codecCompletionDest, done.flags);
  EXPECT_EQ(0, outFlags);
  EXPECT_EQ(frame, WorldBytes(world.get(), kW * 2, kH));

  // A frame shorter than the picture: the completion gets the error; without one the call returns it.
  EXPECT_EQ(noErr, DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), 100, 0, nullptr, &record));
  // That 100-byte frame is far short of the 3072 bytes needed. The error goes to the completion
  // while the call itself still returned noErr.
  EXPECT_EQ(2, done.calls);
  EXPECT_EQ(codecBadDataErr, done.result);
  // Without a completion record the same short frame makes the call return the error directly.
  EXPECT_EQ(codecBadDataErr,
            DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), 100, 0, nullptr, nullptr));
  // Scheduled display is not offered.
  ICMFrameTimePtr someTime = reinterpret_cast<ICMFrameTimePtr>(&done);
  EXPECT_EQ(paramErr, DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(frame.data()), SInt32(frame.size()), 0,
                                                  nullptr, nullptr, someTime));
  EXPECT_EQ(noErr, CDSequenceEnd(seq));
  // An ended sequence is unknown.
  EXPECT_EQ(paramErr, DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), SInt32(frame.size()), 0,
                                               nullptr, nullptr));
  // Ending a sequence a second time is refused, just like feeding it a frame after the end.
  EXPECT_EQ(paramErr, CDSequenceEnd(seq));
}

TEST(DecompressionSequence, SequenceEndKnowsOnlyLiveSequences) {
  // Sequence 0 ends with noErr, while an id that was never handed out gives paramErr.
  EXPECT_EQ(noErr, CDSequenceEnd(0));
  EXPECT_EQ(paramErr, CDSequenceEnd(0x1234567));
  // An id in the compression range that was never started is also unknown.
  EXPECT_EQ(paramErr, CDSequenceEnd(kPL_FirstCompressionSequenceID + 17));  // no such compression sequence
}

TEST(DecompressionSequence, EquivalentDescriptionsShareTheCodecAndSize) {
  Desc desc = MakeDesc('2vuy', kW, kH, kW * kH * 2);
  World world = MakeWorld(k2vuyPixelFormat, kW, kH);
  ImageSequence seq = 0;
  ASSERT_EQ(noErr, DecompressSequenceBeginS(&seq, desc.get(), nullptr, 0, world.get(), nullptr, nullptr, nullptr,
                                            srcCopy, nullptr, 0, 1023, bestFidelityCodec));
  Boolean equivalent = false;
  Desc same = MakeDesc('2vuy', kW, kH, kW * kH * 2);
  EXPECT_EQ(noErr, CDSequenceEquivalentImageDescription(seq, same.get(), &equivalent));
  EXPECT_TRUE(equivalent);
  // The same codec at a different width is not equivalent.
  Desc wider = MakeDesc('2vuy', kW + 2, kH, (kW + 2) * kH * 2);
  EXPECT_EQ(noErr, CDSequenceEquivalentImageDescription(seq, wider.get(), &equivalent));
  EXPECT_FALSE(equivalent);
  // The same size with a different codec is not equivalent either.
  Desc other = MakeDesc('yuvs', kW, kH, kW * kH * 2);
  EXPECT_EQ(noErr, CDSequenceEquivalentImageDescription(seq, other.get(), &equivalent));
  EXPECT_FALSE(equivalent);
  EXPECT_EQ(noErr, CDSequenceEnd(seq));
  // After the end, the sequence id itself is refused.
  EXPECT_EQ(paramErr, CDSequenceEquivalentImageDescription(seq, same.get(), &equivalent));
}

TEST(Decompression, BadInputGivesErrorNumbers) {
  std::vector<UInt8> frame = bz_test::FixtureFramePattern(0, kW, kH);
  World world = MakeWorld(k2vuyPixelFormat, kW, kH);
  PixMapHandle pm = GetGWorldPixMap(world.get());
  Ptr data = reinterpret_cast<Ptr>(frame.data());
  // An unknown codec type is refused before any data is read.
  Desc unknown = MakeDesc('zzzz', kW, kH, 100);
  EXPECT_EQ(noCodecErr, DecompressImage(data, unknown.get(), pm, nullptr, nullptr, srcCopy, nullptr));
  // A zero width makes the description invalid.
  Desc noSize = MakeDesc('2vuy', 0, kH, 0);
  EXPECT_EQ(badImageDescription, DecompressImage(data, noSize.get(), pm, nullptr, nullptr, srcCopy, nullptr));
  Desc shortDesc = MakeDesc('2vuy', kW, kH, kW * kH * 2);
  // The handle is cut to 40 bytes, too short to hold the description record, even though its
  // fields were set correctly first.
  SetHandleSize(reinterpret_cast<Handle>(shortDesc.get()), 40);
  EXPECT_EQ(badImageDescription, DecompressImage(data, shortDesc.get(), pm, nullptr, nullptr, srcCopy, nullptr));
  // DV data of the wrong size or no DV at all.
  Desc dv = MakeDesc('dvcp', 720, 576, 144000);
  std::vector<UInt8> junk(144000, 0x33);
  World dvWorld = MakeWorld(k2vuyPixelFormat, 720, 576);
  // The 0x33 filler is not DV data, so the decoder reports bad data instead of drawing.
  EXPECT_EQ(codecBadDataErr, DecompressImage(reinterpret_cast<Ptr>(junk.data()), dv.get(),
                                             GetGWorldPixMap(dvWorld.get()), nullptr, nullptr, srcCopy, nullptr));
  // A world of a depth no decoder draws into, and a port that is no world.
  World mono = MakeWorld(k1MonochromePixelFormat, kW, kH);
  Desc good = MakeDesc('2vuy', kW, kH, kW * kH * 2);
  EXPECT_EQ(cDepthErr,
            DecompressImage(data, good.get(), GetGWorldPixMap(mono.get()), nullptr, nullptr, srcCopy, nullptr));
  // Preset to 5 so that the check for 0 shows the failed begin cleared the id.
  ImageSequence seq = 5;
  EXPECT_EQ(cDepthErr, DecompressSequenceBeginS(&seq, good.get(), nullptr, 0, mono.get(), nullptr, nullptr, nullptr,
                                                srcCopy, nullptr, 0, 1023, anyCodec));
  EXPECT_EQ(0, seq);
  // Rotation is not offered.
  MatrixRecord rotate{};
  rotate.matrix[0][1] = fixed1;
  rotate.matrix[1][0] = -fixed1;
  rotate.matrix[2][2] = 1 << 30;
  EXPECT_EQ(codecUnimpErr, DecompressSequenceBeginS(&seq, good.get(), nullptr, 0, world.get(), nullptr, nullptr,
                                                    &rotate, srcCopy, nullptr, 0, 1023, anyCodec));
}

// A frame of our own 4:2:2 formats that ends right at a page no one may read: when the picture is scaled, the
// scaler must not read past the frame's last byte, whatever the width.
TEST(Decompression, ScaledOwn422FramesAreNotReadPastTheirEnd) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  constexpr int kRows = 6;
  int converted = 0;
  for (OSType cType : {OSType('2vuy'), OSType('yuv2')}) {
    for (int width = 2; width <= 260; width += 2) {
      SCOPED_TRACE(::testing::Message() << std::string(reinterpret_cast<const char *>(&cType), 4) << " " << width);
      const size_t bytes = size_t(width) * 2 * kRows;
      // Rounds the frame up to whole pages and adds one guard page. Example with 4096-byte pages
      // and width 260: bytes = 3120, mapped = 8192, the guard starts at 4096 and the frame at 976.
      const size_t mapped = (bytes + page - 1) / page * page + page;
      void *map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      ASSERT_NE(MAP_FAILED, map);
      UInt8 *guard = static_cast<UInt8 *>(map) + mapped - page;
      // Any read of the guard page faults, so an overread crashes the test instead of passing
      // silently.
      ASSERT_EQ(0, mprotect(guard, page, PROT_NONE));
      // Places the frame so that its last byte sits right before the guard.
      UInt8 *frame = guard - bytes;
      for (size_t i = 0; i < bytes; ++i) frame[i] = UInt8(16 + i % 200);
      Desc desc = MakeDesc(cType, width, kRows, SInt32(bytes));
      // The first size scales the width down and the height up; the second scales the width up and
      // the height down. For width 2 these are 4 by 11 and 4 by 3.
      for (const auto &size : {std::pair<int, int>{width / 2 + 3, kRows + 5}, std::pair<int, int>{width * 2, 3}}) {
        World world = MakeWorld(k2vuyPixelFormat, size.first, size.second);
        // Passes the exact byte count, so the decoder knows where the frame ends.
        EXPECT_EQ(noErr, PL_DecompressImageWithSize(frame, bytes, desc.get(), GetGWorldPixMap(world.get()), nullptr,
                                                    nullptr));
        ++converted;
      }
      munmap(map, mapped);
    }
  }
  // 2 codecs times 130 widths (2 to 260 in steps of 2) times 2 sizes gives 520.
  EXPECT_EQ(2 * 130 * 2, converted);
}

// Two JPEG fields in one sample: the first field's lines are the even lines of the frame.
TEST(Decompression, TwoFieldMotionJpegSampleBecomesOneInterlacedFrame) {
  // Returns early without failing when ffmpeg is not available.
  if (!bz_test::RequireFfmpeg()) return;
  bz_test::TempDir dir;
  constexpr int w = 64, h = 48;
  std::string top = dir.File("top.jpg"), bottom = dir.File("bottom.jpg");
  std::string topRaw = dir.File("top.uyvy"), bottomRaw = dir.File("bottom.uyvy");
  std::string source = "-f lavfi -i testsrc2=s=64x48:r=25 -frames:v 1 ";
  // field=top or field=bottom keeps one field, giving a 64 by 24 picture encoded as 4:2:2 JPEG.
  const std::string encode = "ffmpeg -v error -y " + source + "-pix_fmt yuvj422p -q:v 3 -threads 1 -vf field=";
  ASSERT_EQ(0, bz_test::RunCommand(encode + "top " + top));
  ASSERT_EQ(0, bz_test::RunCommand(encode + "bottom " + bottom));
  // Each JPEG decoded back to uyvy serves as the reference for its field.
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -i " + top + " -f rawvideo -pix_fmt uyvy422 -threads 1 " + topRaw));
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -i " + bottom + " -f rawvideo -pix_fmt uyvy422 -threads 1 " + bottomRaw));
  std::vector<UInt8> sample = bz_test::ReadWholeFile(top);
  std::vector<UInt8> second = bz_test::ReadWholeFile(bottom);
  // The sample is the top field's JPEG followed directly by the bottom field's JPEG.
  sample.insert(sample.end(), second.begin(), second.end());
  std::vector<UInt8> fieldTop = bz_test::ReadWholeFile(topRaw), fieldBottom = bz_test::ReadWholeFile(bottomRaw);
  // Each field is half the frame's height: 64 * 2 * 24 = 3072 bytes.
  ASSERT_EQ(size_t(w * 2 * h / 2), fieldTop.size());

  Desc desc = MakeDesc('mjpa', w, h, SInt32(sample.size()));
  World world = MakeWorld(k2vuyPixelFormat, w, h);
  ASSERT_EQ(noErr, DecompressImage(reinterpret_cast<Ptr>(sample.data()), desc.get(), GetGWorldPixMap(world.get()),
                                   nullptr, nullptr, srcCopy, nullptr));
  std::vector<UInt8> frame = WorldBytes(world.get(), w * 2, h);
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    // Even rows come from the top field and odd rows from the bottom field. For example, y = 5 is
    // bottom-field row 2.
    const std::vector<UInt8> &field = y % 2 == 0 ? fieldTop : fieldBottom;
    for (int x = 0; x < w * 2; ++x)
      worst = std::max(worst, std::abs(int(frame[size_t(y * w * 2 + x)]) - int(field[size_t((y / 2) * w * 2 + x)])));
  }
  // Allows a difference of up to 2 per byte between the two JPEG decoders.
  EXPECT_LE(worst, 2);
}

}  // namespace

namespace {

// Sequences on several threads at once give what one thread alone gives.
TEST(DecompressionSequence, SequencesOnSeveralThreadsDecodeIndependently) {
  // Mapping 48 by 32 onto 37 by 37 needs a non-integer scale on both axes.
  constexpr int kThreads = 4, kFramesEach = 20, kOut = 37;  // an odd size makes every thread scale
  std::vector<std::vector<UInt8>> frames;
  for (int f = 0; f < 4; ++f) frames.push_back(bz_test::FixtureFramePattern(f, kW, kH));
  // Each call builds its own description, world and sequence. Any failure returns early and leaves
  // *last empty, which the ASSERT_FALSE below catches.
  auto run = [&](int seed, std::vector<UInt8> *last) {
    Desc desc = MakeDesc('2vuy', kW, kH, kW * kH * 2);
    World world = MakeWorld(k32ARGBPixelFormat, kOut, kOut);
    Rect src{0, 0, SInt16(kH), SInt16(kW)}, dst{0, 0, SInt16(kOut), SInt16(kOut)};
    MatrixRecord matrix;
    RectMatrix(&matrix, &src, &dst);
    ImageSequence seq = 0;
    if (DecompressSequenceBeginS(&seq, desc.get(), nullptr, 0, world.get(), nullptr, nullptr, &matrix, srcCopy,
                                 nullptr, 0, codecNormalQuality, anyCodec) != noErr)
      return;
    for (int i = 0; i < kFramesEach; ++i) {
      // The seed rotates the frame order, so threads end on different frames and any mix-up
      // between them would change the result.
      std::vector<UInt8> &frame = frames[size_t((seed + i) % 4)];
      if (DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), SInt32(frame.size()), 0, nullptr,
                                   nullptr) != noErr)
        return;
    }
    *last = WorldBytes(world.get(), kOut * 4, kOut);
    CDSequenceEnd(seq);
  };
  std::vector<std::vector<UInt8>> alone(kThreads), together(kThreads);
  // The baseline is run one thread at a time before any threads start.
  for (int t = 0; t < kThreads; ++t) run(t, &alone[size_t(t)]);
  std::vector<std::thread> threads;
  // The same runs again, now all at once, each writing only its own slot of together.
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, t, &together[size_t(t)]);
  for (std::thread &t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_FALSE(alone[size_t(t)].empty());
    EXPECT_EQ(alone[size_t(t)], together[size_t(t)]) << "thread " << t;
  }
}

}  // namespace
