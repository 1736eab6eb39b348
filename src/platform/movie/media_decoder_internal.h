// The media decoder's record, for the decoder itself and the test-support counters that read it
// (platform/movie/testing).
#pragma once

#include "platform/core/memory.h"
#include "platform/movie/image_codecs.h"
#include "platform/movie/media_output_order.h"
#include "platform/movie/movie_types.h"

#include <cstdint>
#include <memory>
#include <vector>

struct PL_MediaDecoder {
  Media media = nullptr;
  SInt64 indexedCount = -1;
  pl_decode::SampleIndex samples;      // decode order, and what is shown when
  bool intraOnly = true;
  std::unique_ptr<pl_decode::ImageCodec> codec;
  UInt32 codecDesc = 0;                // description index the codec was opened for
  Handle descHandle = nullptr;
  SInt64 nextToSend = -1;              // decode-order index of the next sample to send; -1 idle
  SInt64 pictureSample = -1;           // sample whose picture the codec's frame holds
  SInt64 lastOutDisplay = -1;          // display time of the last picture that came out
  // Pictures that came out ahead of the one asked for (it came late, or never), kept for their turn, by display
  // time. Owned frames (references to the codec's pictures).
  struct AheadPicture {
    SInt64 shown;
    AVFrame *frame;
  };
  std::vector<AheadPicture> ahead;
  SInt64 lastAsked = INT64_MIN;              // display time of the picture last asked for since the codec started
  // The picture given last (a reference), for the place of a lost one after it, and its sample; and the
  // samples found lost, so that looking back for a picture to show does not decode them again.
  AVFrame *lastGiven = nullptr;
  SInt64 lastGivenSample = -1;
  std::vector<SInt64> knownLost;
  bool drained = false;                // every picture of the description came out since the codec started
  std::vector<UInt8> data;
  pl_decode::Scaler scaler;
  bool freshCodec = false;             // opened and not yet fed
  bool oneThread = false;              // the codec decodes on the calling thread alone
  bool decodeAhead = false;            // samples are sent ahead of the picture asked for, intra-only too
  bool threadsDeferred = false;        // opened without its threads for a first picture that may stay alone
  // DV: the frame size of the stream (that of its first sample naming a profile); 0 not looked up yet,
  // SIZE_MAX where no sample names one.
  size_t dvFrameSize = 0;
  SInt64 samplesDecoded = 0, restarts = 0;
  // Pictures numbered in the order the codec puts them out, where the media's times give no display order.
  pl_decode::OutputOrderCount order;

  ~PL_MediaDecoder() {
    for (AheadPicture &a : ahead) av_frame_free(&a.frame);
    av_frame_free(&lastGiven);
    if (descHandle != nullptr) DisposeHandle(descHandle);
  }
};
