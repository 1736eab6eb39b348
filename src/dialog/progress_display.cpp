// The progress display of the project dialog. Main thread: everything but the provider callbacks (which run
// where an image is made) and the frame hand-over's task side (engine/runtime/progress_frames.cpp).
#include "dialog/progress_display.h"

#include "dialog/output_tab.h"

#include "app/services/window_lookup.h"
#include "dialog/project_dialog.h"
#include "engine/compress_stage.h"
#include "engine/runtime/dialog_items.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/frame_selection.h"
#include "engine/runtime/stage_access.h"
#include "general/geometry.h"
#include "general/draw/quartz_pictures.h"
#include "movie/image_descriptions.h"
#include "movie/movie_queries.h"
#include "movie/track_geometry.h"
#include "movie/pictures.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/core/matrix_math.h"
#include "platform/core/memory.h"
#include "platform/core/multiprocessing.h"
#include "platform/movie/decompression.h"
#include "platform/ui/application.h"
#include "platform/ui/images/images_quartz.h"
#include "platform/ui/text_measuring_port.h"
#include "platform/ui/view_draw_events.h"
#include "platform/ui/window_manager.h"
#include "toolkit/dialog_items.h"
#include "toolkit/progress_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Side in pixels of the dock tile bitmap, its overlay pattern and the icon size looked up in the
// icon file, so every tile buffer holds 128 x 128 pixels.
constexpr SInt32 kDockTileSize = 128;
// The main tab's value while the output pane is selected; a handed-over frame is decompressed for
// the display only while this pane shows.
constexpr SInt32 kOutputTab = 3;

// Every progress item of the dialog is found by the dialog's signature and its item number.
HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

// The key is also the fallback value, so a missing translation shows the key itself; the scoped
// holder releases the copied string.
PL_CFScoped<CFStringRef> Localized(CFStringRef key) {
  return PL_CFScoped<CFStringRef>(CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr));
}

GL_ProviderInfo *InfoOf(void *info) { return static_cast<GL_ProviderInfo *>(info); }

// Bytes a provider may still deliver from its mark to the end of height x rowBytes; a mark outside
// that range, such as one pushed past the end by skipping, yields 0, so reads then end.
size_t BytesLeft(const GL_ProviderInfo *p) {
  const SInt64 total = SInt64(p->height) * SInt64(p->rowBytes);
  return p->mark >= 0 && p->mark < total ? size_t(total - p->mark) : 0;
}

// The odd left crop edge of a masked-off crop is moved one pixel left; the frame then starts one pixel early.
bool OddLeftCropShift(const BZ_ProjPtr project) {
  const BZ_InputSett &input = project->info.settings.input;
  return project->state.exec == kBZ_ProjStateExecuting && input.cropping && !input.maskBlackBars &&
         (input.cropRect.left & 1) != 0;
}

// The progress image view's size as a rect at 0,0, so bottom is its height and right its width;
// the picture buffer and the decompression target are sized from it.
OSStatus ViewRect(WindowRef window, Rect *rect) {
  ControlRef view = nullptr;
  const HIViewID id = Item(kBZ_ProgressImageItem);
  OSStatus err = GetControlByID(window, &id, &view);
  HIRect bounds{};
  if (err == noErr) err = HIViewGetBounds(view, &bounds);
  if (err != noErr) return err;
  *rect = Rect{0, 0, SInt16(bounds.size.height), SInt16(bounds.size.width)};
  // A pane never shown may not have been laid out: the view's least size then.
  if (EmptyRect(rect)) *rect = Rect{0, 0, 60, 80};
  return noErr;
}

// The title line is fitted by measuring in the current port; windows here have no port of their own, and
// none may be current on the timer's tick: the desktop's fonts measure the texts then.
GrafPtr MeasuringPort(WindowRef window) {
  if (CGrafPtr own = GetWindowPort(window)) return own;
  return PL_GetTextMeasuringPort();
}

// Sets the done flag on the display buffer's event so the stage that handed the frame over can
// carry on; nothing happens without a display buffer or an event.
void ReleaseStage(BZ_ProjPtr project) {
  BZ_BuffInfo *display = BZ_GetDisplayBuffer(project);
  if (display != nullptr && display->event != nullptr) MPSetEvent(display->event, kBZ_DisplayDecompressDoneFlag);
}

}  // namespace

// ---- Provider callbacks ----

size_t BZ_GetBytes(void *info, void *buffer, size_t count) {
  // Sequential provider read that flips rows: stream byte pos comes from buffer row height - 1 -
  // pos / rowBytes, so the image's first row is the buffer's last; it copies at most up to each
  // row's end per step.
  GL_ProviderInfo *p = InfoOf(info);
  if (p == nullptr || buffer == nullptr || p->ptr == nullptr || p->rowBytes <= 0 || p->height <= 0) return 0;
  count = std::min(count, BytesLeft(p));
  auto *out = static_cast<UInt8 *>(buffer);
  size_t pos = size_t(p->mark), left = count;
  while (left > 0) {
    // Example: height 60, rowBytes 320, mark 330: pos 330 is stream row 1, column 10, read from
    // buffer row 58 at offset 10.
    const size_t row = size_t(p->height) - 1 - pos / size_t(p->rowBytes);
    const size_t column = pos % size_t(p->rowBytes);
    const size_t n = std::min(left, size_t(p->rowBytes) - column);
    std::memcpy(out, p->ptr + row * size_t(p->rowBytes) + column, n);
    out += n;
    pos += n;
    left -= n;
  }
  // The mark counts stream bytes, not buffer positions, which is what BytesLeft and the row
  // arithmetic above expect.
  p->mark += SInt32(count);
  return count;
}

// Sequential provider read without flipping: the buffer is copied in its own row order from the
// mark on, limited to the bytes left.
size_t BZ_GetCGBytes(void *info, void *buffer, size_t count) {
  GL_ProviderInfo *p = InfoOf(info);
  if (p == nullptr || buffer == nullptr || p->ptr == nullptr) return 0;
  count = std::min(count, BytesLeft(p));
  if (count > 0) std::memcpy(buffer, p->ptr + p->mark, count);
  p->mark += SInt32(count);
  return count;
}

// Skipping only moves the mark; a mark taken past the end makes later reads return 0 through
// BytesLeft.
void BZ_SkipBytes(void *info, size_t count) {
  if (GL_ProviderInfo *p = InfoOf(info)) p->mark += SInt32(count);
}

void BZ_Rewind(void *info) {
  // Back to the start of the data: offsetV rows and offsetH 4-byte pixels into the buffer.
  if (GL_ProviderInfo *p = InfoOf(info)) p->mark = p->offsetV * p->rowBytes + p->offsetH * 4;
}

// ---- Images ----

void BZ_SetProgressImageAlpha(UPtr buffer, SInt32 height, SInt32 width, SInt32 value) {
  // Sets byte 0 of each 4-byte pixel, the alpha of the alpha-first ARGB layout, which assumes rows
  // of exactly width x 4 bytes as in smallImageBuffer.
  if (buffer == nullptr || height <= 0 || width <= 0) return;
  const size_t pixels = size_t(height) * size_t(width);
  for (size_t i = 0; i < pixels; ++i) buffer[i * 4] = UInt8(value);
}

// Makes cgImageRef over smallImageBuffer; the provider is made on the first call only, and later
// calls just release the old image and make a new one that reads the buffer's present pixels.
OSStatus BZ_CreateSmallCGImage(GL_ProgrData *progrData, SInt32 height, SInt32 width) {
  if (progrData == nullptr || progrData->smallImageBuffer == nullptr || progrData->genericRGB == nullptr ||
      height <= 0 || width <= 0)
    return paramErr;
  GL_ProgrData &p = *progrData;
  // Remaking path: the provider stays, so the requested size must equal the one recorded in
  // providerInfo; on a mismatch the old image is gone and none replaces it.
  if (p.cgImageRef != nullptr) {
    CGImageRelease(p.cgImageRef);
    p.cgImageRef = nullptr;
    // The provider reads the buffer it was made for: an image of another size would read past it.
    if (p.providerInfo.height != height || p.providerInfo.width != width) return paramErr;
  } else {
    if (p.dataProvider != nullptr) CGDataProviderRelease(p.dataProvider);
    // Provider state for width x height pixels of 4 bytes in rows of width x 4 bytes, reading from
    // the buffer's start.
    p.providerInfo = GL_ProviderInfo{p.smallImageBuffer, height, width, width * 4, 4, 0, 0, 0, nullptr};
    static const CGDataProviderCallbacks callbacks{BZ_GetBytes, BZ_SkipBytes, BZ_Rewind, nullptr};
    p.dataProvider = CGDataProviderCreate(&p.providerInfo, &callbacks);
    if (p.dataProvider == nullptr) return memFullErr;
  }
  // Alpha-first 32-bit pixels read through BZ_GetBytes, so the picture appears flipped from the
  // buffer's row order.
  p.cgImageRef = CGImageCreate(size_t(width), size_t(height), 8, 32, size_t(width) * 4, p.genericRGB, kCGImageAlphaFirst,
                               p.dataProvider, nullptr, false, kCGRenderingIntentDefault);
  return p.cgImageRef != nullptr ? OSStatus(noErr) : OSStatus(memFullErr);
}

// Fills iconOverlayBuffer with one grey byte per tile pixel: 59 where the mask image's sampled
// channel is non-zero, and a pseudo-random 60 .. 99 where it is 0.
OSStatus BZ_WriteMaskedRandomGrayCGImage(GL_ProgrData *progrData) {
  if (progrData == nullptr || progrData->iconOverlayMask == nullptr || progrData->iconOverlayBuffer == nullptr)
    return paramErr;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // Row bytes of 0 let Quartz choose the row length, which is why it is read back below rather
  // than assumed to be 128 x 4.
  CGContextRef scratch = CGBitmapContextCreate(nullptr, kDockTileSize, kDockTileSize, 8, 0, space,
                                               kCGImageAlphaPremultipliedFirst);
  CGColorSpaceRelease(space);
  if (scratch == nullptr) return memFullErr;
  // The mask image is drawn scaled to the full tile, whatever its own pixel size.
  CGContextDrawImage(scratch, CGRectMake(0, 0, kDockTileSize, kDockTileSize), progrData->iconOverlayMask);
  const auto *mask = static_cast<const UInt8 *>(CGBitmapContextGetData(scratch));
  const size_t maskRowBytes = CGBitmapContextGetBytesPerRow(scratch);
  // A generator of its own, seeded alike each time: the pattern never changes and no other task's sequence
  // is disturbed.
  std::minstd_rand random(1);
  UPtr out = progrData->iconOverlayBuffer;
  for (SInt32 y = 0; y < kDockTileSize; ++y) {
    const UInt8 *row = mask + size_t(y) * maskRowBytes;
    for (SInt32 x = 0; x < kDockTileSize; ++x) {
      const UInt8 grey = row[x * 4 + 1];  // the red sample of a grey picture
      *out++ = grey == 0 ? UInt8(60 + (SInt64(random()) * 40) / 2147483647) : UInt8(59);
    }
  }
  CGContextRelease(scratch);
  return noErr;
}

// Makes iconOverlay, a 128 x 128 generic-grey image with one byte per pixel; the pattern is
// written only when the buffer is first allocated, and later calls make a new image over the same
// bytes.
OSStatus BZ_CreateRandomGrayCGImage(GL_ProgrData *progrData) {
  if (progrData == nullptr) return paramErr;
  GL_ProgrData &p = *progrData;
  // With an image present, only the image is made again; with no image but a buffer left from an
  // earlier call, that buffer's pattern is reused as it stands.
  if (p.iconOverlay != nullptr) {
    CGImageRelease(p.iconOverlay);
    p.iconOverlay = nullptr;
  } else if (p.iconOverlayBuffer == nullptr) {
    p.iconOverlayBuffer = reinterpret_cast<UPtr>(NewPtrClear(kDockTileSize * kDockTileSize));
    if (p.iconOverlayBuffer == nullptr) return memFullErr;
    if (OSStatus err = BZ_WriteMaskedRandomGrayCGImage(progrData); err != noErr) return err;
  }
  // One byte per pixel, rows of 128 bytes, read in the buffer's own row order through
  // BZ_GetCGBytes.
  p.iconOverlayProvider = GL_ProviderInfo{p.iconOverlayBuffer, kDockTileSize, kDockTileSize, kDockTileSize, 1, 0, 0, 0, nullptr};
  static const CGDataProviderCallbacks callbacks{BZ_GetCGBytes, BZ_SkipBytes, BZ_Rewind, nullptr};
  CGDataProviderRef provider = CGDataProviderCreate(&p.iconOverlayProvider, &callbacks);
  CGColorSpaceRef grey = CGColorSpaceCreateWithName(kCGColorSpaceGenericGray);
  if (provider != nullptr && grey != nullptr)
    p.iconOverlay = CGImageCreate(kDockTileSize, kDockTileSize, 8, 8, kDockTileSize, grey, kCGImageAlphaNone, provider,
                                  nullptr, false, kCGRenderingIntentDefault);
  CGColorSpaceRelease(grey);
  // The provider and the colour space are released here because the image keeps its own references
  // to them.
  CGDataProviderRelease(provider);
  return p.iconOverlay != nullptr ? OSStatus(noErr) : OSStatus(memFullErr);
}

// Index of the first representation in the source whose pixel size equals width x height exactly;
// size_t(-1) when none does or the size of a representation cannot be read.
size_t BZ_GetIndexForPixelSize(CGImageSourceRef source, size_t width, size_t height) {
  const size_t count = CGImageSourceGetCount(source);
  for (size_t i = 0; i < count; ++i) {
    size_t w = 0, h = 0;
    if (PL_CGImageSourceGetPixelSizeAtIndex(source, i, &w, &h) == noErr && w == width && h == height) return i;
  }
  return size_t(-1);
}

namespace {

// dockTileImage made afresh over the bitmap's pixels (images here copy their pixels when they are made).
OSStatus MakeDockTileImage(GL_ProgrData &p) {
  // Releases any previous tile image before making the new one, so only one image is held at a
  // time.
  if (p.dockTileImage != nullptr) CGImageRelease(p.dockTileImage);
  p.dockTileImage = CGImageCreate(kDockTileSize, kDockTileSize, 8, 32, kDockTileSize * 4, p.genericRGB,
                                  kCGImageAlphaPremultipliedFirst, p.dockTileImageDataProvider, nullptr, false,
                                  kCGRenderingIntentDefault);
  return p.dockTileImage != nullptr ? OSStatus(noErr) : OSStatus(memFullErr);
}

}  // namespace

// Redraws the application icon into the tile bitmap and makes dockTileImage from it; buffer,
// bitmap context and provider are made once and kept while the buffer lives.
OSStatus BZ_CreateDockTileCGImage(GL_ProgrData *progrData) {
  if (progrData == nullptr || progrData->genericRGB == nullptr) return paramErr;
  GL_ProgrData &p = *progrData;
  if (p.dockTileImage != nullptr) {
    CGImageRelease(p.dockTileImage);
    p.dockTileImage = nullptr;
  }
  // Bitmap context and provider both point into this buffer, so all three are made together; a
  // provider left from before is replaced.
  if (p.dockTileImageBuffer == nullptr) {
    // The bitmap draws into this buffer: an old one over a buffer since freed must not live on.
    if (p.dockTileImageBitMap != nullptr) {
      CGContextRelease(p.dockTileImageBitMap);
      p.dockTileImageBitMap = nullptr;
    }
    p.dockTileImageBuffer = reinterpret_cast<UPtr>(NewPtrClear(kDockTileSize * kDockTileSize * 4));
    if (p.dockTileImageBuffer == nullptr) return memFullErr;
    p.dockTileImageBitMap = CGBitmapContextCreate(p.dockTileImageBuffer, kDockTileSize, kDockTileSize, 8,
                                                  kDockTileSize * 4, p.genericRGB, kCGImageAlphaPremultipliedFirst);
    p.dockTileImageProvider =
        GL_ProviderInfo{p.dockTileImageBuffer, kDockTileSize, kDockTileSize, kDockTileSize * 4, 4, 0, 0, 0, nullptr};
    static const CGDataProviderCallbacks callbacks{BZ_GetCGBytes, BZ_SkipBytes, BZ_Rewind, nullptr};
    if (p.dockTileImageDataProvider != nullptr) CGDataProviderRelease(p.dockTileImageDataProvider);
    p.dockTileImageDataProvider = CGDataProviderCreate(&p.dockTileImageProvider, &callbacks);
    if (p.dockTileImageBitMap == nullptr || p.dockTileImageDataProvider == nullptr) return memFullErr;
  }
  // The icon family is read from the main bundle's resources each call; without it the tile cannot
  // be drawn and fnfErr is returned.
  PL_CFScoped<CFURLRef> url{
      CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("KBZ Icon family 3.icns"), nullptr, nullptr)};
  if (url.get() == nullptr) return fnfErr;
  CGImageSourceRef source = CGImageSourceCreateWithURL(url.get(), nullptr);
  if (source == nullptr) return fnfErr;
  size_t index = BZ_GetIndexForPixelSize(source, kDockTileSize, kDockTileSize);
  if (index == size_t(-1)) index = 0;  // drawn at the tile's size all the same
  CGImageRef icon = CGImageSourceCreateImageAtIndex(source, index, nullptr);
  CFRelease(source);
  if (icon == nullptr) return fnfErr;
  // Clearing first leaves the icon's transparent parts transparent instead of keeping the previous
  // overlay.
  std::memset(p.dockTileImageBuffer, 0, kDockTileSize * kDockTileSize * 4);
  CGContextDrawImage(p.dockTileImageBitMap, CGRectMake(0, 0, kDockTileSize, kDockTileSize), icon);
  CGImageRelease(icon);
  return MakeDockTileImage(p);
}

// ---- The display ----

OSStatus BZ_GetMediaSourceRectAndTargetMovieRect(BZ_ProjInfo *projInfo, Rect *fromRect, Rect *toRect) {
  // Computes two rectangles for the first source movie: fromRect, the visible part of the cropped
  // source in source pixels, and toRect, the same part in movie display coordinates after the
  // aperture, track and movie matrices.
  if (projInfo == nullptr || fromRect == nullptr || toRect == nullptr) return paramErr;
  const BZ_StatMovInfo &movie = projInfo->statMovInfo[0];
  const BZ_InputSett &input = projInfo->settings.input;
  // The crop area, in Fixed like everything below.
  FixedRect crop{0, 0, Long2Fix(movie.width), Long2Fix(movie.height)};
  if (input.cropping) {
    FixedRect margins{};
    GL_RectToFixed(&input.cropRect, &margins);
    GL_InsetFixedRectByFixedRect(&crop, margins);
  }
  const bool oneTrack = movie.numVisualTracks == 1;
  // A clean aperture shows its clip of the source, scaled onto the track's clean dimensions.
  Movie source = projInfo->dynMovieInfo.sourceMovie[0];
  Boolean apertureModes = false;
  if (source != nullptr) {
    if (OSStatus err = QT_MovieHasApertureModes(source, &apertureModes); err != noErr) return err;
  }
  MatrixRecord aperture{};
  SetIdentityMatrix(&aperture);
  FixedRect target = crop;
  // The clean aperture is applied only when the movie supports aperture modes, the source has a
  // clean-aperture extension and there is a single visual track; otherwise aperture stays the
  // identity and target stays the crop area.
  if (apertureModes && movie.hasClapExt && oneTrack) {
    FixedRect clip{};
    QT_GetScaledClip(Long2Fix(movie.width), Long2Fix(movie.height), nullptr, &movie.clapExt, nullptr, &clip, true);
    GL_SectFixedRect(&clip, &crop, &clip);
    FixedPoint clean{};
    if (OSStatus err = QT_GetTrackCleanApertureDimensions(QT_GetFirstEnabledVisualTrack(source), &clean); err != noErr)
      return err;
    target = FixedRect{0, 0, clean.x, clean.y};
    if (OSStatus err = QT_FixedRectMatrix(&aperture, &clip, &target); err != noErr) return err;
  }
  // The part that the movie's and the track's clip regions leave visible, in the target's space.
  FixedRect shown = target;
  Rect bounds{};
  // An empty region clips nothing here: the display keeps a picture to show.
  if (movie.movieClip != nullptr && (GetRegionBounds(movie.movieClip, &bounds), !EmptyRect(&bounds))) {
    GL_RectToFixed(&bounds, &shown);
    MatrixRecord inverse{};
    // The movie clip is in movie space; with one track its bounds are brought back through the
    // track matrix into the target's space, while several tracks leave them untransformed.
    if (oneTrack && InverseMatrix(&movie.trackMatrix, &inverse)) TransformFixedRect(&inverse, &shown, nullptr);
  }
  if (oneTrack && movie.trackClip != nullptr && (GetRegionBounds(movie.trackClip, &bounds), !EmptyRect(&bounds))) {
    FixedRect clip{};
    GL_RectToFixed(&bounds, &clip);
    GL_SectFixedRect(&shown, &clip, &shown);
  }
  // Back into the source's pixels, within the crop area.
  MatrixRecord inverse{};
  // A non-invertible aperture matrix leaves shown as it is.
  if (InverseMatrix(&aperture, &inverse)) TransformFixedRect(&inverse, &shown, nullptr);
  GL_SectFixedRect(&shown, &crop, &shown);
  // The source rectangle is taken before the forward transforms below change shown.
  GL_FixedToRect(&shown, fromRect);
  // Forward to display coordinates, in the order aperture, track and movie.
  TransformFixedRect(&aperture, &shown, nullptr);
  TransformFixedRect(&movie.trackMatrix, &shown, nullptr);
  TransformFixedRect(&movie.movieMatrix, &shown, nullptr);
  GL_FixedToRect(&shown, toRect);
  return noErr;
}

// Starts a decompression sequence that draws the padded '2vuy' working frame into the smallImage
// GWorld, mapped into the letterbox within the view; any previous sequence is ended first.
OSStatus BZ_BeginProgressDecompressSequence(WindowRef window, BZ_ProjPtr project) {
  if (window == nullptr || project == nullptr) return paramErr;
  GL_ProgrData &p = project->progress;
  // The display is not built yet: its build begins the sequence.
  if (p.smallImage == nullptr) return noErr;
  const BZ_StatMovInfo &movie = project->info.statMovInfo[0];
  const Boolean interlaced = project->info.settings.input.interlaced;
  const SInt16 fields = interlaced ? 2 : 1;
  SInt32 bufferHeight = 0, bufferWidth = 0;
  SInt64 bufferSize = 0;
  // The working frame's padded size decides the image description's dimensions and data size, not
  // the movie's own size.
  OSStatus err = BZ_GetBufferSize(movie.height, movie.width, interlaced, &bufferHeight, &bufferWidth, &bufferSize);
  if (err != noErr) return err;
  std::printf("KBZ: QT_MakeImageDescription\n");
  ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  if (desc == nullptr) return memFullErr;
  // The frames decompressed here are uncompressed '2vuy' buffers.
  SCSpatialSettings spatial{'2vuy', anyCodec, 0, codecLosslessQuality};
  err = QT_MakeImageDescription(SInt16(bufferWidth), SInt16(bufferHeight), &spatial, SInt32(bufferSize), desc);
  Rect viewRect{}, srcRect{}, displayRect{}, letterbox{};
  if (err == noErr) err = ViewRect(window, &viewRect);
  if (err == noErr) err = BZ_GetMediaSourceRectAndTargetMovieRect(&project->info, &srcRect, &displayRect);
  if (err == noErr) {
    // The letterbox fits the display rect's proportions into the view rect; what remains of the
    // view becomes sideBars, which the draw handler frames and darkens.
    GL_GetScaledPictureLetterbox(displayRect.right - displayRect.left, displayRect.bottom - displayRect.top, &viewRect,
                                 &letterbox);
    if (OddLeftCropShift(project)) OffsetRect(&srcRect, -1, 0);
    // The working frame's padding.
    OffsetRect(&srcRect, 8, SInt16(8 * fields));
    MatrixRecord matrix{};
    // The matrix maps the source rect onto the letterbox, which scales and offsets the frame into
    // the view.
    RectMatrix(&matrix, &srcRect, &letterbox);
    GL_DiffRect(&viewRect, &letterbox, &p.sideBars);
    // A live sequence is ended before a new one begins; if ending fails, no new sequence is begun
    // and seqID stays 0.
    if (p.seqID != 0) {
      std::printf("KBZ: CDSequenceEnd\n");
      err = CDSequenceEnd(p.seqID);
      p.seqID = 0;
    }
    if (err == noErr) {
      std::printf("KBZ: DecompressSequenceBeginS\n");
      // Decompressed frames land in smallImage, whose pixels are smallImageBuffer, the buffer the
      // small image's provider reads.
      err = DecompressSequenceBeginS(&p.seqID, desc, nullptr, 0, reinterpret_cast<CGrafPtr>(p.smallImage), nullptr,
                                     &srcRect, &matrix, srcCopy, nullptr, 0, codecNormalQuality, anyCodec);
    }
  }
  // The description is disposed on every path once made, since it is needed only to begin the
  // sequence.
  DisposeHandle(reinterpret_cast<Handle>(desc));
  std::printf("KBZ: BZ_BeginProgressDecompressSequence exiting\n");
  return err;
}

// Rebuilds the project dialog's progress display for the view's present size; the order matters,
// because the GWorld must exist before the sequence can begin and the buffer before the image and
// its provider.
OSStatus BZ_InitProgressDisplay(Boolean triggerProgress) {
  BZ_ProjPtr project = gBZ.project;
  WindowRef window = BZ_GetProjDlgWindow();
  if (project == nullptr || window == nullptr) return paramErr;
  GL_ProgrData &p = project->progress;
  OSStatus err = noErr;
  // Data from a previous build is disposed first; a failure there stops the rebuild.
  if (p.smallImage != nullptr && (err = GL_DisposeProgressData(&p, false)) != noErr) return err;
  // The semaphore is made once, with a count of 1, and kept across rebuilds.
  if (p.showSemaphore == nullptr && (err = MPCreateSemaphore(1, 1, &p.showSemaphore)) != noErr) return err;
  Rect viewRect{};
  if ((err = ViewRect(window, &viewRect)) != noErr) return err;
  // ViewRect places the rect at 0,0, so its bottom and right are the buffer's height and width.
  const SInt32 height = viewRect.bottom, width = viewRect.right;
  p.genericRGB = CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB);
  p.smallImageBuffer = reinterpret_cast<UPtr>(NewPtrClear(size_t(height) * size_t(width) * 4));
  if (p.genericRGB == nullptr || p.smallImageBuffer == nullptr) return memFullErr;
  // The GWorld shares smallImageBuffer, with rows of width x 4 bytes, so decompression writes
  // straight into the pixels the provider reads.
  if ((err = QTNewGWorldFromPtr(&p.smallImage, k32ARGBPixelFormat, &viewRect, nullptr, nullptr, 8, p.smallImageBuffer,
                                width * 4)) != noErr)
    return err;
  std::printf("KBZ: BZ_BeginProgressDecompressSequence\n");
  // Runs only after smallImage exists; before that the sequence call returns noErr without
  // starting anything.
  if ((err = BZ_BeginProgressDecompressSequence(window, project)) != noErr) return err;
  if ((err = BZ_CreateSmallCGImage(&p, height, width)) != noErr) return err;
  std::printf("KBZ: CFBundleCopyResourceURL\n");
  PL_CFScoped<CFURLRef> maskURL{
      CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("Dock tile mask.png"), nullptr, nullptr)};
  if (maskURL.get() == nullptr) return fnfErr;
  std::printf("KBZ: QT_GetCGImageFromURL\n");
  // The mask is loaded only once and kept across rebuilds.
  if (p.iconOverlayMask == nullptr && (err = QT_GetCGImageFromURL(maskURL.get(), &p.iconOverlayMask)) != noErr) return err;
  if ((err = BZ_CreateRandomGrayCGImage(&p)) != noErr) return err;
  BZ_CreateDockTileCGImage(&p);  // without the icon the tile is only not shown
  std::printf("KBZ: GL_SetProgressIndicatorStateByID\n");
  if ((err = GL_SetProgressIndicatorStateByID(window, Item(kBZ_ProgressBarItem), true)) != noErr) return err;
  // With triggerProgress the display may take a frame at once; otherwise shown keeps its present
  // value.
  if (triggerProgress) p.shown = true;
  std::printf("KBZ: BZ_InitProgressDisplay exiting\n");
  return noErr;
}

// Resets the progress counters for a new run and binds the record to the dialog's bar, title and
// rate items; the display is rebuilt only when the crop or the interlacing changed or it was never
// built.
OSStatus BZ_ReinitProgress(BZ_ProjPtr project) {
  if (project == nullptr) return paramErr;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  WindowRef dialog = host->getProjDlgWindow(host->refCon);
  if (dialog == nullptr) return noErr;
  GL_ProgrData &progress = project->progress;
  progress.compStartupDate = gBZ.compStartupDate;
  progress.savedEndTime = 0;
  progress.prevTime = 0;
  progress.savedCount = 0;
  progress.savedCountForRate = 0;
  progress.count = 0;
  progress.savedPercWorkDone = 0;
  progress.percWorkDoneAtPrevTime = 0;
  // A project being set up is not executing yet, and the selected samples would be an analysis's few:
  // a project's parts are the movie's frames.
  const BZ_ExecuteState exec = project->state.exec;
  // Example: while executing, a 1000-frame movie gives numParts 1000; in other states the part
  // count is the number of selected samples.
  progress.numParts = exec == kBZ_ProjStateBeingOpened || exec == kBZ_ProjStateExecuting
                          ? BZ_GetNumFramesInMovie(project->info.statMovInfo)
                          : BZ_GetNumSelectedMovieSamples(&project->info.settings.cleaning);
  progress.window = dialog;
  progress.standAloneWindow = false;
  progress.progrBarID = Item(kBZ_ProgressBarItem);
  progress.progrBarTitleID = Item(kBZ_ProgressStateTextItem);
  progress.rateID = Item(kBZ_ProgressRateTextItem);
  progress.shown = true;  // the first frame may be shown once the timer has run

  BZ_ProjDlgState *dlgState = host->getDialogStatePtr(host->refCon);
  if (dlgState == nullptr) return noErr;
  const BZ_InputSett &input = project->info.settings.input;
  // The crop rect matters only while cropping is on; a change in its margins without cropping does
  // not rebuild.
  const bool outOfDate = input.cropping != dlgState->savedCropping ||
                         (input.cropping && !EqualRect(&input.cropRect, &dlgState->savedCropRect)) ||
                         input.interlaced != dlgState->savedInterlaced || progress.smallImage == nullptr;
  if (!outOfDate) return noErr;
  const OSStatus err = BZ_InitProgressDisplay(false);
  // The settings are recorded whatever the rebuild returned, so the next call compares against
  // them.
  dlgState->savedCropping = input.cropping;
  dlgState->savedCropRect = input.cropRect;
  dlgState->savedInterlaced = input.interlaced;
  return err;
}

// Enables draw events on the progress image view on every call, but installs the draw handler only
// once per dialog; the handler's user data is the project current at installation.
OSStatus BZ_InstallProgressFrameHandler(WindowRef window) {
  if (window == nullptr || gBZ.dlgData == nullptr) return paramErr;
  OSStatus err = PL_EnableViewDrawEvents(window, Item(kBZ_ProgressImageItem));
  ControlRef view = nullptr;
  const HIViewID id = Item(kBZ_ProgressImageItem);
  if (err == noErr) err = GetControlByID(window, &id, &view);
  if (err != noErr) return err;
  // An installed handler is kept, so a later call never adds a second one.
  if (gBZ.dlgData->progrEvHandler != nullptr) return noErr;
  static const EventTypeSpec drawEvent{kEventClassControl, kPL_EventControlDraw};
  return InstallEventHandler(GetControlEventTarget(view), BZ_ProgressFrameEventHandler, 1, &drawEvent, gBZ.project,
                             &gBZ.dlgData->progrEvHandler);
}

// Draws the small image into the view, frames and darkens the side bars, and during execution
// draws the progress overlay onto the dock tile; it returns noErr only when the view was drawn,
// and otherwise lets the standard drawing run.
OSStatus BZ_ProgressFrameEventHandler(EventHandlerCallRef, EventRef event, void *userData) {
  auto *project = static_cast<BZ_ProjPtr>(userData);
  if (project == nullptr) return eventNotHandledErr;
  GL_ProgrData &p = project->progress;
  OSStatus result = eventNotHandledErr;
  const BZ_ExecuteState exec = project->state.exec;
  // Drawing needs an exec state from 1 through executing, a handed-over frame and the picture
  // buffer.
  const bool running = exec >= 1 && exec <= kBZ_ProjStateExecuting;
  bool skipped = false;
  if (running && p.ptr.load() != nullptr && p.smallImageBuffer != nullptr) {
    ControlRef view = nullptr;
    CGContextRef context = nullptr;
    OSStatus err = GetEventParameter(event, kEventParamDirectObject, kPL_TypeControlRef, nullptr, sizeof view, nullptr, &view);
    if (err == noErr)
      err = GetEventParameter(event, kPL_EventParamCGContextRef, kPL_TypeCGContextRef, nullptr, sizeof context, nullptr,
                              &context);
    if (err != noErr) BZ_KeepFirstError(project, err);
    // With an error already kept, the frame is not drawn and the dock tile is left as it is.
    if (project->state.error != noErr) {
      skipped = true;
    } else {
      HIRect bounds{};
      HIViewGetBounds(view, &bounds);
      WindowRef window = GetControlOwner(view);
      const bool inFront = gBZ.switchedIn && FrontNonFloatingWindow() == window;
      // Full opacity only while the application is active and this window is frontmost; otherwise
      // the picture is drawn at half alpha.
      BZ_SetProgressImageAlpha(p.smallImageBuffer, p.providerInfo.height, p.providerInfo.width, inFront ? 255 : 128);
      // The image keeps the buffer's size and is scaled into the view, should the view have been resized.
      err = BZ_CreateSmallCGImage(&p, p.providerInfo.height, p.providerInfo.width);
      if (err == noErr) CGContextDrawImage(context, CGRectMake(0, 0, bounds.size.width, bounds.size.height), p.cgImageRef);
      HIRect windowBounds{};
      if (err == noErr) err = GL_GetWindowContentBounds(window, &windowBounds);
      if (err == noErr) {
        HIRect viewInWindow{};
        err = GL_GetHIViewBoundsInWindowContentByID(window, Item(kBZ_ProgressImageItem), &viewInWindow);
        // Window bounds moved by minus the view's origin express the window in the view's
        // coordinates, so the frame is drawn in line with the whole window.
        windowBounds.origin.x = -viewInWindow.origin.x;
        windowBounds.origin.y = -viewInWindow.origin.y;
      }
      if (err == noErr) err = GL_FrameRectInMetal(context, &windowBounds, &bounds, &p.sideBars);
      if (err == noErr) err = GL_DarkenSubFrame(context, &bounds, &p.sideBars, 0.03f);
      if (err != noErr) {
        BZ_KeepFirstError(project, err);
        skipped = true;
      } else {
        // Only a fully drawn frame counts as handled.
        result = noErr;
      }
    }
  }
  if (exec == kBZ_ProjStateExecuting && !skipped && p.iconOverlay != nullptr && p.dockTileImageBitMap != nullptr) {
    // Example: at percWorkDone 0.25 the range is 58 .. 70; pixels of grey 59 are always masked
    // out, and noise pixels 60 .. 70 as well, so the overlay thins as work proceeds and is gone at
    // 1.0, whose upper end of 100 exceeds every value.
    const CGFloat range[2] = {58, CGFloat(60 + 40 * p.percWorkDone.load())};
    CGImageRef masked = CGImageCreateWithMaskingColors(p.iconOverlay, range);
    // The tile is redrawn from the icon each time, so overlays of earlier frames do not pile up.
    OSStatus err = masked != nullptr ? BZ_CreateDockTileCGImage(&p) : OSStatus(memFullErr);
    if (err == noErr) {
      CGContextDrawImage(p.dockTileImageBitMap, CGRectMake(0, 0, kDockTileSize, kDockTileSize), masked);
      // The image is made again after the overlay is drawn, because an image keeps the pixels it
      // read when made.
      err = MakeDockTileImage(p);
    }
    if (err == noErr) err = SetApplicationDockTileImage(p.dockTileImage);
    CGImageRelease(masked);
    if (err != noErr) BZ_KeepFirstError(project, err);
  }
  // Set in every case, so the next progress bar update turns it into a show request even when
  // nothing was drawn.
  p.shown = true;
  if (project->state.error != noErr)
    std::printf("KBZ: BZ_ProgressFrameEventHandler: error = %ld\n", long(project->state.error.load()));
  return result;
}

// Updates bar value, title and rate from the finished frame count of the first output, and turns a
// completed draw into a request for the next frame.
OSStatus BZ_UpdateProgressBar() {
  BZ_ProjPtr project = gBZ.project;
  WindowRef window = BZ_GetProjDlgWindow();
  if (project == nullptr || window == nullptr) return noErr;
  GL_ProgrData &p = project->progress;
  const SInt32 finished = project->dynIO_Info.outputInfo[0].numFrames;
  // Example: 250 finished of numParts 1000 gives 0.25; a numParts of 0 gives 0.
  p.percWorkDone = p.numParts > 0 ? float(finished) / float(p.numParts) : 0.0f;
  p.count = finished;
  Boolean determinate = false;
  CFAbsoluteTime now = 0, endTime = 0;
  OSStatus err = GL_GetProgressIndicatorStateByID(window, Item(kBZ_ProgressBarItem), &determinate);
  if (err == noErr) err = GL_UpdateProgressBarValue(&p);
  if (err == noErr) err = GL_SetNeedsDisplayByID(window, Item(kBZ_ProgressBarItem), true);
  if (err == noErr) {
    GrafPtr savedPort = nullptr;
    // The title is measured in MeasuringPort's port; the caller's port is restored afterwards,
    // whatever the result.
    GetPort(&savedPort);
    SetPort(MeasuringPort(window));
    err = GL_UpdateProgressBarTitle(&p, Localized(CFSTR("BZ Frames finished")).get(), determinate, &now, &endTime);
    SetPort(savedPort);
  }
  if (err == noErr) UpdateControls(window, nullptr);
  if (err == noErr) {
    ControlRef rate = nullptr;
    const HIViewID rateID = Item(kBZ_ProgressRateTextItem);
    err = GetControlByID(window, &rateID, &rate);
  }
  if (err == noErr) err = GL_UpdateProgressRate(&p, now, finished, project->info.statMovInfo[0].numFrames, false);
  if (err == noErr) {
    Boolean drawn = true;
    // Only a true shown is cleared and turned into show, so each drawn frame gives one request.
    if (p.shown.compare_exchange_strong(drawn, false)) p.show = true;
    GL_UpdateProgressData(&p, now, endTime);
  }
  if (err != noErr) std::printf("KBZ: BZ_UpdateProgressBar: error = %ld\n", long(err));
  return err;
}

// Resets the bar, title and count when no run is active; nothing is done when it already rests.
OSStatus BZ_ResetProgressWhenIdle() {
  // Nothing runs when the project is ready or shows a drawn preview (previewing without a calculation, its
  // state after an analysis): then the box shows no count, whenever and however the last measurement ended.
  const BZ_ExecuteState exec = gBZ.project != nullptr ? gBZ.project->state.exec.load() : kBZ_ProjStateReady;
  const bool idle = exec == kBZ_ProjStateReady ||
                    (exec == kBZ_ProjStatePreviewing && gBZ.project->state.subExec != kBZ_ProjSubStateCalcPreview);
  WindowRef window = BZ_GetProjDlgWindow();
  if (!idle || window == nullptr) return noErr;
  Boolean determinate = false;
  SInt32 value = 0;
  CFStringRef title = nullptr;
  OSStatus err = GL_GetProgressIndicatorStateByID(window, Item(kBZ_ProgressBarItem), &determinate);
  if (err == noErr) err = GL_GetDialogItemValueByID(window, Item(kBZ_ProgressBarItem), &value);
  if (err == noErr) err = GL_CopyDialogItemTextByID(window, Item(kBZ_ProgressStateTextItem), &title);
  PL_CFScoped<CFStringRef> held(title);
  if (err != noErr) return err;
  // At rest means determinate, a value of 0 and an empty title; an unreadable title also counts as
  // not at rest and leads to a reset.
  const bool atRest = determinate && value == 0 && title != nullptr && CFStringGetLength(title) == 0;
  if (atRest) return noErr;
  err = GL_SetProgressIndicatorStateByID(window, Item(kBZ_ProgressBarItem), true);
  if (err == noErr) err = BZ_ResetProgressBar(window);
  return err;
}

// Cancels the current project: during video export by setting its error at once, otherwise by
// posting a cancel message to the main task's queue.
OSStatus BZ_StartCancelProject(WindowRef) {
  BZ_ProjPtr project = gBZ.project;
  if (project == nullptr) return noErr;
  if (project->dynIO_Info.exportingVideo) {
    project->state.error = userCanceledErr;
    return noErr;
  }
  // The message carries the task type, the project and the cancel message code as its three
  // parameters.
  return MPNotifyQueue(gBZ.mainTaskData.inputQueue, reinterpret_cast<void *>(intptr_t(kBZ_MainThreadTaskType)), project,
                       reinterpret_cast<void *>(intptr_t(kBZ_CancelProjectMessage)));
}

// Answers a frame handed over by the task side: decompresses it into the display when the output
// pane shows, else releases the stage at once.
void BZ_HandleShowProgressFrame(BZ_ProjPtr project) {
  if (project == nullptr) return;
  GL_ProgrData &p = project->progress;
  // One answer per frame handed over. The event of a frame withdrawn at the end of its run may come after
  // the next run has handed one over, whose own event follows: answering both would release that run's
  // stage once too often, and a later frame of it would be reused while still being drawn.
  const UInt32 offer = p.offer.load();
  // offerAnswered keeps the last offer answered; a repeat offer value returns without touching the
  // stage.
  if (offer == p.offerAnswered) return;
  p.offerAnswered = offer;
  UInt8 *const frame = p.ptr.load();
  if (frame == nullptr) {  // withdrawn: nobody waits
    p.shown = true;
    return;
  }
  WindowRef window = BZ_GetProjDlgWindow();
  SInt32 mainTab = 0;
  // On show only for a visible dialog on the output tab with a running decompression sequence.
  const bool shown = window != nullptr && IsWindowVisible(window) &&
                     GL_GetDialogItemValueByID(window, Item(kBZ_MainTabItem), &mainTab) == noErr &&
                     mainTab == kOutputTab && p.seqID != 0;
  if (!shown) {
    // Not on show: the stage goes on at once and the next tick may take another frame.
    ReleaseStage(project);
    p.shown = true;
    return;
  }
  BZ_CompressData request{};
  request.project = project;
  request.seqID = p.seqID;
  // Two bytes are one '2vuy' pixel, which matches the one-pixel shift of the source rect for an
  // odd left crop.
  request.inBuffer = frame + (OddLeftCropShift(project) ? 2 : 0);
  request.dataSize = p.size.load();
  request.offer = offer;
  request.completionProcRecord.completionProc = BZ_DecompressCompletionProc;
  // When sending fails, the error is kept, the stage released and shown set, so the run does not
  // wait for a frame that will never be drawn.
  if (OSStatus err = BZ_SendDecompressEvent(&request); err != noErr) {
    BZ_KeepFirstError(project, err);
    ReleaseStage(project);
    p.shown = true;
  }
}
