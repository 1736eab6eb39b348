// Quartz images and contexts, pictures and regions.
#include "general/draw/quartz_pictures.h"

#include "color/rgb_corners.h"
#include "general/error_keys.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/mac_errors.h"
#include "platform/core/windows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr Fixed kScreenResolution = 72 << 16;

// The whole number of a non-negative float, as the conversions to unsigned integers did; negative and
// huge values are held to 0 and 2^32 - 1 rather than left undefined.
UInt32 ToUnsigned(double v) {
  // The negated test also sends NaN to 0, since every comparison with NaN is false; for example
  // -3.5 gives 0 and 7.9 gives 7.
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : UInt32(v);
}

// Sequential reading state over a GL_ProviderInfo.
size_t TotalBytes(const GL_ProviderInfo *p) {
  // Zero for an empty or malformed provider, so the readers below return 0 before they divide by
  // rowBytes.
  if (p->height <= 0 || p->rowBytes <= 0) return 0;
  return size_t(p->height) * size_t(p->rowBytes);
}

// The four strips of rect whose widths a border rectangle holds, each cut from the whole rectangle: left,
// right, top (minimum y) and bottom.
void Strips(const HIRect &rect, const Rect &frame, CGRect strips[4]) {
  // Each call slices the given width off one edge of the whole rectangle, so the strips overlap at
  // the corners; for example, left and top share the top-left corner.
  CGRectDivide(rect, &strips[0], nullptr, frame.left, CGRectMinXEdge);
  CGRectDivide(rect, &strips[1], nullptr, frame.right, CGRectMaxXEdge);
  CGRectDivide(rect, &strips[2], nullptr, frame.top, CGRectMinYEdge);
  CGRectDivide(rect, &strips[3], nullptr, frame.bottom, CGRectMaxYEdge);
}

// One pass of a marching-ants line: grey (0 black, 1 white) at alpha, dashes and gaps of period / 2.
void DashedPass(CGContextRef context, CGFloat grey, float alpha, CGFloat dashPhase, UInt32 period, CGPoint from,
                CGPoint to) {
  // Equal dash and gap lengths: a period of 8 gives 4 units drawn, then 4 units skipped.
  const CGFloat lengths[2] = {CGFloat(period) / 2, CGFloat(period) / 2};
  CGContextSetGrayStrokeColor(context, grey, alpha);
  CGContextSetLineDash(context, dashPhase, lengths, 2);
  CGContextBeginPath(context);
  CGContextMoveToPoint(context, from.x, from.y);
  CGContextAddLineToPoint(context, to.x, to.y);
  CGContextStrokePath(context);
}

// Draws a black pass and then a white pass whose phase is shifted by about half a period, so the
// white dashes fill the black gaps. A period of 0 is refused because the phase is taken modulo it.
void DashedLine(CGContextRef context, CGPoint from, CGPoint to, float alpha, float phase, UInt32 period) {
  if (context == nullptr || period == 0) return;
  for (int pass = 0; pass < 2; ++pass) {
    // For example, period 8 and phase 0: pass 0 gives phase 0 and pass 1 gives ToUnsigned(4.08) =
    // 4. A negative phase is held at 0 before the modulo.
    const UInt32 dashPhase = ToUnsigned(std::max(pass * 0.51 * period + phase, 0.0)) % period;
    DashedPass(context, CGFloat(pass), alpha, CGFloat(dashPhase), period, from, to);
  }
}

// The current port, or NULL.
GrafPtr CurrentPort() {
  GrafPtr port = nullptr;
  QDD_GetPort(&port);
  return port;
}

}  // namespace

// ---- Quartz images and contexts ----

void GL_CreateCGImage(GL_ProviderInfo *providerInfo, CGImageRef *cgImageRef) {
  if (providerInfo == nullptr || cgImageRef == nullptr) return;
  // The image is 32-bit ARGB, so a row is 4 bytes a pixel with no padding. The read position
  // starts at the stream's beginning, and data is reset to NULL here.
  providerInfo->rowBytes = providerInfo->width * 4;
  providerInfo->mark = 0;
  providerInfo->data = nullptr;
  // A sequential provider: Quartz pulls the bytes through GL_GetBytes in order and may skip or
  // rewind. providerInfo is the callbacks' info, so it must outlive the image.
  const CGDataProviderCallbacks callbacks{GL_GetBytes, GL_SkipBytes, GL_Rewind, nullptr};
  CGDataProviderRef provider = CGDataProviderCreate(providerInfo, &callbacks);
  // On a failed provider or colour space, *cgImageRef is left as the caller set it.
  if (provider == nullptr) return;
  CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB);
  if (space != nullptr) {
    *cgImageRef = CGImageCreate(size_t(std::max<SInt32>(providerInfo->width, 0)),
                                size_t(std::max<SInt32>(providerInfo->height, 0)), 8, 32,
                                size_t(std::max<SInt32>(providerInfo->rowBytes, 0)), space, kCGImageAlphaFirst,
                                provider, nullptr, false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
  }
  // The image holds its own reference while it needs the provider.
  CGDataProviderRelease(provider);
}

// Serves the image's byte stream from the bottom buffer row upwards, so the picture comes out
// flipped vertically. mark counts the bytes already delivered.
size_t GL_GetBytes(void *info, void *buffer, size_t count) {
  auto *p = static_cast<GL_ProviderInfo *>(info);
  if (p == nullptr || buffer == nullptr || p->ptr == nullptr || p->mark < 0) return 0;
  const size_t total = TotalBytes(p), rowBytes = size_t(std::max<SInt32>(p->rowBytes, 0));
  const size_t mark = size_t(p->mark);
  // Also covers an empty provider, where total is 0, so rowBytes is never 0 in the division below.
  if (mark >= total) return 0;
  count = std::min(count, total - mark);
  if (count == 0) return 0;
  // Stream row r comes from buffer row height-1-r. For example, with height 3 and rowBytes 8
  // (total 24), mark 10 is row 1 at offset 2, and src = ptr + 24 - 16 + 2 = ptr + 10, the middle
  // row.
  const size_t row = mark / rowBytes, off = mark % rowBytes;
  const UInt8 *src = p->ptr + total - (row + 1) * rowBytes + off;
  UInt8 *dst = static_cast<UInt8 *>(buffer);
  if (rowBytes - off >= count) {
    std::memcpy(dst, src, count);
  } else {
    size_t left = count;
    if (off > 0) {
      // The rest of this row, then on from the start of the buffer row above it.
      std::memcpy(dst, src, rowBytes - off);
      dst += rowBytes - off;
      left -= rowBytes - off;
      // src still points at offset off of the current row; this step goes back to the start of the
      // row above it in memory.
      src -= off + rowBytes;
    }
    // Whole rows follow, each one rowBytes lower in memory than the last; any remainder is a
    // partial row's beginning.
    for (; left >= rowBytes; left -= rowBytes, dst += rowBytes, src -= rowBytes) std::memcpy(dst, src, rowBytes);
    if (left > 0) std::memcpy(dst, src, left);
  }
  p->mark = SInt32(mark + count);
  return count;
}

void GL_SkipBytes(void *info, size_t count) {
  auto *p = static_cast<GL_ProviderInfo *>(info);
  if (p == nullptr) return;
  // A negative mark is treated as 0. The count is capped at total before the addition, so it
  // cannot wrap, and the mark never passes the end.
  const size_t total = TotalBytes(p), mark = size_t(std::max<SInt32>(p->mark, 0));
  p->mark = SInt32(std::min(total, mark + std::min(count, total)));
}

void GL_Rewind(void *info) {
  if (auto *p = static_cast<GL_ProviderInfo *>(info)) p->mark = 0;
}

// Reads the buffer top-down in memory order, unlike GL_GetBytes, which flips the rows.
size_t GL_GetCGBytes(void *info, void *buffer, size_t count) {
  auto *p = static_cast<GL_ProviderInfo *>(info);
  if (p == nullptr || buffer == nullptr || p->ptr == nullptr || p->mark < 0) return 0;
  const size_t total = TotalBytes(p), mark = size_t(p->mark);
  // Never past the buffer's end, whatever was asked.
  if (mark >= total) return 0;
  count = std::min(count, total - mark);
  std::memcpy(buffer, p->ptr + mark, count);
  p->mark = SInt32(mark + count);
  return count;
}

CGContextRef GL_CreateStdCGContext(CGRect rect, void **data) {
  if (data == nullptr || !(rect.size.width >= 0) || !(rect.size.height >= 0)) return nullptr;
  // The 0.01 absorbs float sizes a hair under a whole number, so 99.9999 gives 100 pixels rather
  // than 99.
  const size_t w = ToUnsigned(rect.size.width + 0.01), h = ToUnsigned(rect.size.height + 0.01);
  const size_t rowBytes = 4 * w;
  bool allocated = false;
  // A buffer is allocated only when the caller passes NULL; the caller then owns it and frees it
  // after releasing the context. A caller-supplied buffer must hold 4 x width x height bytes.
  if (*data == nullptr) {
    if (w == 0 || h == 0) return nullptr;
    *data = std::malloc(rowBytes * h);
    if (*data == nullptr) return nullptr;
    allocated = true;
  }
  CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB);
  CGContextRef context = CGBitmapContextCreate(*data, w, h, 8, rowBytes, space, kCGImageAlphaPremultipliedFirst);
  CGColorSpaceRelease(space);
  // Only memory allocated here is freed on failure; a caller's buffer is left alone.
  if (context == nullptr && allocated) {
    std::free(*data);
    *data = nullptr;
  }
  return context;
}

CGImageRef GL_CreateColoredRectangularImage(CGRect rect, const RGBColor *rgb, UInt8 alpha) {
  if (rgb == nullptr) return nullptr;
  void *data = nullptr;
  CGContextRef context = GL_CreateStdCGContext(rect, &data);
  if (context == nullptr) return nullptr;
  // The context's whole bitmap: the rectangle's origin is no part of the image, and its pixels are not
  // cleared, so every one must be painted.
  const CGRect all = CGRectMake(0, 0, CGFloat(CGBitmapContextGetWidth(context)),
                                CGFloat(CGBitmapContextGetHeight(context)));
  GL_FillRectWithColor(context, all, rgb, alpha);
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  // The bitmap is freed only after the context that drew into it is released.
  std::free(data);
  return image;
}

void GL_FillRectWithColor(CGContextRef context, CGRect rect, const RGBColor *rgb, UInt8 alpha) {
  if (rgb == nullptr) return;
  float k[4];
  GL_ARGB_ToComponents(rgb, alpha, k);
  CGContextSetRGBFillColor(context, k[0], k[1], k[2], k[3]);
  CGContextFillRect(context, rect);
}

void GL_ARGB_ToComponents(const RGBColor *rgb, UInt8 alpha, float components[4]) {
  if (rgb == nullptr || components == nullptr) return;
  // QuickDraw channels are 16 bits wide, so 65535 maps to 1.0; alpha is 8 bits, so 255 maps to
  // 1.0.
  components[0] = float(rgb->red) / 65535.0f;
  components[1] = float(rgb->green) / 65535.0f;
  components[2] = float(rgb->blue) / 65535.0f;
  components[3] = float(alpha) / 255.0f;
}

CGColorRef GL_ARGB_ToCGColor(const RGBColor *rgb, UInt8 alpha) {
  if (rgb == nullptr) return nullptr;
  float k[4];
  GL_ARGB_ToComponents(rgb, alpha, k);
  CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB);
  CGColorRef color = CGColorCreate(space, k);
  CGColorSpaceRelease(space);
  return color;
}

OSStatus GL_GetImageFromPNG_InAppBundle(CFStringRef pngFileName, CGImageRef *image) {
  if (image == nullptr) return paramErr;
  *image = nullptr;
  if (pngFileName == nullptr) return paramErr;
  // The resource is looked up by its full file name in the main bundle, with no extension or
  // subdirectory given.
  CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), pngFileName, nullptr, nullptr);
  if (url == nullptr) return kGL_BundleResourceNotFoundErr;
  CGDataProviderRef provider = CGDataProviderCreateWithURL(url);
  if (provider != nullptr)
    *image = CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  CFRelease(url);
  // noErr also when the data could not be read or decoded; the caller then tells the failure by
  // *image being NULL.
  return noErr;
}

void GL_HICopyBits(CGImageRef image, CGContextRef context, const Rect *sourceRect, const Rect *destRect) {
  if (image == nullptr || context == nullptr || sourceRect == nullptr || destRect == nullptr) return;
  HIRect source, dest;
  GL_RectToHIRect(sourceRect, &source);
  GL_RectToHIRect(destRect, &dest);
  if (source.size.width <= 0 || source.size.height <= 0) return;
  // The scale maps source size onto destination size. Only the destination's size is used: the
  // source's corner lands on the context's origin, not on destRect's corner.
  const CGFloat sx = dest.size.width / source.size.width, sy = dest.size.height / source.size.height;
  // For example, a source at left 10, top 20, 100 wide, drawn into 50 wide gives sx = 0.5 and an
  // image origin of (-5, -10).
  const HIRect bounds = CGRectMake(-source.origin.x * sx, -source.origin.y * sy,
                                   CGFloat(CGImageGetWidth(image)) * sx, CGFloat(CGImageGetHeight(image)) * sy);
  HIViewDrawCGImage(context, &bounds, image);
}

void GL_CGCopyBits(CGImageRef image, CGContextRef context, SInt32 windowHeight, const Rect *sourceRect,
                   const Rect *destRect) {
  if (image == nullptr || context == nullptr || sourceRect == nullptr || destRect == nullptr) return;
  const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
  CGRect source, dest;
  // The source is converted within the image's height and the destination within the window's. The
  // 0.1 keeps the whole number from rounding down.
  GL_RectToCGRect(SInt32(double(height) + 0.1), sourceRect, &source);
  GL_RectToCGRect(SInt32(double(windowHeight) + 0.1), destRect, &dest);
  if (source.size.width <= 0 || source.size.height <= 0) return;
  // The whole image drawn so that its source part lands on the destination (for the whole image as
  // source, that is the destination itself).
  const CGFloat sx = dest.size.width / source.size.width, sy = dest.size.height / source.size.height;
  // For example, an image 200 wide with source x 50 width 100, and a destination x 0 width 200: sx
  // = 2, so into spans -100 to 300, and source 50..150 lands on 0..200.
  const CGRect into = CGRectMake(dest.origin.x - source.origin.x * sx, dest.origin.y - source.origin.y * sy,
                                 CGFloat(width) * sx, CGFloat(height) * sy);
  CGContextSaveGState(context);
  // The clip stops the rest of the enlarged image from painting outside the destination; save and
  // restore keep it from lasting.
  CGContextClipToRect(context, dest);
  CGContextDrawImage(context, into, image);
  CGContextRestoreGState(context);
}

void GL_CG_DrawDashedHorizLine(CGContextRef context, CGPoint base, float length, float lineWidth, float alpha,
                               float phase, UInt32 period) {
  // The path is moved half the line width in on both axes, and its end is pulled in by the same
  // amount, so the stroke stays within the base point and the given length.
  const float half = lineWidth / 2;
  DashedLine(context, CGPointMake(base.x + half, base.y + half), CGPointMake(base.x + length - half, base.y + half),
             alpha, phase, period);
}

void GL_CG_DrawDashedVertLine(CGContextRef context, CGPoint base, float length, float lineWidth, float alpha,
                              float phase, UInt32 period) {
  const float half = lineWidth / 2;
  DashedLine(context, CGPointMake(base.x + half, base.y + half), CGPointMake(base.x + half, base.y + length - half),
             alpha, phase, period);
}

void GL_CG_DrawDashedRect(CGContextRef context, CGRect cgRect, float lineWidth, float alpha, float phase,
                          UInt32 period) {
  if (context == nullptr || period == 0) return;
  CGContextSetLineWidth(context, lineWidth);
  // Strokes straddle their path, so insetting by half the width keeps the whole border inside
  // cgRect.
  GL_CG_InsetRect(&cgRect, lineWidth / 2);
  const CGFloat lengths[2] = {CGFloat(period) / 2, CGFloat(period) / 2};
  // White dashes at the given phase first, then black ones shifted by about half a period into the
  // white gaps. This is the reverse colour order of DashedLine.
  CGContextSetGrayStrokeColor(context, 1, alpha);
  CGContextSetLineDash(context, phase, lengths, 2);
  CGContextStrokeRect(context, cgRect);
  CGContextSetGrayStrokeColor(context, 0, alpha);
  CGContextSetLineDash(context, CGFloat(ToUnsigned(0.51 * period + phase) % period), lengths, 2);
  CGContextStrokeRect(context, cgRect);
}

OSStatus GL_FrameRectInMetal(CGContextRef context, const HIRect *windowBounds, const HIRect *hiRect,
                             const Rect *frame) {
  if (hiRect == nullptr || frame == nullptr) return paramErr;
  CGRect strips[4];
  Strips(*hiRect, *frame, strips);
  // The metal theme background is drawn over the whole window bounds but clipped to one strip at a
  // time, so only the border shows it.
  const HIThemeBackgroundDrawInfo metal{0, kThemeStateActive, kThemeBackgroundMetal};
  OSStatus err = noErr;
  for (int i = 0; i < 4; ++i) {
    CGContextSaveGState(context);
    CGContextClipToRect(context, strips[i]);
    err = HIThemeDrawBackground(windowBounds, &metal, context, kHIThemeOrientationNormal);
    CGContextRestoreGState(context);
    // A failure on the first (left) strip stops the drawing; after that, the result is the last
    // strip's.
    if (i == 0 && err != noErr) return err;
  }
  return err;
}

OSStatus GL_DarkenSubFrame(CGContextRef context, const HIRect *hiRect, const Rect *frame, float perc) {
  if (hiRect == nullptr || frame == nullptr) return noErr;
  CGRect strips[4];
  Strips(*hiRect, *frame, strips);
  CGContextSaveGState(context);
  // perc is the black fill's alpha. Corners where two strips overlap are filled twice and come out
  // darker.
  CGContextSetRGBFillColor(context, 0, 0, 0, perc);
  for (const CGRect &strip : strips) CGContextFillRect(context, strip);
  CGContextRestoreGState(context);
  return noErr;
}

Boolean GL_HIPointInRect(const HIPoint *point, const HIRect *rect) {
  // The containment test goes through an HIShape made from the rectangle and released here.
  HIShapeRef shape = HIShapeCreateWithRect(rect);
  const Boolean inside = HIShapeContainsPoint(shape, point);
  if (shape != nullptr) CFRelease(shape);
  return inside;
}

void GL_GetMainScreenDimensions(size_t *width, size_t *height) {
  if (width != nullptr) *width = CGDisplayPixelsWide(CGMainDisplayID());
  if (height != nullptr) *height = CGDisplayPixelsHigh(CGMainDisplayID());
}

OSStatus QDD_CreateCGContextForPort(CGrafPtr inPort, CGContextRef *outContext) {
  return CreateCGContextForPort(inPort, outContext);
}

// ---- QuickDraw pictures ----

OSStatus GL_PrepareOpenPicture(GrafPtr *savedPort, const Rect *picFrame, OpenCPicParams *openCPicParams,
                               GWorldPtr *offscreen) {
  if (savedPort == nullptr || picFrame == nullptr || openCPicParams == nullptr || offscreen == nullptr)
    return paramErr;
  *offscreen = nullptr;
  // The offscreen is sized to the picture frame, and recording happens while it is the current
  // port, so nothing is drawn on screen. The caller closes with GL_ClosePicture, passing savedPort
  // and offscreen.
  OSStatus err = QDD_NewGWorld(offscreen, 0, picFrame, nullptr, nullptr, keepLocal);
  if (err != noErr) return err;
  QDD_GetPort(savedPort);
  QDD_SetGWorld(*offscreen, nullptr);
  *openCPicParams = OpenCPicParams{*picFrame, kScreenResolution, kScreenResolution, -2, 0, 0};
  return noErr;
}

void GL_ClosePicture(GrafPtr savedPort, GWorldPtr offscreen) {
  QDD_ClosePicture();
  // ClosePicture's result is what callers read afterwards; the port calls below must not overwrite it.
  const OSErr closed = PL_PictureError();
  QDD_SetPort(savedPort);
  if (offscreen != nullptr) QDD_DisposeGWorld(offscreen);
  PL_SetQDError(closed);
}

void GL_GetScaledPictureLetterbox(SInt32 oldWidth, SInt32 oldHeight, const Rect *scaledPicFrame, Rect *letterbox) {
  if (scaledPicFrame == nullptr || letterbox == nullptr) return;
  const Rect &f = *scaledPicFrame;
  *letterbox = f;
  // A frame of zero or negative size, or an unknown source size, leaves the letterbox equal to the
  // frame.
  const SInt32 W = f.right - f.left, H = f.bottom - f.top;
  if (oldWidth <= 0 || oldHeight <= 0 || W <= 0 || H <= 0) return;
  const float a = float(oldWidth) / float(oldHeight);
  // A frame wider than the picture gets side bars. For example, a 4:3 picture (a = 1.333) in a 200
  // x 100 frame gives w = 133, left 33 and right 166. Otherwise the bars go above and below.
  if (float(W) / float(H) > a) {
    const SInt32 w = SInt32(float(H) * a + 0.01f);
    letterbox->left = SInt16(f.left + (W - w) / 2);
    letterbox->right = SInt16(letterbox->left + w);
  } else {
    const SInt32 h = SInt32(float(W) / a + 0.01f);
    letterbox->top = SInt16(f.top + (H - h) / 2);
    letterbox->bottom = SInt16(letterbox->top + h);
  }
}

OSStatus GL_ScalePicture(Rect *newPicFrame, PicHandle oldPicHandle, PicHandle *scaledPicHandle, Boolean keepAspectRatio,
                         Boolean allowShrinkOneDimension, UInt32 fillBasicColor) {
  if (scaledPicHandle == nullptr) return paramErr;
  *scaledPicHandle = nullptr;
  if (newPicFrame == nullptr || oldPicHandle == nullptr) return paramErr;
  // newPicFrame is moved to the origin in place, so the caller sees the frame the picture was
  // actually made with.
  newPicFrame->right = SInt16(newPicFrame->right - newPicFrame->left);
  newPicFrame->bottom = SInt16(newPicFrame->bottom - newPicFrame->top);
  newPicFrame->left = newPicFrame->top = 0;
  RGBColor fill{0, 0, 0};
  CO_RGBBasicColorToRGBColor(fillBasicColor, &fill);

  SInt32 oldWidth = 0, oldHeight = 0;
  if (keepAspectRatio) {
    PictInfo info;
    OSStatus err = QDD_GetPictInfo(oldPicHandle, &info, 0, 0, 0, 0);
    if (err != noErr) return err;
    oldWidth = info.sourceRect.right - info.sourceRect.left;
    oldHeight = info.sourceRect.bottom - info.sourceRect.top;
    // With shrinking allowed, one side of the frame is cut so that it takes the picture's aspect
    // and no bars are needed. For example, 640 x 480 into 320 x 320 has aNew 1 < 1.333, so the
    // bottom becomes 240.
    if (allowShrinkOneDimension && oldWidth > 0 && oldHeight > 0 && newPicFrame->bottom > 0) {
      const float aOld = float(oldWidth) / float(oldHeight);
      const float aNew = float(newPicFrame->right) / float(newPicFrame->bottom);
      if (aNew > aOld) newPicFrame->right = SInt16(float(newPicFrame->bottom) * aOld + 0.01f);
      else newPicFrame->bottom = SInt16(float(newPicFrame->right) / aOld + 0.01f);
    }
  }

  GrafPtr savedPort = nullptr;
  GWorldPtr offscreen = nullptr;
  OpenCPicParams params;
  OSStatus err = GL_PrepareOpenPicture(&savedPort, newPicFrame, &params, &offscreen);
  if (err != noErr) return err;
  *scaledPicHandle = QDD_OpenCPicture(&params);
  // On a failed open, nothing was recorded, so the port is restored and the offscreen disposed
  // without closing a picture.
  if (*scaledPicHandle == nullptr) {
    err = PL_PictureError();
    QDD_SetPort(savedPort);
    QDD_DisposeGWorld(offscreen);
    return err;
  }
  Rect into = *newPicFrame;
  // Without shrinking, the picture is letterboxed and the bars are painted in the fill colour.
  if (keepAspectRatio && !allowShrinkOneDimension) {
    GL_GetScaledPictureLetterbox(oldWidth, oldHeight, newPicFrame, &into);
    // The bars beside or above and below the picture.
    QDD_RGBForeColor(&fill);
    Rect first = *newPicFrame, second = *newPicFrame;
    // GL_GetScaledPictureLetterbox narrows either the width or the height, never both, so this
    // test picks the bar direction.
    if (into.left > newPicFrame->left || into.right < newPicFrame->right) {
      first.right = into.left;
      second.left = into.right;
    } else {
      first.bottom = into.top;
      second.top = into.bottom;
    }
    if (!QDD_EmptyRect(&first)) QDD_PaintRect(&first);
    if (!QDD_EmptyRect(&second)) QDD_PaintRect(&second);
  }
  QDD_DrawPicture(oldPicHandle, &into);
  err = PL_PictureError();
  GL_ClosePicture(savedPort, offscreen);
  // A drawing error takes precedence; otherwise the close's error, which GL_ClosePicture
  // preserves, decides.
  if (err == noErr) err = PL_PictureError();
  if (err != noErr) {
    QDD_KillPicture(*scaledPicHandle);
    *scaledPicHandle = nullptr;
  }
  return err;
}

OSStatus GL_ClipPicture(PicHandle sourcePic, const Rect *clip, PicHandle *clippedPic) {
  if (clippedPic == nullptr) return paramErr;
  *clippedPic = nullptr;
  if (sourcePic == nullptr || clip == nullptr) return paramErr;
  Rect frame;
  // The source is drawn at its own bounds, so the clipped picture keeps the source's coordinates
  // and its frame is the clip rectangle.
  QDGetPictureBounds(sourcePic, &frame);
  if (QDD_EmptyRect(&frame)) return paramErr;
  GrafPtr savedPort = nullptr;
  GWorldPtr offscreen = nullptr;
  OpenCPicParams params;
  OSStatus err = GL_PrepareOpenPicture(&savedPort, clip, &params, &offscreen);
  if (err != noErr) return err;
  *clippedPic = QDD_OpenCPicture(&params);
  if (*clippedPic == nullptr) {
    err = PL_PictureError();
    QDD_SetPort(savedPort);
    QDD_DisposeGWorld(offscreen);
    return err;
  }
  // Only what lies inside the clip rectangle is recorded.
  QDD_ClipRect(clip);
  QDD_DrawPicture(sourcePic, &frame);
  err = PL_PictureError();
  GL_ClosePicture(savedPort, offscreen);
  if (err == noErr) err = PL_PictureError();
  if (err != noErr) {
    QDD_KillPicture(*clippedPic);
    *clippedPic = nullptr;
  }
  return err;
}

OSStatus GL_PictureToPixmap(PicHandle picture, GrafPtr *savedPort, GWorldPtr *offscreen, PixMapHandle *pixmap) {
  // A NULL picture is no error, and the outputs are left untouched.
  if (picture == nullptr) return noErr;
  if (savedPort == nullptr || offscreen == nullptr || pixmap == nullptr) return paramErr;
  *offscreen = nullptr;
  *pixmap = nullptr;
  Rect frame;
  QDGetPictureBounds(picture, &frame);
  if (QDD_EmptyRect(&frame)) return paramErr;
  OSStatus err = QDD_NewGWorld(offscreen, 0, &frame, nullptr, nullptr, keepLocal);
  if (err != noErr) return err;
  QDD_GetPort(savedPort);
  QDD_SetGWorld(*offscreen, nullptr);
  QDD_DrawPicture(picture, &frame);
  err = PL_PictureError();
  // On failure the port is restored. On success the offscreen stays the current port, and the
  // caller must restore savedPort and dispose the offscreen, which owns the returned pixmap.
  if (err != noErr) {
    QDD_SetPort(*savedPort);
    QDD_DisposeGWorld(*offscreen);
    *offscreen = nullptr;
    return err;
  }
  *pixmap = QDD_GetGWorldPixMap(*offscreen);
  return noErr;
}

OSStatus GL_MakeOneColorPicture(const RGBColor *rgb, const Rect *picFrame, PicHandle *picHandle) {
  if (picHandle == nullptr) return paramErr;
  *picHandle = nullptr;
  if (rgb == nullptr || picFrame == nullptr) return paramErr;
  GrafPtr savedPort = nullptr;
  GWorldPtr offscreen = nullptr;
  OpenCPicParams params;
  OSStatus err = GL_PrepareOpenPicture(&savedPort, picFrame, &params, &offscreen);
  if (err != noErr) return err;
  *picHandle = QDD_OpenCPicture(&params);
  if (*picHandle != nullptr) {
    QDD_RGBForeColor(rgb);
    QDD_PaintRect(picFrame);
  }
  // When opening failed, its error is reported, and the close below still restores the port and
  // frees the offscreen.
  err = *picHandle != nullptr ? OSStatus(noErr) : OSStatus(PL_PictureError());
  GL_ClosePicture(savedPort, offscreen);
  if (err == noErr) err = PL_PictureError();
  if (err != noErr && *picHandle != nullptr) {
    QDD_KillPicture(*picHandle);
    *picHandle = nullptr;
  }
  return err;
}

OSStatus GL_EditPictureTempl(PicHandle *picture) {
  if (picture == nullptr || *picture == nullptr) return paramErr;
  PictInfo info;
  OSStatus err = QDD_GetPictInfo(*picture, &info, 0, 0, 0, 0);
  if (err != noErr) return err;
  const Rect frame = info.sourceRect;
  GrafPtr savedPort = nullptr;
  GWorldPtr offscreen = nullptr;
  OpenCPicParams params;
  err = GL_PrepareOpenPicture(&savedPort, &frame, &params, &offscreen);
  if (err != noErr) return err;
  // The copy takes the original's resolutions instead of the 72 dpi set by GL_PrepareOpenPicture.
  params.hRes = info.hRes;
  params.vRes = info.vRes;
  PicHandle edited = QDD_OpenCPicture(&params);
  if (edited == nullptr) {
    err = PL_PictureError();
    QDD_SetPort(savedPort);
    QDD_DisposeGWorld(offscreen);
    return err;
  }
  QDD_ClipRect(&frame);
  QDD_DrawPicture(*picture, &frame);
  err = PL_PictureError();
  GL_ClosePicture(savedPort, offscreen);
  if (err == noErr) err = PL_PictureError();
  // On any failure the caller's picture is left unchanged; it is replaced and killed only once the
  // copy succeeded.
  if (err != noErr) {
    QDD_KillPicture(edited);
    return err;
  }
  QDD_KillPicture(*picture);
  *picture = edited;
  return noErr;
}

void GL_MakeTextPicture(WindowRef macWindow, DrawTextProc proc, SInt32 foreColor, SInt32 backColor,
                        const GL_CStringLE *firstString) {
  // Errors are reported only through PL_SetQDError, since the function returns nothing; every path
  // restores this port.
  GrafPtr savedPort = CurrentPort();
  CGrafPtr port = macWindow != nullptr ? GetWindowPort(macWindow) : nullptr;
  if (port == nullptr || proc == nullptr) {
    PL_SetQDError(paramErr);
    return;
  }
  QDD_SetPort(port);
  RgnHandle savedClip = QDD_NewRgn();
  if (savedClip == nullptr) {
    QDD_SetPort(savedPort);
    PL_SetQDError(memFullErr);
    return;
  }
  QDD_GetClip(savedClip);
  Rect bounds;
  QDD_GetPortBounds(port, &bounds);
  // The clip is widened to the port bounds for the recording and restored afterwards.
  QDD_ClipRect(&bounds);
  OSErr err = paramErr;
  PicHandle picture = QDD_OpenPicture(&bounds);
  if (picture != nullptr) {
    // proc draws the text into the open picture; the picture takes the port bounds as its frame.
    proc(bounds, foreColor, backColor, firstString);
    QDD_ClosePicture();
    err = PL_PictureError();
  } else {
    err = PL_PictureError();
  }
  if (err == noErr) {
    // The old window picture is killed only after the window has taken the new one.
    PicHandle previous = GetWindowPic(macWindow);
    SetWindowPic(macWindow, picture);
    if (GetWindowPic(macWindow) != picture) {
      // A window that keeps no picture would leave this one to nobody.
      err = paramErr;
    } else if (previous != nullptr && previous != picture) {
      QDD_KillPicture(previous);
    }
  }
  if (err != noErr && picture != nullptr) QDD_KillPicture(picture);
  QDD_SetClip(savedClip);
  QDD_DisposeRgn(savedClip);
  QDD_SetPort(savedPort);
  PL_SetQDError(err);
}

// ---- Regions ----

OSStatus GL_ScaleRgn(RgnHandle rgn, const Rect *newBounds, RgnHandle newRgn) {
  if (rgn == nullptr || newBounds == nullptr || newRgn == nullptr) return paramErr;
  Rect bounds;
  QDD_GetRegionBounds(rgn, &bounds);
  // The caller's region is moved to the origin and left there, so its bounds start at (0, 0).
  QDD_OffsetRgn(rgn, SInt16(-bounds.left), SInt16(-bounds.top));
  const Rect source{0, 0, SInt16(bounds.bottom - bounds.top), SInt16(bounds.right - bounds.left)};
  const Rect target{0, 0, SInt16(newBounds->bottom - newBounds->top), SInt16(newBounds->right - newBounds->left)};
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  QDD_GetGWorld(&savedPort, &savedDevice);
  GWorldPtr from = nullptr, to = nullptr;
  // Both offscreens are 1 bit deep: one sized to the region, one to the new bounds.
  OSStatus err = QDD_NewGWorld(&from, 1, &source, nullptr, nullptr, 0);
  if (err == noErr) err = QDD_NewGWorld(&to, 1, &target, nullptr, nullptr, 0);
  if (err == noErr) {
    // Black on white: set bits are the region.
    QDD_SetGWorld(from, nullptr);
    QDD_EraseRect(&source);
    QDD_PaintRgn(rgn);
    err = QDError();
  }
  if (err == noErr) {
    // CopyBits scales the region's bitmap from the source rectangle to the target rectangle, and
    // BitMapToRegion traces the set bits back into newRgn.
    QDD_CopyBits(GetPortBitMapForCopyBits(from), GetPortBitMapForCopyBits(to), &source, &target, srcCopy, nullptr);
    err = QDError();
  }
  if (err == noErr) err = QDD_BitMapToRegion(newRgn, GetPortBitMapForCopyBits(to));
  // newRgn is built at the origin and then moved to the corner of newBounds.
  if (err == noErr) QDD_OffsetRgn(newRgn, newBounds->left, newBounds->top);
  // The saved world is restored, and both offscreens disposed, on every path.
  QDD_SetGWorld(savedPort, savedDevice);
  QDD_DisposeGWorld(from);
  QDD_DisposeGWorld(to);
  return err;
}
