// Image descriptions and their extensions.
#include "movie/image_descriptions.h"

#include "general/geometry.h"
#include "general/strings_text.h"
#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"
#include "platform/movie/media_decoder.h"
#include "platform/movie/movie_toolbox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Builds, compares and edits image descriptions held in handles, along with their typed
// extensions, and reads and writes the field, pixel-aspect, clean-aperture, colour and gamma
// extensions. Readers fetch a media's first sample description into a scope-owned handle, copy an
// extension's stored bytes, then byte-swap them with the Flip helpers before use. Setters pass the
// unswapped structures to ICMImageDescriptionSetProperty. Extension edits go through the toolbox
// Get/Add/Remove/Count calls, whose indices start at 1 within each type. Geometry helpers turn
// clean-aperture and aspect fractions into rectangles and back, reducing fractions by their GCD
// before comparing.
constexpr char k2vuyName[] = "8-bit 4:2:2 Component Y'CbCr";

// Owns a handle for the length of a scope.
struct HandleHolder {
  Handle h = nullptr;
  // Disposes whatever h holds at scope exit. Code that must not dispose a handle it put here sets
  // h back to nullptr first, as QT_SetIndexedImageDescExtension does after a failed copy.
  ~HandleHolder() { DisposeHandle(h); }
  HandleHolder() = default;
  // Copying is deleted so that two holders never dispose the same handle.
  HandleHolder(const HandleHolder &) = delete;
  HandleHolder &operator=(const HandleHolder &) = delete;
};

// Requires a non-null handle, a non-null master pointer and room for at least the fixed
// ImageDescription fields, so that the callers may read and write every fixed field through
// **desc.
bool ValidDescription(ImageDescriptionHandle desc) {
  return desc != nullptr && *desc != nullptr &&
         GetHandleSize(reinterpret_cast<Handle>(desc)) >= Size(sizeof(ImageDescription));
}

// Writes a Pascal string into a 32-byte field: a length byte, then at most 31 characters, with the
// rest zeroed. "Component Video" gives length 15 followed by 15 bytes of text. The name buffer
// must hold 32 bytes.
void SetPascalName(unsigned char *name, const char *text) {
  size_t n = std::min<size_t>(std::strlen(text), 31);
  std::memset(name, 0, 32);
  name[0] = UInt8(n);
  std::memcpy(name + 1, text, n);
}

// The media's first sample description in a new handle (owned by the holder).
OSStatus GetFirstDescription(Media media, HandleHolder *holder) {
  // Starts from an empty handle, which GetMediaSampleDescription resizes to fit description 1. Its
  // failure is read from GetMoviesError, because the call itself returns nothing.
  holder->h = NewHandle(0);
  if (holder->h == nullptr) return MemError();
  GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(holder->h));
  return GetMoviesError();
}

// Copies extension 1 of the type (which must hold at least `size` bytes) into out, as stored.
// *found false and noErr when the description has none.
OSStatus CopyExtensionData(ImageDescriptionHandle desc, OSType type, void *out, size_t size, Boolean *found) {
  *found = false;
  // The holder disposes the toolbox's copy of the extension on every return path.
  HandleHolder ext;
  OSStatus err = GetImageDescriptionExtension(desc, &ext.h, type, 1);
  // A missing extension is not an error here; *found stays false so the caller can tell.
  if (err == codecExtensionNotFoundErr) return noErr;
  if (err != noErr) return err;
  // Longer extensions are accepted, and only their first size bytes are copied. Shorter ones would
  // leave part of out unfilled, so they fail instead.
  if (size_t(GetHandleSize(ext.h)) < size) return badImageDescription;
  std::memcpy(out, *ext.h, size);
  *found = true;
  return noErr;
}

// Differences of the fixed fields, desc2 - desc1, wrapping like the field's own type.
template <typename T>
void DiffField(T ImageDescription::*field, const ImageDescription &d1, const ImageDescription &d2,
               const ImageDescription &mask, ImageDescription &diff) {
  // Only fields whose mask value is non-zero are written. The subtraction runs in the unsigned
  // type, so it wraps instead of overflowing, and the result is converted back. Widths of 720 in
  // desc1 and 640 in desc2 give -80.
  if (mask.*field != 0) diff.*field = T(std::make_unsigned_t<T>(d2.*field) - std::make_unsigned_t<T>(d1.*field));
}

// A zeroed 4-byte extension, appended once per difference, is the marker that QT_EqualImageDescs
// leaves in diff.
OSStatus AddZeroExtension(ImageDescriptionHandle diff, OSType type) {
  HandleHolder zero;
  zero.h = NewHandleClear(4);
  if (zero.h == nullptr) return MemError();
  // The holder disposes the local handle after the add.
  return AddImageDescriptionExtension(diff, zero.h, type);
}

bool ExtensionsEqual(Handle a, Handle b) {
  Size n = GetHandleSize(a);
  // Equal size and equal bytes. Zero-length handles compare equal without their data being read.
  return n == GetHandleSize(b) && (n == 0 || std::memcmp(*a, *b, size_t(n)) == 0);
}

// The extension types of a description in order of first appearance.
OSStatus ListTypes(ImageDescriptionHandle desc, std::vector<OSType> *types) {
  // Walks the types with GetNextImageDescriptionExtensionType, starting from 0. A returned type of
  // 0 ends the list, so each type appears once however many extensions it has.
  types->clear();
  OSType type = 0;
  for (;;) {
    OSStatus err = GetNextImageDescriptionExtensionType(desc, &type);
    if (err != noErr) return err;
    if (type == 0) return noErr;
    types->push_back(type);
  }
}

// Compares the extensions of one type of both descriptions and records the differences in diff.
OSStatus CompareExtensionsOfType(ImageDescriptionHandle desc1, ImageDescriptionHandle desc2, OSType type,
                                 ImageDescriptionHandle diff) {
  SInt32 n1 = 0, n2 = 0;
  OSStatus err = CountImageDescriptionExtensionType(desc1, type, &n1);
  if (err == noErr) err = CountImageDescriptionExtensionType(desc2, type, &n2);
  if (err != noErr) return err;
  // Extensions at the same index in both descriptions are compared byte for byte. Each unequal
  // pair adds one zero marker to diff.
  SInt32 common = std::min(n1, n2);
  for (SInt32 i = 1; i <= common; ++i) {
    HandleHolder a, b;
    err = GetImageDescriptionExtension(desc1, &a.h, type, i);
    if (err == noErr) err = GetImageDescriptionExtension(desc2, &b.h, type, i);
    if (err != noErr) return err;
    if (!ExtensionsEqual(a.h, b.h)) {
      err = AddZeroExtension(diff, type);
      if (err != noErr) return err;
    }
  }
  // Every extension that only the longer description has adds a marker. With 2 of a type in desc1
  // and 3 in desc2, both pairs equal, diff gets 1 marker.
  for (SInt32 i = common; i < std::max(n1, n2); ++i) {
    err = AddZeroExtension(diff, type);
    if (err != noErr) return err;
  }
  return noErr;
}

// Unconditional byte swaps via the GCC/Clang builtins. Applying one twice restores the value.
UInt32 Swap32(UInt32 v) { return __builtin_bswap32(v); }
UInt16 Swap16(UInt16 v) { return __builtin_bswap16(v); }

// A clap fraction as a double; a zero denominator gives `whenZero`.
double Fraction(double numerator, UInt32 denominator, double whenZero) {
  // For example, an offset of -16 over a denominator of 2 gives -8.0.
  return denominator == 0 ? whenZero : numerator / double(denominator);
}

SInt16 ClampShort(double v) {
  if (!(v > -32768.0)) return -32768;  // also NaN
  if (v > 32767.0) return 32767;
  return SInt16(v);
}

// Scales a spacing or denominator by a reduction factor: + 0.5 truncated into 32 bits, and never down
// to 0 from a valid value, which would leave a ratio without meaning.
UInt32 ScaleFactor(UInt32 value, double factor) {
  // For example, value 40 with factor 0.5 gives floor(20.5) = 20. Value 3 with factor 0.1 gives
  // floor(0.8) = 0, which the next lines raise to 1.
  double v = std::floor(double(value) * factor + 0.5);
  v = std::clamp(v, 0.0, 4294967295.0);
  if (v < 1.0 && value != 0) v = 1.0;
  return UInt32(v);
}

}  // namespace

// ---- Building descriptions ----

OSStatus QT_MakeImageDescription(SInt16 width, SInt16 height, SCSpatialSettings *rSpatial, SInt32 size,
                                 ImageDescriptionHandle desc) {
  // Fills desc from codec information and the caller's spatial settings; both pointers must be
  // set.
  if (rSpatial == nullptr || desc == nullptr) return paramErr;
  CodecInfo info{};
  // '2vuy' is filled in by hand without asking GetCodecInfo. It also overwrites the caller's
  // spatialQuality with codecMaxQuality, so that setting changes as a side effect.
  if (rSpatial->codecType == '2vuy') {
    // The length byte of this name is 29: it counts the text's terminating zero.
    SetPascalName(info.typeName, k2vuyName);
    info.typeName[0] = UInt8(sizeof(k2vuyName));
    info.version = 1;
    info.revisionLevel = 1;
    info.vendor = SInt32('appl');
    rSpatial->spatialQuality = codecMaxQuality;
  } else {
    // Any other codec type must be known to GetCodecInfo, or its error is returned and desc is
    // left untouched.
    OSErr err = GetCodecInfo(&info, rSpatial->codecType, anyCodec);
    if (err != noErr) return err;
  }
  // Resizes the handle to exactly the fixed structure, so any bytes past it are cut off before the
  // fields are rewritten.
  SetHandleSize(reinterpret_cast<Handle>(desc), sizeof(ImageDescription));
  if (MemError() != noErr) return MemError();
  ImageDescription &d = **desc;
  // Zeroing first leaves every field not set below, such as the reserved fields and dataRefIndex,
  // at 0.
  std::memset(&d, 0, sizeof(d));
  d.idSize = sizeof(ImageDescription);
  d.cType = rSpatial->codecType;
  d.version = info.version;
  d.revisionLevel = info.revisionLevel;
  d.vendor = OSType(info.vendor);
  d.temporalQuality = 0;
  d.spatialQuality = rSpatial->spatialQuality;
  d.width = width;
  d.height = height;
  // 72 << 16 is 72.0 in the 16.16 Fixed format used for hRes and vRes.
  d.hRes = 72 << 16;
  d.vRes = 72 << 16;
  d.dataSize = size;
  d.frameCount = 1;
  // Copies all 32 bytes of the Pascal name, length byte included.
  std::memcpy(d.name, info.typeName, sizeof(d.name));
  d.depth = rSpatial->depth;
  d.clutID = -1;
  return noErr;
}

// Rewrites the fixed fields in place without resizing, so the handle must already be valid and any
// extensions after the fixed fields are kept.
OSStatus QT_MakeYuv2ImageDescription(ImageDescriptionHandle imageDesc, SInt16 width, SInt16 height) {
  if (!ValidDescription(imageDesc)) return paramErr;
  ImageDescription &d = **imageDesc;
  d.idSize = sizeof(ImageDescription);
  d.cType = 'yuv2';
  d.resvd1 = 0;
  d.resvd2 = 0;
  d.dataRefIndex = 0;
  d.version = 1;
  d.revisionLevel = 0;
  d.vendor = 'appl';
  d.temporalQuality = 0;
  d.spatialQuality = codecLosslessQuality;
  d.width = width;
  d.height = height;
  d.hRes = 72 << 16;
  d.vRes = 72 << 16;
  // Two bytes per pixel: 720 by 480 gives 691200. The product is formed in SInt32, so SInt16 sizes
  // cannot overflow it.
  d.dataSize = SInt32(width) * SInt32(height) * 2;
  d.frameCount = 1;
  SetPascalName(d.name, "Component Video");
  d.depth = 24;
  d.clutID = -1;
  return noErr;
}

// ---- Comparing ----

OSStatus QT_AreAllImageDescsEquivalent(Media media, GWorldPtr, Boolean *equivalent) {
  // Reports whether every sample description of the media is equivalent to description 1, as
  // judged by PL_ImageDescriptionsEquivalent.
  if (equivalent == nullptr) return paramErr;
  SInt32 count = GetMediaSampleDescriptionCount(media);
  OSStatus err = GetMoviesError();
  if (err != noErr) return err;
  *equivalent = true;
  // Zero or one description is trivially equivalent and needs no handles.
  if (count < 2) return noErr;
  HandleHolder first, other;
  first.h = NewHandle(0);
  other.h = NewHandle(0);
  if (first.h == nullptr || other.h == nullptr) return MemError();
  GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(first.h));
  if ((err = GetMoviesError()) != noErr) return err;
  // Each description is compared with the first and not with its neighbour. One reused handle
  // holds the current description, and the loop stops at the first mismatch.
  for (SInt32 i = 2; i <= count; ++i) {
    GetMediaSampleDescription(media, i, reinterpret_cast<SampleDescriptionHandle>(other.h));
    if ((err = GetMoviesError()) != noErr) return err;
    if (!PL_ImageDescriptionsEquivalent(reinterpret_cast<ImageDescriptionHandle>(first.h),
                                        reinterpret_cast<ImageDescriptionHandle>(other.h))) {
      *equivalent = false;
      break;
    }
  }
  return noErr;
}

OSStatus QT_EqualImageDescs(ImageDescriptionHandle desc1, ImageDescriptionHandle desc2, ImageDescriptionHandle mask,
                            Boolean compareExtensions, SInt32 numTypes, const OSType *typeList,
                            ImageDescriptionHandle diff) {
  // All four handles must hold at least the fixed fields, because the structures are read and
  // written whole.
  if (!ValidDescription(desc1) || !ValidDescription(desc2) || !ValidDescription(mask) || !ValidDescription(diff))
    return paramErr;
  // A positive numTypes needs a list. Zero means the types are taken from both descriptions.
  if (numTypes < 0 || (numTypes > 0 && typeList == nullptr)) return paramErr;
  const ImageDescription d1 = **desc1, d2 = **desc2, m = **mask;
  // out starts as diff's current fields, so fields with a zero mask keep whatever diff held before
  // the call.
  ImageDescription out = **diff;
  DiffField(&ImageDescription::cType, d1, d2, m, out);
  DiffField(&ImageDescription::resvd1, d1, d2, m, out);
  DiffField(&ImageDescription::resvd2, d1, d2, m, out);
  DiffField(&ImageDescription::dataRefIndex, d1, d2, m, out);
  DiffField(&ImageDescription::version, d1, d2, m, out);
  DiffField(&ImageDescription::revisionLevel, d1, d2, m, out);
  DiffField(&ImageDescription::vendor, d1, d2, m, out);
  DiffField(&ImageDescription::temporalQuality, d1, d2, m, out);
  DiffField(&ImageDescription::spatialQuality, d1, d2, m, out);
  DiffField(&ImageDescription::width, d1, d2, m, out);
  DiffField(&ImageDescription::height, d1, d2, m, out);
  DiffField(&ImageDescription::hRes, d1, d2, m, out);
  DiffField(&ImageDescription::vRes, d1, d2, m, out);
  DiffField(&ImageDescription::dataSize, d1, d2, m, out);
  DiffField(&ImageDescription::frameCount, d1, d2, m, out);
  DiffField(&ImageDescription::depth, d1, d2, m, out);
  DiffField(&ImageDescription::clutID, d1, d2, m, out);
  // The name is judged as a whole: its length (capped at 31) and its text. A difference sets
  // diff's length byte to 1. Equal names leave diff's name as it was.
  if (m.name[0] != 0) {
    size_t n1 = std::min<size_t>(d1.name[0], 31), n2 = std::min<size_t>(d2.name[0], 31);
    if (n1 != n2 || std::memcmp(d1.name + 1, d2.name + 1, n1) != 0) out.name[0] = 1;
  }
  // diff's idSize stays its own size, which its extensions need; the extension differences below tell
  // how the sizes differ.
  SInt32 diffExtent = (**diff).idSize;
  // The fixed fields go into diff before any extension markers are appended after them.
  std::memcpy(*diff, &out, sizeof(out));
  (**diff).idSize = diffExtent;
  // Without extension comparison, diff holds only the fixed-field differences.
  if (!compareExtensions) return noErr;
  std::vector<OSType> types;
  OSStatus err = noErr;
  if (numTypes > 0) {
    // A caller's list is used as given, duplicates and order included.
    types.assign(typeList, typeList + numTypes);
  } else {
    std::vector<OSType> types2;
    err = ListTypes(desc1, &types);
    if (err == noErr) err = ListTypes(desc2, &types2);
    if (err != noErr) return err;
    // Each type of desc1 is struck from desc2's list when compared; what is left exists in desc2 only.
    for (OSType t : types2)
      if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
  }
  // Markers are appended in type order, so diff's extension count for a type tells how many
  // indices of that type differ.
  for (OSType t : types) {
    err = CompareExtensionsOfType(desc1, desc2, t, diff);
    if (err != noErr) return err;
  }
  return noErr;
}

// ---- Extensions ----

OSStatus QT_CountImageDescExtTypes(ImageDescriptionHandle desc, SInt32 *typesCount) {
  // Counts distinct extension types, not extensions: two 'pasp' and one 'clap' count as 2.
  if (typesCount == nullptr) return paramErr;
  *typesCount = 0;
  OSType type = 0;
  for (;;) {
    OSStatus err = GetNextImageDescriptionExtensionType(desc, &type);
    if (err != noErr) return err;
    if (type == 0) return noErr;
    ++*typesCount;
  }
}

// Removes extension 1 of the type repeatedly until none is left, then appends the new one, so that
// afterwards the type has exactly one extension. Any other removal error is returned before
// anything is added.
OSStatus QT_AddSingleImageDescExtension(ImageDescriptionHandle desc, OSType type, Handle extension) {
  for (;;) {
    OSStatus err = RemoveImageDescriptionExtension(desc, type, 1);
    if (err == codecExtensionNotFoundErr) return AddImageDescriptionExtension(desc, extension, type);
    if (err != noErr) return err;
  }
}

// Replaces extension index of the type, or appends when index is count + 1. Other indices fail
// with codecExtensionNotFoundErr.
OSStatus QT_SetIndexedImageDescExtension(ImageDescriptionHandle desc, OSType type, SInt32 index, Handle extension) {
  if (extension == nullptr || *extension == nullptr) return paramErr;
  SInt32 count = 0;
  OSStatus err = CountImageDescriptionExtensionType(desc, type, &count);
  if (err != noErr) return err;
  if (index < 1 || index > count + 1) return codecExtensionNotFoundErr;
  // Work on a copy, so that a failure half-way leaves the caller's description whole. Each extension set
  // aside keeps its own handle and size: none is assumed to be as large as the new one.
  HandleHolder work;
  // HandToHand replaces work.h with a new copy of desc's handle, which the holder then owns.
  work.h = reinterpret_cast<Handle>(desc);
  if ((err = HandToHand(&work.h)) != noErr) {
    // On failure, work.h may still be the caller's handle, and it is cleared so the holder does
    // not dispose it.
    work.h = nullptr;
    return err;
  }
  auto workDesc = reinterpret_cast<ImageDescriptionHandle>(work.h);
  std::vector<Handle> aside;
  auto disposeAside = [&aside]() {
    for (Handle h : aside) DisposeHandle(h);
  };
  // Extensions after index are fetched from the last one down and inserted at the front, so aside
  // ends in ascending order. With count 3 and index 2: e3 is set aside and removed, e2 is removed,
  // the new one is added, and e3 is added back, giving e1, new, e3.
  for (SInt32 i = count; i > index && err == noErr; --i) {
    Handle h = nullptr;
    err = GetImageDescriptionExtension(workDesc, &h, type, i);
    if (err == noErr) {
      aside.insert(aside.begin(), h);
      err = RemoveImageDescriptionExtension(workDesc, type, i);
    }
  }
  if (err == noErr && index <= count) err = RemoveImageDescriptionExtension(workDesc, type, index);
  if (err == noErr) err = AddImageDescriptionExtension(workDesc, extension, type);
  for (size_t i = 0; i < aside.size() && err == noErr; ++i) err = AddImageDescriptionExtension(workDesc, aside[i], type);
  // The set-aside handles are disposed whether or not re-adding them succeeded.
  disposeAside();
  if (err != noErr) return err;
  Size size = GetHandleSize(work.h);
  // Only after every step succeeds is the caller's handle resized and overwritten with the
  // finished copy.
  SetHandleSize(reinterpret_cast<Handle>(desc), size);
  if (MemError() != noErr) return MemError();
  std::memcpy(*desc, *work.h, size_t(size));
  return noErr;
}

// Copies extension 1 of the type into the target, replacing all of the target's extensions of that
// type. A source without one leaves the target unchanged and returns noErr.
OSStatus QT_CopySingleImageDescExtOfType(OSType type, ImageDescriptionHandle srcDesc, ImageDescriptionHandle trgtDesc) {
  HandleHolder ext;
  OSStatus err = GetImageDescriptionExtension(srcDesc, &ext.h, type, 1);
  if (err == codecExtensionNotFoundErr) return noErr;
  if (err != noErr) return err;
  return QT_AddSingleImageDescExtension(trgtDesc, type, ext.h);
}

// For each source type, source extension i is appended to the target. When replacing, one of the
// target's existing extensions is first removed from the front for each i up to the target's count
// m. Without replacing, only source indices above m are added. Target t1 and source s1, s2 give
// t1, s2 without replacing and s1, s2 with it.
OSStatus QT_CopyAllImageDescExts(ImageDescriptionHandle srcDesc, ImageDescriptionHandle trgtDesc, Boolean replacing) {
  std::vector<OSType> types;
  OSStatus err = ListTypes(srcDesc, &types);
  if (err != noErr) return err;
  for (OSType type : types) {
    SInt32 n = 0, m = 0;
    // Counts are taken once per type, before any change to the target.
    err = CountImageDescriptionExtensionType(srcDesc, type, &n);
    if (err == noErr) err = CountImageDescriptionExtensionType(trgtDesc, type, &m);
    if (err != noErr) return err;
    for (SInt32 i = 1; i <= n; ++i) {
      HandleHolder ext;
      err = GetImageDescriptionExtension(srcDesc, &ext.h, type, i);
      if (err == codecExtensionNotFoundErr) break;
      if (err != noErr) return err;
      if (replacing && i <= m) {
        err = RemoveImageDescriptionExtension(trgtDesc, type, 1);
        if (err != noErr) return err;
      }
      if (replacing || i > m) {
        err = AddImageDescriptionExtension(trgtDesc, ext.h, type);
        if (err != noErr) return err;
      }
    }
  }
  return noErr;
}

// ---- Gamma ----

OSStatus QT_GetImageDescGammaLevel(ImageDescriptionHandle desc, Fixed *gamma, Boolean *hasGamaIde) {
  if (gamma == nullptr || hasGamaIde == nullptr) return paramErr;
  UInt8 raw[4];
  // The stored gamma is 4 big-endian bytes read as a Fixed. Absent gamma gives 0 with *hasGamaIde
  // false.
  OSStatus err = CopyExtensionData(desc, kGammaLevelImageDescriptionExtension, raw, 4, hasGamaIde);
  if (err != noErr) return err;
  *gamma = *hasGamaIde ? Fixed(PL_GetBE32(raw)) : 0;
  return noErr;
}

OSStatus QT_SetImageDescGammaLevel(ImageDescriptionHandle desc, Fixed gamma) {
  // The host-order Fixed is given to the image-description property API, which writes the
  // extension.
  return ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                        kICMImageDescriptionPropertyID_GammaLevel, sizeof(gamma), &gamma);
}

// A gamma of 0 is accepted along with values within 0.001 of 1.8.
Boolean QT_GammaEqualsMacGamma(float gamma) { return gamma == 0.0f || (gamma > 1.799f && gamma < 1.801f); }

// ---- Fields ----

OSStatus QT_GetFieldInfo(ImageDescriptionHandle desc, QT_FielExt *fieldInfoImageDescExt2) {
  // Copies the stored bytes without byte-swapping. An absent extension is reported as
  // codecExtensionNotFoundErr, unlike the Get...Data readers.
  if (fieldInfoImageDescExt2 == nullptr) return paramErr;
  Boolean found = false;
  OSStatus err = CopyExtensionData(desc, kFieldInfoImageDescriptionExtension, fieldInfoImageDescExt2,
                                   sizeof(QT_FielExt), &found);
  if (err != noErr) return err;
  return found ? noErr : codecExtensionNotFoundErr;
}

void QT_SetFieldDetail(CodecType cType, Boolean topFieldFirst, QT_FielExt *fielExt) {
  // 'mjpa' and 'mjpb' get the temporal detail values; all other codec types get the spatial ones.
  if (cType == 'mjpa' || cType == 'mjpb')
    fielExt->detail = topFieldFirst ? kQTFieldDetailTemporalTopFirst : kQTFieldDetailTemporalBottomFirst;
  else
    fielExt->detail = topFieldFirst ? kQTFieldDetailSpatialFirstLineEarly : kQTFieldDetailSpatialFirstLineLate;
}

// Stores the structure's bytes exactly as given, so fielExt must already be in stored order.
// QT_AddSingleImageDescExtension then leaves this as the only field extension.
OSStatus QT_AddFielExtension(ImageDescriptionHandle desc, const QT_FielExt *fielExt) {
  if (fielExt == nullptr) return paramErr;
  HandleHolder ext;
  OSStatus err = PtrToHand(fielExt, &ext.h, sizeof(QT_FielExt));
  if (err != noErr) return err;
  return QT_AddSingleImageDescExtension(desc, kFieldInfoImageDescriptionExtension, ext.h);
}

// Looks only at sample description 1 of the media. interlaced and topFieldFirst are written only
// when the extension exists.
OSStatus QT_GetFielData(Media media, Boolean *hasFielExt, Boolean *interlaced, Boolean *topFieldFirst) {
  if (hasFielExt == nullptr || interlaced == nullptr || topFieldFirst == nullptr) return paramErr;
  HandleHolder desc;
  OSStatus err = GetFirstDescription(media, &desc);
  if (err != noErr) return err;
  QT_FielExt fiel{};
  err = CopyExtensionData(reinterpret_cast<ImageDescriptionHandle>(desc.h), kFieldInfoImageDescriptionExtension, &fiel,
                          sizeof(fiel), hasFielExt);
  if (err == noErr && *hasFielExt) QT_GetInterlaceFromFiel(&fiel, interlaced, topFieldFirst);
  return err;
}

OSStatus QT_GetFieldStructure(Media media, Boolean *hasFielExt, Boolean *fromStream, Boolean *interlaced,
                              Boolean *topFieldFirst) {
  // Reports the field structure from the 'fiel'-type extension when present. Otherwise it asks the
  // stream decoder, with *fromStream saying which source answered.
  if (fromStream == nullptr) return paramErr;
  *fromStream = false;
  OSStatus err = QT_GetFielData(media, hasFielExt, interlaced, topFieldFirst);
  // Errors and a found extension both return at once, so the stream is decoded only when the
  // container has no field data.
  if (err != noErr || *hasFielExt) return err;
  // The container is silent: the stream's own word is the best there is. A picture that does not decode
  // leaves the question open rather than failing the caller, which reads the same samples again later.
  if (PL_GetMediaStreamFieldOrder(media, fromStream, interlaced, topFieldFirst) != noErr) *fromStream = false;
  return noErr;
}

// A structure with any fields value other than kQTFieldsInterlaced counts as progressive. In that
// case *topFieldFirst is left untouched.
void QT_GetInterlaceFromFiel(const QT_FielExt *fielExt, Boolean *interlaced, Boolean *topFieldFirst) {
  *interlaced = fielExt->fields == kQTFieldsInterlaced;
  if (*interlaced)
    *topFieldFirst =
        fielExt->detail == kQTFieldDetailTemporalTopFirst || fielExt->detail == kQTFieldDetailSpatialFirstLineEarly;
}

// ---- Aspect, aperture and colour ----

OSStatus QT_GetPaspData(Media media, Boolean *hasPaspExt, QT_PaspExt *paspExt) {
  // When no usable aspect extension exists, *paspExt is left untouched and *hasPaspExt is false.
  if (hasPaspExt == nullptr || paspExt == nullptr) return paramErr;
  HandleHolder desc;
  OSStatus err = GetFirstDescription(media, &desc);
  if (err != noErr) return err;
  QT_PaspExt pasp;
  err = CopyExtensionData(reinterpret_cast<ImageDescriptionHandle>(desc.h), kPixelAspectRatioImageDescriptionExtension,
                          &pasp, sizeof(pasp), hasPaspExt);
  if (err == noErr && *hasPaspExt) {
    // The stored values are big-endian and are swapped before the range check.
    QT_FlipPasp(&pasp);
    // A damaged one (0:0, 65535:1) would stretch every picture shown and written out of all shape.
    if (QT_PaspIsSensible(&pasp))
      *paspExt = pasp;
    else
      *hasPaspExt = false;
  }
  return err;
}

Boolean QT_PaspIsSensible(const QT_PaspExt *paspExt) {
  // Both spacings must be non-zero, with neither more than ten times the other. 40:33 passes and
  // 65535:1 fails. The products are formed in 64 bits, so 10 * v cannot overflow.
  if (paspExt == nullptr || paspExt->hSpacing == 0 || paspExt->vSpacing == 0) return false;
  const UInt64 h = paspExt->hSpacing, v = paspExt->vSpacing;
  return h <= 10 * v && v <= 10 * h;
}

// The clean aperture is swapped and returned as stored, with no range check, unlike the aspect
// ratio.
OSStatus QT_GetClapData(Media media, Boolean *hasClapExt, QT_ClapExt *clapExt) {
  if (hasClapExt == nullptr || clapExt == nullptr) return paramErr;
  HandleHolder desc;
  OSStatus err = GetFirstDescription(media, &desc);
  if (err != noErr) return err;
  QT_ClapExt clap;
  err = CopyExtensionData(reinterpret_cast<ImageDescriptionHandle>(desc.h), kCleanApertureImageDescriptionExtension,
                          &clap, sizeof(clap), hasClapExt);
  if (err == noErr && *hasClapExt) {
    QT_FlipClap(&clap);
    *clapExt = clap;
  }
  return err;
}

// nclcExt is zeroed only when the colour extension is absent. It stays untouched when the
// extension exists but is not the nclc kind.
OSStatus QT_GetColrData(Media media, Boolean *hasColrExt, Boolean *isNclc, QT_NclcExt *nclcExt) {
  if (hasColrExt == nullptr || isNclc == nullptr || nclcExt == nullptr) return paramErr;
  HandleHolder desc;
  OSStatus err = GetFirstDescription(media, &desc);
  if (err != noErr) return err;
  *hasColrExt = false;
  *isNclc = false;
  HandleHolder ext;
  err = GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(desc.h), &ext.h,
                                     kColorInfoImageDescriptionExtension, 1);
  if (err == codecExtensionNotFoundErr) {
    std::memset(nclcExt, 0, sizeof(*nclcExt));
    return noErr;
  }
  if (err != noErr) return err;
  *hasColrExt = true;
  Size n = GetHandleSize(ext.h);
  const UInt8 *data = reinterpret_cast<const UInt8 *>(*ext.h);
  *isNclc = n >= 4 && PL_GetBE32(data) == kVideoColorInfoImageDescriptionExtensionType;
  if (!*isNclc) return noErr;
  // An nclc extension too short for the whole structure fails as a damaged description.
  if (n < Size(sizeof(QT_NclcExt))) return badImageDescription;
  std::memcpy(nclcExt, data, sizeof(*nclcExt));
  QT_FlipNclc(nclcExt);
  return noErr;
}

// A null or invalid-sized description, or a non-nclc colour extension, gives false with noErr.
OSStatus QT_HasGamm22inNclc(ImageDescriptionHandle desc, Boolean *hasGamm22inNclc) {
  if (hasGamm22inNclc == nullptr) return paramErr;
  *hasGamm22inNclc = false;
  if (desc == nullptr) return noErr;
  HandleHolder ext;
  OSStatus err = GetImageDescriptionExtension(desc, &ext.h, kColorInfoImageDescriptionExtension, 1);
  if (err == codecExtensionNotFoundErr) return noErr;
  if (err != noErr) return err;
  const UInt8 *data = reinterpret_cast<const UInt8 *>(*ext.h);
  if (GetHandleSize(ext.h) < Size(sizeof(QT_NclcExt)) || PL_GetBE32(data) != kVideoColorInfoImageDescriptionExtensionType)
    return noErr;
  *hasGamm22inNclc = PL_GetBE16(data + 6) != 2;
  return noErr;
}

OSStatus QT_SetPaspInImageDesc(ImageDescriptionHandle desc, const QT_PaspExt *paspExt) {
  // These setters take host-order structures; the property API handles the stored form.
  return ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                        kICMImageDescriptionPropertyID_PixelAspectRatio, sizeof(*paspExt), paspExt);
}

OSStatus QT_SetClapInImageDesc(ImageDescriptionHandle desc, const QT_ClapExt *clapExt) {
  return ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                        kICMImageDescriptionPropertyID_CleanAperture, sizeof(*clapExt), clapExt);
}

OSStatus QT_SetNclcInImageDesc(ImageDescriptionHandle desc, const QT_NclcExt *nclcExt) {
  return ICMImageDescriptionSetProperty(desc, kQTPropertyClass_ImageDescription,
                                        kICMImageDescriptionPropertyID_NCLCColorInfo, sizeof(*nclcExt), nclcExt);
}

// Each Flip function swaps unconditionally. It is used on bytes just read from a stored extension,
// and a second call undoes the first.
void QT_FlipPasp(QT_PaspExt *paspExt) {
  paspExt->hSpacing = Swap32(paspExt->hSpacing);
  paspExt->vSpacing = Swap32(paspExt->vSpacing);
}

void QT_FlipClap(QT_ClapExt *clapExt) {
  // The clean aperture is handled as eight 32-bit words, so the structure must be 32 bytes with no
  // other members. Signed offsets swap the same way through memcpy.
  UInt32 words[8];
  std::memcpy(words, clapExt, sizeof(words));
  for (UInt32 &w : words) w = Swap32(w);
  std::memcpy(clapExt, words, sizeof(words));
}

void QT_FlipNclc(QT_NclcExt *nclcExt) {
  nclcExt->colorParamType = Swap32(nclcExt->colorParamType);
  nclcExt->primaries = Swap16(nclcExt->primaries);
  nclcExt->transferFunction = Swap16(nclcExt->transferFunction);
  nclcExt->matrix = Swap16(nclcExt->matrix);
}

// ---- Geometry ----

void QT_GetScaledClip(Fixed width, Fixed height, const QT_PaspExt *paspExt, const QT_ClapExt *clapExt, Rect *clipRect,
                      FixedRect *clipRectF, Boolean scaleHorizontal) {
  // The default clip is the whole w by h frame. The clean aperture, when valid, is centred and
  // then moved by its offset. For 720 by 480 with a clean width of 704 and zero offsets, left is 8
  // and right is 712.
  double w = Fix2X(width), h = Fix2X(height);
  double left = 0.0, top = 0.0, right = w, bottom = h;
  if (clapExt != nullptr && clapExt->cleanApertureWidthD != 0 && clapExt->cleanApertureHeightD != 0) {
    double cleanW = double(clapExt->cleanApertureWidthN) / double(clapExt->cleanApertureWidthD);
    double cleanH = double(clapExt->cleanApertureHeightN) / double(clapExt->cleanApertureHeightD);
    left = Fraction(clapExt->horizOffN, clapExt->horizOffD, 0.0) + (w - cleanW) * 0.5;
    right = left + cleanW;
    top = Fraction(clapExt->vertOffN, clapExt->vertOffD, 0.0) + (h - cleanH) * 0.5;
    bottom = top + cleanH;
  }
  // The aspect ratio then scales one axis only. With 10:11 horizontally, 8 and 712 become about
  // 7.27 and 647.27, which round to 7 and 647.
  if (paspExt != nullptr && paspExt->hSpacing != 0 && paspExt->vSpacing != 0) {
    if (scaleHorizontal) {
      double s = double(paspExt->hSpacing) / double(paspExt->vSpacing);
      left *= s;
      right *= s;
    } else {
      double s = double(paspExt->vSpacing) / double(paspExt->hSpacing);
      top *= s;
      bottom *= s;
    }
  }
  if (clipRect != nullptr) {
    // Horizontal edges round half away from zero. Vertical edges add 0.5 and truncate, and both
    // saturate to SInt16.
    auto awayFromZero = [](double x) { return ClampShort(x > 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5)); };
    clipRect->left = awayFromZero(left);
    clipRect->right = awayFromZero(right);
    clipRect->top = ClampShort(std::trunc(top + 0.5));
    clipRect->bottom = ClampShort(std::trunc(bottom + 0.5));
  }
  if (clipRectF != nullptr) {
    clipRectF->left = X2Fix(left);
    clipRectF->top = X2Fix(top);
    clipRectF->right = X2Fix(right);
    clipRectF->bottom = X2Fix(bottom);
  }
}

void QT_CalcFixedApertureRects(const Rect *rect, const QT_PaspExt *paspExt, const QT_ClapExt *clapExt,
                               FixedRect *cleanRectF, FixedRect *prodRectF, FixedRect *clippedRectF) {
  // Width and height come from the rectangle in 32 bits, so extreme SInt16 corners cannot
  // overflow.
  Fixed w = Long2Fix(SInt32(rect->right) - rect->left), h = Long2Fix(SInt32(rect->bottom) - rect->top);
  // The clean and production rectangles start at 0,0. Only the clipped one is moved back to the
  // rectangle's own origin.
  if (cleanRectF) QT_GetScaledClip(w, h, paspExt, clapExt, nullptr, cleanRectF, true);
  if (prodRectF) QT_GetScaledClip(w, h, paspExt, nullptr, nullptr, prodRectF, true);
  if (clippedRectF) {
    QT_GetScaledClip(w, h, nullptr, clapExt, nullptr, clippedRectF, true);
    GL_OffsetFixedRect(clippedRectF, Long2Fix(rect->left), Long2Fix(rect->top));
  }
}

void QT_FixedClipToClap(const FixedRect *rawRectF, const FixedRect *clipRectF, QT_ClapExt *clapExt) {
  // Differences are taken in 64 bits because Fixed corners can be far apart.
  SInt64 rawW = SInt64(rawRectF->right) - rawRectF->left, rawH = SInt64(rawRectF->bottom) - rawRectF->top;
  SInt64 left = SInt64(clipRectF->left) - rawRectF->left, right = SInt64(clipRectF->right) - rawRectF->left;
  SInt64 top = SInt64(clipRectF->top) - rawRectF->top, bottom = SInt64(clipRectF->bottom) - rawRectF->top;
  auto size = [](SInt64 v) { return UInt32(std::clamp<SInt64>(v, 0, 0xFFFFFFFF)); };
  auto offset = [](SInt64 v) { return SInt32(std::clamp<SInt64>(v, std::numeric_limits<SInt32>::min(),
                                                                 std::numeric_limits<SInt32>::max())); };
  // Sizes keep Fixed's 65536 as denominator. Offsets use 131072 because (left + right - rawW)/2 is
  // the distance from the centre. A clip of 8..712 in 0..720 gives width 704*65536/65536, which
  // reduces to 704/1, and offset 0/131072, which reduces to 0/1.
  clapExt->cleanApertureWidthN = size(right - left);
  clapExt->cleanApertureWidthD = 65536;
  clapExt->cleanApertureHeightN = size(bottom - top);
  clapExt->cleanApertureHeightD = 65536;
  clapExt->horizOffN = offset(left + right - rawW);
  clapExt->horizOffD = 131072;
  clapExt->vertOffN = offset(top + bottom - rawH);
  clapExt->vertOffD = 131072;
  QT_ReducePaspAndClap(nullptr, clapExt);
}

void QT_ReducePaspAndClap(QT_PaspExt *paspExt, QT_ClapExt *clapExt) {
  if (paspExt != nullptr) {
    // Dividing both terms by their GCD gives the lowest terms: 40:30 becomes 4:3. A zero GCD
    // leaves the pair as it was.
    UInt64 g = GL_GetGCD(paspExt->hSpacing, paspExt->vSpacing);
    if (g != 0) {
      paspExt->hSpacing = UInt32(paspExt->hSpacing / g);
      paspExt->vSpacing = UInt32(paspExt->vSpacing / g);
    }
  }
  if (clapExt == nullptr) return;
  auto reduceUnsigned = [](UInt32 &n, UInt32 &d) {
    UInt64 g = GL_GetGCD(n, d);
    if (g != 0) n = UInt32(n / g), d = UInt32(d / g);
  };
  auto reduceSigned = [](SInt32 &n, UInt32 &d) {
    // The GCD is taken on the offset's magnitude, formed in 64 bits so that the smallest SInt32
    // can be negated. The sign stays on the numerator.
    UInt64 magnitude = n < 0 ? UInt64(-SInt64(n)) : UInt64(n);
    UInt64 g = GL_GetGCD(magnitude, d);
    if (g != 0) n = SInt32(SInt64(n) / SInt64(g)), d = UInt32(d / g);
  };
  reduceUnsigned(clapExt->cleanApertureWidthN, clapExt->cleanApertureWidthD);
  reduceUnsigned(clapExt->cleanApertureHeightN, clapExt->cleanApertureHeightD);
  reduceSigned(clapExt->horizOffN, clapExt->horizOffD);
  reduceSigned(clapExt->vertOffN, clapExt->vertOffD);
}

// Acts only when both the aspect and the clean-aperture extensions exist. An error, or a missing
// one, returns err unchanged.
OSStatus QT_CheckPaspAndClapForOverflow(ImageDescriptionHandle desc) {
  QT_PaspExt pasp;
  QT_ClapExt clap;
  Boolean hasPasp = false, hasClap = false;
  OSStatus err = CopyExtensionData(desc, kPixelAspectRatioImageDescriptionExtension, &pasp, sizeof(pasp), &hasPasp);
  if (err == noErr) err = CopyExtensionData(desc, kCleanApertureImageDescriptionExtension, &clap, sizeof(clap), &hasClap);
  if (err != noErr || !hasPasp || !hasClap) return err;
  QT_FlipPasp(&pasp);
  QT_FlipClap(&clap);
  // Scaling is needed only when the clean width times the horizontal spacing reaches 2^31. For
  // example, 720 times 4,000,000 is about 2.88e9, which does.
  if (UInt64(clap.cleanApertureWidthN) * pasp.hSpacing < (UInt64(1) << 31)) return noErr;
  // GL_Reduce32bitFactors takes SInt32 arguments, so larger unsigned values are capped at
  // 0x7FFFFFFF.
  auto asFactor = [](UInt32 v) { return SInt32(std::min<UInt32>(v, 0x7FFFFFFF)); };
  Boolean reducePasp = false, reduceClap = false;
  double paspFactor = 1.0, clapFactor = 1.0;
  GL_Reduce32bitFactors(asFactor(pasp.hSpacing), asFactor(clap.cleanApertureWidthN), &reducePasp, &reduceClap,
                        &paspFactor, &clapFactor);
  if (reducePasp) {
    // Numerator and denominator are scaled by the same factor, so each ratio stays close to its
    // old value.
    pasp.hSpacing = ScaleFactor(pasp.hSpacing, paspFactor);
    pasp.vSpacing = ScaleFactor(pasp.vSpacing, paspFactor);
    err = QT_SetPaspInImageDesc(desc, &pasp);
    if (err != noErr) return err;
  }
  if (reduceClap) {
    clap.cleanApertureWidthN = ScaleFactor(clap.cleanApertureWidthN, clapFactor);
    clap.cleanApertureWidthD = ScaleFactor(clap.cleanApertureWidthD, clapFactor);
    err = QT_SetClapInImageDesc(desc, &clap);
  }
  return err;
}

// The new aspect ratio is the old one times the old shape divided by the new shape. 1:1 pixels on
// 720 by 480 shown in 640 by 480 give a value of 9/8. The result is false when any step of the
// ratio arithmetic reports inexact.
Boolean QT_TransformPasp(const QT_PaspExt *paspExt, const Rect *oldRect, const Rect *newRect, QT_PaspExt *newPaspExt) {
  GL_LongRatio pasp, oldShape, newShape, product, result;
  Boolean exact = GL_CreateLongRatio(paspExt->hSpacing, paspExt->vSpacing, &pasp);
  exact &= GL_CreateLongRatio(SInt64(oldRect->right) - oldRect->left, SInt64(oldRect->bottom) - oldRect->top, &oldShape);
  exact &= GL_CreateLongRatio(SInt64(newRect->right) - newRect->left, SInt64(newRect->bottom) - newRect->top, &newShape);
  exact &= GL_LongRatioMul2(&pasp, &oldShape, &product);
  exact &= GL_LongRatioDiv2(&product, &newShape, &result);
  // A negative numerator is clamped to 0.
  newPaspExt->hSpacing = UInt32(std::max<SInt32>(result.n, 0));
  newPaspExt->vSpacing = result.d;
  return exact;
}

Boolean QT_ClapExtToLongRatio(const QT_ClapExt *oldClapExt, GL_LongRatio *oldWidth, GL_LongRatio *oldHeight,
                              GL_LongRatio *oldOffsetH, GL_LongRatio *oldOffsetV) {
  // All four conversions run even when one fails, so each output is set before the combined result
  // is returned.
  Boolean w = GL_SetLongRatioFromSInt64(oldClapExt->cleanApertureWidthN, oldClapExt->cleanApertureWidthD, oldWidth);
  Boolean h = GL_SetLongRatioFromSInt64(oldClapExt->cleanApertureHeightN, oldClapExt->cleanApertureHeightD, oldHeight);
  Boolean x = GL_SetLongRatioFromSInt64(oldClapExt->horizOffN, oldClapExt->horizOffD, oldOffsetH);
  Boolean y = GL_SetLongRatioFromSInt64(oldClapExt->vertOffN, oldClapExt->vertOffD, oldOffsetV);
  return w && h && x && y;
}

Boolean QT_ClapHasEffect(const QT_ClapExt *clapExt, SInt16 height, SInt16 width) {
  Rect clip, frame;
  // Only the clean aperture is applied, with no aspect scaling. The result is the negation of
  // GL_IsRectInRect for the full frame against that clip.
  QT_GetScaledClip(Long2Fix(width), Long2Fix(height), nullptr, clapExt, &clip, nullptr, true);
  GL_SetRectTlbr(&frame, 0, 0, height, width);
  return !GL_IsRectInRect(&frame, &clip);
}

Boolean QT_EqualPasp(const QT_PaspExt *paspExt1, const QT_PaspExt *paspExt2) {
  // Copies are reduced, so 20:22 equals 10:11 and the callers' structures stay unchanged.
  QT_PaspExt a = *paspExt1, b = *paspExt2;
  QT_ReducePaspAndClap(&a, nullptr);
  QT_ReducePaspAndClap(&b, nullptr);
  return a.hSpacing == b.hSpacing && a.vSpacing == b.vSpacing;
}

Boolean QT_EqualPasp2(SInt32 width, const QT_PaspExt *paspExt1, const QT_PaspExt *paspExt2) {
  // Compares the widths that each ratio would give, rounded half up. With width 720, 10:11 and
  // 20:22 both give 655. A zero vSpacing counts as ratio 1.
  auto scaled = [width](const QT_PaspExt *p) {
    float ratio = p->vSpacing == 0 ? 1.0f : float(p->hSpacing) / float(p->vSpacing);
    return SInt64(float(width) * ratio + 0.5f);
  };
  return scaled(paspExt1) == scaled(paspExt2);
}

Boolean QT_EqualClap(const QT_ClapExt *clapExt1, const QT_ClapExt *clapExt2) {
  // Reduced copies are compared byte for byte, so 704/1 and 1408/2 match.
  QT_ClapExt a = *clapExt1, b = *clapExt2;
  QT_ReducePaspAndClap(nullptr, &a);
  QT_ReducePaspAndClap(nullptr, &b);
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// ---- Text and trace ----

void GL_AddPaspFieldDescrToTextPtr(Ptr textPtr, SInt32 *textSize, CFStringRef title, const QT_PaspExt *paspExt) {
  // Appends the title, then one labelled line per spacing, using the text helpers' running size.
  GL_AddCFStringToTextPtr(textPtr, textSize, title);
  GL_AddLongFieldDescrToTextPtr(textPtr, textSize, CFSTR("Horizontal Spacing"), paspExt->hSpacing);
  GL_AddLongFieldDescrToTextPtr(textPtr, textSize, CFSTR("Vertical Spacing"), paspExt->vSpacing);
}

void QT_PrintClapWithName(const QT_ClapExt *clapExt, const char *name) {
  // Prints to standard output; a null name prints as empty.
  std::printf("%s: clean w,h = %lu/%lu,%lu/%lu, offset h,v = %ld/%lu,%ld/%lu\n", name ? name : "",
              (unsigned long)clapExt->cleanApertureWidthN, (unsigned long)clapExt->cleanApertureWidthD,
              (unsigned long)clapExt->cleanApertureHeightN, (unsigned long)clapExt->cleanApertureHeightD,
              (long)clapExt->horizOffN, (unsigned long)clapExt->horizOffD, (long)clapExt->vertOffN,
              (unsigned long)clapExt->vertOffD);
}

void QT_PrintFielWithName(const QT_FielExt *fielExt, const char *name) {
  std::printf("%s: fields %u, detail %u\n", name ? name : "", unsigned(fielExt->fields), unsigned(fielExt->detail));
}

void QT_PrintPaspWithName(const QT_PaspExt *paspExt, const char *name) {
  std::printf("%s: hSp,vSp = %lu,%lu\n", name ? name : "", (unsigned long)paspExt->hSpacing,
              (unsigned long)paspExt->vSpacing);
}
