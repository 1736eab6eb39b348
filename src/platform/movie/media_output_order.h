// The count of a codec's output order, for media whose times give no display order although their samples
// lean on each other (AVI, MPEG-4 Part 2 with packed B-frames, H.264 without composition offsets): picture n is
// the n-th picture the codec gives from the first sample of its description on, as players number them. Samples
// go to the codec tagged with their decode-order index; a decoding begun at a later sync sample counts from an
// anchor, the intra picture of a sync sample whose leading pictures (decoded after it, shown before it) came out
// too. Internal to the movie stand-in's media decoder.
//
// Threads: a count belongs to one decoder and is used by one thread at a time.
#pragma once

#include "platform/movie/image_codecs.h"
#include "platform/movie/media_sample_index.h"

#include <map>
#include <vector>

namespace pl_decode {

// Pictures that may come out of a codec before the intra picture of a sync sample though they were decoded after
// it (leading pictures of an open group, B-pictures): at most as many as H.264's reorder buffer holds.
constexpr SInt64 kMaxLeadingPictures = 16;

// The state of the count.
struct OutputOrderCount {
  bool active = false;                 // the media's pictures are numbered in the codec's output order
  SInt64 nextSlot = -1;                // number of the next picture out; -1 while the count has no anchor yet
  SInt64 restartSample = -1;           // where the decoding (re)began
  SInt64 knownAnchor = -1;             // began at a sync sample whose picture number is known: that sample
  bool countAssumed = false;           // began numbered as the samples, the codec having kept decode order
  std::vector<SInt64> tagsBeforeAnchor;  // tags of the pictures that came out before the anchor
  std::map<SInt64, SInt64> syncSlots;  // picture number of sync samples' intra pictures, as learned
  bool inOrder = true;                 // every counted picture came out in decode order (tag equals number)
  SInt64 countedInOrder = 0;           // pictures counted so far
};

// Where a decoding for picture n begins, and how its pictures are counted.
struct OutputOrderStart {
  SInt64 sample;       // the first sample sent
  SInt64 slot;         // >= 0: the number of the first picture out; -1: counted from an anchor
  SInt64 knownAnchor;  // >= 0: the sync sample whose picture number is known, the anchor
  bool assumed;        // numbered as the samples on the codec's past order alone: checked picture by picture
};

// The first sample of the stretch that shares the description of sample k: the codec's pictures are counted from
// there.
SInt64 DescriptionStart(const SampleIndex &samples, SInt64 k);

// Where a decoding for picture n begins, from what the count has learned of the codec so far.
OutputOrderStart PlanOutputOrderStart(const SampleIndex &samples, const OutputOrderCount &count,
                                      const ImageCodec *codec, SInt64 n);

// The count begins afresh for a decoding that begins as planned.
void RestartOutputOrderCount(OutputOrderCount *count, const OutputOrderStart &start);

// The number of the picture that just came out of the codec (with its decode-order tag), or -1 while the count
// waits for its anchor.
SInt64 CountPicture(const SampleIndex &samples, OutputOrderCount *count, SInt64 tag, bool intra);

}  // namespace pl_decode
