// Icons of the user-interface toolkit.
#include "toolkit/icons.h"

#include "general/cf_encodings.h"
#include "general/error_keys.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/core/aliases.h"
#include "platform/core/color_tables.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/core/quickdraw_pixels.h"
#include "platform/ui/images/images.h"
#include "platform/ui/images/images_graphics.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Side in pixels of the square ARGB element that IC_GetIconRefFromCGImage fills; an image of any
// size is stretched or shrunk to it.
constexpr SInt32 kIconSide = 256;
// Side of the mask that IC_PictureFileToIconRefWithMask asks IC_GetThumbnailMaskHandle for, so the
// mask is 128 x 128 bytes.
constexpr SInt32 kThumbnailSide = 128;
// Resource ID that GetCTable reads for the grey ramp of the mask's 8-bit world.
constexpr SInt16 kGreyColorTableID = 40;

// A new empty icon family: its 8-byte header alone. NULL when memory is out.
Handle NewIconFamily() {
  // The header is the four bytes 'icns' followed by the family's whole length as a big-endian
  // 32-bit count, here 8 because no element follows yet; SetIconFamilyData grows it later.
  Handle family = NewHandle(8);
  if (family == nullptr) return nullptr;
  const UInt8 kHeader[8] = {'i', 'c', 'n', 's', 0, 0, 0, 8};
  std::memcpy(*family, kHeader, 8);
  return family;
}

// Big-endian writing of a 'cicn' resource.
struct BigEndianWriter {
  // Next byte to write; every call moves it forward by what it wrote, and the caller sizes the
  // buffer beforehand.
  UInt8 *p;
  void U16(UInt32 v) {
    *p++ = UInt8(v >> 8);
    *p++ = UInt8(v);
  }
  // High half first, so 0x12345678 comes out as the bytes 12 34 56 78.
  void U32(UInt32 v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  // The four coordinates go in QuickDraw's field order (top, left, bottom, right), two bytes each,
  // eight in all.
  void RectOf(const Rect &r) {
    U16(UInt16(r.top));
    U16(UInt16(r.left));
    U16(UInt16(r.bottom));
    U16(UInt16(r.right));
  }
  void Bytes(const void *from, size_t n) {
    if (n > 0) std::memcpy(p, from, n);
    p += n;
  }
};

// Rows times row bytes, e.g. 16 rows of 2 bytes give 32; a bitmap whose bottom lies above its top
// gives a negative size, which IC_FlattenCICN rejects.
SInt64 BitMapBytes(const BitMap &map) { return SInt64(map.bounds.bottom - map.bounds.top) * map.rowBytes; }

}  // namespace

OSStatus IC_PicToIcon(PicHandle picture, IconRef *iconRef) {
  // Only the out pointer is checked here; the picture goes to PL_NewIconRefFromPicture as it is.
  if (iconRef == nullptr) return paramErr;
  return PL_NewIconRefFromPicture(picture, iconRef);
}

OSStatus IC_PictureFileToIconRef(const FSRef *file, IconRef *iconRef) {
  if (iconRef == nullptr) return paramErr;
  *iconRef = nullptr;
  std::string path;
  OSStatus err = PL_FSRefMakePathString(file, &path);
  if (err != noErr) return err;
  GWorldPtr world = nullptr;
  // The decoded file lands in an offscreen world whose pixel map supplies the size, base address
  // and row bytes of the ARGB image below.
  if ((err = PL_ImageDecodeFile(path.c_str(), &world)) != noErr) return err;
  PixMapHandle pixels = GetGWorldPixMap(world);
  const Rect bounds = (*pixels)->bounds;
  CGImageRef image = PL_CGImageCreateARGB(size_t(bounds.right - bounds.left), size_t(bounds.bottom - bounds.top),
                                          GetPixBaseAddr(pixels), size_t(GetPixRowBytes(pixels)));
  // The world is disposed whether or not the image was made; a NULL image is reported as
  // memFullErr.
  DisposeGWorld(world);
  if (image == nullptr) return memFullErr;
  err = IC_GetIconRefFromCGImage(image, iconRef);
  CGImageRelease(image);
  return err;
}

OSStatus IC_GetIconRefFromCGImage(CGImageRef image, IconRef *iconRef) {
  if (iconRef == nullptr) return paramErr;
  *iconRef = nullptr;
  const UInt8 *source = PL_CGImageGetARGBPixels(image);
  const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
  if (source == nullptr || width == 0 || height == 0) return paramErr;
  const size_t rowBytes = CGImageGetBytesPerRow(image);
  const bool premultiplied = PL_CGImageIsPremultiplied(image);
  // Scaled to fill the icon (nearest pixel), with straight alpha: the element holds unpremultiplied ARGB.
  Handle bitmap = NewHandleClear(kIconSide * kIconSide * 4);
  if (bitmap == nullptr) return memFullErr;
  auto *out = reinterpret_cast<UInt8 *>(*bitmap);
  for (SInt32 y = 0; y < kIconSide; ++y) {
    // Nearest source row by integer scaling: for a 64-row image, y = 10 reads row 10 * 64 / 256 =
    // 2.
    const UInt8 *row = source + (size_t(y) * height / kIconSide) * rowBytes;
    for (SInt32 x = 0; x < kIconSide; ++x) {
      const UInt8 *p = row + (size_t(x) * width / kIconSide) * 4;
      UInt8 *q = out + (size_t(y) * kIconSide + size_t(x)) * 4;
      // Byte 0 is alpha and is copied as is; the three colour bytes follow it.
      q[0] = p[0];
      for (int c = 1; c < 4; ++c)
        q[c] = premultiplied && p[0] != 0 && p[0] != 255 ? UInt8(std::min(255, (p[c] * 255 + p[0] / 2) / p[0])) : p[c];
    }
  }
  // A new icon family holding its 8-byte header alone, the same header that NewIconFamily writes.
  Handle family = NewHandle(8);
  if (family == nullptr) {
    DisposeHandle(bitmap);
    return memFullErr;
  }
  auto *header = reinterpret_cast<UInt8 *>(*family);
  const UInt8 kHeader[8] = {'i', 'c', 'n', 's', 0, 0, 0, 8};
  std::copy(kHeader, kHeader + 8, header);
  OSStatus err = SetIconFamilyData(family, kIconServices256PixelDataARGB, bitmap);
  if (err == noErr) err = GetIconRefFromIconFamilyPtr(*family, GetHandleSize(family), iconRef);
  // The ARGB handle and the family are disposed on success and failure alike, after the icon
  // reference has been made or has failed.
  DisposeHandle(bitmap);
  DisposeHandle(family);
  return err;
}

OSStatus IC_PictureFileToIconRefWithMask(const FSRef *file, IconRef *iconRef) {
  if (iconRef == nullptr) return paramErr;
  *iconRef = nullptr;
  if (file == nullptr) return paramErr;
  AliasHandle alias = nullptr;
  // The file is handed to the importer through an alias, which is no longer needed once the
  // importer exists.
  OSStatus err = FSNewAlias(nullptr, file, &alias);
  if (err != noErr) return err;
  GraphicsImportComponent importer = nullptr;
  err = GetGraphicsImporterForDataRef(reinterpret_cast<Handle>(alias), rAliasType, &importer);
  DisposeHandle(reinterpret_cast<Handle>(alias));
  if (err != noErr) return err;
  PicHandle picture = nullptr;
  // Straight alpha is set before the picture is taken, so the picture is read with straight alpha.
  err = GraphicsImportSetGraphicsMode(importer, graphicsModeStraightAlpha, nullptr);
  if (err == noErr) err = GraphicsImportGetAsPicture(importer, &picture);
  CloseComponent(importer);
  if (err != noErr) return err;
  Handle family = NewIconFamily();
  Handle mask = nullptr;
  // From here each step runs only while err is still noErr, so the first failure is the one
  // returned and the later steps are skipped.
  if (family == nullptr) err = memFullErr;
  if (err == noErr) err = SetIconFamilyData(family, kPictureIconFamilyElement, reinterpret_cast<Handle>(picture));
  if (err == noErr) err = IC_GetThumbnailMaskHandle(picture, kThumbnailSide, &mask);
  if (err == noErr) err = SetIconFamilyData(family, kThumbnail8BitMask, mask);
  KillPicture(picture);
  // The picture and the mask are released once the steps above are done, whether they succeeded or
  // not.
  if (mask != nullptr) DisposeHandle(mask);
  if (err == noErr) err = GetIconRefFromIconFamilyPtr(*family, GetHandleSize(family), iconRef);
  // The family exists only when NewIconFamily succeeded; it goes on every path.
  if (family != nullptr) DisposeHandle(family);
  return err;
}

OSStatus IC_GetThumbnailMaskHandle(PicHandle picture, SInt32 iconSize, Handle *mask) {
  if (mask == nullptr) return paramErr;
  *mask = nullptr;
  // The upper bound keeps iconSize within SInt16, because it becomes the corners of a QuickDraw
  // Rect.
  if (picture == nullptr || iconSize < 1 || iconSize > 0x7FFF) return paramErr;
  const Rect square{0, 0, SInt16(iconSize), SInt16(iconSize)};
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  // The caller's port and device are saved here and put back before any world is disposed.
  GetGWorld(&savedPort, &savedDevice);
  // The picture over black and over white: where it covers a pixel both show the same colour.
  GWorldPtr overBlack = nullptr, overWhite = nullptr, grey = nullptr;
  // Both worlds are 32-bit and the size of the mask square; the picture is drawn into each so that
  // the two results can be compared pixel by pixel.
  OSStatus err = NewGWorld(&overBlack, 32, &square, nullptr, nullptr, 0);
  if (err == noErr) err = NewGWorld(&overWhite, 32, &square, nullptr, nullptr, 0);
  static const RGBColor kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF};
  if (err == noErr) {
    SetGWorld(overBlack, nullptr);
    RGBForeColor(&kBlack);
    PaintRect(&square);
    DrawPicture(picture, &square);
    SetGWorld(overWhite, nullptr);
    RGBBackColor(&kWhite);
    EraseRect(&square);
    DrawPicture(picture, &square);
    // The difference: black where the picture covers the pixel, white elsewhere.
    CopyBits(GetPortBitMapForCopyBits(overBlack), GetPortBitMapForCopyBits(overWhite), &square, &square, subOver,
             nullptr);
    err = QDError();
  }
  Handle bytes = nullptr;
  // The grey ramp's table is ours to dispose of; it goes after the world it describes.
  CTabHandle greyTable = nullptr;
  // One byte per pixel, cleared, e.g. 128 x 128 = 16384 bytes.
  if (err == noErr && (bytes = NewHandleClear(Size(iconSize) * iconSize)) == nullptr) err = memFullErr;
  if (err == noErr) {
    // In the grey ramp white is index 0 and black 255: the covered pixels become 255.
    HLock(bytes);
    greyTable = GetCTable(kGreyColorTableID);
    err = QTNewGWorldFromPtr(&grey, k8IndexedGrayPixelFormat, &square, greyTable, nullptr, 0, *bytes, iconSize);
    if (err == noErr) {
      SetGWorld(grey, nullptr);
      // srcCopy turns the difference image into grey-ramp indices inside the handle's own bytes,
      // so no further copy is needed.
      CopyBits(GetPortBitMapForCopyBits(overWhite), GetPortBitMapForCopyBits(grey), &square, &square, srcCopy,
               nullptr);
      err = QDError();
    }
    HUnlock(bytes);
  }
  SetGWorld(savedPort, savedDevice);
  DisposeGWorld(grey);
  DisposeCTable(greyTable);
  DisposeGWorld(overBlack);
  DisposeGWorld(overWhite);
  // On any failure the half-made mask is disposed and *mask stays NULL, as it was set above.
  if (err != noErr) {
    if (bytes != nullptr) DisposeHandle(bytes);
    return err;
  }
  *mask = bytes;
  return noErr;
}

OSStatus IC_FlattenCICN(CIconHandle icon, Handle *flatCICN) {
  if (flatCICN == nullptr) return paramErr;
  *flatCICN = nullptr;
  // Both the handle and its master pointer must be present before the record can be read.
  if (icon == nullptr || *icon == nullptr) return paramErr;
  const CIcon &c = **icon;
  const PixMap &pm = c.iconPMap;
  const SInt64 maskBytes = BitMapBytes(c.iconMask), bitmapBytes = BitMapBytes(c.iconBMap);
  // Only the low 10 bits of the pixel map's rowBytes count as its row length here; the bits above
  // them are left out of the size.
  const SInt64 pixelBytes = SInt64(pm.rowBytes & 0x3FF) * (pm.bounds.bottom - pm.bounds.top);
  // The colour table is copied as its handle holds it, so its size comes from the handle and not
  // from ctSize.
  const SInt64 tableBytes = pm.pmTable != nullptr ? GetHandleSize(reinterpret_cast<Handle>(pm.pmTable)) : 0;
  // The rows must lie within the icon's own handles.
  const SInt64 recordBytes = SInt64(offsetof(CIcon, iconMaskData));
  // The mask and one-bit rows sit in the record's trailing iconMaskData, so the record's fixed
  // part plus both row blocks must fit in the icon's handle; the colour rows must fit in iconData,
  // and a table must be an 8-byte header followed by whole 8-byte entries.
  if (maskBytes < 0 || bitmapBytes < 0 || pixelBytes < 0 ||
      recordBytes + maskBytes + bitmapBytes > GetHandleSize(reinterpret_cast<Handle>(icon)) ||
      (pixelBytes > 0 && (c.iconData == nullptr || pixelBytes > GetHandleSize(c.iconData))) ||
      (tableBytes != 0 && (tableBytes < 8 || (tableBytes - 8) % 8 != 0)))
    return paramErr;
  // Example: a 16 x 16 icon with 2-byte mask and bitmap rows, a two-entry table (24 bytes) and
  // 4-byte colour rows needs 50 + 14 + 14 + 4 + 32 + 32 + 24 + 64 = 234 bytes.
  const SInt64 total = 50 + 14 + 14 + 4 + maskBytes + bitmapBytes + tableBytes + pixelBytes;
  Handle flat = NewHandleClear(Size(total));
  if (flat == nullptr) return memFullErr;
  BigEndianWriter out{reinterpret_cast<UInt8 *>(*flat)};
  out.U32(0);  // baseAddr
  out.U16(UInt16(pm.rowBytes));
  out.RectOf(pm.bounds);
  out.U16(UInt16(pm.pmVersion));
  out.U16(UInt16(pm.packType));
  out.U32(UInt32(pm.packSize));
  out.U32(UInt32(pm.hRes));
  out.U32(UInt32(pm.vRes));
  out.U16(UInt16(pm.pixelType));
  out.U16(UInt16(pm.pixelSize));
  out.U16(UInt16(pm.cmpCount));
  out.U16(UInt16(pm.cmpSize));
  out.U32(pm.pixelFormat);
  out.U32(0);  // pmTable
  out.U32(0);  // pmExt
  // Mask first, then the one-bit bitmap, each as a zero base address, its row bytes and its
  // bounds, 14 bytes apiece.
  for (const BitMap *map : {&c.iconMask, &c.iconBMap}) {
    out.U32(0);
    out.U16(UInt16(map->rowBytes));
    out.RectOf(map->bounds);
  }
  out.U32(0);  // iconData
  // The mask and the bitmap rows are written as one block, because they lie next to each other in
  // iconMaskData.
  out.Bytes(c.iconMaskData, size_t(maskBytes + bitmapBytes));
  if (tableBytes != 0) {
    const ColorTable &table = **pm.pmTable;
    out.U32(UInt32(table.ctSeed));
    out.U16(UInt16(table.ctFlags));
    out.U16(UInt16(table.ctSize));
    const ColorSpec *entries = table.ctTable;  // as many as the handle holds
    // An entry count taken from the handle: 24 table bytes give (24 - 8) / 8 = 2 entries, each a
    // value and three colour components.
    for (SInt64 i = 0; i < (tableBytes - 8) / 8; ++i) {
      const ColorSpec &entry = entries[i];
      out.U16(UInt16(entry.value));
      out.U16(entry.rgb.red);
      out.U16(entry.rgb.green);
      out.U16(entry.rgb.blue);
    }
  }
  if (pixelBytes > 0) out.Bytes(*c.iconData, size_t(pixelBytes));
  *flatCICN = flat;
  return noErr;
}

OSStatus IC_RegisterIconInAppBundle(FourCharCode creator, FourCharCode type, const char *name, IconRef *iconRef) {
  // The out pointer is cleared before any check, so every failure leaves it NULL.
  if (iconRef != nullptr) *iconRef = nullptr;
  if (name == nullptr || name[0] == '\0') return paramErr;
  if (CFBundleGetMainBundle() == nullptr) return kGL_BundleResourceNotFoundErr;
  PL_CFScoped<CFStringRef> fileName(CFStringCreateWithCString(nullptr, name, kCFStringEncodingASCII));
  // A name that cannot be turned into an ASCII string is reported as a missing file.
  if (fileName.get() == nullptr) return fnfErr;
  FSRef file{};
  // Any failure to find the file counts as nothing to register and answers noErr.
  if (CF_GetNamedFileInAppBundle(fileName.get(), &file) != noErr) return noErr;  // nothing to register
  return RegisterIconRefFromFSRef(creator, type, &file, iconRef);
}

OSStatus IC_IconFromAppBundle(CFStringRef name, IconRef *iconRef) {
  if (iconRef == nullptr) return paramErr;
  *iconRef = nullptr;
  FSRef file{};
  OSStatus err = CF_GetNamedFileInAppBundle(name, &file);
  if (err != noErr) return err;
  // ReadIconFromFSRef supplies the family handle, which is disposed here after the reference has
  // been made from it.
  IconFamilyHandle family = nullptr;
  if ((err = ReadIconFromFSRef(&file, &family)) != noErr) return err;
  err = GetIconRefFromIconFamilyPtr(*family, GetHandleSize(family), iconRef);
  DisposeHandle(family);
  return err;
}
