// Decoded pictures and their drawing into offscreen worlds: the planes of a picture as libswscale takes them,
// the pixel formats a world may have, and the mapping of a picture (or part of it) onto a world's pixel map,
// with the fast paths that stand in for libswscale where it would only reorder bytes. Internal to the movie
// stand-in: the single images, sequences and media decoder draw through it.
//
// Threads: a Scaler belongs to one user (a sequence or decoder) and is used by one thread at a time.
#pragma once

#include "platform/core/offscreen_worlds.h"
#include "platform/core/quickdraw_geometry.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <vector>

struct SwsContext;

namespace pl_decode {

// A decoded (or raw) picture: planes as libswscale takes them.
struct SourcePicture {
  const UInt8 *data[4] = {};
  int linesize[4] = {};
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0, height = 0;
  bool fullRange = false;
  AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
  // Packed 4:2:2 over the caller's bytes, which end with the frame: libswscale reads a little past a row's
  // end, so such a picture is scaled from a padded copy.
  bool unpadded = false;
};

struct TargetFormat {
  AVPixelFormat format;
  bool signedChroma;  // 'yuv2': Cb and Cr stored as signed bytes
  bool yuv;
};

// The libswscale format of a world's pixel format; false for a format not offered.
bool TargetOf(OSType pixelFormat, TargetFormat *t);

// A big-endian 32-bit number, as the 'y420' header holds them.
inline UInt32 ReadBE32(const UInt8 *p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }

// Cb and Cr of a YUYV area become signed bytes.
void FlipChromaSign(UInt8 *row, int linesize, int width, int height);

// libswscale's context of one user (a sequence or decoder), kept between frames.
struct Scaler {
  SwsContext *context = nullptr;
  int srcRange = -1, space = -1;
  std::vector<UInt8> padded;  // an unpadded source's rows, each with room behind it
  // A scaler that never scaled has nothing to free: libswscale is not loaded for it.
  ~Scaler();

  OSErr Scale(const SourcePicture &src, const UInt8 *const srcDataIn[4], int sw, int sh, AVPixelFormat dstFormat,
              UInt8 *const dstData[4], const int dstLinesize[4], int dw, int dh, bool dstYuv);
};

// Maps srcRect (in the description's coordinates, descW x descH) of the picture onto dstRect of the pixel
// map, clipped to the map.
OSErr DrawPicture(Scaler *scaler, const SourcePicture &src, int descW, int descH, const Rect *srcRectIn,
                  const Rect &dstRect, PixMap *pm);

}  // namespace pl_decode
