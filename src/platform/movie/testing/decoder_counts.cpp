// Test-only counters of the media decoder (see the header).
#include "platform/movie/testing/decoder_counts.h"

#include "platform/movie/media_decoder_internal.h"
#include "platform/movie/movie_drawing_internal.h"
#include "platform/movie/movie_model.h"

#include <memory>
#include <mutex>

void PL_MediaDecoderCounts(const PL_MediaDecoder *decoder, SInt64 *samplesDecoded, SInt64 *restarts) {
  // Each output is written only when its pointer is non-null, and a null decoder reports 0.
  if (samplesDecoded != nullptr) *samplesDecoded = decoder != nullptr ? decoder->samplesDecoded : 0;
  if (restarts != nullptr) *restarts = decoder != nullptr ? decoder->restarts : 0;
}

void PL_MovieDrawingCounts(Movie theMovie, SInt64 *samplesDecoded, SInt64 *restarts) {
  // Zeroing first keeps 0 in the outputs on the early returns below.
  if (samplesDecoded != nullptr) *samplesDecoded = 0;
  if (restarts != nullptr) *restarts = 0;
  if (theMovie == nullptr) return;
  // The copy keeps the drawing alive while its lock is held and its decoder's counts are read.
  std::shared_ptr<PL_MovieDrawing> d = theMovie->drawing;
  if (d == nullptr) return;
  std::lock_guard<std::mutex> guard(d->lock);
  PL_MediaDecoderCounts(d->decoder, samplesDecoded, restarts);
}
