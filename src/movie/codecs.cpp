// Codec families, 'y420' buffers, DV types and portable-device settings.
#include "movie/codecs.h"

#include "general/geometry.h"
#include "movie/export_settings.h"
#include "movie/movie_errors.h"
#include "movie/movie_queries.h"
#include "movie/movie_time.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"
#include "platform/movie/compression.h"
#include "platform/movie/decompression.h"
#include "platform/movie/movie_drawing.h"
#include "platform/movie/toolbox_time.h"
#include "platform/movie/movie_properties.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

bool OneOf(OSType t, std::initializer_list<OSType> codes) { return std::find(codes.begin(), codes.end(), t) != codes.end(); }

// Plane geometry used by both the frame-size and the header functions: the luma row bytes rounded
// up to a multiple of 32, and the height rounded up to a multiple of 4.
struct Y420Layout {
  SInt64 rowBytesY;
  SInt64 height4;
};

// Arguments come height first, then width. Negative sizes clamp to 0 before rounding. The 64-bit
// math keeps the rounding from overflowing near the SInt32 limit. For example, width 100 and
// height 75 give rowBytesY (100+31)&~31 = 128 and height4 (75+3)&~3 = 76.
Y420Layout LayoutFor(SInt32 height, SInt32 width) {
  SInt64 w = std::max<SInt32>(width, 0), h = std::max<SInt32>(height, 0);
  return Y420Layout{(w + 31) & ~SInt64(31), (h + 3) & ~SInt64(3)};
}

// The header holds six 32-bit words: an offset and a row-bytes value for each of Y, Cb and Cr, in
// the order QT_SetY420_Header writes them.
constexpr size_t kY420HeaderWords = 6;

// Byte-swaps each of the six header words in place. The memcpy copies let the header sit at any
// alignment. A swap undoes itself, so the NtoB and BtoN flips below both call this one routine.
void SwapWords(void *ptr) {
  UInt8 *p = static_cast<UInt8 *>(ptr);
  for (size_t i = 0; i < kY420HeaderWords; ++i) {
    UInt32 v;
    std::memcpy(&v, p + 4 * i, 4);
    v = __builtin_bswap32(v);
    std::memcpy(p + 4 * i, &v, 4);
  }
}

// One DV type with the codec type it maps to when exporting PAL and when exporting NTSC.
struct DvRow {
  OSType dvType, pal, ntsc;
};
// Two rows share the NTSC codec 'dvc '. The reverse lookup in QT_GetDV_Type stops at the first
// row, so 'dvc ' always leads back to 'dv  '.
constexpr DvRow kDvTable[] = {{'dv  ', 'dvcp', 'dvc '}, {'dvp ', 'dvpp', 'dvc '}, {'dvp5', 'dv5p', 'dv5n'}};

// Folds a sum onto one of 52 letters: lower case for 0-25, upper case for 26-51. For example, 27
// gives 'B', and 60 gives 'i' because 60 mod 52 = 8.
char Letter(UInt64 sum) {
  unsigned v = unsigned(sum % 52);
  return char(v < 26 ? 'a' + v : 'A' + (v - 26));
}

// Linear from (p0, r0) to (p1, r1) at p, single precision; the share of the way first, so that the ends
// come out exact.
float Interpolate(float p, float p0, float r0, float p1, float r1) { return r0 + (p - p0) / (p1 - p0) * (r1 - r0); }

}  // namespace

// ---- 4:2:0 buffers ----

SInt32 QT_GetY420_FrameSize(SInt32 height, SInt32 width) {
  Y420Layout l = LayoutFor(height, width);
  // One full luma plane plus two quarter-size chroma planes is 1.5 times the padded luma area, and
  // the 32-byte header is added. For 100 x 75 this is 128*76*3/2 + 32 = 14624.
  SInt64 size = l.rowBytesY * l.height4 * 3 / 2 + 32;
  // Sizes past the SInt32 maximum clamp to it rather than wrapping to a negative value.
  return SInt32(std::min<SInt64>(size, 0x7FFFFFFF));
}

void QT_SetY420_Header(void *ptr, SInt32 height, SInt32 width) {
  Y420Layout l = LayoutFor(height, width);
  // The planes follow the 32-byte header in Y, Cb, Cr order. Cb starts after the whole luma plane,
  // and Cr after a quarter-size Cb plane. For 100 x 75: Y at 32, Cb at 32+9728 = 9760, Cr at
  // 9760+2432 = 12192. Cr then ends at 14624, the frame size.
  SInt64 cb = 32 + l.rowBytesY * l.height4;
  SInt64 cr = cb + l.rowBytesY * l.height4 / 4;
  // Chroma rows are half the luma row bytes. The words are built in native order and then passed
  // through the NtoB flip, so ptr must hold at least 24 bytes.
  const UInt32 words[kY420HeaderWords] = {32u, UInt32(l.rowBytesY), UInt32(cb), UInt32(l.rowBytesY / 2), UInt32(cr),
                                          UInt32(l.rowBytesY / 2)};
  std::memcpy(ptr, words, sizeof(words));
  QT_FlipPlanarPixmapInfoYUV420_NtoB(ptr);
}

void QT_FlipPlanarPixmapInfoYUV420_NtoB(void *ptr) { SwapWords(ptr); }

void QT_FlipPlanarPixmapInfoYUV420_BtoN(void *ptr) { SwapWords(ptr); }

// ---- Codec families ----

Boolean QT_IsYC_CodecType(OSType t) {
  return OneOf(t, {'yuv2', '2vuy', 'myuv', 'y420', 'syv9', 'r408', 'v308', 'v408', 'v216', 'v210', 'yuvu', 'yuvs',
                   'v410'});
}

// Combines the YC list, 'raw ' and the DV list. 'raw ' is also in the RGB list, but no other RGB
// type counts as fixed-size here.
Boolean QT_IsFixedSizeCompressor(OSType t) { return QT_IsYC_CodecType(t) || t == 'raw ' || QT_IsDV_CodecType(t); }

Boolean QT_IsDV_CodecType(OSType t) { return OneOf(t, {'dvc ', 'dvcp', 'dvpp', 'dv5n', 'dv5p'}); }

Boolean QT_IsDVCProHD_CodecType(OSType t) { return OneOf(t, {'dvh5', 'dvh6', 'dvhp', 'dvhq'}); }

// Unlike the DV and HD lists, this one includes 'dvc ', 'dvpp', 'dv5n', 'dv5p', 'dvhp', 'dvh6' and
// 'dvh5', but leaves out 'dvcp' and 'dvhq'.
Boolean QT_CTypeHasEnforcedDims(OSType t) { return OneOf(t, {'dvc ', 'dvpp', 'dv5n', 'dv5p', 'dvhp', 'dvh6', 'dvh5'}); }

Boolean QT_IsJPEG_CodecType(OSType t) { return OneOf(t, {'jpeg', 'mjpa', 'mjpb', 'avr ', 'dmb1'}); }

Boolean QT_IsRGB_CodecType(OSType t) {
  return OneOf(t, {'raw ', 'rle ', 'Mczm', 'b64a', 'b48r', 'b32a', 'b16g', 'WRLE', 'WRAW'});
}

// The box and data-rate functions below handle exactly these four subtypes. Any other subtype gets
// an empty box and a rate of 0.
Boolean QT_Is_iDeviceSubType(OSType t) { return OneOf(t, {'M4V ', 'M4VH', 'M4VP', 'iphE'}); }

// ---- DV types ----

OSType QT_GetDV_CodecType(OSType dvType, Boolean exportPAL) {
  // Returns the PAL or NTSC codec of the row whose DV type matches, for example ('dvp5', PAL)
  // gives 'dv5p'. An unknown DV type gives 0.
  for (const DvRow &r : kDvTable)
    if (r.dvType == dvType) return exportPAL ? r.pal : r.ntsc;
  return 0;
}

// Both pointers must be non-null. Both codec columns are searched, and exportPAL is set true only
// when the PAL column matched. With no match, dvType is 0 and exportPAL is 255, which differs from
// the 0 or 1 that a match writes.
void QT_GetDV_Type(OSType dvCodecType, OSType *dvType, Boolean *exportPAL) {
  for (const DvRow &r : kDvTable) {
    if (r.pal == dvCodecType || r.ntsc == dvCodecType) {
      *dvType = r.dvType;
      *exportPAL = r.pal == dvCodecType;
      return;
    }
  }
  *dvType = 0;
  *exportPAL = 255;
}

// ---- Names ----

OSType GL_NameToFourCC(const char *compName) {
  // Builds a four-letter code from byte sums of the name, split by even and odd index, each sum
  // taken both plain and weighted by position. Bytes are read as unsigned. For "ab": even = 97,
  // odd = 98, evenWeighted = 0, oddWeighted = 98, giving 'T', 'U', 'a', 'U'. Different names can
  // map to the same code.
  UInt64 even = 0, odd = 0, evenWeighted = 0, oddWeighted = 0;
  size_t length = compName ? std::strlen(compName) : 0;
  for (size_t i = 0; i < length; ++i) {
    UInt64 code = UInt8(compName[i]);
    if (i % 2 == 0) {
      even += code;
      evenWeighted += code * i;
    } else {
      odd += code;
      oddWeighted += code * i;
    }
  }
  const char c[4] = {Letter(even), Letter(odd), Letter(evenWeighted), Letter(oddWeighted)};
  return PL_FourCC(c);
}

// ---- Portable devices ----

void QT_Get_iDeviceBox(OSType subType, Boolean small_iPod, float frameRate, Rect *box) {
  SInt16 height = 0, width = 0;
  // Sizes are set height first. small_iPod matters only for 'M4V '. For 'M4VH', a frame rate below
  // 24.999 picks 1280 x 720, and anything else picks 960 x 540. An unknown subtype leaves both at
  // 0.
  switch (subType) {
    case 'M4V ':
      height = small_iPod ? 240 : 480;
      width = small_iPod ? 320 : 640;
      break;
    case 'iphE':
      height = 144;
      width = 176;
      break;
    case 'M4VP':
      height = 360;
      width = 480;
      break;
    case 'M4VH':
      height = frameRate < 24.999f ? 720 : 540;
      width = frameRate < 24.999f ? 1280 : 960;
      break;
    default:
      break;
  }
  GL_SetRectTlbr(box, 0, 0, height, width);
}

// There are three cases. A movie larger than the box in either dimension is fitted into it. One
// smaller in both is fitted only when scaleUp is set. Otherwise the rectangle is copied unchanged.
// For example, 640 x 480 against the 'M4V ' box is copied when small_iPod is false, and fitted
// into 320 x 240 when it is true.
void QT_ScaleTo_iDeviceBox(OSType subType, Boolean small_iPod, float frameRate, const Rect *movieRect,
                           Boolean scaleUp, Rect *scaledMovieRect) {
  Rect box;
  QT_Get_iDeviceBox(subType, small_iPod, frameRate, &box);
  // Differences are taken in SInt32, so a rectangle spanning the whole SInt16 range cannot
  // overflow.
  SInt32 w = SInt32(movieRect->right) - movieRect->left, h = SInt32(movieRect->bottom) - movieRect->top;
  SInt32 bw = box.right - box.left, bh = box.bottom - box.top;
  if (w > bw || h > bh) {
    GL_FitRectInBox(movieRect, &box, scaledMovieRect, nullptr, nullptr);
  } else if (w < bw && h < bh) {
    if (scaleUp) GL_FitRectInBox(movieRect, &box, scaledMovieRect, nullptr, nullptr);
  } else {
    *scaledMovieRect = *movieRect;
  }
}

UInt32 QT_Get_iDeviceDataRate(OSType subType, SInt32 height, SInt32 width) {
  // The pixel count is formed in 64 bits before the float conversion, so large frames cannot
  // overflow an int product.
  float p = float(SInt64(width) * SInt64(height));
  float rate = 0.0f;
  switch (subType) {
    case 'M4V ':
      // For example, 76800 pixels give exactly 112000 and 307200 give 203500, while anything up to
      // 76799 gets the floor rate. Larger frames extrapolate along the same line: 921600 pixels
      // give 112000 + 844800/230400*91500 = 447500.
      rate = p <= 76799.0f ? 112000.0f : Interpolate(p, 76800.0f, 112000.0f, 307200.0f, 203500.0f);
      break;
    case 'M4VP':
      rate = p <= 76799.0f ? 103500.0f : Interpolate(p, 76800.0f, 103500.0f, 172800.0f, 128500.0f);
      break;
    case 'M4VH':
      // Two segments meet at 407040 pixels and 391000; 921600 pixels give 641000.
      if (p <= 76799.0f)
        rate = 112000.0f;
      else if (p <= 407039.0f)
        rate = Interpolate(p, 76800.0f, 112000.0f, 407040.0f, 391000.0f);
      else
        rate = Interpolate(p, 407040.0f, 391000.0f, 921600.0f, 641000.0f);
      break;
    case 'iphE':
      rate = 10000.0f;
      break;
    default:
      return 0;
  }
  // Guards the float conversion: a rate that is not positive returns 0, and one at or above the
  // UInt32 range saturates.
  if (!(rate > 0.0f)) return 0;
  if (rate >= 4294967295.0f) return 0xFFFFFFFFu;
  return UInt32(rate);
}

// 'iphE' is fixed at 15. Other subtypes keep the input rate capped at 30, so 59.94 becomes 30 and
// 25 stays 25.
float QT_Get_iDeviceFrameRate(OSType subType, float inFrameRate) {
  if (subType == 'iphE') return 15.0f;
  return std::min(inFrameRate, 30.0f);
}

// ---- Codec lookup, pixel formats, enforced properties, compressed sizes ----

namespace {

// The codec list for the time of one call.
struct NameList {
  // Owns the result of GetCodecNameList for one scope. Members initialize in declaration order, so
  // list is null before the call fills it. The destructor hands that pointer to
  // DisposeCodecNameList. Copying is deleted so the list is disposed only once.
  CodecNameSpecListPtr list = nullptr;
  // The call runs in the default member initializer, so err is set as soon as a NameList exists.
  // Callers test it before reading entries.
  OSErr err = GetCodecNameList(&list, 1);
  ~NameList() { DisposeCodecNameList(list); }
  NameList() = default;
  NameList(const NameList &) = delete;
  NameList &operator=(const NameList &) = delete;
  // A null list counts as 0 entries, so loops over it do not run.
  SInt16 count() const { return list != nullptr ? list->count : 0; }
  // at() does no bounds check; i must be below count().
  const CodecNameSpec &at(SInt16 i) const { return list->list[i]; }
};

std::string TypeNameText(const CodecNameSpec &spec) {
  // typeName is a length-prefixed Pascal string: byte 0 holds the length and the text follows. For
  // example, bytes {4,'J','P','E','G'} give "JPEG".
  return std::string(reinterpret_cast<const char *>(spec.typeName + 1), spec.typeName[0]);
}

// The entries of a 'cpix' list, read within the resource's size.
std::vector<OSType> PixelFormats(Handle resource) {
  std::vector<OSType> formats;
  // A null handle or a null master pointer gives an empty list.
  if (resource == nullptr || *resource == nullptr) return formats;
  const UInt8 *b = reinterpret_cast<const UInt8 *>(*resource);
  Size size = GetHandleSize(resource);
  // Entries are big-endian 32-bit words. A trailing partial entry is dropped, so 10 bytes give two
  // formats.
  for (Size at = 0; at + 4 <= size; at += 4) formats.push_back(PL_GetBE32(b + at));
  return formats;
}

// A component's default instance for the time of one call.
struct DefaultCompressor {
  ComponentInstance ci = nullptr;
  OSErr err;
  // ci is declared before err, so it is already null when the open call writes into it. err must
  // be tested before ci is used.
  explicit DefaultCompressor(OSType cType) : err(OpenADefaultComponent(compressorComponentType, cType, &ci)) {}
  ~DefaultCompressor() { CloseComponent(ci); }
  DefaultCompressor(const DefaultCompressor &) = delete;
  DefaultCompressor &operator=(const DefaultCompressor &) = delete;
};

}  // namespace

// The first entry whose type equals a nonzero cType, or whose component equals a non-null codec,
// wins.
OSStatus QT_GetCodecNameSpec(OSType cType, CodecComponent codec, CodecNameSpec *nameSpec) {
  if (nameSpec == nullptr) return paramErr;
  NameList names;
  if (names.err != noErr) return names.err;
  for (SInt16 i = 0; i < names.count(); ++i) {
    const CodecNameSpec &e = names.at(i);
    if ((cType != 0 && e.cType == cType) || (codec != nullptr && e.codec == codec)) {
      // The list's name handle goes with the list: the caller gets a copy of its own.
      Handle name = e.name;
      if (name != nullptr) {
        // HandToHand replaces name with a new handle that the caller must dispose. If the copy
        // fails, nameSpec is left untouched.
        OSErr err = HandToHand(&name);
        if (err != noErr) return err;
      }
      *nameSpec = e;
      nameSpec->name = name;
      return noErr;
    }
  }
  return noErr;
}

OSStatus QT_IsCodecPresent(CodecType cType, const char *codecName, Boolean *isCodecPresent) {
  if (isCodecPresent == nullptr) return paramErr;
  NameList names;
  if (names.err != noErr) return names.err;
  for (SInt16 i = 0; i < names.count(); ++i) {
    const CodecNameSpec &e = names.at(i);
    // Type names are compared to codecName exactly, including case.
    if ((cType != 0 && e.cType == cType) || (codecName != nullptr && TypeNameText(e) == codecName)) {
      *isCodecPresent = true;
      break;
    }
  }
  return noErr;
}

OSStatus QT_GetCodecType(const char *name, OSType *cType) {
  if (name == nullptr || cType == nullptr) return paramErr;
  NameList names;
  if (names.err != noErr) return names.err;
  for (SInt16 i = 0; i < names.count(); ++i) {
    // The first entry whose Pascal type name equals name exactly supplies *cType.
    if (TypeNameText(names.at(i)) == name) {
      *cType = names.at(i).cType;
      break;
    }
  }
  return noErr;
}

OSStatus QT_GetCodecName(OSType cType, char *name) {
  if (name == nullptr) return paramErr;
  // Clearing name first means a list error returns an empty string.
  name[0] = 0;
  NameList names;
  if (names.err != noErr) return names.err;
  for (SInt16 i = 0; i < names.count(); ++i) {
    if (names.at(i).cType == cType) {
      std::string text = TypeNameText(names.at(i));
      // The copy includes the terminator and can reach 256 bytes, because Pascal names hold up to
      // 255 characters. name must have room for that.
      std::memcpy(name, text.c_str(), text.size() + 1);
      break;
    }
  }
  return noErr;
}

OSStatus QT_GetYC_IO_Codecs(OSType ycType, SInt32 *numCodecsFound, ComponentDescription **compDesc, Boolean input) {
  if (numCodecsFound == nullptr || compDesc == nullptr) return paramErr;
  *numCodecsFound = 0;
  *compDesc = nullptr;
  // Searches the public pixel-format resources of every compressor (input true) or decompressor.
  // It keeps components whose list holds ycType, or any YC type when ycType is 0. Their
  // descriptions are returned in a NewPtr block that the caller disposes.
  ComponentDescription looking{input ? compressorComponentType : decompressorComponentType, 0, 0, 0, 0};
  QTAtomContainer resources = nullptr;
  OSErr err = GetComponentPublicResourceList(kCodecPixelFormatListResourceType, 1, 0, &looking, nullptr, nullptr,
                                             &resources);
  if (err != noErr) return err;
  std::vector<ComponentDescription> found;
  SInt16 count = QTCountChildrenOfType(resources, kParentAtomIsContainer, 'comp');
  // Atom indices start at 1. The loop also stops at the first GetComponentInfo error, which
  // becomes the result.
  for (SInt16 i = 1; i <= count && err == noErr; ++i) {
    QTAtom comp = QTFindChildByIndex(resources, kParentAtomIsContainer, 'comp', i, nullptr);
    QTAtom cmpd = QTFindChildByIndex(resources, comp, 'cmpd', 1, nullptr);
    QTAtom cpix = QTFindChildByIndex(resources, comp, kCodecPixelFormatListResourceType, 1, nullptr);
    // Entries lacking a description or a pixel list are skipped rather than treated as errors.
    if (comp == 0 || cmpd == 0 || cpix == 0) continue;
    SInt32 size = 0;
    Ptr data = nullptr;
    if (QTGetAtomDataPtr(resources, cpix, &size, &data) != noErr || data == nullptr) continue;
    bool takes = false;
    // The scan stops at the first accepted format and ignores trailing bytes shorter than 4.
    for (SInt32 at = 0; at + 4 <= size && !takes; at += 4) {
      OSType f = PL_GetBE32(reinterpret_cast<const UInt8 *>(data) + at);
      takes = ycType != 0 ? f == ycType : QT_IsYC_CodecType(f);
    }
    if (!takes) continue;
    SInt32 descSize = 0;
    Ptr desc = nullptr;
    if (QTGetAtomDataPtr(resources, cmpd, &descSize, &desc) != noErr || descSize < 20) continue;
    const UInt8 *d = reinterpret_cast<const UInt8 *>(desc);
    // The description atom holds big-endian words for type, subtype, manufacturer and flags. With
    // a zero flags mask, FindNextComponent does not compare flags.
    ComponentDescription exact{PL_GetBE32(d), PL_GetBE32(d + 4), PL_GetBE32(d + 8), PL_GetBE32(d + 12), 0};
    // Only the first component matching the description is taken.
    Component component = FindNextComponent(nullptr, &exact);
    if (component == nullptr) continue;
    ComponentDescription info{};
    err = GetComponentInfo(component, &info, nullptr, nullptr, nullptr);
    if (err == noErr) found.push_back(info);
  }
  // Every path after the container was created reaches this disposal before returning.
  QTDisposeAtomContainer(resources);
  if (err != noErr) return err;
  if (found.empty()) return noErr;
  // found holds at least one entry here, so the block is never zero-sized.
  Ptr block = NewPtr(Size(found.size() * sizeof(ComponentDescription)));
  if (block == nullptr) return memFullErr;
  std::memcpy(block, found.data(), found.size() * sizeof(ComponentDescription));
  *compDesc = reinterpret_cast<ComponentDescription *>(block);
  *numCodecsFound = SInt32(found.size());
  return noErr;
}

OSStatus QT_GetCPixList(OSType cType, CodecComponent spec, Handle *theResource, Boolean compressing) {
  if (theResource == nullptr) return paramErr;
  *theResource = nullptr;
  CompressorComponent comp = nullptr;
  DecompressorComponent decomp = nullptr;
  // FindCodec resolves the type and spec to a compressor and a decompressor. compressing picks
  // which one supplies the resource, and a missing one gives noCodecErr.
  OSErr err = FindCodec(cType, spec, &comp, &decomp);
  if (err != noErr) return err;
  Component c = compressing ? comp : decomp;
  if (c == nullptr) return noCodecErr;
  return GetComponentPublicResource(c, kCodecPixelFormatListResourceType, 1, theResource);
}

OSStatus QT_CodecSuppPixelFormat(OSType cType, OSType pixelType, Boolean *pixelFormatSupported, Boolean compressing) {
  if (pixelFormatSupported == nullptr) return paramErr;
  *pixelFormatSupported = false;
  Handle list = nullptr;
  OSErr err = QT_GetCPixList(cType, bestFidelityCodec, &list, compressing);
  // A codec without a pixel-format resource is reported as supporting no format, with noErr rather
  // than an error.
  if (err == resNotFound) return noErr;
  if (err != noErr) return err;
  std::vector<OSType> formats = PixelFormats(list);
  *pixelFormatSupported = std::find(formats.begin(), formats.end(), pixelType) != formats.end();
  DisposeHandle(list);
  return noErr;
}

OSStatus QT_GetCodecFavoritePixelFormat(OSType cType, OSType *pixelType, Boolean compressing) {
  if (pixelType == nullptr) return paramErr;
  *pixelType = 0;
  Handle list = nullptr;
  OSErr err = QT_GetCPixList(cType, bestFidelityCodec, &list, compressing);
  if (err == resNotFound) return noErr;
  if (err != noErr) return err;
  std::vector<OSType> formats = PixelFormats(list);
  // The first listed format is taken as the favorite; an empty or absent list leaves 0.
  if (!formats.empty()) *pixelType = formats.front();
  DisposeHandle(list);
  return noErr;
}

OSStatus QT_CanCodecChFieldDomLossless(OSType cType, Boolean *canChFieldDomLossless) {
  if (canChFieldDomLossless == nullptr) return paramErr;
  *canChFieldDomLossless = false;
  DefaultCompressor compressor(cType);
  // Any failure to open the default compressor maps to kQT_NoComponentFoundErr.
  if (compressor.err != noErr) return kQT_NoComponentFoundErr;
  *canChFieldDomLossless =
      cType != 'jpeg' && ComponentFunctionImplemented(compressor.ci, kImageCodecExtractAndCombineFieldsSelect) != 0;
  return noErr;
}

OSStatus QT_GetImageCodecUserSett(OSType cType, Handle settings) {
  DefaultCompressor compressor(cType);
  if (compressor.err != noErr) return kQT_NoComponentFoundErr;
  // The compressor has no dialog here: the caller's settings come back as they went in.
  Rect r{0, 0, 200, 200};
  return ImageCodecRequestSettings(compressor.ci, settings, &r, nullptr);
}

OSStatus QT_GetCompressorEnforcedProperties(OSType cType, Handle codecSett, const QT_DV_ExportSettings *dvSett,
                                            QT_ComprEnfProps *comprEnfProps) {
  if (comprEnfProps == nullptr) return paramErr;
  // Zeroing first means any property the compressor does not support reads back as 0.
  std::memset(comprEnfProps, 0, sizeof(*comprEnfProps));
  DefaultCompressor compressor(cType);
  if (compressor.err != noErr) return compressor.err;
  ComponentInstance ci = compressor.ci;
  OSStatus err = noErr;
  // DV settings are applied as properties before the codec settings. A failure in either step
  // returns before any property is read.
  if (QT_IsDV_CodecType(cType) && dvSett != nullptr) err = QT_SetDV_SettingsAsProps(ci, dvSett);
  // A null or empty settings handle counts as size 0 and is not applied. settSize also bounds the
  // 'icod' reads below.
  const Size settSize = codecSett != nullptr && *codecSett != nullptr ? GetHandleSize(codecSett) : 0;
  if (err == noErr && settSize > 0) err = ImageCodecSetSettings(ci, codecSett);
  if (err != noErr) return err;

  struct Prop {
    OSType id;
    void *value;
    ByteCount size;
  };
  const Prop props[] = {
      {kICMImageCompressorPropertyID_EnforcedWidth, &comprEnfProps->width, 4},
      {kICMImageCompressorPropertyID_EnforcedHeight, &comprEnfProps->height, 4},
      {kICMImageCompressorPropertyID_EnforcedCleanAperture, &comprEnfProps->clap, sizeof(comprEnfProps->clap)},
      {kICMImageCompressorPropertyID_EnforcedPixelAspectRatio, &comprEnfProps->pasp, sizeof(comprEnfProps->pasp)},
      {kICMImageCompressorPropertyID_EnforcedFieldInfo, &comprEnfProps->fiel, sizeof(comprEnfProps->fiel)},
  };
  OSStatus result = noErr;
  for (const Prop &p : props) {
    ByteCount used = 0;
    OSStatus e = QTGetComponentProperty(ci, kQTPropertyClass_ImageCompressor, p.id, p.size, p.value, &used);
    // An unsupported property keeps its zero. "Ask later" becomes the result, but the remaining
    // properties are still read. Any other error returns at once.
    if (e == kQTPropertyNotSupportedErr) continue;
    if (e == kQTPropertyAskLaterErr) {
      result = e;
      continue;
    }
    if (e != noErr) return e;
  }

  if (cType == 'icod') {
    // The settings say the frame kind at bytes 8 to 11 and the field information at 22 and 23 (native
    // order); settings too short to hold them count as another kind with no field information.
    OSType kind = 0;
    if (settSize >= 12) std::memcpy(&kind, *codecSett + 8, 4);
    QT_PaspExt pasp{0, 0};
    UInt32 clapW = 0, clapH = 0;
    // These values replace whatever the component reported. '720p' gives square pixels with a 1248
    // x 702 aperture, and '108i' gives 4:3 with 1416 x 1062. Any other kind zeros pasp and the
    // aperture size.
    if (kind == '720p') pasp = {1, 1}, clapW = 1248, clapH = 702;
    else if (kind == '108i') pasp = {4, 3}, clapW = 1416, clapH = 1062;
    comprEnfProps->pasp = pasp;
    comprEnfProps->clap = QT_ClapExt{clapW, 1, clapH, 1, 0, 1, 0, 1};
    if (settSize >= 24) std::memcpy(&comprEnfProps->fiel, *codecSett + 22, 2);
    else comprEnfProps->fiel = QT_FielExt{0, 0};
  }
  if (QT_IsDVCProHD_CodecType(cType)) {
    // HD types derive the width from the enforced height. 1080 gives 1280 when hSpacing is 3,
    // otherwise 1440. 720 gives 960. Any other height keeps the reported width.
    if (comprEnfProps->height == 1080) comprEnfProps->width = comprEnfProps->pasp.hSpacing == 3 ? 1280 : 1440;
    else if (comprEnfProps->height == 720) comprEnfProps->width = 960;
  }
  // result is either noErr or kQTPropertyAskLaterErr.
  return result;
}

OSStatus QT_GetMaxCompressionSize(const Rect *srcRect, CodecQ quality, OSType cType, SInt32 *size) {
  if (srcRect == nullptr || size == nullptr) return paramErr;
  GWorldPtr world = nullptr;
  // Builds a temporary '2vuy' world over srcRect only to have a pixmap to size against. The world
  // is disposed whatever the sizing returns.
  OSErr err = QTNewGWorld(&world, k2vuyPixelFormat, srcRect, nullptr, nullptr, 0);
  if (err != noErr) return err;
  err = GetMaxCompressionSize(GetGWorldPixMap(world), srcRect, 0, quality, cType, anyCodec, size);
  DisposeGWorld(world);
  return err;
}

OSStatus QT_GetMaxCompressionSizeFromMovieSimple(Movie movie, CodecQ quality, OSType cType, SInt32 *maxSize) {
  if (movie == nullptr || maxSize == nullptr) return paramErr;
  Rect box{};
  GetMovieBox(movie, &box);
  GWorldPtr world = nullptr;
  OSErr err = NewGWorld(&world, 32, &box, nullptr, nullptr, 0);
  if (err != noErr) return err;
  // This is the movie-box variant: a 32-bit world and the best-fidelity codec, in place of '2vuy'
  // with anyCodec.
  err = GetMaxCompressionSize(GetGWorldPixMap(world), &box, 32, quality, cType, bestFidelityCodec, maxSize);
  DisposeGWorld(world);
  return err;
}

OSStatus QT_CompressPixmap(PixMapHandle pixmap, SInt16 depth, CodecQ codecQuality, OSType codecType,
                           ImageDescriptionHandle imageDesc, Handle compressedData) {
  if (pixmap == nullptr || *pixmap == nullptr || imageDesc == nullptr || compressedData == nullptr) return paramErr;
  Rect bounds = (*pixmap)->bounds;
  SInt32 maxSize = 0;
  OSErr err = GetMaxCompressionSize(pixmap, &bounds, depth, codecQuality, codecType, anyCodec, &maxSize);
  if (err != noErr) return err;
  // The handle grows to the worst-case size, and MemError reports whether the resize worked.
  SetHandleSize(compressedData, maxSize);
  if ((err = MemError()) != noErr) return err;
  // The handle is locked so its block cannot move while CompressImage writes through the
  // dereferenced pointer.
  HLock(compressedData);
  err = CompressImage(pixmap, &bounds, codecQuality, codecType, imageDesc, *compressedData);
  HUnlock(compressedData);
  if (err != noErr) return err;
  // The handle shrinks to the dataSize the description reports. After a compression error, it
  // keeps the worst-case size.
  SetHandleSize(compressedData, (*imageDesc)->dataSize);
  return MemError();
}

OSStatus QT_GetMaxCompressionSizeFromMovie(Movie movie, Boolean isMpeg, SInt32 numMovieFrames, TimeValue frameDuration,
                                           CodecQ quality, OSType cType, Boolean simple, SInt32 *absMaxSize,
                                           SInt32 *maxSize, SInt32 *averageSize, SInt32 *stddev) {
  if (movie == nullptr) return paramErr;
  SInt32 frames = numMovieFrames;
  if (!isMpeg) {
    // For MPEG, the caller's frame count is used. Otherwise, visual samples over the whole
    // duration are counted.
    OSErr err = QT_GetNumVisualMovieSamples(movie, 0, GetMovieDuration(movie), &frames);
    if (err != noErr) return err;
  }
  // At most 10 frames are sampled, and fewer frames mean each one is sampled. For example, 7
  // frames give 7 tests, and 0 frames give noMovieFound.
  const SInt32 tests = frames <= 9 ? std::max<SInt32>(frames, 0) : 10;
  if (tests == 0) return noMovieFound;

  Rect box{};
  GetMovieBox(movie, &box);
  GWorldPtr world = nullptr;
  OSErr err = NewGWorld(&world, 32, &box, nullptr, nullptr, 0);
  if (err != noErr) return err;
  PixMapHandle pm = GetGWorldPixMap(world);
  // The movie draws into the test world for the time of the call only: its own world, activity and
  // drawing procedure come back afterwards, so it never keeps a world that is freed here.
  CGrafPtr oldPort = nullptr;
  GDHandle oldDevice = nullptr;
  GetMovieGWorld(movie, &oldPort, &oldDevice);
  const Boolean wasActive = GetMovieActive(movie);
  const TimeValue oldTime = GetMovieTime(movie, nullptr);
  Boolean drawn = false;
  SetMovieGWorld(movie, world, nullptr);
  SetMovieActive(movie, true);
  SetMovieDrawingCompleteProc(movie, movieDrawingCallAlways, QT_MinimalDrawingCompleteProc, long(&drawn));

  // An empty handle for CompressSequenceBegin to fill with the image description.
  auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
  ImageSequence seq = 0;
  SInt32 absMax = 0;
  std::vector<SInt64> sizes;
  err = desc == nullptr ? OSErr(memFullErr) : OSErr(noErr);
  if (err == noErr)
    err = CompressSequenceBegin(&seq, pm, nullptr, &box, nullptr, 32, cType, bestFidelityCodec, quality, 0, 0, nullptr,
                                0, desc);
  if (err == noErr) err = GetMaxCompressionSize(pm, &box, 32, quality, cType, bestFidelityCodec, &absMax);
  std::vector<UInt8> buffer;
  // With simple set, no frame is sampled. absMaxSize then comes back filled, and maxSize,
  // averageSize and stddev come back as 0.
  if (err == noErr && !simple) buffer.resize(size_t(absMax));
  for (SInt32 i = 0; err == noErr && !simple && i < tests; ++i) {
    // Samples are evenly spaced from frame 0; 100 frames give 0, 10, ..., 90.
    SInt32 frame = SInt32(SInt64(frames) * i / tests);
    TimeValue t = isMpeg ? TimeValue(SInt64(frame) * frameDuration) : QT_MovieFrameNumberToTime(movie, frame);
    SetMovieTimeValue(movie, t);
    drawn = false;
    // A movie draws on the first task after its time changed; a few more allow for one that waits.
    for (int task = 0; task < 8 && !drawn; ++task) MoviesTask(movie, 0);
    err = GetMovieStatus(movie, nullptr);
    // A frame still undrawn after eight tasks counts as a codec error and ends the sampling.
    if (err == noErr && !drawn) err = codecErr;
    SInt32 size = 0;
    if (err == noErr)
      err = CompressSequenceFrame(seq, pm, &box, codecFlagUpdatePrevious, reinterpret_cast<Ptr>(buffer.data()), &size,
                                  nullptr, nullptr);
    if (err == noErr) sizes.push_back(size);
  }
  if (err == noErr) {
    SInt64 sum = 0, largest = 0;
    for (SInt64 s : sizes) sum += s, largest = std::max(largest, s);
    // When err is noErr, every sample succeeded, so sizes holds exactly tests entries. deviation
    // is the mean absolute difference from the average, and it is what *stddev receives.
    SInt64 average = sum / tests, deviation = 0;
    for (SInt64 s : sizes) deviation += s > average ? s - average : average - s;
    deviation /= tests;
    // Sizes 100, 200, 300 give average 200 and deviation 200/3 = 66. The estimate is max(398,
    // 366)*3/2 = 597.
    SInt64 estimate = std::max(average + 3 * deviation, largest + deviation) * 3 / 2;
    if (absMaxSize != nullptr) *absMaxSize = absMax;
    if (maxSize != nullptr) *maxSize = SInt32(std::min<SInt64>(estimate, 0x7FFFFFFF));
    if (averageSize != nullptr) *averageSize = SInt32(average);
    if (stddev != nullptr) *stddev = SInt32(deviation);
  }
  // This cleanup runs on every path after the world was made, including sampling errors.
  if (seq != 0) CDSequenceEnd(seq);
  if (desc != nullptr) DisposeHandle(reinterpret_cast<Handle>(desc));
  SetMovieDrawingCompleteProc(movie, 0, nullptr, 0);
  if (oldPort != nullptr) {
    SetMovieGWorld(movie, oldPort, oldDevice);
  } else {
    // A null world means the current one: make that none for the moment, so the movie keeps none.
    CGrafPtr current = nullptr;
    GDHandle currentDevice = nullptr;
    // Unlike the rendering test below, the current device is saved and restored along with the
    // port.
    GetGWorld(&current, &currentDevice);
    SetGWorld(nullptr, nullptr);
    SetMovieGWorld(movie, nullptr, nullptr);
    SetGWorld(current, currentDevice);
  }
  SetMovieActive(movie, wasActive);
  SetMovieTimeValue(movie, oldTime);
  DisposeGWorld(world);
  return err;
}

// ==== Decompression and rendering ====

#include "movie/movie_errors.h"
#include "movie/movie_queries.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/decompression.h"
#include "platform/movie/movie_drawing.h"
#include "platform/movie/movie_properties.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/toolbox_time.h"

namespace {

// Row bytes of a buffer of `width` pixels in the format; 0 for a format the buffers are not laid out for.
SInt32 BufferRowBytes(OSType pixelFormat, SInt32 width) {
  // Rows are unpadded: '2vuy' at width 720 gives 1440 bytes, and format 32 at width 640 gives
  // 2560.
  switch (pixelFormat) {
    case '2vuy': case 'UYVY': case 'YVYU': case 'yuv2': case 'yuvs': case 'yuvu': return width * 2;
    case 8: case 40: return width;
    case 16: return width * 2;
    case 24: return width * 3;
    case 32: return width * 4;
    default: return 0;
  }
}

}  // namespace

OSStatus QT_DecompressImageToBuffer(Ptr sourcePtr, ImageDescriptionHandle desc, Ptr targetPtr, OSType pixelFormat) {
  if (sourcePtr == nullptr || targetPtr == nullptr || desc == nullptr || *desc == nullptr ||
      GetHandleSize(reinterpret_cast<Handle>(desc)) < Size(sizeof(ImageDescription)))
    return paramErr;
  // The image is decoded straight into the caller's buffer, which must hold height*rowBytes bytes.
  // For example, 640 x 480 in format 32 needs 1228800 bytes.
  SInt32 width = (*desc)->width, height = (*desc)->height;
  SInt32 rowBytes = BufferRowBytes(pixelFormat, width);
  // An unsupported format is refused before the dimensions are checked.
  if (rowBytes == 0) return kQT_DecompressImageErr;
  if (width <= 0 || height <= 0) return badImageDescription;
  Rect bounds{0, 0, SInt16(height), SInt16(width)};
  GWorldPtr world = nullptr;
  OSStatus err = QTNewGWorldFromPtr(&world, pixelFormat, &bounds, nullptr, nullptr, 0, targetPtr, rowBytes);
  if (err != noErr) return err;
  err = DecompressImage(sourcePtr, desc, GetGWorldPixMap(world), nullptr, nullptr, srcCopy, nullptr);
  DisposeGWorld(world);
  return err;
}

Boolean QT_CanRenderMovieToPixelFormat(Movie movie, OSType pixelFormat, Boolean checkOneVideoTrack) {
  // Values at or below 40 are accepted without looking at the movie.
  if (pixelFormat <= 40) return true;
  if (movie == nullptr) return false;
  MatrixRecord matrix;
  GetMovieMatrix(movie, &matrix);
  // Any matrix beyond scale and translate is refused.
  if (GetMatrixType(&matrix) > scaleTranslateMatrixType) return false;
  Track video = QT_GetFirstVideoTrack(movie);
  if (video == nullptr) return false;
  Media media = GetTrackMedia(video);
  if (checkOneVideoTrack) {
    if (GetMovieIndTrackType(movie, 2, VisualMediaCharacteristic, movieTrackCharacteristic) != nullptr) return false;
    if (GetMediaSampleDescriptionCount(media) > 1) return false;
  }
  Handle desc = NewHandle(0);
  if (desc == nullptr) return false;
  // Sample description indices start at 1. GetMoviesError reports whether this call succeeded, and
  // the size check comes before cType is read.
  GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(desc));
  bool ok = GetMoviesError() == noErr && GetHandleSize(desc) >= Size(sizeof(ImageDescription)) &&
            PL_CanDecompressCodecType(reinterpret_cast<ImageDescriptionHandle>(desc)[0]->cType) &&
            PL_CanDecompressToPixelFormat(pixelFormat);
  DisposeHandle(desc);
  return ok;
}

OSStatus QT_TryToRenderMovieToPixelFormat(Movie movie, OSType pixelFormat) {
  if (movie == nullptr) return invalidMovie;
  Rect box;
  GetMovieBox(movie, &box);
  // An empty or inverted movie box is refused before any world is made.
  if (box.right <= box.left || box.bottom <= box.top) return invalidMovie;
  GWorldPtr world = nullptr;
  OSStatus err = QTNewGWorld(&world, pixelFormat, &box, nullptr, nullptr, 0);
  if (err != noErr) return err;
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetMovieGWorld(movie, &savedPort, &savedDevice);
  Boolean wasActive = GetMovieActive(movie);
  SetMovieGWorld(movie, world, nullptr);
  SetMovieActive(movie, true);
  // One task lets the movie draw once into the test world. The movie's time is not changed.
  MoviesTask(movie, 0);
  err = GetMovieStatus(movie, nullptr);
  SetMovieActive(movie, wasActive);
  // Back to the movie's own world (none when it had none).
  if (savedPort != nullptr) {
    SetMovieGWorld(movie, savedPort, savedDevice);
  } else {
    CGrafPtr current = nullptr;
    GetGWorld(&current, nullptr);
    // Making the current world none around the call gives the movie no world, and the saved port
    // is then restored.
    SetGWorld(nullptr, nullptr);
    SetMovieGWorld(movie, nullptr, nullptr);
    SetGWorld(current, nullptr);
  }
  DisposeGWorld(world);
  return err;
}

OSStatus QT_TryToRenderMovieToGWorld(Movie movie, GWorldPtr gWorld) {
  if (movie == nullptr) return invalidMovie;
  // The movie stays attached to gWorld and active afterwards; nothing is restored here.
  SetMovieGWorld(movie, gWorld, nullptr);
  // An error from attaching the world returns before the movie is activated.
  OSStatus err = GetMoviesError();
  if (err != noErr) return err;
  SetMovieActive(movie, true);
  MoviesTask(movie, 0);
  // A picture lost to damage at the movie's time says nothing of the world: the pictures around it draw.
  const OSStatus status = GetMovieStatus(movie, nullptr);
  return status == codecDroppedFrameErr ? OSStatus(noErr) : status;
}
