// The count of a codec's output order: where a decoding for a picture begins, and which number each picture
// that comes out has.
#include "platform/movie/media_output_order.h"

#include <algorithm>

namespace pl_decode {

namespace {

// The last sync sample at or before `at`, not before `first`; -1 when there is none.
SInt64 SyncAtOrBefore(const SampleIndex &samples, SInt64 at, SInt64 first) {
  for (SInt64 k = std::min(at, SInt64(samples.size()) - 1); k >= first; --k)
    if (samples[size_t(k)].sync) return k;
  return -1;
}

// A codec that has put out enough pictures in decode order, and says it holds none back, numbers its pictures
// as their samples: it can begin at the sync sample before a picture, as a codec that never reorders.
bool KeepsDecodeOrder(const OutputOrderCount &count, const ImageCodec *codec) {
  return count.inOrder && count.countedInOrder >= 2 * kMaxLeadingPictures && codec->context != nullptr &&
         codec->context->has_b_frames == 0;
}

}  // namespace

SInt64 DescriptionStart(const SampleIndex &samples, SInt64 k) {
  const UInt32 desc = samples[size_t(k)].descIndex;
  while (k > 0 && samples[size_t(k - 1)].descIndex == desc) --k;
  return k;
}

OutputOrderStart PlanOutputOrderStart(const SampleIndex &samples, const OutputOrderCount &count,
                                      const ImageCodec *codec, SInt64 n) {
  const SInt64 first = DescriptionStart(samples, n);
  if (KeepsDecodeOrder(count, codec)) {
    const SInt64 s = SyncAtOrBefore(samples, n, first);
    return s > first ? OutputOrderStart{s, s, -1, true} : OutputOrderStart{first, first, -1, false};
  }
  // The anchor: a sync sample far enough before n that its leading pictures cannot be n's.
  const SInt64 s = n - kMaxLeadingPictures > first ? SyncAtOrBefore(samples, n - kMaxLeadingPictures, first) : -1;
  if (s <= first) return {first, first, -1, false};
  if (count.syncSlots.count(s) != 0) return {s, -1, s, false};
  // Its number unknown: begin at the sync sample before it, so that its leading pictures decode and come out
  // before it, and they tell its number.
  const SInt64 p = SyncAtOrBefore(samples, s - 1, first);
  if (p <= first) return {first, first, -1, false};
  return {p, -1, -1, false};
}

void RestartOutputOrderCount(OutputOrderCount *count, const OutputOrderStart &start) {
  count->restartSample = start.sample;
  count->nextSlot = start.slot;
  count->knownAnchor = start.knownAnchor;
  count->countAssumed = start.assumed;
  count->tagsBeforeAnchor.clear();
}

SInt64 CountPicture(const SampleIndex &samples, OutputOrderCount *count, SInt64 tag, bool intra) {
  const bool syncTag = tag >= 0 && tag < SInt64(samples.size()) && samples[size_t(tag)].sync;
  SInt64 slot = -1;
  if (count->nextSlot >= 0) {
    slot = count->nextSlot++;
  } else if (intra && syncTag && (count->knownAnchor >= 0 ? tag == count->knownAnchor : tag > count->restartSample)) {
    // Every sample before the anchor's is shown before it, and so are the pictures decoded after it that came out
    // before it (its leading pictures).
    if (count->knownAnchor >= 0) {
      slot = count->syncSlots[tag];
    } else {
      slot = tag + SInt64(std::count_if(count->tagsBeforeAnchor.begin(), count->tagsBeforeAnchor.end(),
                                        [tag](SInt64 other) { return other > tag; }));
    }
    count->nextSlot = slot + 1;
    count->tagsBeforeAnchor.clear();
  } else {
    count->tagsBeforeAnchor.push_back(tag);
    return -1;
  }
  if (tag != slot) {
    count->inOrder = false;
    // Numbers given on the assumption that the codec keeps decode order are not to be learned from.
    if (count->countAssumed) count->syncSlots.clear();
  }
  ++count->countedInOrder;
  if (intra && syncTag && !(count->countAssumed && tag != slot)) count->syncSlots[tag] = slot;
  return slot;
}

}  // namespace pl_decode
