// A movie's drawing record (Movie's `drawing`), for the drawing itself and the test-support counters that read
// it (platform/movie/testing).
#pragma once

#include "platform/core/mac_errors.h"
#include "platform/core/quickdraw_geometry.h"
#include "platform/movie/media_decoder.h"
#include "platform/movie/movie_drawing.h"
#include "platform/movie/movie_types.h"

#include <mutex>

struct PL_MovieDrawing {
  std::mutex lock;
  CGrafPtr port = nullptr;
  MovieDrawingCompleteUPP proc = nullptr;
  long refCon = 0;
  SInt32 procFlags = 0;
  SInt32 playHints = 0;
  bool dirty = true;           // draw at the next task even when the time stayed
  TimeValue lastTime = -1;     // movie time of the last drawing
  bool lastActive = false;
  OSErr status = noErr;
  Track problemTrack = nullptr;
  Track decoderTrack = nullptr;
  Media decoderMedia = nullptr;
  PL_MediaDecoder *decoder = nullptr;

  ~PL_MovieDrawing() { PL_DisposeMediaDecoder(decoder); }
};
