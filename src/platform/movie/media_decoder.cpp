// The media decoder: the media's samples indexed in decode and display order, one codec kept open and fed in
// decode order, pictures found by their display time or, where the media's times give no display order, by
// their place in the codec's output order.
#include "platform/movie/media_decoder.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/core/multiprocessing.h"
#include "platform/movie/image_codecs.h"
#include "platform/movie/image_descriptions.h"
#include "platform/movie/movie_model.h"

extern "C" {
#include <libavcodec/dv_profile.h>
}

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <vector>

using namespace pl_decode;

namespace {

struct SampleEntry {
  SInt64 decodeTime;
  SInt64 displayTime;
  SInt64 offset;
  UInt64 size;
  UInt32 descIndex;
  bool sync;
};

}  // namespace

struct PL_MediaDecoder {
  Media media = nullptr;
  SInt64 indexedCount = -1;
  std::vector<SampleEntry> samples;    // decode order
  std::vector<UInt32> byDisplay;       // sample indices in display order
  std::vector<SInt64> displayEnds;     // end of each display-order entry's stretch
  bool intraOnly = true;
  std::unique_ptr<ImageCodec> codec;
  UInt32 codecDesc = 0;                // description index the codec was opened for
  Handle descHandle = nullptr;
  SInt64 nextToSend = -1;              // decode-order index of the next sample to send; -1 idle
  SInt64 pictureSample = -1;           // sample whose picture the codec's frame holds
  SInt64 lastOutDisplay = -1;          // display time of the last picture that came out
  std::vector<UInt8> data;
  Scaler scaler;
  bool freshCodec = false;             // opened and not yet fed
  bool oneThread = false;              // the codec decodes on the calling thread alone
  bool decodeAhead = false;            // samples are sent ahead of the picture asked for, intra-only too
  bool threadsDeferred = false;        // opened without its threads for a first picture that may stay alone
  SInt64 samplesDecoded = 0, restarts = 0;
  // Pictures numbered in the order the codec puts them out (outputOrder: the media's times give no display
  // order, yet its samples lean on each other, so the codec may reorder them): picture n is the n-th the codec
  // gives from the first sample of the description on, as players number them. Samples are sent tagged with
  // their decode-order index. A decoding begun at a later sync sample counts from an anchor: the intra picture
  // of a sync sample whose leading pictures (decoded after it, shown before it) came out too.
  bool outputOrder = false;
  SInt64 nextSlot = -1;                // number of the next picture out; -1 while the count has no anchor yet
  SInt64 restartSample = -1;           // where the decoding (re)began
  SInt64 knownAnchor = -1;             // began at a sync sample whose picture number is known: that sample
  bool countAssumed = false;           // began numbered as the samples, the codec having kept decode order
  std::vector<SInt64> tagsBeforeAnchor;  // tags of the pictures that came out before the anchor
  std::map<SInt64, SInt64> syncSlots;  // picture number of sync samples' intra pictures, as learned
  bool inOrder = true;                 // every counted picture came out in decode order (tag equals number)
  SInt64 countedInOrder = 0;           // pictures counted so far

  ~PL_MediaDecoder() {
    if (descHandle != nullptr) DisposeHandle(descHandle);
  }
};

namespace {

OSErr BuildIndex(PL_MediaDecoder *d) {
  PL_MediaRecord *m = d->media;
  if (d->indexedCount == m->sampleCount) return noErr;
  try {
    d->samples.clear();
    d->samples.reserve(size_t(std::max<SInt64>(m->sampleCount, 0)));
    size_t ctts = 0;
    UInt32 usedInEntry = 0;
    d->intraOnly = !m->hasCompositionOffsets;
    for (const PL_SampleRun &run : m->runs) {
      if (run.sampleFlags & mediaSampleNotSync) d->intraOnly = false;
      for (UInt32 i = 0; i < run.numberOfSamples; ++i) {
        SInt32 offset = 0;
        if (m->hasCompositionOffsets) {
          while (ctts < m->compositionOffsets.size() && usedInEntry >= m->compositionOffsets[ctts].first) {
            ++ctts;
            usedInEntry = 0;
          }
          if (ctts < m->compositionOffsets.size()) {
            offset = m->compositionOffsets[ctts].second;
            ++usedInEntry;
          }
        }
        SInt64 at = 0;
        UInt64 size = 0;
        PL_RunSampleSpan(run, i, &at, &size);
        SInt64 decodeTime = run.startTime + SInt64(i) * run.durationPerSample;
        d->samples.push_back(SampleEntry{decodeTime, decodeTime + offset, at, size, run.descIndex,
                                         (run.sampleFlags & mediaSampleNotSync) == 0});
      }
    }
    d->byDisplay.resize(d->samples.size());
    for (size_t i = 0; i < d->byDisplay.size(); ++i) d->byDisplay[i] = UInt32(i);
    std::stable_sort(d->byDisplay.begin(), d->byDisplay.end(), [d](UInt32 a, UInt32 b) {
      return d->samples[a].displayTime < d->samples[b].displayTime;
    });
    d->displayEnds.resize(d->byDisplay.size());
    for (size_t i = 0; i < d->byDisplay.size(); ++i) {
      SInt64 end = i + 1 < d->byDisplay.size() ? d->samples[d->byDisplay[i + 1]].displayTime
                                               : d->samples[d->byDisplay[i]].displayTime +
                                                     (m->duration - d->samples[d->byDisplay[i]].decodeTime);
      d->displayEnds[i] = end;
    }
  } catch (const std::bad_alloc &) {
    d->indexedCount = -1;
    return memFullErr;
  }
  d->indexedCount = m->sampleCount;
  d->nextToSend = -1;
  d->pictureSample = -1;
  // Where the media's times give no display order (no composition offsets) but its samples depend on each
  // other, the codec's own order is the truth: a file whose container keeps only the decode order (AVI,
  // MPEG-4 Part 2 with packed B-frames, H.264 without composition offsets) shows its pictures as the codec
  // puts them out.
  d->outputOrder = !m->hasCompositionOffsets && !d->intraOnly;
  d->nextSlot = -1;
  d->syncSlots.clear();
  return noErr;
}

// The decode-order index of the sample shown at a display time; -1 when none is.
SInt64 SampleShownAt(const PL_MediaDecoder *d, SInt64 time) {
  if (d->byDisplay.empty()) return -1;
  auto it = std::upper_bound(d->byDisplay.begin(), d->byDisplay.end(), time,
                             [d](SInt64 t, UInt32 i) { return t < d->samples[i].displayTime; });
  if (it == d->byDisplay.begin()) return -1;
  size_t k = size_t(it - d->byDisplay.begin()) - 1;
  if (time >= d->displayEnds[k]) return -1;
  return d->byDisplay[k];
}

OSErr EnsureCodec(PL_MediaDecoder *d, UInt32 descIndex) {
  if (d->codec && d->codecDesc == descIndex) return noErr;
  // The same description again, closed only to take its threads: not a restart of the decoding.
  const bool reopening = d->threadsDeferred && d->codec == nullptr && d->codecDesc == descIndex;
  d->codec.reset();
  d->nextToSend = -1;
  d->pictureSample = -1;
  if (d->descHandle == nullptr) d->descHandle = NewHandle(0);
  if (d->descHandle == nullptr) return memFullErr;
  GetMediaSampleDescription(d->media, SInt32(descIndex), reinterpret_cast<SampleDescriptionHandle>(d->descHandle));
  OSErr err = GetMoviesError();
  if (err != noErr) return err;
  // Pictures that each decode alone, read in turn, keep ahead of a pipeline on half the processors: more
  // frame threads only compete with the stages' workers for the rest (and each costs its start).
  const int threads = d->intraOnly && d->decodeAhead ? std::max(2, int(MPProcessors()) / 2) : 0;
  // A drawing often asks for one picture only (to try the movie, or a still): pictures that decode alone
  // start without threads, whose start costs more than that picture, and take them from the second on.
  d->threadsDeferred = !d->oneThread && d->intraOnly && !d->decodeAhead && d->samplesDecoded == 0;
  err = OpenCodec(reinterpret_cast<ImageDescriptionHandle>(d->descHandle), !d->intraOnly || d->decodeAhead,
                  &d->codec, d->oneThread || d->threadsDeferred, threads);
  if (err != noErr) return err;
  d->codecDesc = descIndex;
  d->freshCodec = true;
  if (!reopening) ++d->restarts;
  return noErr;
}

OSErr ReadSample(PL_MediaDecoder *d, const SampleEntry &s) {
  // Sizes come from the file: a sample that reaches past the file's end is not allocated for.
  int fd = -1;
  UInt64 fileSize = 0;
  OSErr err = PL_MediaDataFile(d->media, s.descIndex, &fd, &fileSize);
  if (err != noErr) return err;
  if (s.offset < 0 || UInt64(s.offset) > fileSize || s.size > fileSize - UInt64(s.offset)) return eofErr;
  if (s.size > 0x40000000) return codecBadDataErr;  // no picture sample is a gigabyte
  try {
    d->data.resize(size_t(s.size));
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  return PL_MediaReadData(d->media, s.descIndex, s.offset, d->data.data(), d->data.size());
}

// Sends the next sample of the decoding to the codec, tagged with its display time (or, in output order, its
// decode-order index), or drains the codec once the samples of its description are all sent. A sample that
// cannot be read (a truncated file) drains the codec too, so that the pictures before it still come out; its
// error goes to *readErr, unless it is the sample `target` (whose error is then returned). The codec starts
// afresh afterwards.
OSErr FeedNextSample(PL_MediaDecoder *d, ImageCodec *codec, UInt32 descIndex, SInt64 target, bool *draining,
                     OSErr *readErr) {
  if (d->nextToSend >= SInt64(d->samples.size()) || d->samples[size_t(d->nextToSend)].descIndex != descIndex) {
    *draining = true;
    return SendSample(codec, nullptr, 0, 0, false);
  }
  const SampleEntry &s = d->samples[size_t(d->nextToSend)];
  OSErr err = ReadSample(d, s);
  if (err != noErr && d->nextToSend != target) {
    *readErr = err;
    d->nextToSend = -1;
    *draining = true;
    return SendSample(codec, nullptr, 0, 0, false);
  }
  const SInt64 tag = d->outputOrder ? d->nextToSend : s.displayTime;
  if (err == noErr) err = SendSample(codec, d->data.data(), d->data.size(), tag, s.sync);
  ++d->nextToSend;
  ++d->samplesDecoded;
  return err;
}

// ---- Output order ----

// Pictures that may come out of a codec before the intra picture of a sync sample though they were decoded after
// it (leading pictures of an open group, B-pictures): at most as many as H.264's reorder buffer holds.
constexpr SInt64 kMaxLeadingPictures = 16;

// The last sync sample at or before `at`, not before `first`; -1 when there is none.
SInt64 SyncAtOrBefore(const PL_MediaDecoder *d, SInt64 at, SInt64 first) {
  for (SInt64 k = std::min(at, SInt64(d->samples.size()) - 1); k >= first; --k)
    if (d->samples[size_t(k)].sync) return k;
  return -1;
}

// The first sample of the stretch that shares the description of sample k: the codec's pictures are counted from
// there.
SInt64 DescriptionStart(const PL_MediaDecoder *d, SInt64 k) {
  const UInt32 desc = d->samples[size_t(k)].descIndex;
  while (k > 0 && d->samples[size_t(k - 1)].descIndex == desc) --k;
  return k;
}

// A codec that has put out enough pictures in decode order, and says it holds none back, numbers its pictures
// as their samples: it can begin at the sync sample before a picture, as a codec that never reorders.
bool KeepsDecodeOrder(const PL_MediaDecoder *d, const ImageCodec *codec) {
  return d->inOrder && d->countedInOrder >= 2 * kMaxLeadingPictures && codec->context != nullptr &&
         codec->context->has_b_frames == 0;
}

// Where a decoding for picture n begins, and how its pictures are counted.
struct OutputOrderStart {
  SInt64 sample;       // the first sample sent
  SInt64 slot;         // >= 0: the number of the first picture out; -1: counted from an anchor
  SInt64 knownAnchor;  // >= 0: the sync sample whose picture number is known, the anchor
  bool assumed;        // numbered as the samples on the codec's past order alone: checked picture by picture
};

OutputOrderStart PlanOutputOrderStart(const PL_MediaDecoder *d, const ImageCodec *codec, SInt64 n) {
  const SInt64 first = DescriptionStart(d, n);
  if (KeepsDecodeOrder(d, codec)) {
    const SInt64 s = SyncAtOrBefore(d, n, first);
    return s > first ? OutputOrderStart{s, s, -1, true} : OutputOrderStart{first, first, -1, false};
  }
  // The anchor: a sync sample far enough before n that its leading pictures cannot be n's.
  const SInt64 s = n - kMaxLeadingPictures > first ? SyncAtOrBefore(d, n - kMaxLeadingPictures, first) : -1;
  if (s <= first) return {first, first, -1, false};
  if (d->syncSlots.count(s) != 0) return {s, -1, s, false};
  // Its number unknown: begin at the sync sample before it, so that its leading pictures decode and come out
  // before it, and they tell its number.
  const SInt64 p = SyncAtOrBefore(d, s - 1, first);
  if (p <= first) return {first, first, -1, false};
  return {p, -1, -1, false};
}

void BeginOutputOrder(PL_MediaDecoder *d, ImageCodec *codec, const OutputOrderStart &start) {
  if (!d->freshCodec) {
    avcodec_flush_buffers(codec->context);
    ++d->restarts;
  }
  d->freshCodec = false;
  d->nextToSend = start.sample;
  d->restartSample = start.sample;
  d->nextSlot = start.slot;
  d->knownAnchor = start.knownAnchor;
  d->countAssumed = start.assumed;
  d->tagsBeforeAnchor.clear();
  d->pictureSample = -1;
}

// The number of the picture that just came out of the codec (with its decode-order tag), or -1 while the count
// waits for its anchor.
SInt64 CountPicture(PL_MediaDecoder *d, SInt64 tag, bool intra) {
  const bool syncTag = tag >= 0 && tag < SInt64(d->samples.size()) && d->samples[size_t(tag)].sync;
  SInt64 slot = -1;
  if (d->nextSlot >= 0) {
    slot = d->nextSlot++;
  } else if (intra && syncTag && (d->knownAnchor >= 0 ? tag == d->knownAnchor : tag > d->restartSample)) {
    // Every sample before the anchor's is shown before it, and so are the pictures decoded after it that came out
    // before it (its leading pictures).
    if (d->knownAnchor >= 0) {
      slot = d->syncSlots[tag];
    } else {
      slot = tag + SInt64(std::count_if(d->tagsBeforeAnchor.begin(), d->tagsBeforeAnchor.end(),
                                        [tag](SInt64 other) { return other > tag; }));
    }
    d->nextSlot = slot + 1;
    d->tagsBeforeAnchor.clear();
  } else {
    d->tagsBeforeAnchor.push_back(tag);
    return -1;
  }
  if (tag != slot) {
    d->inOrder = false;
    // Numbers given on the assumption that the codec keeps decode order are not to be learned from.
    if (d->countAssumed) d->syncSlots.clear();
  }
  ++d->countedInOrder;
  if (intra && syncTag && !(d->countAssumed && tag != slot)) d->syncSlots[tag] = slot;
  return slot;
}

// Brings picture n (in the codec's output order) into the codec's frame.
OSErr DecodeInOutputOrder(PL_MediaDecoder *d, ImageCodec *codec, SInt64 n, SourcePicture *picture) {
  const UInt32 descIndex = d->samples[size_t(n)].descIndex;
  if (d->pictureSample == n && codec->havePicture) {
    *picture = PictureOfFrame(codec->frame);
    return noErr;
  }
  const SInt64 first = DescriptionStart(d, n);
  const OutputOrderStart fromFirst{first, first, -1, false};
  // Go on from where the codec is, unless the picture went by or beginning afresh skips samples.
  const OutputOrderStart planned = PlanOutputOrderStart(d, codec, n);
  if (d->nextToSend < 0 || d->nextSlot < 0 || n < d->nextSlot || planned.sample > d->nextToSend)
    BeginOutputOrder(d, codec, planned);
  bool draining = false;
  OSErr err = noErr, readErr = noErr;
  for (;;) {
    int got = ReceivePicture(codec, &err);
    if (got == 1) {
      const SInt64 tag = codec->frame->pts;
      const SInt64 slot = CountPicture(d, tag, codec->frame->pict_type == AV_PICTURE_TYPE_I);
      if (slot == n && !(d->countAssumed && tag != slot)) {
        d->pictureSample = n;
        *picture = PictureOfFrame(codec->frame);
        return noErr;
      }
      // Counted again: from an anchor, when a codec taken to keep decode order reorders after all; from the first
      // sample (always right) when n came out before the anchor, or when no anchor came by the time the pictures
      // are past n (sync samples that were no intra pictures', as a placeholder flagged as sync).
      bool again = false;
      OutputOrderStart next = fromFirst;
      if (slot >= 0 && d->countAssumed && tag != slot) {
        again = true;
        next = PlanOutputOrderStart(d, codec, n);
      } else {
        again = slot > n || (slot < 0 && tag > n + kMaxLeadingPictures);
      }
      if (again) {
        if (d->restartSample == first && d->nextSlot >= 0 && !d->countAssumed) break;  // counted from the first
        BeginOutputOrder(d, codec, next);
        draining = false;
        readErr = noErr;
      }
      continue;
    }
    if (got < 0 || err != noErr) break;
    if (draining) continue;
    err = FeedNextSample(d, codec, descIndex, -1, &draining, &readErr);
    if (err != noErr) break;
  }
  // Drained (or failed) without the picture: the codec starts afresh next time.
  avcodec_flush_buffers(codec->context);
  d->nextToSend = -1;
  d->nextSlot = -1;
  d->pictureSample = -1;
  return err != noErr ? err : readErr != noErr ? readErr : OSErr(codecBadDataErr);
}

// Brings the picture of sample `target` (in output order: picture number `target`) into the codec's frame.
OSErr DecodeSample(PL_MediaDecoder *d, SInt64 target, SourcePicture *picture) {
  const SampleEntry &t = d->samples[size_t(target)];
  if (d->threadsDeferred && d->samplesDecoded > 0 && target != d->pictureSample) d->codec.reset();
  OSErr err = EnsureCodec(d, t.descIndex);
  if (err != noErr) return err;
  ImageCodec *codec = d->codec.get();
  if (codec->own422 || (d->intraOnly && !d->decodeAhead)) {
    if (d->pictureSample == target && !codec->own422) {
      *picture = PictureOfFrame(codec->frame);
      return noErr;
    }
    err = ReadSample(d, t);
    if (err != noErr) return err;
    d->pictureSample = -1;
    ++d->samplesDecoded;
    err = DecodeOne(codec, d->data.data(), d->data.size(), t.sync, picture);
    if (err == noErr) d->pictureSample = target;
    return err;
  }
  if (d->outputOrder) return DecodeInOutputOrder(d, codec, target, picture);
  if (d->pictureSample == target && codec->havePicture) {
    *picture = PictureOfFrame(codec->frame);
    return noErr;
  }
  // Start from the sync sample before the target unless the codec runs towards it already. A sync sample
  // shown after the target (an open group of pictures: pictures that follow it in decode order but come
  // before it on screen lean on the group before) cannot start the decoding for it.
  SInt64 sync = target;
  while (sync > 0 && (!d->samples[size_t(sync)].sync || d->samples[size_t(sync)].displayTime > t.displayTime)) --sync;
  bool restart = d->nextToSend < 0 || t.displayTime <= d->lastOutDisplay || sync > d->nextToSend ||
                 target < d->nextToSend - 64;
  if (restart) {
    if (!d->freshCodec) {
      avcodec_flush_buffers(codec->context);
      ++d->restarts;
    }
    d->nextToSend = sync;
    d->lastOutDisplay = -1;
    d->pictureSample = -1;
  }
  d->freshCodec = false;
  bool draining = false;
  OSErr aheadErr = noErr;
  for (;;) {
    int got = ReceivePicture(codec, &err);
    if (got == 1) {
      SInt64 shown = codec->frame->pts;
      d->lastOutDisplay = shown;
      if (shown >= t.displayTime) {
        d->pictureSample = target;
        *picture = PictureOfFrame(codec->frame);
        return noErr;
      }
      continue;
    }
    if (got < 0 || err != noErr) {
      // Drained (or failed) without the picture: the codec starts afresh next time.
      avcodec_flush_buffers(codec->context);
      d->nextToSend = -1;
      d->pictureSample = -1;
      return err != noErr ? err : aheadErr != noErr ? aheadErr : OSErr(codecBadDataErr);
    }
    if (draining) continue;
    err = FeedNextSample(d, codec, t.descIndex, target, &draining, &aheadErr);
    if (err != noErr) {
      avcodec_flush_buffers(codec->context);
      d->nextToSend = -1;
      d->pictureSample = -1;
      return err;
    }
  }
}

// The format the DV decoder gives for the sample, from the profile its first blocks name; false when the
// media is not DV or the header names no profile (decoding the sample then tells).
bool DVFrameFormat(PL_MediaDecoder *d, const SampleEntry &s, AVPixelFormat *format) {
  if (d->descHandle == nullptr) d->descHandle = NewHandle(0);
  if (d->descHandle == nullptr) return false;
  GetMediaSampleDescription(d->media, SInt32(s.descIndex), reinterpret_cast<SampleDescriptionHandle>(d->descHandle));
  if (GetMoviesError() != noErr || GetHandleSize(d->descHandle) < Size(sizeof(ImageDescription))) return false;
  const ImageDescription *desc = reinterpret_cast<const ImageDescription *>(*d->descHandle);
  if (CodecIdOf(desc->cType) != AV_CODEC_ID_DVVIDEO || s.size < DV_PROFILE_BYTES) return false;
  UInt8 header[DV_PROFILE_BYTES];
  if (PL_MediaReadData(d->media, s.descIndex, s.offset, header, sizeof header) != noErr) return false;
  // Asked with the sample's whole size, as the decoder asks. A sample shorter than its profile's frame does not
  // decode: that answer is left to the decoder.
  const AVDVProfile *profile = av_dv_frame_profile(nullptr, header, unsigned(std::min<UInt64>(s.size, 0x7FFFFFFF)));
  if (profile == nullptr || UInt64(profile->frame_size) > s.size) return false;
  *format = profile->pix_fmt;
  return true;
}

}  // namespace

OSErr PL_NewMediaDecoder(Media media, PL_MediaDecoder **decoder) {
  if (decoder == nullptr) return paramErr;
  *decoder = nullptr;
  if (media == nullptr || media->mediaType != VideoMediaType) return invalidMedia;
  auto d = std::make_unique<PL_MediaDecoder>();
  d->media = media;
  *decoder = d.release();
  return noErr;
}

void PL_DisposeMediaDecoder(PL_MediaDecoder *decoder) { delete decoder; }

void PL_MediaDecoderUseOneThread(PL_MediaDecoder *decoder) {
  if (decoder != nullptr) decoder->oneThread = true;
}

void PL_MediaDecoderDecodeAhead(PL_MediaDecoder *decoder) {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer cannot see the codec's own frame threads hand pictures over, so it checks every byte
  // our code reads from them as a race (and suppresses it), which makes a run take minutes. The pictures are
  // the same either way.
  (void)decoder;
#else
  if (decoder != nullptr) decoder->decodeAhead = true;
#endif
}

OSErr PL_MediaDecoderDraw(PL_MediaDecoder *d, TimeValue64 mediaTime, PixMapHandle dst, const Rect *dstRect,
                          Fixed *gamma) {
  if (d == nullptr || dst == nullptr || *dst == nullptr) return paramErr;
  OSErr err = BuildIndex(d);
  if (err != noErr) return err;
  SInt64 target = SampleShownAt(d, mediaTime);
  if (target < 0) return invalidTime;
  SourcePicture picture;
  err = DecodeSample(d, target, &picture);
  if (err != noErr) return err;
  const DescInfo &desc = d->codec->desc;
  Rect whole = dstRect != nullptr ? *dstRect : Rect{0, 0, SInt16(desc.height), SInt16(desc.width)};
  err = DrawPicture(&d->scaler, picture, desc.width, desc.height, nullptr, whole, *dst);
  if (err != noErr) return err;
  QTSetPixMapHandleGammaLevel(dst, desc.gamma);
  if (gamma != nullptr) *gamma = desc.gamma;
  return noErr;
}

OSErr PL_GetMediaDecodedPixelFormat(Media media, OSType *pixelFormat) {
  if (pixelFormat == nullptr) return paramErr;
  *pixelFormat = 0;
  PL_MediaDecoder *made = nullptr;
  OSErr err = PL_NewMediaDecoder(media, &made);
  if (err != noErr) return err;
  std::unique_ptr<PL_MediaDecoder> d(made);
  // Only one picture is decoded, to see its format.
  d->oneThread = true;
  if ((err = BuildIndex(d.get())) != noErr) return err;
  if (d->byDisplay.empty()) return invalidMedia;
  SourcePicture picture;
  // A DV frame's header names its profile, and the profile the decoder's format: no picture is decoded.
  if (!DVFrameFormat(d.get(), d->samples[d->byDisplay[0]], &picture.format) &&
      (err = DecodeSample(d.get(), SInt64(d->byDisplay[0]), &picture)) != noErr)
    return err;
  switch (picture.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: *pixelFormat = kYUV420PixelFormat; break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_UYVY422:
    case AV_PIX_FMT_YUYV422: *pixelFormat = k2vuyPixelFormat; break;
    default: break;
  }
  return noErr;
}

OSErr PL_GetMediaStreamFieldOrder(Media media, Boolean *known, Boolean *interlaced, Boolean *topFieldFirst) {
  if (known == nullptr || interlaced == nullptr || topFieldFirst == nullptr) return paramErr;
  *known = false;
  if (media == nullptr || media->mediaType != VideoMediaType) return invalidMedia;
  // Formats that state nothing are known by their description alone: asking a codec would load libavcodec
  // (and, to name a type outside our table, libavformat) for a run that never needs them.
  {
    Handle desc = NewHandle(0);
    if (desc == nullptr) return memFullErr;
    GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(desc));
    const OSType cType = GetHandleSize(desc) >= SInt32(sizeof(ImageDescription))
                             ? (**reinterpret_cast<ImageDescriptionHandle>(desc)).cType
                             : 0;
    DisposeHandle(desc);
    if (cType == 0) return invalidMedia;
    if (IsOwnFormat(cType) || CodecIdOf(cType) == AV_CODEC_ID_DVVIDEO) return noErr;
  }
  PL_MediaDecoder *made = nullptr;
  OSErr err = PL_NewMediaDecoder(media, &made);
  if (err != noErr) return err;
  std::unique_ptr<PL_MediaDecoder> d(made);
  d->oneThread = true;
  if ((err = BuildIndex(d.get())) != noErr) return err;
  if (d->byDisplay.empty()) return invalidMedia;
  SourcePicture picture;
  if ((err = DecodeSample(d.get(), SInt64(d->byDisplay[0]), &picture)) != noErr) return err;
  if (d->codec == nullptr || d->codec->own422 || d->codec->context == nullptr || !d->codec->havePicture) return noErr;
  if (d->codec->context->codec_id == AV_CODEC_ID_DVVIDEO) return noErr;  // DV under a type of another table
  const AVFrame *f = d->codec->frame;
  *known = true;
  *interlaced = f->interlaced_frame != 0;
  if (*interlaced) *topFieldFirst = f->top_field_first != 0;
  return noErr;
}

void PL_MediaDecoderCounts(const PL_MediaDecoder *decoder, SInt64 *samplesDecoded, SInt64 *restarts) {
  if (samplesDecoded != nullptr) *samplesDecoded = decoder != nullptr ? decoder->samplesDecoded : 0;
  if (restarts != nullptr) *restarts = decoder != nullptr ? decoder->restarts : 0;
}
