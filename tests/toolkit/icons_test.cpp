// Icons made from picture files, Quartz images and the bundle's icon family, and icons registered by
// creator and type from the bundle.
#include "toolkit/icons.h"

#include "platform/core/cf_string.h"
#include "platform/core/color_tables.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/core/quickdraw_pictures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Builds an FSRef from a POSIX path. A failure is only an EXPECT, so the caller still gets the
// zeroed ref and the test goes on.
FSRef RefOf(const std::string &path) {
  FSRef ref{};
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr) << path;
  return ref;
}

// The icon's pixel at (x, y) as A, R, G, B.
std::array<UInt8, 4> PixelOf(IconRef icon, int x, int y) {
  // Reads the icon's picture as an ARGB buffer, four bytes per pixel in rows of width pixels. For
  // (10, 10) in a 256-wide icon the offset is (10 * 256 + 10) * 4 = 10280. The offset is not
  // checked, so callers keep x and y inside the picture.
  SInt32 width = 0, height = 0;
  const UInt8 *argb = nullptr;
  EXPECT_EQ(PL_GetPictureImage(PL_GetIconRefPicture(icon), &width, &height, &argb), noErr);
  const UInt8 *p = argb + (size_t(y) * size_t(width) + size_t(x)) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A 64 x 48 picture whose top-left 32 x 24 quarter is red and whose rest is blue must come out as
// a 256 x 256 icon. The two probes sit well inside the red and the blue areas.
TEST(Icons, APictureFileBecomesA256PixelIconWithItsColoursInPlace) {
  TD_App();
  bz_test::TempDir dir;
  QImage image(64, 48, QImage::Format_ARGB32);
  image.fill(QColor(0, 0, 255));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) image.setPixelColor(x, y, QColor(255, 0, 0));
  const std::string png = dir.File("quarter.png");
  ASSERT_TRUE(image.save(QString::fromStdString(png)));
  IconRef icon = nullptr;
  const FSRef pngRef = RefOf(png);
  ASSERT_EQ(IC_PictureFileToIconRef(&pngRef, &icon), noErr);
  SInt32 width = 0, height = 0;
  ASSERT_EQ(PL_GetIconRefSize(icon, &width, &height), noErr);
  EXPECT_EQ(width, 256);
  EXPECT_EQ(height, 256);
  // The expected arrays are in PixelOf's A, R, G, B order, all opaque.
  EXPECT_EQ(PixelOf(icon, 10, 10), (std::array<UInt8, 4>{255, 255, 0, 0}));    // the red top-left quarter
  EXPECT_EQ(PixelOf(icon, 200, 200), (std::array<UInt8, 4>{255, 0, 0, 255}));  // blue elsewhere
  ReleaseIconRef(icon);

  // What is no picture gives an error and no icon.
  const std::string text = dir.File("notes.png");
  // The name ends in .png but the bytes are text, so the name alone does not make it a picture.
  std::ofstream(text) << "not an image";
  // A non-null value is set first, so the check below proves a failing call clears the result.
  icon = reinterpret_cast<IconRef>(1);
  const FSRef textRef = RefOf(text);
  EXPECT_NE(IC_PictureFileToIconRef(&textRef, &icon), noErr);
  EXPECT_EQ(icon, nullptr);
}

TEST(Icons, TheBundlesIconFamilyGivesAnIconAndRegistersByCreatorAndType) {
  TD_App();
  IconRef fromBundle = nullptr;
  // The width read from this icon is kept and compared with the registered icon in the loop below.
  ASSERT_EQ(IC_IconFromAppBundle(CFSTR("KBZ Icon family 3.icns"), &fromBundle), noErr);
  SInt32 width = 0, height = 0;
  ASSERT_EQ(PL_GetIconRefSize(fromBundle, &width, &height), noErr);
  // The family's largest image (its 'ic09' element).
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 512);
  ReleaseIconRef(fromBundle);
  // A missing bundle resource gives fnfErr, and the result is cleared even though it still held
  // the released icon.
  EXPECT_EQ(IC_IconFromAppBundle(CFSTR("No such icons.icns"), &fromBundle), fnfErr);
  EXPECT_EQ(fromBundle, nullptr);

  // Each case gives the name passed, the status expected from registering, and whether GetIconRef
  // should then find an icon.
  struct Case {
    const char *name;
    OSStatus result;
    bool registered;
  };
  // Null and empty names are paramErr. A missing family still returns noErr but registers nothing,
  // so only the lookup shows that it failed.
  const Case cases[] = {{nullptr, paramErr, false},
                        {"", paramErr, false},
                        {"No such icons.icns", noErr, false},
                        {"KBZ Icon family 3.icns", noErr, true}};
  // The type is bumped before each case, giving 'tst1' to 'tst4'. Without it, an earlier case's
  // registration would answer a later case's lookup.
  OSType type = 'tst0';
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "NULL");
    ++type;
    IconRef icon = nullptr;
    EXPECT_EQ(IC_RegisterIconInAppBundle('Orl1', type, c.name, &icon), c.result);
    IconRef found = nullptr;
    // Unregistered types must give noSuchIconErr rather than some other icon.
    EXPECT_EQ(GetIconRef(0, 'Orl1', type, &found), c.registered ? OSErr(noErr) : OSErr(noSuchIconErr));
    // Both stay null when nothing was registered. Otherwise the lookup hands back the same IconRef
    // that registration returned.
    EXPECT_EQ(found, icon);
    if (found != nullptr) {
      SInt32 w = 0, h = 0;
      ASSERT_EQ(PL_GetIconRefSize(found, &w, &h), noErr);
      // The registered icon has the bundle icon's width, so both come from the same family.
      EXPECT_EQ(w, width);
      ReleaseIconRef(found);
    }
  }
}

TEST(Icons, AFamilyKeepsOneElementPerTypeAndRefusesBytesThatAreNoFamily) {
  Handle family = NewHandle(8);
  // An empty family: the 'icns' tag followed by a big-endian total length of 8, the header alone.
  const UInt8 header[8] = {'i', 'c', 'n', 's', 0, 0, 0, 8};
  std::memcpy(*family, header, 8);
  Handle data = NewHandle(3);
  std::memcpy(*data, "abc", 3);
  // The first set appends an element of type 'test' that holds three bytes.
  ASSERT_EQ(SetIconFamilyData(family, 'test', data), noErr);
  SetHandleSize(data, 2);
  std::memcpy(*data, "xy", 2);
  // Setting the same type again replaces the element rather than adding one. The size is 8 header
  // + 8 element header + 2 data = 18, with no trace of "abc".
  ASSERT_EQ(SetIconFamilyData(family, 'test', data), noErr);
  EXPECT_EQ(GetHandleSize(family), 8 + 8 + 2);
  Handle out = NewHandle(0);
  // out starts empty and is resized to the element's data.
  ASSERT_EQ(GetIconFamilyData(family, 'test', out), noErr);
  EXPECT_EQ(std::string(*out, size_t(GetHandleSize(out))), "xy");
  EXPECT_EQ(GetIconFamilyData(family, 'none', out), noSuchIconErr);
  IconRef icon = nullptr;
  // This family is well formed but its only element is 'test'. It gives invalidIconRefErr, while
  // the malformed byte runs below give paramErr.
  EXPECT_EQ(GetIconRefFromIconFamilyPtr(*family, GetHandleSize(family), &icon), invalidIconRefErr);
  // Four bytes are shorter than the 8-byte header.
  EXPECT_EQ(GetIconRefFromIconFamilyPtr("icns", 4, &icon), paramErr);
  // A length beyond the bytes given is no family.
  EXPECT_EQ(GetIconRefFromIconFamilyPtr(*family, 12, &icon), paramErr);
  DisposeHandle(out);
  DisposeHandle(data);
  DisposeHandle(family);
}

// A picture of frame (0, 0, side, side) recorded with one rectangle painted red in it.
PicHandle PictureWithSquare(SInt16 side, const Rect &square) {
  // Records a picture by drawing into a 32-bit offscreen world between OpenCPicture and
  // ClosePicture.
  const Rect frame{0, 0, side, side};
  GWorldPtr world = nullptr;
  EXPECT_EQ(NewGWorld(&world, 32, &frame, nullptr, nullptr, 0), noErr);
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  // The current port and device are saved so that drawing reaches the world and the caller's port
  // is restored afterwards.
  GetGWorld(&savedPort, &savedDevice);
  SetGWorld(world, nullptr);
  // The source rectangle is the frame, with 72 dpi in Fixed form on both axes (72 << 16) and
  // version -2, an extended version 2 picture.
  OpenCPicParams params{frame, 72 << 16, 72 << 16, -2, 0, 0};
  PicHandle picture = OpenCPicture(&params);
  const RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  PaintRect(&square);
  ClosePicture();
  SetGWorld(savedPort, savedDevice);
  // The world is disposed of here, and the caller kills the returned picture.
  DisposeGWorld(world);
  return picture;
}

TEST(Icons, AThumbnailMaskMarksWhatThePictureCoversScaledToTheIcon) {
  TD_App();
  struct Case {
    const char *what;
    SInt16 side;           // of the picture's frame
    Rect square;           // painted in the picture
    SInt32 iconSize;
    Rect covered;          // in the mask
  };
  // The covered rectangle is the square scaled by iconSize / side. 64 -> 128 doubles {16, 8, 48,
  // 24} to {32, 16, 96, 48}. 256 -> 32 divides {0, 128, 128, 256} by 8 to give {0, 16, 16, 32}.
  // Rects run top, left, bottom, right.
  const Case cases[] = {
      {"a square in the middle", 128, {32, 32, 96, 96}, 128, {32, 32, 96, 96}},
      {"a small picture drawn larger", 64, {16, 8, 48, 24}, 128, {32, 16, 96, 48}},
      {"a large picture drawn smaller", 256, {0, 128, 128, 256}, 32, {0, 16, 16, 32}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PicHandle picture = PictureWithSquare(c.side, c.square);
    ASSERT_NE(picture, nullptr);
    Handle mask = nullptr;
    ASSERT_EQ(IC_GetThumbnailMaskHandle(picture, c.iconSize, &mask), noErr);
    ASSERT_NE(mask, nullptr);
    // The mask holds one byte per icon pixel, so it is iconSize squared bytes.
    ASSERT_EQ(GetHandleSize(mask), Size(c.iconSize) * c.iconSize);
    const auto *bytes = reinterpret_cast<const UInt8 *>(*mask);
    int wrong = 0;
    for (SInt32 y = 0; y < c.iconSize; ++y)
      for (SInt32 x = 0; x < c.iconSize; ++x) {
        // The test is half-open, top <= y < bottom and left <= x < right. A pixel inside must be
        // 255 and one outside 0. Mismatches are counted so a failure gives one message instead of
        // thousands.
        const bool inside = y >= c.covered.top && y < c.covered.bottom && x >= c.covered.left && x < c.covered.right;
        if (bytes[y * c.iconSize + x] != (inside ? 255 : 0)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    DisposeHandle(mask);
    KillPicture(picture);
  }

  // A picture of pixels covers all of its frame.
  std::vector<UInt8> pixels(16 * 16 * 4, 0x40);
  const Rect frame{0, 0, 16, 16};
  PicHandle image = nullptr;
  // The row bytes are 64, which is 16 pixels * 4 bytes.
  ASSERT_EQ(PL_NewARGBPicture(&frame, 16, 16, pixels.data(), 64, &image), noErr);
  Handle mask = nullptr;
  ASSERT_EQ(IC_GetThumbnailMaskHandle(image, 128, &mask), noErr);
  const auto *bytes = reinterpret_cast<const UInt8 *>(*mask);
  EXPECT_EQ(std::count(bytes, bytes + 128 * 128, 255), 128 * 128);
  DisposeHandle(mask);

  // The sentinel shows that a null picture clears the result as well as failing.
  mask = reinterpret_cast<Handle>(1);
  EXPECT_EQ(IC_GetThumbnailMaskHandle(nullptr, 128, &mask), paramErr);
  EXPECT_EQ(mask, nullptr);
  // A zero icon size is refused too.
  EXPECT_EQ(IC_GetThumbnailMaskHandle(image, 0, &mask), paramErr);
  KillPicture(image);
}

TEST(Icons, APictureFileWithItsMaskBecomesAnIconOfThePicturesSize) {
  TD_App();
  bz_test::TempDir dir;
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(QColor(0, 128, 0));
  const std::string png = dir.File("green.png");
  ASSERT_TRUE(image.save(QString::fromStdString(png)));
  IconRef icon = nullptr;
  const FSRef pngRef = RefOf(png);
  ASSERT_EQ(IC_PictureFileToIconRefWithMask(&pngRef, &icon), noErr);
  SInt32 width = 0, height = 0;
  ASSERT_EQ(PL_GetIconRefSize(icon, &width, &height), noErr);
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 30);
  EXPECT_EQ(PixelOf(icon, 20, 15), (std::array<UInt8, 4>{255, 0, 128, 0}));
  ReleaseIconRef(icon);

  const std::string text = dir.File("notes.png");
  std::ofstream(text) << "not an image";
  icon = reinterpret_cast<IconRef>(1);
  const FSRef textRef = RefOf(text);
  EXPECT_NE(IC_PictureFileToIconRefWithMask(&textRef, &icon), noErr);
  EXPECT_EQ(icon, nullptr);
}

// A 16 x 16 colour icon of 8-bit pixels with a two-colour table and one-bit mask and image.
struct ColourIcon {
  CIconHandle icon = nullptr;
  CTabHandle table = nullptr;
  ColourIcon() {
    // The mask and the one-bit image each take 16 rows of 2 bytes.
    const SInt32 maskBytes = 16 * 2;
    // The handle holds the CIcon up to iconMaskData, followed by 64 bytes: first the mask rows,
    // then the one-bit image rows.
    icon = reinterpret_cast<CIconHandle>(NewHandleClear(Size(offsetof(CIcon, iconMaskData)) + 2 * maskBytes));
    CIcon &c = **icon;
    // The high bit marks a pixel map, and 16 is the bytes per row of 16 eight-bit pixels.
    c.iconPMap.rowBytes = 0x8000 | 16;
    c.iconPMap.bounds = Rect{0, 0, 16, 16};
    c.iconPMap.pixelSize = 8;
    c.iconPMap.cmpCount = 1;
    c.iconPMap.cmpSize = 8;
    c.iconPMap.hRes = c.iconPMap.vRes = 72 << 16;
    // An 8-byte table header plus two 8-byte ColorSpecs. ctSize counts entries minus one, so 1
    // means two entries. Entry 0 stays zeroed.
    table = reinterpret_cast<CTabHandle>(NewHandleClear(8 + 2 * 8));
    (**table).ctSeed = 0x01020304;
    (**table).ctSize = 1;
    ColorSpec *entries = (**table).ctTable;
    entries[1].value = 1;
    entries[1].rgb = RGBColor{0xFFFF, 0x8000, 0x0001};
    c.iconPMap.pmTable = table;
    for (BitMap *map : {&c.iconMask, &c.iconBMap}) {
      map->rowBytes = 2;
      map->bounds = Rect{0, 0, 16, 16};
    }
    auto *rows = reinterpret_cast<UInt8 *>(c.iconMaskData);
    // The first 32 bytes (the mask) are 0xF0 and the next 32 (the one-bit image) are 0x0F. The
    // flattened field checks at offsets 82 and 114 expect exactly these.
    for (SInt32 i = 0; i < 2 * maskBytes; ++i) rows[i] = UInt8(i < maskBytes ? 0xF0 : 0x0F);
    c.iconData = NewHandle(16 * 16);
    // Each pixel holds its own index, so the flattened pixels read 00 01 02 03 ... up to 255.
    for (SInt32 i = 0; i < 256; ++i) (*c.iconData)[i] = char(i);
  }
  // The pixel handle is reached through the icon, so it must be freed before the icon handle.
  ~ColourIcon() {
    DisposeHandle((**icon).iconData);
    DisposeHandle(reinterpret_cast<Handle>(table));
    DisposeHandle(reinterpret_cast<Handle>(icon));
  }
};

// Reads bytes most significant first, so 00 01 02 03 gives 0x00010203. The caller keeps offset +
// bytes within the handle.
UInt32 BigEndianAt(Handle h, Size offset, int bytes) {
  UInt32 v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | UInt8((*h)[offset + i]);
  return v;
}

TEST(Icons, AColourIconFlattensIntoTheLayoutOfItsResource) {
  ColourIcon colour;
  Handle flat = nullptr;
  ASSERT_EQ(IC_FlattenCICN(colour.icon, &flat), noErr);
  // Pixel map, two bitmaps, the icon-data field, mask and one-bit rows, colour table, pixels.
  ASSERT_EQ(GetHandleSize(flat), 50 + 14 + 14 + 4 + 32 + 32 + 24 + 256);
  struct Field {
    const char *what;
    Size offset;
    int bytes;
    UInt32 value;
  };
  const Field fields[] = {
      {"pixel map base address", 0, 4, 0},
      {"pixel map row bytes", 4, 2, 0x8010},
      {"pixel map bottom", 10, 2, 16},
      {"pixel map horizontal resolution", 22, 4, 72u << 16},
      {"pixel size", 32, 2, 8},
      {"colour table handle", 42, 4, 0},
      {"mask row bytes", 54, 2, 2},
      {"mask right", 62, 2, 16},
      {"one-bit row bytes", 68, 2, 2},
      {"icon data", 78, 4, 0},
      {"first mask row", 82, 2, 0xF0F0},
      {"first one-bit row", 114, 2, 0x0F0F},
      {"colour table seed", 146, 4, 0x01020304},
      {"colour table size", 152, 2, 1},
      {"second entry's value", 162, 2, 1},
      {"second entry's green", 166, 2, 0x8000},
      {"first pixels", 170, 4, 0x00010203},
      {"last pixel", 425, 1, 255},
  };
  for (const Field &f : fields) EXPECT_EQ(BigEndianAt(flat, f.offset, f.bytes), f.value) << f.what;
  DisposeHandle(flat);

  // Rows the icon's handle does not hold are refused.
  (**colour.icon).iconMask.bounds.bottom = 64;
  flat = reinterpret_cast<Handle>(1);
  EXPECT_EQ(IC_FlattenCICN(colour.icon, &flat), paramErr);
  EXPECT_EQ(flat, nullptr);
  // A null icon is refused with paramErr.
  EXPECT_EQ(IC_FlattenCICN(nullptr, &flat), paramErr);
}

}  // namespace
