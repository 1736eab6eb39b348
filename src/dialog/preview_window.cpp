// The preview window.
#include "dialog/preview_window.h"

#include "app/services/window_lookup.h"
#include "dialog/method_types.h"
#include "dialog/progress_display.h"
#include "dialog/project_dialog.h"
#include "dialog/run_control.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/frame_selection.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/stage_descriptors.h"
#include "general/memory_lists.h"
#include "movie/atom_containers.h"
#include "outliers/outlier_edit_lists.h"
#include "outliers/outlier_stage.h"
#include "platform/core/mac_errors.h"
#include "platform/core/quartz_images.h"
#include "platform/movie/movie_toolbox.h"
#include "app/services/error_display.h"
#include "engine/noise_movie_stage.h"
#include "engine/runtime/working_format.h"
#include "color/argb_conversions.h"
#include "movie/movie_files.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/core/formatter.h"
#include "platform/movie/movie_properties.h"
#include "platform/core/clock.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/movie_view.h"
#include "platform/ui/nib_controls.h"
#include "platform/ui/window_manager.h"
#include "toolkit/dialog_items.h"
#include "toolkit/edit_text_alerts.h"
#include "toolkit/menus.h"
#include "toolkit/windows.h"
#include "dialog/preview_selection.h"
#include "dialog/shortcuts_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {
// Index of this window in gBZ.savedWindowLoc: its place is read from there on opening and written
// there on closing.
constexpr SInt32 kPreviewWindowID = 3;
// The dialog keeps the preview data; code below the dialog reaches it through the engine host.
BZ_PreviewData *DialogPreview() { return gBZ.dlgData != nullptr ? &gBZ.dlgData->previewData : nullptr; }
}

// ---- Geometry ----

namespace {

// Both sizes come from currentBounds, which ContentBounds sets with its origin at 0,0, so they are
// the content region's size; every quadrant below is cut from them.
SInt32 ContentWidth(const BZ_PreviewData *p) { return p->currentBounds.right - p->currentBounds.left; }
SInt32 ContentHeight(const BZ_PreviewData *p) { return p->currentBounds.bottom - p->currentBounds.top; }

// Each of ScaleH and ScaleV asks BZ_GetPreviewViewScales for both scales and keeps one: the
// overall view scale times that axis's stretch. With viewScale 0.5 and aspectV 1.125, ScaleH is
// 0.5 and ScaleV 0.5625.
double ScaleH(const BZ_PreviewData *p) {
  double h = 1, v = 1;
  BZ_GetPreviewViewScales(p, &h, &v);
  return h;
}
double ScaleV(const BZ_PreviewData *p) {
  double h = 1, v = 1;
  BZ_GetPreviewViewScales(p, &h, &v);
  return v;
}

// The movie's size in the views (v height, h width): its display shape, scaled by the view scale.
SInt32 ShownHeight(const BZ_PreviewData *p) { return SInt32(std::lround(p->movieSize.v * ScaleV(p))); }
// Rounded to the nearest pixel: a movie 720 wide at ScaleH 0.5 shows 360 wide, and one 481 tall at
// ScaleV 0.3 shows lround(144.3) = 144 tall.
SInt32 ShownWidth(const BZ_PreviewData *p) { return SInt32(std::lround(p->movieSize.h * ScaleH(p))); }

// Movie pixels in `viewPixels` pixels of a view, down and across; at least the whole movie where the view
// pixels hold the whole frame as shown (its size is rounded to whole pixels).
SInt32 MoviePixelsV(const BZ_PreviewData *p, SInt32 viewPixels) {
  // The 1e-3 lets a quotient that rounding error leaves just below a whole number count as that
  // number, so the region shown does not lose a pixel it really covers.
  const auto pixels = SInt32(std::floor(viewPixels / ScaleV(p) + 1e-3));
  // Rounding the shown size can make it smaller than the scaled movie: a movie 481 tall at 0.3
  // shows 144 rows, and 144 / 0.3 floors to 480; the max restores 481, so the whole frame is still
  // the region.
  return viewPixels >= ShownHeight(p) ? std::max<SInt32>(pixels, p->movieSize.v) : pixels;
}
SInt32 MoviePixelsH(const BZ_PreviewData *p, SInt32 viewPixels) {
  const auto pixels = SInt32(std::floor(viewPixels / ScaleH(p) + 1e-3));
  return viewPixels >= ShownWidth(p) ? std::max<SInt32>(pixels, p->movieSize.h) : pixels;
}

// A stretch of the views: at least 1, 1 when unset or absurd.
double Stretch(float aspect) { return aspect >= 1 && aspect <= 16 ? double(aspect) : 1.0; }

}  // namespace

// Only a scale strictly between 0 and 1 counts; 0 (unset), negatives, 1 or more, and NaN all give
// 1, so full size is the default and the views never scale up.
double BZ_PreviewViewScale(const BZ_PreviewData *previewData) {
  const float s = previewData != nullptr ? previewData->viewScale : 1.0f;
  return s > 0 && s < 1 ? double(s) : 1.0;
}

void BZ_GetPreviewPixelAspect(const BZ_StatMovInfo *info, float *aspectH, float *aspectV) {
  // Both outputs become 1 before anything is read, so every early return leaves square pixels.
  if (aspectH == nullptr || aspectV == nullptr) return;
  *aspectH = *aspectV = 1.0f;
  if (info == nullptr) return;
  double aspect = 1;
  // A pixel aspect extension with both spacings positive wins: hSpacing 4 and vSpacing 3 give
  // 1.333, so aspectH becomes 1.333 and aspectV stays 1. Without one, a movie stored 720 x 480 and
  // displayed 640 x 480 gives (640/720)/(480/480) = 0.889, so aspectV becomes 1.125.
  if (info->hasPaspExt && info->paspExt.hSpacing > 0 && info->paspExt.vSpacing > 0) {
    aspect = double(info->paspExt.hSpacing) / double(info->paspExt.vSpacing);
  } else if (info->displayWidth > 0 && info->displayHeight > 0 && info->width > 0 && info->height > 0) {
    // Without a pixel aspect the movie's own display size tells its shape.
    aspect = (double(info->displayWidth) / info->width) / (double(info->displayHeight) / info->height);
  }
  // A damaged or absurd aspect shows the pixels square rather than a sliver of a frame.
  if (!(aspect >= 0.25 && aspect <= 4)) aspect = 1;
  // Stretch the narrower side, so that every movie pixel keeps at least one pixel of the views.
  if (aspect >= 1) *aspectH = float(aspect);
  else *aspectV = float(1 / aspect);
}

// Each scale is the overall view scale times that axis's stretch; Stretch turns an aspect outside
// 1..16 into 1. A null preview gives the view scale alone, which is then 1.
void BZ_GetPreviewViewScales(const BZ_PreviewData *previewData, double *scaleH, double *scaleV) {
  const double s = BZ_PreviewViewScale(previewData);
  if (scaleH != nullptr) *scaleH = s * (previewData != nullptr ? Stretch(previewData->aspectH) : 1.0);
  if (scaleV != nullptr) *scaleV = s * (previewData != nullptr ? Stretch(previewData->aspectV) : 1.0);
}

// The largest view scale at which two whole frames fit across and two down in the room, beside the
// margins; a missing or empty movie size gives 1.
float BZ_GetPreviewScaleForRoom(const BZ_PreviewData *previewData, Point room) {
  if (previewData == nullptr || previewData->movieSize.v <= 0 || previewData->movieSize.h <= 0) return 1.0f;
  // The whole frames need (2 mh aV s + 104) x (2 mw aH s + 60) pixels of content; at least 1/16, never above 1.
  // Each view gets a whole number of pixels: the quarter's, so the frame as shown never exceeds it.
  const double fitV = double((room.v - 104) / 2) / (previewData->movieSize.v * Stretch(previewData->aspectV));
  // Each axis halves what is left after its margin (integer division) and divides it by the
  // movie's stretched size. For a room 800 high and 1000 wide and a square-pixel movie 480 x 720:
  // fitV = 348/480 = 0.725 and fitH = 470/720 = 0.653, so the scale is 0.653.
  const double fitH = double((room.h - 60) / 2) / (previewData->movieSize.h * Stretch(previewData->aspectH));
  // A room smaller than the margins makes a fit negative; the clamp raises it to 1/16, and a roomy
  // screen is capped at 1.
  return float(std::clamp(std::min({1.0, fitV, fitH}), 1.0 / 16, 1.0));
}

// The movie control sits at 64,20 in a box w/2 - 30 wide and (h - 44)/2 - 46 high; its picture
// keeps the movie's shown shape within the box and the controller bar goes below. For an 800 x 600
// content and a square-pixel 720 x 480 movie the box is 370 x 232; the movie's height over width
// is 0.667 and the box's 0.627, so the height stays 232 and the width becomes 348.
void BZ_GetNewMovieControlBounds(const BZ_PreviewData *previewData, Rect *bounds) {
  if (previewData == nullptr || bounds == nullptr) return;
  const SInt32 w = ContentWidth(previewData), h = ContentHeight(previewData);
  const SInt32 mw = previewData->movieSize.h, mh = previewData->movieSize.v;
  const SInt32 bw = w / 2 - 30, bh = (h - 44) / 2 - 46;
  SInt32 pictureWidth = bw, pictureHeight = bh;
  // Without a movie size, or with no width to spare, the picture fills the whole box.
  if (mw > 0 && mh > 0 && bw > 0) {
    // The movie as it shows: its pixels in their display shape.
    const double aspect = (mh * Stretch(previewData->aspectV)) / (mw * Stretch(previewData->aspectH));
    if (double(bh) / double(bw) > aspect) pictureHeight = SInt32(bw * aspect + 0.01);
    else pictureWidth = SInt32(bh / aspect + 0.01);
  }
  *bounds = Rect{64, 20, SInt16(64 + pictureHeight + kPL_ControllerBarHeight), SInt16(20 + pictureWidth)};
}

void BZ_GetPreviewDestRect(const BZ_PreviewData *previewData, SInt32 index, Rect *bounds) {
  if (previewData == nullptr || bounds == nullptr) return;
  const SInt32 w = ContentWidth(previewData), h = ContentHeight(previewData);
  SInt32 top = 64, left = 20;
  // Index 0 goes to the lower left, 1 to the lower right and 2 to the upper right, beside the
  // movie control at 64,20; each offset is half of the content less its margin.
  if (index == 0 || index == 1) top += (h - 44) / 2 - 10;
  if (index == 1 || index == 2) left += w / 2 - 10;
  // Each view is as large as its quadrant but never larger than the frame as shown, so a small
  // movie leaves the rest of the quadrant empty.
  const SInt32 height = std::min<SInt32>((h - 44) / 2 - 30, ShownHeight(previewData));
  const SInt32 width = std::min<SInt32>(w / 2 - 30, ShownWidth(previewData));
  *bounds = Rect{SInt16(top), SInt16(left), SInt16(top + height), SInt16(left + width)};
}

// The region of the movie that the views show, in movie pixels: from previewTopLeft, as many
// pixels as a quadrant holds at the view scales. A quadrant 370 wide at ScaleH 0.5 covers 740
// pixels across, so the region can reach past a movie 720 wide, since MoviePixelsH keeps at least
// the movie's size.
void BZ_GetLargePreviewFrame(const BZ_PreviewData *previewData, Rect *frame) {
  if (previewData == nullptr || frame == nullptr) return;
  const SInt32 qh = (ContentHeight(previewData) - 44) / 2 - 30, qw = ContentWidth(previewData) / 2 - 30;
  const Point tl = previewData->previewTopLeft;
  *frame = Rect{tl.v, tl.h, SInt16(tl.v + MoviePixelsV(previewData, qh)), SInt16(tl.h + MoviePixelsH(previewData, qw))};
}

// The large frame carried onto the movie control's picture: each edge is scaled by picture size
// over movie size and rounded to the nearest pixel. With a picture 348 wide for a movie 720 wide,
// a region from 100 to 500 becomes 48 to 242. The movie size counts as at least 1, so an unknown
// size divides by 1.
void BZ_GetSmallPreviewFrame(const BZ_PreviewData *previewData, Rect *frame) {
  if (previewData == nullptr || frame == nullptr) return;
  Rect control{}, large{};
  BZ_GetNewMovieControlBounds(previewData, &control);
  BZ_GetLargePreviewFrame(previewData, &large);
  const double pictureHeight = control.bottom - control.top - kPL_ControllerBarHeight;
  const double pictureWidth = control.right - control.left;
  const double mh = std::max<SInt32>(previewData->movieSize.v, 1), mw = std::max<SInt32>(previewData->movieSize.h, 1);
  auto scale = [](SInt32 value, double factor) { return SInt16(SInt32(value * factor + 0.5)); };
  *frame = Rect{scale(large.top, pictureHeight / mh), scale(large.left, pictureWidth / mw),
                scale(large.bottom, pictureHeight / mh), scale(large.right, pictureWidth / mw)};
}

// Each coordinate is held between 0 and the movie's size less the region's: with a movie 720 wide
// and a region 400 wide, a left of 500 becomes 320. A region as large as the movie or larger
// leaves only 0, since the max is applied last.
void BZ_CorrectPreviewTopLeft(BZ_PreviewData *previewData) {
  if (previewData == nullptr) return;
  Point &tl = previewData->previewTopLeft;
  // The region shown (the quadrant's size in movie pixels) ends inside the movie.
  const SInt32 qh = (ContentHeight(previewData) - 44) / 2 - 30, qw = ContentWidth(previewData) / 2 - 30;
  tl.v = SInt16(std::max<SInt32>(0, std::min<SInt32>(tl.v, previewData->movieSize.v - MoviePixelsV(previewData, qh))));
  tl.h = SInt16(std::max<SInt32>(0, std::min<SInt32>(tl.h, previewData->movieSize.h - MoviePixelsH(previewData, qw))));
}

// The region keeps its size and is moved so that its middle meets the rectangle's middle, then
// pushed back inside the movie. A region 0..400 and a rectangle 500..600 across give dh = 550 -
// 200 = 350, so the left becomes 350, or less where the movie ends before 750.
void BZ_ShiftPreviewRect(BZ_PreviewData *previewData, const Rect *centreOn) {
  if (previewData == nullptr || centreOn == nullptr) return;
  Rect region{};
  BZ_GetLargePreviewFrame(previewData, &region);
  const SInt32 dv = (centreOn->top + centreOn->bottom) / 2 - (region.top + region.bottom) / 2;
  const SInt32 dh = (centreOn->left + centreOn->right) / 2 - (region.left + region.right) / 2;
  previewData->previewTopLeft = Point{SInt16(region.top + dv), SInt16(region.left + dh)};
  BZ_CorrectPreviewTopLeft(previewData);
}

// The largest useful window is the one whose views show both whole frames: twice the shown frame
// plus the same 104 and 60 pixels of margin that BZ_GetPreviewScaleForRoom counts. It never falls
// below the minimum and is capped at the largest SInt16.
void BZ_GetPreviewSizeLimits(const BZ_PreviewData *previewData, Point *minSize, Point *maxSize) {
  const Point minimum{kBZ_PreviewMinHeight, kBZ_PreviewMinWidth};
  if (minSize != nullptr) *minSize = minimum;
  if (maxSize == nullptr) return;
  const SInt32 mh = previewData != nullptr ? ShownHeight(previewData) : 0;
  const SInt32 mw = previewData != nullptr ? ShownWidth(previewData) : 0;
  *maxSize = Point{SInt16(std::clamp<SInt32>(2 * mh + 104, minimum.v, 0x7FFF)),
                   SInt16(std::clamp<SInt32>(2 * mw + 60, minimum.h, 0x7FFF))};
}

// A saved size counts only with both sides non-zero; either way it is held between the limits, so
// a size saved for a larger movie shrinks to the frames now shown.
Point BZ_GetInitialPreviewSize(const BZ_PreviewData *previewData, Point savedSize) {
  Point minimum{}, maximum{};
  BZ_GetPreviewSizeLimits(previewData, &minimum, &maximum);
  // Without a size of the user's the window opens as large as it can be, so that the views show the whole
  // frame (placing it then fits it to the screen).
  Point size = savedSize.v != 0 && savedSize.h != 0 ? savedSize : maximum;
  size.v = std::clamp(size.v, minimum.v, maximum.v);
  size.h = std::clamp(size.h, minimum.h, maximum.h);
  return size;
}

// The region's top left follows a change of movie size in proportion: with 480 rows before and 960
// now, a top of 100 becomes 200. A zero old size leaves it as it is. Then, while the logo is
// shown, the region is moved over the logo rectangle.
void BZ_InitDashedFrame(BZ_PreviewData *previewData, Point oldSize) {
  if (previewData == nullptr) return;
  if (oldSize.v >= 1 && oldSize.h >= 1) {
    Point &tl = previewData->previewTopLeft;
    tl.v = SInt16(SInt32(double(tl.v) * previewData->movieSize.v / oldSize.v + 0.5));
    tl.h = SInt16(SInt32(double(tl.h) * previewData->movieSize.h / oldSize.h + 0.5));
  }
  if (BZ_PreviewGetShowLogo()) BZ_HavePreviewEnvelopLogo();
}

// ---- Pictures ----

namespace {

// Picture `index` as a Quartz image of width x height pixels, read in place through a sequential provider
// over its provider state: the image keeps the pixels it read, so it is made again whenever they change.
OSStatus MakePreviewImage(BZ_PreviewData *previewData, SInt32 index, SInt32 height, SInt32 width) {
  CGImageRef &image = previewData->cgImageRef[index];
  // Any earlier image of this picture goes first; when making the new one fails, the slot stays
  // null.
  if (image != nullptr) CGImageRelease(image);
  image = nullptr;
  GL_ProviderInfo &info = previewData->providerInfo[index];
  // The provider reads through the picture's provider state; it gets no release callback, so
  // dropping it leaves the pixels in buffersRGB.
  static const CGDataProviderCallbacks callbacks{BZ_GetCGBytes, BZ_SkipBytes, BZ_Rewind, nullptr};
  CGDataProviderRef provider = CGDataProviderCreate(&info, &callbacks);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  if (provider != nullptr && space != nullptr)
    image = CGImageCreate(size_t(width), size_t(height), 8, 32, size_t(info.rowBytes), space,
                          kCGImageAlphaNoneSkipFirst, provider, nullptr, false, kCGRenderingIntentDefault);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);  // the image keeps what it read
  BZ_Rewind(&info);                 // the state stays at the picture's first byte
  // Any failure, the provider's or the colour space's included, reads as memFullErr.
  return image != nullptr ? OSStatus(noErr) : OSStatus(memFullErr);
}

}  // namespace

// The three pictures share one block of six buffer sizes, each picture owning two: picture i
// starts at i * 2 * bufferSize, so the difference picture (2) begins at 4 * bufferSize, where
// BZ_UpdateNoiseImage writes. The block only grows: a frame that needs no more keeps the old one.
// Every change to it is made under picturesMutex.
OSStatus BZ_SetPreviewPictures(BZ_PreviewData *previewData, SInt32 height, SInt32 width, Boolean interlaced) {
  if (previewData == nullptr) return paramErr;
  SInt32 bufferHeight = 0, bufferWidth = 0;
  SInt64 bufferSize = 0;
  OSStatus err = BZ_GetBufferSize(height, width, interlaced, &bufferHeight, &bufferWidth, &bufferSize);
  if (err != noErr) return err;
  // A larger frame (interlacing pads more lines) needs a larger block: the pictures must not run past it.
  const SInt64 needed = 6 * bufferSize;
  std::lock_guard<std::mutex> lock(previewData->picturesMutex);
  if (previewData->buffersRGB == nullptr || previewData->buffersRGBSize < needed) {
    UInt8 *block = nullptr;
    // When the new block cannot be had, the old block and its size stay and the error returns.
    if ((err = GL_NewPtrClear(size_t(needed), &block)) != noErr) return err;
    GL_DisposePtr(&previewData->buffersRGB);
    previewData->buffersRGB = block;
    previewData->buffersRGBSize = needed;
  }
  const SInt32 rowBytes = bufferWidth * 4;
  // The buffer pads the picture with a border: 8 pixels at the left, and 8 rows at the top, 16
  // when interlaced.
  const SInt32 offsetV = interlaced ? 16 : 8;
  for (SInt32 i = 0; i < 3; ++i) {
    GL_ProviderInfo &info = previewData->providerInfo[i];
    info = GL_ProviderInfo{};
    info.ptr = previewData->buffersRGB + i * 2 * bufferSize;
    info.height = bufferHeight;
    info.width = bufferWidth;
    info.rowBytes = rowBytes;
    info.bytesPerPixel = 4;
    info.offsetH = 8;
    info.offsetV = offsetV;
    // The read mark starts at the first pixel inside the border: offsetV rows plus 8 pixels of 4
    // bytes, which is 32 bytes. With rowBytes 2944 and no interlacing that is 8 * 2944 + 32 =
    // 23584.
    info.mark = offsetV * rowBytes + 32;
  }
  // The images take the movie's own height and width; the padded width lives only in rowBytes.
  for (SInt32 i = 0; i < 3; ++i)
    if ((err = MakePreviewImage(previewData, i, height, width)) != noErr) return err;
  return noErr;
}

// Remaking the image at its own size is how new pixels reach the views, since an image keeps what
// it read; a picture not made yet is left alone.
OSStatus BZ_RefreshPreviewImage(BZ_PreviewData *previewData, SInt32 index) {
  if (previewData == nullptr || index < 0 || index > 2) return paramErr;
  CGImageRef image = previewData->cgImageRef[index];
  if (image == nullptr) return noErr;
  return MakePreviewImage(previewData, index, SInt32(CGImageGetHeight(image)), SInt32(CGImageGetWidth(image)));
}

// Sized from the first source movie and the input's interlacing; paramErr without a dialog or a
// project.
OSStatus BZ_CreatePreviewImages() {
  BZ_PreviewData *preview = DialogPreview();
  if (preview == nullptr || gBZ.project == nullptr) return paramErr;
  const BZ_ProjInfo &info = gBZ.project->info;
  return BZ_SetPreviewPictures(preview, info.statMovInfo[0].height, info.statMovInfo[0].width,
                               info.settings.input.interlaced);
}

// Under picturesMutex, so no image is remade while its pixels go: the block is freed, the provider
// states emptied and the images released.
void BZ_DisposePreviewPictures(BZ_PreviewData *previewData) {
  if (previewData == nullptr) return;
  std::lock_guard<std::mutex> lock(previewData->picturesMutex);
  GL_DisposePtr(&previewData->buffersRGB);
  previewData->buffersRGBSize = 0;
  for (GL_ProviderInfo &info : previewData->providerInfo) info = GL_ProviderInfo{};
  for (CGImageRef &image : previewData->cgImageRef) {
    if (image != nullptr) CGImageRelease(image);
    image = nullptr;
  }
}

// ---- Times ----

SInt32 BZ_PreviewNumFrames() {
  if (gBZ.project == nullptr) return 0;
  const BZ_ProjInfo &info = gBZ.project->info;
  // With a second source movie only the frames both have can be previewed: 500 and 480 frames give
  // 480.
  SInt32 n = info.statMovInfo[0].numFrames;
  if (info.dynMovieInfo.sourceMovie[1] != nullptr) n = std::min(n, info.statMovInfo[1].numFrames);
  return n;
}

namespace {

// The start time of frame index, the index kept within the list (so short movies never read before it).
TimeValue FrameTime(const BZ_StatMovInfo *info, SInt32 numFrames, SInt32 index) {
  // An empty list or a count of 0 or less gives time 0. The index is clamped to the list, so index
  // -1 reads the first entry and index numFrames the last.
  if (info == nullptr || info->timeList == nullptr || numFrames <= 0) return 0;
  return info->timeList[std::clamp<SInt32>(index, 0, std::min(numFrames, info->numFrames) - 1)];
}

// The first and last frames the preview may show: with a noise-reduction stage the frames 1 .. n - 2,
// which a movie of one or two frames does not have (then its first and last frames).
void UsableFrames(SInt32 numFrames, Boolean hasNoiseStage, SInt32 *first, SInt32 *last) {
  *first = 0;
  *last = std::max<SInt32>(numFrames - 1, 0);
  // Below three frames no frame has two neighbours, so the whole movie stays usable; with 100
  // frames and a noise stage the range is 1..98.
  if (hasNoiseStage && numFrames >= 3) {
    *first = 1;
    *last = numFrames - 2;
  }
}

// Whether the table holds a stage that cannot clean a frame without its neighbours (noise reduction).
Boolean HasNoiseStage() {
  if (gBZ.project == nullptr) return false;
  const BZ_BuffInfo *table = gBZ.project->dynIO_Info.buffInfo;
  // The first stage whose descriptor needs the whole chunk decides; a type with no descriptor is
  // passed over.
  for (SInt32 i = 0, n = BZ_CountStages(table); i < n; ++i) {
    const BZ_StageDescr *d = BZ_GetStageDescr(table[i].type);
    if (d != nullptr && d->needsWholeChunk) return true;
  }
  return false;
}

}  // namespace

// With a noise stage an unset time (-1) first becomes the last frame's time and is then clamped
// into the usable frames, so with 100 frames it lands on frame 98's start. Without one, -1 or the
// duration itself becomes the last frame's start, and any other time stays.
TimeValue BZ_PreviewStartTime(const BZ_StatMovInfo *info, SInt32 numFrames, Boolean hasNoiseStage, TimeValue time,
                              TimeValue duration) {
  const TimeValue lastTime = FrameTime(info, numFrames, numFrames - 1);
  if (hasNoiseStage) {
    SInt32 first = 0, last = 0;
    UsableFrames(numFrames, true, &first, &last);
    if (time == -1) time = lastTime;
    time = std::clamp(time, FrameTime(info, numFrames, first), FrameTime(info, numFrames, last));
  }
  if (time == -1 || time == duration) time = lastTime;
  return time;
}

// Keeps the preview's time on a frame the preview can show. A time at the very end or unset
// becomes duration - 1 first, then it is clamped to the usable frames' start times. Returns true
// only when the time changed and the controller was moved there; a change without doGoto or
// without a controller is stored and returns false.
Boolean BZ_CorrectPreviewMovieTime(MovieController mc, const BZ_StatMovInfo *info, BZ_PreviewData *previewData,
                                   Boolean doGoto) {
  if (previewData == nullptr || info == nullptr) return false;
  Movie movie = MCGetMovie(mc);
  const TimeValue duration = movie != nullptr ? GetMovieDuration(movie) : info->videoDuration;
  TimeValue time = previewData->movieTime;
  if (time == duration || time == -1) time = duration - 1;
  // Without a project the count falls back to the movie's own.
  const SInt32 n = BZ_PreviewNumFrames() > 0 ? BZ_PreviewNumFrames() : info->numFrames;
  SInt32 first = 0, last = 0;
  UsableFrames(n, HasNoiseStage(), &first, &last);
  time = std::clamp(time, FrameTime(info, n, first), FrameTime(info, n, last));
  if (time == previewData->movieTime) return false;
  previewData->movieTime = time;
  if (!doGoto || mc == nullptr) return false;
  QT_SetMCTimeValue(mc, time);
  return true;
}

// ---- Logo ----

Boolean BZ_PreviewGetShowLogo() {
  if (gBZ.project == nullptr) return false;
  UInt32 types = 0;
  if (BZ_GetValidSelectedProcessTypes(&gBZ.project->info.settings.cleaning, &types) != noErr) return false;
  // The logo is shown when it is among the valid selected processes and is either the only one or
  // the process tab open in the dialog; a failing lookup counts as not shown.
  const UInt32 logo = 1u << kBZ_RlProcessTab;
  if ((types & logo) == 0) return false;
  if (types == logo) return true;
  long tab = -1;
  WindowRef dialog = BZ_GetProjDlgWindow();
  return dialog != nullptr && BZ_GetProcessTab(dialog, &tab) == noErr && tab == kBZ_RlProcessTab;
}

// When the logo rectangle does not lie wholly inside the region shown, the region is centred on
// it.
void BZ_HavePreviewEnvelopLogo() {
  BZ_PreviewData *preview = DialogPreview();
  if (preview == nullptr || gBZ.project == nullptr) return;
  const Rect &logo = gBZ.project->info.settings.cleaning.removeLogo.logoRect;
  Rect region{};
  BZ_GetLargePreviewFrame(preview, &region);
  const bool inside = logo.top >= region.top && logo.left >= region.left && logo.bottom <= region.bottom &&
                      logo.right <= region.right;
  if (!inside) BZ_ShiftPreviewRect(preview, &logo);
}

// ---- Small services ----

OSStatus BZ_FreezePreview(Boolean) { return noErr; }
void BZ_SetPreviewOpaque(WindowRef, float) {}

// Only the outlier preview's saved output buffer is freed; the outlier data itself stays with the
// preview data.
void BZ_DisposePersistentPreviewData(BZ_PreviewData *previewData) {
  if (previewData == nullptr || previewData->ouPreviewData == nullptr) return;
  GL_DisposePtr(&previewData->ouPreviewData->savedOutBuffer);
}


// ---- The window ----

namespace {

// The window's controls are addressed by the signature 'Orl1' and their item number.
constexpr HIViewID Item(SInt32 n) { return HIViewID{'Orl1', n}; }
constexpr SInt32 kMovieControlItem = 2014;
constexpr SInt32 kPreviewButtonItem = 2002;
// Menu 2006's commands are enabled when the window opens and disabled when it closes.
constexpr MenuID kPreviewMenuID = 2006;

// What the window keeps beside the preview data: its own movie, its handlers and the control of 2014.
struct PreviewWindowState {
  // Set on opening and cleared on closing; while set, a move of the movie time also writes the
  // time and frame labels.
  WindowRef window = nullptr;
  // Opened when the window is made and disposed when it closes.
  Movie movie = nullptr;
  ControlRef movieControl = nullptr;
  // The window's handler for closing, sizing and control hits, removed on closing.
  EventHandlerRef windowHandler = nullptr;
  Boolean inFilter = false;
};
// One preview window at a time: these fields belong to it.
PreviewWindowState gState;

// The first source movie's static information, from which every time and frame number here is
// taken.
BZ_StatMovInfo *SourceInfo() { return gBZ.project != nullptr ? &gBZ.project->info.statMovInfo[0] : nullptr; }

// The key is also its own fallback value; the copy returned is the caller's to release, which the
// PL_CFScoped holders do.
CFStringRef Localized(CFStringRef key) { return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr); }

// The previewed frame's outlier edits, under that frame's number: the edits the user makes on it are merged
// into the project's list, and so replayed by a run, for this frame and no other.
void TakeFrameOutlierEdits(BZ_PreviewData *preview) {
  // The frame number is set before the copy, so the edits are filed under the frame now shown.
  if (preview->ouPreviewData != nullptr) preview->ouPreviewData->frameOutlierEditList.frameNum = preview->frameNum;
  BZ_OuCopyFrameOutlierEditListToPreviewData();
}

// Bitmap of a picture view: the part of picture `index` that begins at previewTopLeft.
Boolean PictureSource(void *refCon, const UInt8 **firstPixel, SInt32 *rowBytes, SInt32 *width, SInt32 *height) {
  // The refCon carries the picture index itself as an integer, not a pointer.
  const auto index = SInt32(reinterpret_cast<intptr_t>(refCon));
  BZ_PreviewData *preview = DialogPreview();
  if (preview == nullptr || index < 0 || index > 2) return false;
  CGImageRef image = preview->cgImageRef[index];
  const UInt8 *pixels = PL_CGImageGetARGBPixels(image);
  const Point tl = preview->previewTopLeft;
  const SInt32 h = SInt32(CGImageGetHeight(image)), w = SInt32(CGImageGetWidth(image));
  // Nothing is drawn when the picture has no pixels or the top left lies outside it.
  if (pixels == nullptr || tl.v < 0 || tl.h < 0 || tl.v >= h || tl.h >= w) return false;
  // The bitmap starts at the top left (4 bytes per ARGB pixel) and runs to the picture's right and
  // bottom edges with the picture's row length: with a picture 720 wide and a left of 320 the view
  // gets 400 pixels across.
  const size_t imageRowBytes = CGImageGetBytesPerRow(image);
  *firstPixel = pixels + size_t(tl.v) * imageRowBytes + size_t(tl.h) * 4;
  *rowBytes = SInt32(imageRowBytes);
  *width = w - tl.h;
  *height = h - tl.v;
  return true;
}

// The dashed frame on the movie: the region the views show.
void ShowDashedFrame() {
  BZ_PreviewData *preview = DialogPreview();
  if (preview == nullptr || gState.movieControl == nullptr) return;
  Rect frame{};
  BZ_GetSmallPreviewFrame(preview, &frame);
  PL_MovieControlSetFrameRect(gState.movieControl, &frame);
}

// Order matters: the controller's bounds change before BZ_SetMovieClip, which reads them, then the
// image views are placed, then the dashed frame is drawn from the new sizes.
OSStatus LayOut(WindowRef window, BZ_PreviewData *preview) {
  Rect bounds{};
  if (gState.movieControl != nullptr) {
    BZ_GetNewMovieControlBounds(preview, &bounds);
    SetControlBounds(gState.movieControl, &bounds);
    BZ_SetMovieClip(preview);
  }
  BZ_SetPreviewImagesBounds(window, preview);
  ShowDashedFrame();
  preview->savedBounds = preview->currentBounds;
  preview->savedEventTime = GetCurrentEventTime();
  return noErr;
}

// The content region's size with its origin put at 0,0, which every layout calculation here
// assumes.
void ContentBounds(WindowRef window, Rect *bounds) {
  Rect global{};
  GetWindowBounds(window, kWindowContentRgn, &global);
  *bounds = Rect{0, 0, SInt16(global.bottom - global.top), SInt16(global.right - global.left)};
}

// Views scaled down to a screen too small for the whole frames take the largest scale (at most 1) at which
// the whole frames fit the window as placed: the screen may have made it smaller than asked, or its
// smallest size larger than the frames need.
void FitViewsToWindow(WindowRef window, BZ_PreviewData *preview) {
  // currentBounds is measured first either way; a window at full scale is left as it is.
  ContentBounds(window, &preview->currentBounds);
  if (BZ_PreviewViewScale(preview) >= 1) return;
  const Point content{SInt16(preview->currentBounds.bottom - preview->currentBounds.top),
                      SInt16(preview->currentBounds.right - preview->currentBounds.left)};
  const float scale = BZ_GetPreviewScaleForRoom(preview, content);
  // The new scale as BZ_PreviewViewScale would read it; when it equals the present one nothing is
  // laid out again.
  if (BZ_PreviewViewScale(preview) == (scale < 1 ? double(scale) : 1.0)) return;
  preview->viewScale = scale;
  BZ_CorrectPreviewTopLeft(preview);
  LayOut(window, preview);
  double scaleH = 1, scaleV = 1;
  BZ_GetPreviewViewScales(preview, &scaleH, &scaleV);
  // The views keep their own scales, so each of 2011 to 2013 is given the new ones.
  for (SInt32 i = 0; i < 3; ++i) PL_SetViewARGBScale(window, Item(2011 + i), scaleH, scaleV);
}

// Closing goes to BZ_ClosePreview. A size change lays everything out again but is still passed on
// as not handled, so the standard handling of the event goes on. The size limits are answered from
// BZ_GetPreviewSizeLimits. A hit on any 'Orl1' control goes to BZ_HandlePreviewControlHit, whose
// error is shown, and the hit is passed on as well.
OSStatus PreviewWindowEventHandler(EventHandlerCallRef, EventRef event, void *userData) {
  auto window = static_cast<WindowRef>(userData);
  BZ_PreviewData *preview = DialogPreview();
  const UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
  if (eventClass == kEventClassWindow) {
    switch (kind) {
      case kEventWindowClose:
        BZ_ClosePreview(window);
        return noErr;
      case kEventWindowBoundsChanged:
        if (preview != nullptr) {
          ContentBounds(window, &preview->currentBounds);
          BZ_CorrectPreviewTopLeft(preview);
          LayOut(window, preview);
        }
        return eventNotHandledErr;
      case kEventWindowGetMinimumSize:
      case kEventWindowGetMaximumSize: {
        Point minSize{}, maxSize{};
        BZ_GetPreviewSizeLimits(preview, &minSize, &maxSize);
        const Point size = kind == kEventWindowGetMinimumSize ? minSize : maxSize;
        SetEventParameter(event, kEventParamDimensions, typeQDPoint, sizeof size, &size);
        return noErr;
      }
      default:
        return eventNotHandledErr;
    }
  }
  if (eventClass == kEventClassControl && kind == kEventControlHit) {
    ControlRef control = nullptr;
    HIViewID id{};
    if (GetEventParameter(event, kEventParamDirectObject, 'ctrl', nullptr, sizeof control, nullptr, &control) != noErr ||
        GetControlID(control, &id) != noErr || id.signature != 'Orl1')
      return eventNotHandledErr;
    if (OSStatus err = BZ_HandlePreviewControlHit(window, id.id); err != noErr) BZ_ShowError(err);
    return eventNotHandledErr;
  }
  return eventNotHandledErr;
}

// Return in the frame-number field; the mouse coming over it and leaving.
OSStatus PreviewEtiEventHandler(EventHandlerCallRef callRef, EventRef event, void *userData) {
  // The tracking-area events go to the cursor tracking handler with the field. Return reads the
  // field as a frame number counted from 1 and goes there; a field that is not a number beeps.
  // Either way the keyboard focus goes back to the movie control, so the keys drive the movie
  // again.
  auto window = static_cast<WindowRef>(userData);
  if (GetEventClass(event) == kEventClassControl) {
    ControlRef field = nullptr;
    const HIViewID fieldID = Item(2019);
    if (GetControlByID(window, &fieldID, &field) != noErr) return eventNotHandledErr;
    return DI_CursorTrackingEventHandler(callRef, event, field);
  }
  if (GetEventClass(event) != kEventClassTextField || GetEventKind(event) != kEventTextAccepted)
    return eventNotHandledErr;
  SInt32 number = 0;
  if (GL_GetDialogItemTextIntByID(window, Item(2019), &number) == noErr) BZ_PreviewGotoFrameNum(number);
  else AlertSoundPlay();
  if (gState.movieControl != nullptr) SetKeyboardFocus(window, gState.movieControl, kControlFocusNextPart);
  return noErr;
}

// Adapter handed to the controller; the refCon is passed on.
Boolean ActionFilter(MovieController mc, SInt16 action, void *params, long refCon) {
  return BZ_ActionFilterWithRefCon(mc, action, params, refCon);
}

void PreviewCallBack(QTCallBack cb, long refCon) { BZ_PreviewCb(cb, refCon); }

// dx and dy are the drag's moves over the movie control's picture; the event time in seconds
// becomes microseconds for the 50 ms throttle.
void DragDashedFrame(void *refCon, SInt32 dx, SInt32 dy, Boolean ended) {
  auto window = static_cast<WindowRef>(refCon);
  if (ended) BZ_PreviewHandleMouseUp(window);
  else BZ_PreviewHandleMouseDragged(window, dx, dy, UInt64(GetCurrentEventTime() * 1e6));
}

}  // namespace

// A view that is not found is skipped together with its caption; a caption that is not found is
// skipped alone.
void BZ_SetPreviewImagesBounds(WindowRef window, const BZ_PreviewData *previewData) {
  for (SInt32 i = 0; i < 3; ++i) {
    ControlRef view = nullptr;
    const HIViewID id = Item(2011 + i);
    if (GetControlByID(window, &id, &view) != noErr) continue;
    Rect bounds{};
    BZ_GetPreviewDestRect(previewData, i, &bounds);
    SetControlBounds(view, &bounds);
    // Its caption in the 20 pixels below it, as wide as the view.
    ControlRef caption = nullptr;
    const HIViewID captionID = Item(kBZ_PreviewCaptionItem + i);
    if (GetControlByID(window, &captionID, &caption) != noErr) continue;
    const Rect under{SInt16(bounds.bottom + 2), bounds.left, SInt16(bounds.bottom + 18), bounds.right};
    SetControlBounds(caption, &under);
  }
}

// movieBounds is the controller's rectangle less its bar, when a bar is attached and has height.
// When a region cannot be made no clip is set, but movieBounds is still updated.
void BZ_SetMovieClip(BZ_PreviewData *previewData) {
  MovieController mc = previewData->mc;
  if (mc == nullptr) return;
  Rect bounds{}, bar{};
  MCGetControllerBoundsRect(mc, &bounds);
  PL_MCGetBarRect(mc, &bar);
  if (MCIsControllerAttached(mc) && bar.bottom > bar.top) bounds.bottom = bar.top;
  previewData->movieBounds = bounds;
  // The bottom right pixel is left out of the clip.
  RgnHandle clip = NewRgn(), corner = NewRgn();
  if (clip != nullptr && corner != nullptr) {
    RectRgn(clip, &bounds);
    SetRectRgn(corner, SInt16(bounds.right - 1), SInt16(bounds.bottom - 1), bounds.right, bounds.bottom);
    // DiffRgn writes the clip less the corner back into clip.
    DiffRgn(clip, corner, clip);
    MCSetClip(mc, nullptr, clip);
  }
  if (clip != nullptr) DisposeRgn(clip);
  if (corner != nullptr) DisposeRgn(corner);
}

// Writes the timecode into 2015 and the frame number into 2016. t is the frame's start time, s its
// whole seconds, j the number of earlier frames starting within that second. At time scale 2500
// with frames every 100: frame 53 starts at 5300, s = 2, frames 50 to 52 start at or after 5000,
// so j = 3, the text reads 0:00:02:03 and the frame shows as #54.
OSStatus BZ_SetTimeAndFrameNumInPreview(WindowRef window) {
  BZ_PreviewData *preview = DialogPreview();
  const BZ_StatMovInfo *info = SourceInfo();
  if (window == nullptr || preview == nullptr || info == nullptr || info->timeList == nullptr) return paramErr;
  const SInt32 frame = std::clamp<SInt32>(preview->frameNum, 0, std::max<SInt32>(info->numFrames - 1, 0));
  const TimeValue t = info->timeList[frame];
  // A time scale of at least 1, so the division never is by zero.
  const TimeScale ts = std::max<TimeScale>(info->movieTimeScale, 1);
  const SInt64 s = t / ts;
  SInt32 j = 0;
  // With the times ascending, the frames counted are the earlier ones of the current second.
  for (SInt32 k = 0; k < frame; ++k)
    if (info->timeList[k] >= s * ts) ++j;
  PL_CFScoped<CFStringRef> timeKey(Localized(CFSTR("BZ Movie time")));
  PL_CFScoped<CFStringRef> frameKey(Localized(CFSTR("BZ Frame")));
  // The same timecode as the scrub bar shows (hours:minutes:seconds:frames, j counted from 0 within the
  // second), beside the frame's number counted from 1.
  PL_CFScoped<CFStringRef> timeText(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@:\n%ld:%02ld:%02ld:%02ld"),
                                                             timeKey.get(), long(s / 3600), long((s / 60) % 60),
                                                             long(s % 60), long(j)));
  PL_CFScoped<CFStringRef> frameText(
      CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ #%ld"), frameKey.get(), long(preview->frameNum + 1)));
  OSStatus err = GL_SetDialogItemTextByID(window, Item(2015), timeText.get());
  if (err == noErr) err = GL_SetDialogItemTextByID(window, Item(2016), frameText.get());
  return err;
}

OSStatus BZ_HandleCustomEventsFromActionFilter() {
  // The filter runs from the main loop (a scrub, a key, the play timer), which dispatches the tasks' custom
  // events between two frames itself; nothing is pending here that the loop would not deliver next.
  return noErr;
}

// Schedules the preview callback for the next frame's start while the movie plays forward. Nothing
// is scheduled for an unknown time (k < 0) or on the last frame: with 100 frames a time in frame
// 98 asks for frame 99's start, and one in frame 99 asks for nothing.
OSStatus BZ_ScheduleCb(TimeValue time) {
  BZ_PreviewData *preview = DialogPreview();
  const BZ_StatMovInfo *info = SourceInfo();
  if (preview == nullptr || info == nullptr || preview->cb == nullptr) return paramErr;
  const SInt32 n = BZ_PreviewNumFrames();
  const SInt32 k = BZ_MovieFrameNumberFromTimeList(info, time);
  if (k < 0 || k >= n - 1) return noErr;
  return CallMeWhen(static_cast<QTCallBack>(preview->cb), PreviewCallBack, 0, triggerTimeFwd, info->timeList[k + 1],
                    0);
}

// Each callback replays the current time through the action filter as a go-to-time, so a played
// frame is handled like a scrub: edits stored, the frame taken, a calculation started, the labels
// written and the next callback scheduled.
void BZ_PreviewCb(QTCallBack, long refCon) {
  BZ_PreviewData *preview = DialogPreview();
  if (preview == nullptr || preview->mc == nullptr) return;
  TimeRecord record{};
  const TimeValue now = MCGetCurrentTime(preview->mc, nullptr);
  // The time's high half stays 0 from the zeroed record.
  record.value.lo = UInt32(now);
  record.scale = GetMovieTimeScale(MCGetMovie(preview->mc));
  BZ_ActionFilterWithRefCon(preview->mc, mcActionGoToTime, &record, refCon);
}

// Always returns false, so the controller carries out every action itself after the filter has
// seen it.
Boolean BZ_ActionFilterWithRefCon(MovieController mc, SInt16 action, void *params, long) {
  BZ_PreviewData *preview = DialogPreview();
  const BZ_StatMovInfo *info = SourceInfo();
  // Play carries its rate in params itself, so a stop (rate 0) comes with null params: it is
  // caught here, the callback disposed and the saved rate cleared. Any other action without params
  // is ignored.
  if (preview == nullptr || info == nullptr || params == nullptr) {
    if (preview != nullptr && (action == mcActionPlay || action == mcActionPrerollAndPlay) && params == nullptr &&
        preview->cb != nullptr) {
      DisposeCallBack(static_cast<QTCallBack>(preview->cb));
      preview->cb = nullptr;
      preview->savedRate = 0;
    }
    return false;
  }
  switch (action) {
    case mcActionGoToTime: {
      auto *record = static_cast<TimeRecord *>(params);
      // The edits of the frame being left are stored before the frame changes.
      BZ_UpdateOutlierEditList();
      preview->movieTime = TimeValue(record->value.lo);
      // Clamped into the usable frames without moving the controller: the record is rewritten
      // below instead.
      BZ_CorrectPreviewMovieTime(mc, info, preview, false);
      preview->frameNum = BZ_MovieFrameNumberFromTimeList(info, preview->movieTime);
      TakeFrameOutlierEdits(preview);
      BZ_StartPreviewCalc();
      if (gState.window != nullptr) BZ_SetTimeAndFrameNumInPreview(gState.window);
      // The record takes the corrected time, so the controller goes where the preview is: with a
      // noise stage a scrub to frame 0 ends on frame 1.
      record->value.hi = 0;
      record->value.lo = UInt32(preview->movieTime);
      record->scale = GetMovieTimeScale(MCGetMovie(mc));
      BZ_HandleCustomEventsFromActionFilter();
      // While playing, the next frame's callback follows this one.
      if (preview->cb != nullptr) BZ_ScheduleCb(preview->movieTime);
      break;
    }
    case mcActionPlay:
    case mcActionPrerollAndPlay: {
      // The rate is the params pointer's own value. A non-zero rate makes the callback once and
      // schedules it from the present time; rate 0 disposes it.
      const auto rate = Fixed(reinterpret_cast<intptr_t>(params));
      if (rate != 0) {
        if (preview->cb == nullptr) preview->cb = NewCallBack(GetMovieTimeBase(MCGetMovie(mc)), callBackAtTime);
        BZ_ScheduleCb(MCGetCurrentTime(mc, nullptr));
      } else if (preview->cb != nullptr) {
        DisposeCallBack(static_cast<QTCallBack>(preview->cb));
        preview->cb = nullptr;
      }
      preview->savedRate = rate;
      break;
    }
    default:
      break;
  }
  return false;
}

// frameNum counts from 1: typing 1 goes to frame index 0. The frame already shown, one outside the
// movie, or a missing time list or controller beeps and returns noErr. The control is updated
// after the time is set.
OSStatus BZ_PreviewGotoFrameNum(SInt32 frameNum) {
  BZ_PreviewData *preview = DialogPreview();
  const BZ_StatMovInfo *info = SourceInfo();
  if (preview == nullptr || info == nullptr) return paramErr;
  const SInt32 index = frameNum - 1;
  if (index == preview->frameNum || index < 0 || index >= info->numFrames || info->timeList == nullptr ||
      preview->mc == nullptr) {
    AlertSoundPlay();
    return noErr;
  }
  QT_SetMCTimeValue(preview->mc, info->timeList[index]);
  if (gState.movieControl != nullptr) PL_MovieControlUpdate(gState.movieControl);
  return noErr;
}

OSStatus BZ_UpdateNoiseImage(WindowRef window) {
  BZ_PreviewData *preview = DialogPreview();
  BZ_ProjPtr project = gBZ.project;
  if (preview == nullptr || project == nullptr || preview->buffersRGB == nullptr) return paramErr;
  UInt8 *cache = gBZ.dlgTaskData.previewCache;
  if (cache == nullptr) return noErr;  // no preview run has left frames yet
  const BZ_StatMovInfo &info = project->info.statMovInfo[0];
  SInt32 height = 0, width = 0;
  SInt64 size = 0;
  OSStatus err = BZ_GetBufferSize(info.height, info.width, project->info.settings.input.interlaced, &height, &width,
                                  &size);
  if (err != noErr) return err;
  float gamma = 0;
  if ((err = BZ_GetInternalGamma(project, &project->info.settings.output, nullptr, &gamma, nullptr, nullptr)) != noErr)
    return err;
  // BZ_MakeDiffFrame gets the cache's three frames of one buffer size each; the third is what the
  // conversion below reads, 2 bytes a pixel in 2vuy, turned into 4-byte ARGB in the difference
  // picture's slot at 4 * size.
  BZ_MakeDiffFrame(height, width, &project->info.settings.diffParams, gamma, cache, cache + size, cache + 2 * size);
  const GL_ProcessorInfo &cpu = gBZ.procInfo;
  UInt8 *target = preview->buffersRGB + 4 * size;
  // The gamma is changed only when the internal gamma differs from the display's by 0.0001 or
  // more; otherwise the plain conversion runs.
  if (std::fabs(gamma - kBZ_DisplayGamma) < 0.0001f)
    CO_2vuyFrameToARGB_Uni(cpu.hasAltivec, cpu.hasSSE3, width, height, cache + 2 * size, target, false, width * 2,
                           width * 4);
  else
    CO_2vuyFrameToARGB_ChangeGammaUni(cpu.hasAltivec, cpu.hasSSE3, width, height, cache + 2 * size, target, false,
                                      width * 2, width * 4, gamma, kBZ_DisplayGamma, nullptr);
  // The image is remade so the new pixels are read, and view 2013 is redrawn.
  if ((err = BZ_RefreshPreviewImage(preview, 2)) != noErr) return err;
  return GL_SetNeedsDisplayByID(window, Item(2013), true);
}

// 2008 fixes the scale at 1 (mode 0), 2006 leaves it to the user (mode 1), 2007 takes the optimal
// scale of luma when luma is shown, else of chroma (mode 2). Any other item is paramErr.
OSStatus BZ_HandleScaleRadioButtonHit(WindowRef window, SInt32 item) {
  if (gBZ.project == nullptr) return paramErr;
  BZ_DiffParams &diff = gBZ.project->info.settings.diffParams;
  float value = diff.scale;
  switch (item) {
    case 2008: diff.scaleMode = 0; value = 1.0f; break;
    case 2006: diff.scaleMode = 1; break;
    case 2007: diff.scaleMode = 2; value = diff.showLuma ? diff.optScaleY : diff.optScaleC; break;
    default: return paramErr;
  }
  OSStatus err = noErr;
  // The three radio buttons are set with only the hit one on; the first error stops the rest.
  for (SInt32 other = 2006; other <= 2008 && err == noErr; ++other)
    err = GL_SetDialogItemValueByID(window, Item(other), other == item ? 1 : 0);
  // The slider 2009 and field 2010 are active only in manual mode; otherwise they show the chosen
  // value, the slider in tenths, so an optimal scale of 2.35 sets it to 23, and diff.scale takes
  // the value.
  const Boolean manual = diff.scaleMode == 1;
  if (err == noErr) err = GL_ActivateDialogItemByID(window, Item(2009), manual);
  if (err == noErr) err = GL_ActivateDialogItemByID(window, Item(2010), manual);
  if (err == noErr && !manual) {
    err = GL_SetDialogItemTextFloatPreciseByID(window, Item(2010), value, 1);
    if (err == noErr) err = GL_SetDialogItemValueByID(window, Item(2009), SInt32(10 * value));
    diff.scale = value;
  }
  return err;
}

// While the slider moves, the field follows in tenths: 25 shows 2.5. Part 0 means the mouse is off
// the slider, and nothing changes.
void BZ_PreviewSliderProc(ControlRef control, ControlPartCode part) {
  if (part == 0) return;
  WindowRef window = GetControlOwner(control);
  GL_SetDialogItemTextFloatPreciseByID(window, Item(2010), GetControl32BitValue(control) / 10.0f, 1);
}

// Sets the controls from the settings and then replays the hit of the mode's radio button, so
// activation and values follow; a mode other than 1 or 2 takes 2008.
OSStatus BZ_InitDiffParams(WindowRef window) {
  if (gBZ.project == nullptr) return paramErr;
  const BZ_DiffParams &diff = gBZ.project->info.settings.diffParams;
  OSStatus err = GL_SetDialogItemValueByID(window, Item(2004), diff.showLuma ? 1 : 0);
  if (err == noErr) err = GL_SetDialogItemValueByID(window, Item(2005), diff.showChroma ? 1 : 0);
  if (err == noErr) err = GL_SetDialogItemValueByID(window, Item(2009), SInt32(10 * diff.scale));
  if (err == noErr) err = GL_SetDialogItemTextFloatPreciseByID(window, Item(2010), diff.scale, 1);
  if (err == noErr)
    err = BZ_HandleScaleRadioButtonHit(window, diff.scaleMode == 1 ? 2006 : diff.scaleMode == 2 ? 2007 : 2008);
  return err;
}

// Each handled change of the difference settings ends in a new difference image; the shortcuts
// button opens its window instead, and other items do nothing.
OSStatus BZ_HandlePreviewControlHit(WindowRef window, SInt32 item) {
  if (gBZ.project == nullptr) return paramErr;
  BZ_DiffParams &diff = gBZ.project->info.settings.diffParams;
  Boolean on = false;
  OSStatus err = noErr;
  switch (item) {
    case 2004:
    case 2005: {
      if ((err = GL_GetDialogItemValueB_ByID(window, Item(item), &on)) != noErr) return err;
      // At least one of luma and chroma stays shown.
      Boolean &mine = item == 2004 ? diff.showLuma : diff.showChroma;
      Boolean &other = item == 2004 ? diff.showChroma : diff.showLuma;
      mine = on;
      // Clearing one of luma and chroma sets and checks the other: clearing luma leaves showChroma
      // true and 2005 checked.
      if (!on) {
        other = true;
        if ((err = GL_SetDialogItemValueByID(window, Item(item == 2004 ? 2005 : 2004), 1)) != noErr) return err;
      }
      break;
    }
    case 2006:
    case 2007:
    case 2008:
      if ((err = BZ_HandleScaleRadioButtonHit(window, item)) != noErr) return err;
      break;
    case 2009: {
      SInt32 value = 0;
      if ((err = GL_GetDialogItemValueByID(window, Item(2009), &value)) != noErr) return err;
      // The slider counts tenths: 25 gives a scale of 2.5.
      diff.scale = value / 10.0f;
      if ((err = GL_SetDialogItemTextFloatPreciseByID(window, Item(2010), diff.scale, 1)) != noErr) return err;
      break;
    }
    case 2017:
      return BZ_CreateShortcutsWindow(gBZ.savedWindowLoc[7]);
    default:
      return noErr;
  }
  return BZ_UpdateNoiseImage(window);
}

OSStatus BZ_InitPreviewSize(WindowRef window, BZ_PreviewData *preview) {
  // The views show whole frames, scaled down where the screen has no room for them at their own size.
  Point room{};
  // Screen room that cannot be asked for leaves full scale.
  preview->viewScale = PL_GetWindowRoom(window, &room) == noErr ? BZ_GetPreviewScaleForRoom(preview, room) : 1.0f;
  const Point size = BZ_GetInitialPreviewSize(preview, gBZ.previewSize);
  SizeWindow(window, size.h, size.v, true);
  ContentBounds(window, &preview->currentBounds);
  // currentBounds takes the size asked even if the window came out otherwise; FitViewsToWindow
  // measures again once the window is placed.
  preview->currentBounds.bottom = SInt16(preview->currentBounds.top + size.v);
  preview->currentBounds.right = SInt16(preview->currentBounds.left + size.h);
  return noErr;
}

OSStatus BZ_InitPreviewWindow(WindowRef window) {
  BZ_PreviewData *preview = DialogPreview();
  BZ_ProjPtr project = gBZ.project;
  // Any failure returns at once; BZ_ShowPreview then closes the half-made window, which takes down
  // what was made so far.
  if (preview == nullptr || project == nullptr) return paramErr;
  BZ_StatMovInfo &info = project->info.statMovInfo[0];
  if (info.timeList == nullptr || info.numFrames <= 0) return paramErr;
  gState.window = window;
  // The size of the movie shown before, kept to rescale the region's top left to this movie.
  const Point oldSize = preview->movieSize;
  // The limits of the window follow the movie now shown.
  preview->movieSize = Point{SInt16(info.height), SInt16(info.width)};
  BZ_GetPreviewPixelAspect(&info, &preview->aspectH, &preview->aspectV);
  // The handler first: the room the window has depends on the smallest size it answers.
  static const EventTypeSpec kinds[] = {
      {kEventClassWindow, kEventWindowClose},          {kEventClassWindow, kEventWindowBoundsChanged},
      {kEventClassWindow, kEventWindowGetMinimumSize}, {kEventClassWindow, kEventWindowGetMaximumSize},
      {kEventClassControl, kEventControlHit}};
  OSStatus err = InstallEventHandler(GetWindowEventTarget(window), PreviewWindowEventHandler, 5, kinds, window,
                                     &gState.windowHandler);
  if (err != noErr) return err;
  if ((err = BZ_InitPreviewSize(window, preview)) != noErr) return err;
  // The preview's own copy of the source movie: it is only read.
  if ((err = QT_OpenMovieFile(&project->info.srcFileData[0].fileRef, newMovieActive, &gState.movie)) != noErr)
    return err;
  const Rect box{0, 0, preview->movieSize.v, preview->movieSize.h};
  SetMovieBox(gState.movie, &box);
  // The time scale is set to the one the time list uses, so its times apply to this movie
  // directly.
  if (info.movieTimeScale != 0 && GetMovieTimeScale(gState.movie) != info.movieTimeScale)
    SetMovieTimeScale(gState.movie, info.movieTimeScale);
  // Start time.
  const SInt32 n = BZ_PreviewNumFrames();
  // Unset or end times go to the last usable frame, and with a noise stage into frames 1..n-2.
  preview->movieTime =
      BZ_PreviewStartTime(&info, n, HasNoiseStage(), preview->movieTime, GetMovieDuration(gState.movie));
  preview->frameNum = BZ_MovieFrameNumberFromTimeList(&info, preview->movieTime);
  SetMovieTimeValue(gState.movie, preview->movieTime);
  TakeFrameOutlierEdits(preview);
  // The movie control.
  Rect bounds{};
  BZ_GetNewMovieControlBounds(preview, &bounds);
  if ((err = CreateMovieControl(window, &bounds, gState.movie, kMovieControlOptionLocateTopLeft |
                                                                   kMovieControlOptionSetKeysEnabled,
                                &gState.movieControl)) != noErr)
    return err;
  // The top left is rescaled from the old movie size, moved over the logo if that is shown, and
  // then pushed inside the movie.
  BZ_InitDashedFrame(preview, oldSize);
  BZ_CorrectPreviewTopLeft(preview);
  HIViewSetID(gState.movieControl, Item(kMovieControlItem));
  preview->mc = GL_GetMovieControllerFromControl(gState.movieControl);
  BZ_SetMovieClip(preview);
  // From here every time change and every play goes through the action filter.
  MCSetActionFilterWithRefCon(preview->mc, ActionFilter, 0);
  ControlRef slider = nullptr;
  const HIViewID sliderID = Item(2009);
  // The slider reports while tracked, so the field shows its value live.
  if (GetControlByID(window, &sliderID, &slider) == noErr) SetControlAction(slider, BZ_PreviewSliderProc);
  if ((err = BZ_InitDiffParams(window)) != noErr) return err;
  LayOut(window, preview);
  if ((err = BZ_SetTimeAndFrameNumInPreview(window)) != noErr) return err;
  double scaleH = 1, scaleV = 1;
  BZ_GetPreviewViewScales(preview, &scaleH, &scaleV);
  for (SInt32 i = 0; i < 3; ++i) {
    // Each view draws its picture through PictureSource, with the index as refCon, at the current
    // scales.
    PL_SetViewARGBSource(window, Item(2011 + i), PictureSource, reinterpret_cast<void *>(intptr_t(i)));
    PL_SetViewARGBScale(window, Item(2011 + i), scaleH, scaleV);
  }
  if ((err = BZ_PreviewInstallImageHandlers(window)) != noErr) return err;
  ControlRef field = nullptr;
  const HIViewID fieldID = Item(2019);
  static const EventTypeSpec fieldKinds[] = {{kEventClassTextField, kEventTextAccepted},
                                             {kEventClassControl, kEventControlTrackingAreaEntered},
                                             {kEventClassControl, kEventControlTrackingAreaExited}};
  if (GetControlByID(window, &fieldID, &field) == noErr) {
    // The handler's reference lands in gotoEvHandler, which closing removes.
    InstallEventHandler(GetControlEventTarget(field), PreviewEtiEventHandler, 3, fieldKinds, window,
                        &preview->gotoEvHandler);
    // The I-beam over the field, the arrow elsewhere.
    GL_HIViewNewTrackingAreaByID(window, fieldID, nullptr, 0, nullptr);
    PL_SetViewThemeCursor(window, fieldID, kThemeIBeamCursor);
  }
  // Unsaved outlier edits are written every minute while the preview is open.
  if (preview->ouPreviewData != nullptr && preview->ouPreviewData->outlierEditListSaver == nullptr)
    InstallEventLoopTimer(GetMainEventLoop(), 60 * kEventDurationSecond, 60 * kEventDurationSecond,
                          BZ_OutlierEditListSaver, window, &preview->ouPreviewData->outlierEditListSaver);
  // Dragging the dashed frame on the movie moves the region the views show.
  PL_MovieControlSetDragProc(gState.movieControl, DragDashedFrame, window);
  SetKeyboardFocus(window, gState.movieControl, kControlFocusNextPart);
  BZ_EnableShortcutsButton(window);
  GL_EnableMenuCommandByID(kPreviewMenuID, 0, true);
  return noErr;
}

OSStatus BZ_WarnAboutLogoFade() {
  // Warns only while a movie is open and logo removal is selected with fading.
  if (gBZ.project == nullptr || gState.movie == nullptr) return noErr;
  UInt32 types = 0;
  const BZ_CleaninSett &cleaning = gBZ.project->info.settings.cleaning;
  if (BZ_GetValidSelectedProcessTypes(&cleaning, &types) != noErr || (types & (1u << kBZ_RlProcessTab)) == 0 ||
      !cleaning.removeLogo.fade)
    return noErr;
  const float scale = float(std::max<TimeScale>(GetMovieTimeScale(gState.movie), 1));
  const float t = float(GetMovieTime(gState.movie, nullptr)) / scale;
  const float d = float(GetMovieDuration(gState.movie)) / scale;
  const float f = float(cleaning.removeLogo.timeBeforeFade + 1);
  // Times are in seconds: the warning is skipped only when the time is more than timeBeforeFade +
  // 1 from both ends. With 60 s and timeBeforeFade 2, f = 3, so a time of 3 s or less, or 57 s or
  // more, warns.
  if (t > f && d - f > t) return noErr;
  PL_CFScoped<CFStringRef> message(Localized(CFSTR("Logo removal not (fully) visible because of fade")));
  PL_CFScoped<CFStringRef> explanation(Localized(CFSTR("Set movie time to a value further away from start and finish")));
  const BZ_EngineHost *host = BZ_GetEngineHost();
  return host->standardAlertOneButton(host->refCon, 2, nullptr, message.get(), explanation.get(), 10);
}

OSStatus BZ_ShowPreview(WindowRef dialog) {
  BZ_PreviewData *preview = DialogPreview();
  if (preview == nullptr || gBZ.project == nullptr) return paramErr;
  // The critical region is held while the pictures and window are made, and released on every
  // path.
  if (preview->critRgn != nullptr) MPEnterCriticalRegion(preview->critRgn, kDurationForever);
  // The Preview button goes inactive at once; an already open window only keeps it that way.
  if (dialog != nullptr) GL_ActivateDialogItemByID(dialog, Item(kPreviewButtonItem), false);
  if (BZ_GetPreviewWindow() != nullptr) {
    if (preview->critRgn != nullptr) MPExitCriticalRegion(preview->critRgn);
    return noErr;
  }
  WindowRef window = nullptr;
  OSStatus err = BZ_CreatePreviewImages();
  if (err == noErr) err = CreateWindowFromNib(gBZ.nibRef, CFSTR("Preview"), &window);
  // windowOpen is set before initialising; closing clears it again if initialising fails.
  if (err == noErr) preview->windowOpen = true;
  if (err == noErr) err = BZ_InitPreviewWindow(window);
  // Where it was left, else beside the project window; on the screen either way.
  if (err == noErr) {
    GL_PositionWindow(window, gBZ.savedWindowLoc[kPreviewWindowID]);
    // Placing may leave the window smaller than asked, so the views are fitted to what it got.
    FitViewsToWindow(window, preview);
  }
  if (preview->critRgn != nullptr) MPExitCriticalRegion(preview->critRgn);
  if (err != noErr) {
    // A half-made window goes again; the Preview button comes back.
    if (window != nullptr) BZ_ClosePreview(window);
    else if (dialog != nullptr) GL_ActivateDialogItemByID(dialog, Item(kPreviewButtonItem), true);
    return err;
  }
  // The calculation starts before the window shows; its error skips the fade warning but is
  // returned.
  err = BZ_StartPreviewCalc();
  ShowWindow(window);
  if (err == noErr) err = BZ_WarnAboutLogoFade();
  return err;
}

// Redraws the dashed frame, the movie and the three views; with recreateImages the pictures are
// remade first. The first error is returned, and later ones do not replace it.
OSStatus BZ_ForcePreviewUpdate(Boolean recreateImages) {
  WindowRef window = gState.window;
  BZ_PreviewData *preview = DialogPreview();
  if (window == nullptr || preview == nullptr) return noErr;
  OSStatus first = noErr;
  if (recreateImages) {
    // The block may move: not while a calculation's start or end holds the region.
    if (preview->critRgn != nullptr) MPEnterCriticalRegion(preview->critRgn, kDurationForever);
    first = BZ_CreatePreviewImages();
    if (preview->critRgn != nullptr) MPExitCriticalRegion(preview->critRgn);
  }
  if (gState.movieControl != nullptr) {
    ShowDashedFrame();
    PL_MovieControlUpdate(gState.movieControl);
  }
  for (SInt32 item = 2011; item <= 2013; ++item)
    if (OSStatus err = GL_SetNeedsDisplayByID(window, Item(item), true); err != noErr && first == noErr) first = err;
  return first;
}

MovieController GL_GetMovieControllerFromControl(ControlRef control) {
  MovieController mc = nullptr;
  Size size = 0;
  // The controller is the control's data; a missing tag or a size other than a pointer's gives
  // null.
  if (control == nullptr ||
      GetControlData(control, kControlEntireControl, kMovieControlDataTag, sizeof mc, &mc, &size) != noErr ||
      size != Size(sizeof mc))
    return nullptr;
  return mc;
}

MovieController GL_GetMovieControllerByID(WindowRef window, HIViewID id) {
  ControlRef control = nullptr;
  if (window == nullptr || GetControlByID(window, &id, &control) != noErr) return nullptr;
  return GL_GetMovieControllerFromControl(control);
}

// ---- Moving the region shown ----

Boolean BZ_PreviewHandleMouseDragged(WindowRef window, SInt32 dx, SInt32 dy, UInt64 nowMicroseconds) {
  // dx and dy are picture pixels of the movie control, turned into movie pixels by movie size over
  // picture size with integer division: with a movie 720 wide and a picture 348 wide, dx = 10
  // moves the top left 7200 / 348 = 20 pixels. The picture size counts as at least 1.
  BZ_PreviewData *preview = DialogPreview();
  if (preview == nullptr) return false;
  Rect control{};
  BZ_GetNewMovieControlBounds(preview, &control);
  const SInt32 pictureHeight = std::max(1, control.bottom - control.top - kPL_ControllerBarHeight);
  const SInt32 pictureWidth = std::max(1, control.right - control.left);
  preview->previewTopLeft.v = SInt16(preview->previewTopLeft.v + dy * preview->movieSize.v / pictureHeight);
  preview->previewTopLeft.h = SInt16(preview->previewTopLeft.h + dx * preview->movieSize.h / pictureWidth);
  BZ_CorrectPreviewTopLeft(preview);
  preview->dragging = true;
  // The views follow at most every 50 ms; the dashed frame at once.
  ShowDashedFrame();
  // Returns true only when the views were redrawn; a call within 50 ms of the last redraw moves
  // the dashed frame alone, and the mouse-up redraws at the end.
  if (nowMicroseconds - preview->savedUpdateTime <= 50000) return false;
  preview->savedUpdateTime = nowMicroseconds;
  if (window != nullptr) BZ_ForcePreviewUpdate(false);
  return true;
}

void BZ_PreviewHandleMouseUp(WindowRef window) {
  BZ_PreviewData *preview = DialogPreview();
  // Only a drag in progress is finished: the views get the last region and dragging is cleared.
  if (preview == nullptr || !preview->dragging) return;
  if (window != nullptr) BZ_ForcePreviewUpdate(false);
  preview->dragging = false;
}

// ---- Closing ----

OSStatus BZ_ClosePreview(WindowRef window) {
  // The edits of the frame shown are stored first, and every handler, timer and callback is
  // removed before the control and movie go. The window's place and size are saved for the next
  // opening, a running analysis is stopped and the shortcuts window is closed.
  if (window == nullptr) return noErr;
  BZ_PreviewData *preview = DialogPreview();
  if (preview != nullptr) {
    BZ_UpdateOutlierEditList();
    for (Boolean &has : preview->hasSelectionRect) has = false;
    BZ_PreviewRemoveImageHandlers(preview);
    if (preview->ouPreviewData != nullptr && preview->ouPreviewData->outlierEditListSaver != nullptr) {
      RemoveEventLoopTimer(preview->ouPreviewData->outlierEditListSaver);
      preview->ouPreviewData->outlierEditListSaver = nullptr;
    }
    if (preview->cb != nullptr) {
      DisposeCallBack(static_cast<QTCallBack>(preview->cb));
      preview->cb = nullptr;
    }
    if (preview->gotoEvHandler != nullptr) RemoveEventHandler(preview->gotoEvHandler);
    preview->gotoEvHandler = nullptr;
  }
  if (gState.movieControl != nullptr) PL_DisposeMovieControl(gState.movieControl);
  gState.movieControl = nullptr;
  QT_DisposeMovie(&gState.movie);
  Point location{}, size{};
  if (GL_SaveWindowPosition(window, &location) == noErr) gBZ.savedWindowLoc[kPreviewWindowID] = location;
  if (GL_GetWindowPortSize(window, &size) == noErr) gBZ.previewSize = size;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  Boolean actuallyStopping = false;
  if (OSStatus err = BZ_StopMovieAnalysis(host->getDialogStatePtr(host->refCon), &actuallyStopping, true);
      err != noErr)
    host->showError(host->refCon, err);
  if (gState.windowHandler != nullptr) RemoveEventHandler(gState.windowHandler);
  gState.windowHandler = nullptr;
  if (WindowRef shortcuts = BZ_GetShortcutsWindow(); shortcuts != nullptr) GL_SendWindowCloseEvent(shortcuts);
  GL_EnableMenuCommandByID(2003, 'PKSc', false);
  if (preview != nullptr) {
    // The pictures go only once no run can write into them.
    if (preview->critRgn != nullptr) MPEnterCriticalRegion(preview->critRgn, kDurationForever);
    BZ_DisposePreviewPictures(preview);
    if (preview->critRgn != nullptr) MPExitCriticalRegion(preview->critRgn);
  }
  gState.window = nullptr;
  if (preview != nullptr) preview->windowOpen = false;
  DisposeWindow(window);
  if (preview != nullptr) {
    // Movie size and top left outlive the window, so the next opening can rescale the region to a
    // changed movie; the critical region and the outlier data are kept too, and every other field
    // is reset.
    const Point movieSize = preview->movieSize, topLeft = preview->previewTopLeft;
    MPCriticalRegionID critRgn = preview->critRgn;
    BZ_OuPreviewData *ou = preview->ouPreviewData;
    preview->currentBounds = preview->savedBounds = preview->movieBounds = Rect{};
    preview->savedEventTime = 0;
    preview->movieControlEvHandler = preview->rootControlEvHandler = preview->gotoEvHandler = nullptr;
    preview->movieTime = 0;
    preview->frameNum = 0;
    preview->receivedGotoEvent = false;
    preview->savedRate = 0;
    preview->mc = nullptr;
    preview->drawBeforeImageTimer = nullptr;
    preview->savedUpdateTime = 0;
    preview->dragging = false;
    preview->previewCalcDeferred = false;
    preview->lastCropEdgeMove = 0;
    preview->maPhase = 0;
    preview->movieSize = movieSize;
    preview->previewTopLeft = topLeft;
    preview->critRgn = critRgn;
    preview->ouPreviewData = ou;
  }
  WindowRef dialog = BZ_GetProjDlgWindow();
  // The Preview button comes back only while the project is still in its previewing state.
  if (dialog != nullptr && gBZ.project != nullptr && gBZ.project->state.exec == kBZ_ProjStatePreviewing)
    GL_ActivateDialogItemByID(dialog, Item(kPreviewButtonItem), true);
  GL_EnableMenuCommandByID(kPreviewMenuID, 0, false);
  return noErr;
}
