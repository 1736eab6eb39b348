// Decoded pictures drawn into offscreen worlds: the planes of a world's pixel map, the byte reorders that
// stand in for libswscale where it would do nothing else, and libswscale for the rest.
#include "platform/movie/decoded_pictures.h"

#include "platform/core/mac_errors.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <new>
#include <vector>

namespace pl_decode {

bool TargetOf(OSType pixelFormat, TargetFormat *t) {
  switch (pixelFormat) {
    case k2vuyPixelFormat: *t = {AV_PIX_FMT_UYVY422, false, true}; return true;
    case kYUVSPixelFormat: *t = {AV_PIX_FMT_YUYV422, false, true}; return true;
    case kComponentVideoPixelFormat: *t = {AV_PIX_FMT_YUYV422, true, true}; return true;
    case kYUVUPixelFormat: *t = {AV_PIX_FMT_YUYV422, true, true}; return true;
    case kYUV420PixelFormat: *t = {AV_PIX_FMT_YUV420P, false, true}; return true;
    case k32ARGBPixelFormat: *t = {AV_PIX_FMT_ARGB, false, false}; return true;
    case k32BGRAPixelFormat: *t = {AV_PIX_FMT_BGRA, false, false}; return true;
    case k32RGBAPixelFormat: *t = {AV_PIX_FMT_RGBA, false, false}; return true;
    case k24RGBPixelFormat: *t = {AV_PIX_FMT_RGB24, false, false}; return true;
    case k16BE555PixelFormat: *t = {AV_PIX_FMT_RGB555BE, false, false}; return true;
    case k8IndexedGrayPixelFormat: *t = {AV_PIX_FMT_GRAY8, false, true}; return true;
    default: return false;
  }
}

namespace {

// The planes of a world's pixel map.
struct TargetPlanes {
  UInt8 *data[4] = {};
  int linesize[4] = {};
  int width = 0, height = 0;
};

OSErr PlanesOf(const PixMap *pm, const TargetFormat &tf, TargetPlanes *planes) {
  if (pm->baseAddr == nullptr) return paramErr;
  planes->width = pm->bounds.right - pm->bounds.left;
  planes->height = pm->bounds.bottom - pm->bounds.top;
  if (planes->width <= 0 || planes->height <= 0) return paramErr;
  UInt8 *base = reinterpret_cast<UInt8 *>(pm->baseAddr);
  if (tf.format == AV_PIX_FMT_YUV420P) {
    // The planes are where the big-endian header says.
    UInt32 offY = ReadBE32(base), rbY = ReadBE32(base + 4), offCb = ReadBE32(base + 8), rbCb = ReadBE32(base + 12);
    UInt32 offCr = ReadBE32(base + 16), rbCr = ReadBE32(base + 20);
    UInt32 chromaWidth = UInt32(planes->width + 1) / 2;
    if (offY < 24 || offCb < 24 || offCr < 24 || rbY < UInt32(planes->width) || rbCb < chromaWidth ||
        rbCr < chromaWidth || rbY > 0x7FFFFFF || rbCb > 0x7FFFFFF || rbCr > 0x7FFFFFF)
      return paramErr;
    planes->data[0] = base + offY;
    planes->data[1] = base + offCb;
    planes->data[2] = base + offCr;
    planes->linesize[0] = int(rbY);
    planes->linesize[1] = int(rbCb);
    planes->linesize[2] = int(rbCr);
    return noErr;
  }
  SInt32 minimum = PL_PixelFormatMinRowBytes(pm->pixelFormat, planes->width);
  if (minimum <= 0 || pm->rowBytes < minimum) return paramErr;
  planes->data[0] = base;
  planes->linesize[0] = pm->rowBytes;
  return noErr;
}

// Bytes from the start of a plane's row to pixel x, and the row of line y.
size_t PlaneOffset(AVPixelFormat format, int plane, int x, int y, int linesize) {
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
  int shiftX = (plane == 1 || plane == 2) ? d->log2_chroma_w : 0;
  int shiftY = (plane == 1 || plane == 2) ? d->log2_chroma_h : 0;
  size_t step;
  if (d->flags & AV_PIX_FMT_FLAG_PLANAR) {
    int steps[4];
    av_image_fill_max_pixsteps(steps, nullptr, d);
    step = size_t(steps[plane]);
  } else {
    step = size_t(av_get_bits_per_pixel(d) / 8);
  }
  return size_t(y >> shiftY) * size_t(linesize) + size_t(x >> shiftX) * step;
}

int PlaneCount(AVPixelFormat format) { return av_pix_fmt_count_planes(format); }

// Planar 4:2:2 to '2vuy' at the same size: a plain interleave, as libswscale's converter gives it, only
// faster. (4:2:0 stays with libswscale, whose vertical chroma interpolation the reference decodes share.)
void PlanarToUyvy(const UInt8 *const src[4], const int srcLinesize[4], UInt8 *dst, int dstLinesize, int width,
                  int height) {
  int pairs = width / 2;
  for (int y = 0; y < height; ++y) {
    const UInt8 *luma = src[0] + size_t(y) * size_t(srcLinesize[0]);
    const UInt8 *cb = src[1] + size_t(y) * size_t(srcLinesize[1]);
    const UInt8 *cr = src[2] + size_t(y) * size_t(srcLinesize[2]);
    UInt8 *out = dst + size_t(y) * size_t(dstLinesize);
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= pairs; i += 8) {
      __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(luma + 2 * i));
      __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cb + i));
      __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cr + i));
      __m128i c = _mm_unpacklo_epi8(b, r);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * i), _mm_unpacklo_epi8(c, l));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * i + 16), _mm_unpackhi_epi8(c, l));
    }
#endif
    for (; i < pairs; ++i) {
      out[4 * i] = cb[i];
      out[4 * i + 1] = luma[2 * i];
      out[4 * i + 2] = cr[i];
      out[4 * i + 3] = luma[2 * i + 1];
    }
  }
}

// Planar 4:1:1 to '2vuy' at the same size: each chroma sample stands on its first pixel (DV's siting), so it
// becomes the chroma of the even pair it stands on and the odd pair between two samples takes their rounded
// mean (the last one repeats its sample). Our 4:1:1 compressors thin by the exact inverse of this, so a
// picture goes through 4:2:2 and back unchanged.
void Planar411ToUyvy(const UInt8 *const src[4], const int srcLinesize[4], UInt8 *dst, int dstLinesize, int width,
                     int height) {
  const int pairs = width / 2, samples = (width + 3) / 4;
  for (int y = 0; y < height; ++y) {
    const UInt8 *luma = src[0] + size_t(y) * size_t(srcLinesize[0]);
    const UInt8 *cb = src[1] + size_t(y) * size_t(srcLinesize[1]);
    const UInt8 *cr = src[2] + size_t(y) * size_t(srcLinesize[2]);
    UInt8 *out = dst + size_t(y) * size_t(dstLinesize);
    for (int i = 0; i < pairs; ++i) {
      const int k = i / 2, next = std::min(k + 1, samples - 1);
      const bool between = (i & 1) != 0;
      out[4 * i] = between ? UInt8((cb[k] + cb[next] + 1) >> 1) : cb[k];
      out[4 * i + 1] = luma[2 * i];
      out[4 * i + 2] = between ? UInt8((cr[k] + cr[next] + 1) >> 1) : cr[k];
      out[4 * i + 3] = luma[2 * i + 1];
    }
  }
}

}  // namespace

// Cb and Cr of a YUYV area become signed bytes.
void FlipChromaSign(UInt8 *row, int linesize, int width, int height) {
  size_t bytes = size_t((width + 1) / 2) * 4;
  for (int y = 0; y < height; ++y, row += linesize)
    for (size_t i = 1; i < bytes; i += 2) row[i] ^= 0x80;
}

Scaler::~Scaler() {
  if (context != nullptr) sws_freeContext(context);
}

OSErr Scaler::Scale(const SourcePicture &src, const UInt8 *const srcDataIn[4], int sw, int sh, AVPixelFormat dstFormat,
                    UInt8 *const dstData[4], const int dstLinesize[4], int dw, int dh, bool dstYuv) {
  const UInt8 *srcData[4] = {srcDataIn[0], srcDataIn[1], srcDataIn[2], srcDataIn[3]};
  int srcLinesize[4] = {src.linesize[0], src.linesize[1], src.linesize[2], src.linesize[3]};
  if (src.unpadded) {
    // The SIMD readers may take up to a vector's width past a row's last pixel; 64 bytes behind every row
    // (and behind the last) cover them.
    const size_t rowLength = size_t((sw + 1) / 2) * 4;
    const size_t stride = (rowLength + 64 + 63) / 64 * 64;
    try {
      padded.resize(stride * size_t(sh) + 64);
    } catch (const std::bad_alloc &) {
      return memFullErr;
    }
    for (int y = 0; y < sh; ++y)
      std::memcpy(padded.data() + size_t(y) * stride, srcData[0] + size_t(y) * size_t(src.linesize[0]), rowLength);
    srcData[0] = padded.data();
    srcLinesize[0] = int(stride);
  }
  SwsContext *c = sws_getCachedContext(context, sw, sh, src.format, dw, dh, dstFormat, SWS_BICUBIC, nullptr, nullptr,
                                       nullptr);
  if (c == nullptr) {
    context = nullptr;
    return memFullErr;
  }
  if (c != context) srcRange = -1;
  context = c;
  int range = src.fullRange ? 1 : 0;
  int colorspace = SWS_CS_ITU601;
  if (src.space == AVCOL_SPC_BT709 || (src.space == AVCOL_SPC_UNSPECIFIED && src.height > 576))
    colorspace = SWS_CS_ITU709;
  else if (src.space == AVCOL_SPC_SMPTE240M)
    colorspace = SWS_CS_SMPTE240M;
  if (range != srcRange || colorspace != space) {
    const int *coefficients = sws_getCoefficients(colorspace);
    sws_setColorspaceDetails(context, coefficients, range, coefficients, dstYuv ? 0 : 1, 0, 1 << 16, 1 << 16);
    srcRange = range;
    space = colorspace;
  }
  sws_scale(context, srcData, srcLinesize, 0, sh, dstData, dstLinesize);
  return noErr;
}

// Maps srcRect (in the description's coordinates, descW x descH) of the picture onto dstRect of the pixel
// map, clipped to the map.
OSErr DrawPicture(Scaler *scaler, const SourcePicture &src, int descW, int descH, const Rect *srcRectIn,
                  const Rect &dstRect, PixMap *pm) {
  TargetFormat tf;
  if (!TargetOf(pm->pixelFormat, &tf)) return cDepthErr;
  TargetPlanes planes;
  OSErr err = PlanesOf(pm, tf, &planes);
  if (err != noErr) return err;
  if (src.width <= 0 || src.height <= 0 || descW <= 0 || descH <= 0) return codecBadDataErr;

  // Source rectangle in the picture's own pixels (a decoder may give another size than described).
  Rect sr = srcRectIn != nullptr ? *srcRectIn : Rect{0, 0, SInt16(descH), SInt16(descW)};
  SInt64 sx0 = std::clamp<SInt64>(SInt64(sr.left) * src.width / descW, 0, src.width);
  SInt64 sx1 = std::clamp<SInt64>(SInt64(sr.right) * src.width / descW, 0, src.width);
  SInt64 sy0 = std::clamp<SInt64>(SInt64(sr.top) * src.height / descH, 0, src.height);
  SInt64 sy1 = std::clamp<SInt64>(SInt64(sr.bottom) * src.height / descH, 0, src.height);
  const AVPixFmtDescriptor *sd = av_pix_fmt_desc_get(src.format);
  if (sd == nullptr) return codecBadDataErr;
  sx0 &= ~SInt64((1 << sd->log2_chroma_w) - 1);
  sy0 &= ~SInt64((1 << sd->log2_chroma_h) - 1);
  int sw = int(sx1 - sx0), sh = int(sy1 - sy0);
  if (sw <= 0 || sh <= 0) return paramErr;
  const UInt8 *srcData[4] = {};
  for (int p = 0; p < PlaneCount(src.format); ++p)
    srcData[p] = src.data[p] + PlaneOffset(src.format, p, int(sx0), int(sy0), src.linesize[p]);
  // An indexed picture's colour table travels as its second plane.
  if (sd->flags & AV_PIX_FMT_FLAG_PAL) srcData[1] = src.data[1];

  // Destination, relative to the map's top left corner; its corner moves onto whole chroma units.
  const AVPixFmtDescriptor *dd = av_pix_fmt_desc_get(tf.format);
  int alignX = 1 << dd->log2_chroma_w, alignY = 1 << dd->log2_chroma_h;
  auto floorTo = [](int v, int a) { return v >= 0 ? v / a * a : -((-v + a - 1) / a * a); };
  int dx = floorTo(dstRect.left - pm->bounds.left, alignX), dy = floorTo(dstRect.top - pm->bounds.top, alignY);
  int dw = dstRect.right - dstRect.left, dh = dstRect.bottom - dstRect.top;
  if (dw <= 0 || dh <= 0) return noErr;
  int cx0 = std::max(dx, 0), cy0 = std::max(dy, 0);
  int cx1 = std::min(dx + dw, planes.width), cy1 = std::min(dy + dh, planes.height);
  if (cx0 >= cx1 || cy0 >= cy1) return noErr;

  bool inside = cx0 == dx && cy0 == dy && cx1 == dx + dw && cy1 == dy + dh;
  bool aligned = (dw % alignX == 0 || dx + dw == planes.width) && (dh % alignY == 0 || dy + dh == planes.height);
  if (inside && aligned) {
    UInt8 *dstData[4] = {};
    for (int p = 0; p < PlaneCount(tf.format); ++p)
      dstData[p] = planes.data[p] + PlaneOffset(tf.format, p, dx, dy, planes.linesize[p]);
    if (src.format == AV_PIX_FMT_YUV422P && !src.fullRange && tf.format == AV_PIX_FMT_UYVY422 && sw == dw &&
        sh == dh && dw % 2 == 0) {
      PlanarToUyvy(srcData, src.linesize, dstData[0], planes.linesize[0], dw, dh);
    } else if (src.format == AV_PIX_FMT_YUV411P && !src.fullRange && tf.format == AV_PIX_FMT_UYVY422 && sw == dw &&
               sh == dh && dw % 2 == 0) {
      Planar411ToUyvy(srcData, src.linesize, dstData[0], planes.linesize[0], dw, dh);
    } else if (src.format == tf.format && sw == dw && sh == dh) {
      // The same format at the same size is a copy of each plane's rows, which is what libswscale would do
      // after making its context.
      for (int p = 0; p < PlaneCount(tf.format); ++p) {
        const int shiftY = (p == 1 || p == 2) ? dd->log2_chroma_h : 0;
        const size_t rowBytes = PlaneOffset(tf.format, p, (dw + alignX - 1) / alignX * alignX, 0, 0);
        const int rows = (dh + (1 << shiftY) - 1) >> shiftY;
        for (int y = 0; y < rows; ++y)
          std::memcpy(dstData[p] + size_t(y) * planes.linesize[p], srcData[p] + size_t(y) * src.linesize[p], rowBytes);
      }
    } else {
      err = scaler->Scale(src, srcData, sw, sh, tf.format, dstData, planes.linesize, dw, dh, tf.yuv);
      if (err != noErr) return err;
    }
    if (tf.signedChroma) FlipChromaSign(dstData[0], planes.linesize[0], dw, dh);
    return noErr;
  }

  // The picture does not lie wholly in the map: scale into a frame of its own, then copy the visible part
  // in whole chroma units.
  UInt8 *tmp[4] = {};
  int tmpLinesize[4] = {};
  if (av_image_alloc(tmp, tmpLinesize, dw + alignX, dh + alignY, tf.format, 64) < 0) return memFullErr;
  err = scaler->Scale(src, srcData, sw, sh, tf.format, tmp, tmpLinesize, dw, dh, tf.yuv);
  if (err == noErr) {
    if (tf.signedChroma) FlipChromaSign(tmp[0], tmpLinesize[0], dw, dh);
    int ex = std::min((cx1 + alignX - 1) / alignX * alignX, (planes.width + alignX - 1) / alignX * alignX);
    for (int p = 0; p < PlaneCount(tf.format); ++p) {
      int shiftY = (p == 1 || p == 2) ? dd->log2_chroma_h : 0;
      size_t start = PlaneOffset(tf.format, p, cx0, 0, 0);
      size_t length = PlaneOffset(tf.format, p, ex, 0, 0) - start;
      size_t from = PlaneOffset(tf.format, p, cx0 - dx, 0, 0);
      int row0 = cy0 >> shiftY, row1 = (cy1 + (1 << shiftY) - 1) >> shiftY;
      for (int r = row0; r < row1; ++r)
        std::memcpy(planes.data[p] + size_t(r) * planes.linesize[p] + start,
                    tmp[p] + size_t(r - (dy >> shiftY)) * tmpLinesize[p] + from, length);
    }
  }
  av_freep(&tmp[0]);
  return err;
}

}  // namespace pl_decode
