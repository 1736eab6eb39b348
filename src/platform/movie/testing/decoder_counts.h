// Test-only counters of the media decoder: how many samples it sent to the codec and how often it (re)started
// the codec. Kept out of the program (this library is linked by tests only), which has no use for them.
#pragma once

#include "platform/movie/media_decoder.h"
#include "platform/movie/movie_types.h"

// Samples sent to the codec and decoder (re)starts since the decoder was made; 0 for NULL.
void PL_MediaDecoderCounts(const PL_MediaDecoder *decoder, SInt64 *samplesDecoded, SInt64 *restarts);
// The same for the decoder of the movie's drawing so far; 0 before the movie has drawn.
void PL_MovieDrawingCounts(Movie theMovie, SInt64 *samplesDecoded, SInt64 *restarts);
