// The media decoder: the media's samples indexed in decode and display order, one codec kept open and fed in
// decode order, pictures found by their display time or, where the media's times give no display order, by
// their place in the codec's output order.
#include "platform/movie/media_decoder.h"
#include "platform/movie/media_decoder_internal.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/core/multiprocessing.h"
#include "platform/movie/dv_audio.h"
#include "platform/movie/image_codecs.h"
#include "platform/movie/image_descriptions.h"
#include "platform/movie/media_output_order.h"
#include "platform/movie/movie_model.h"

extern "C" {
#include <libavcodec/dv_profile.h>
}

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

using namespace pl_decode;

namespace {

// The display time before every picture's.
constexpr SInt64 kBeforeAnyPicture = INT64_MIN;
// How many pictures shown after one may come out of the codec before it, and it still be given: a reference
// that the codec holds back comes out late where the one after it was lost, and H.264 keeps up to 16 pictures.
constexpr size_t kLookAhead = 16;

void ForgetAhead(PL_MediaDecoder *d) {
  for (PL_MediaDecoder::AheadPicture &a : d->ahead) av_frame_free(&a.frame);
  d->ahead.clear();
  d->drained = false;
  d->lastAsked = kBeforeAnyPicture;
}

// Moves the picture shown at `shown` from those that came out ahead into the codec's frame, forgetting those
// shown before it (the caller went past them); false when none came out for that time.
bool TakeAhead(PL_MediaDecoder *d, ImageCodec *codec, SInt64 shown) {
  auto at = std::find_if(d->ahead.begin(), d->ahead.end(),
                         [shown](const PL_MediaDecoder::AheadPicture &a) { return a.shown == shown; });
  if (at == d->ahead.end()) return false;
  std::swap(codec->frame, at->frame);
  codec->havePicture = true;
  std::erase_if(d->ahead, [shown](PL_MediaDecoder::AheadPicture &a) {
    if (a.shown > shown) return false;
    av_frame_free(&a.frame);
    return true;
  });
  return true;
}

// How many pictures shown after `shown` came out ahead.
size_t AheadAfter(const PL_MediaDecoder *d, SInt64 shown) {
  return size_t(std::count_if(d->ahead.begin(), d->ahead.end(),
                              [shown](const PL_MediaDecoder::AheadPicture &a) { return a.shown > shown; }));
}

// The picture given last and the samples found lost belong to the samples and codec they were found with.
void ForgetGiven(PL_MediaDecoder *d) {
  if (d->lastGiven != nullptr) av_frame_unref(d->lastGiven);
  d->lastGivenSample = -1;
  d->knownLost.clear();
}

OSErr BuildIndex(PL_MediaDecoder *d) {
  PL_MediaRecord *m = d->media;
  if (d->indexedCount == m->sampleCount) return noErr;
  try {
    d->samples.Build(*m);
  } catch (const std::bad_alloc &) {
    d->samples.Clear();
    d->indexedCount = -1;
    return memFullErr;
  }
  // Offsets that the codec's order stands in for show the pictures in decode order, as no offsets do.
  const bool reordered = m->hasCompositionOffsets && !m->displayOrderFromCodec;
  d->intraOnly = !reordered;
  for (const PL_SampleRun &run : m->runs)
    if (run.sampleFlags & mediaSampleNotSync) d->intraOnly = false;
  d->indexedCount = m->sampleCount;
  d->dvFrameSize = 0;
  ForgetGiven(d);
  d->nextToSend = -1;
  d->pictureSample = -1;
  // Where the media's times give no display order (no composition offsets) but its samples depend on each
  // other, the codec's own order is the truth: a file whose container keeps only the decode order (AVI,
  // MPEG-4 Part 2 with packed B-frames, H.264 without composition offsets) shows its pictures as the codec
  // puts them out.
  d->order.active = !reordered && !d->intraOnly;
  d->order.nextSlot = -1;
  d->order.syncSlots.clear();
  return noErr;
}

OSErr EnsureCodec(PL_MediaDecoder *d, UInt32 descIndex) {
  if (d->codec && d->codecDesc == descIndex) return noErr;
  // The same description again, closed only to take its threads: not a restart of the decoding.
  const bool reopening = d->threadsDeferred && d->codec == nullptr && d->codecDesc == descIndex;
  d->codec.reset();
  d->nextToSend = -1;
  d->pictureSample = -1;
  ForgetAhead(d);
  if (!reopening) ForgetGiven(d);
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
                  &d->codec, d->oneThread || d->threadsDeferred || d->media->decodeOnOneThread, threads);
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

// A DV sample that is no frame of the track's (a tape's dropout, zeros or noise where a frame should be):
// libavcodec would take it for a frame of another kind and give a picture foreign to the track. The track's
// frames are of the size of its first one that names a profile, found once.
bool IsDVDropout(PL_MediaDecoder *d, const ImageCodec *codec, const std::vector<UInt8> &data) {
  if (codec->context == nullptr || codec->context->codec_id != AV_CODEC_ID_DVVIDEO) return false;
  for (size_t k = 0; d->dvFrameSize == 0; ++k) {
    if (k >= d->samples.size()) {
      d->dvFrameSize = SIZE_MAX;
      break;
    }
    const SampleEntry s = d->samples[k];
    UInt8 header[DV_PROFILE_BYTES];
    if (s.size < sizeof header || PL_MediaReadData(d->media, s.descIndex, s.offset, header, sizeof header) != noErr)
      continue;
    if (const AVDVProfile *p = PL_DVFrameProfile(header, size_t(std::min<UInt64>(s.size, 0x7FFFFFFF))); p != nullptr)
      d->dvFrameSize = size_t(p->frame_size);
  }
  return PL_IsDVDropout(data.data(), data.size(), d->dvFrameSize);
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
    // DivX and Xvid pack a B-picture behind the picture after it in one sample, and the codec lets it out only
    // with the next sample. In a file whose end cut off the sample after the last one, what a reader finds of
    // that sample lets it out; a sample of one byte, which the codec takes for a skipped frame, does the same.
    const PL_TrackRecord *track = d->media->track;
    if (d->nextToSend >= SInt64(d->samples.size()) && codec->context->codec_id == AV_CODEC_ID_MPEG4 &&
        track != nullptr && track->movie != nullptr && track->movie->picturesLeftOut > 0) {
      static const UInt8 kSkippedFrame = 0x7F;
      SendSample(codec, &kSkippedFrame, 1, AV_NOPTS_VALUE, false);  // nothing held back: nothing comes of it
    }
    // The end of the samples is taken whatever the codec answers: a codec drained already (for a picture asked
    // for before) is drained still, and an error is that of a picture the codec decodes as it drains.
    return avcodec_send_packet(codec->context, nullptr) == AVERROR(ENOMEM) ? OSErr(memFullErr) : OSErr(noErr);
  }
  const SampleEntry s = d->samples[size_t(d->nextToSend)];
  OSErr err = ReadSample(d, s);
  if (err != noErr && d->nextToSend != target) {
    *readErr = err;
    d->nextToSend = -1;
    *draining = true;
    return SendSample(codec, nullptr, 0, 0, false);
  }
  const SInt64 tag = d->order.active ? d->nextToSend : s.displayTime;
  // A dropout gives no picture, as a sample the codec refuses.
  if (err == noErr && !IsDVDropout(d, codec, d->data)) err = SendSample(codec, d->data.data(), d->data.size(), tag, s.sync);
  // A sample the codec refuses gives no picture, and the codec goes on with the next one as players do; where
  // pictures are found by time, the pictures it does give still come at theirs.
  if (err == codecBadDataErr && !d->order.active) err = noErr;
  ++d->nextToSend;
  ++d->samplesDecoded;
  return err;
}

// ---- Output order ----

// The codec starts afresh at the planned sample, and the count with it.
void BeginOutputOrder(PL_MediaDecoder *d, ImageCodec *codec, const OutputOrderStart &start) {
  if (!d->freshCodec) {
    avcodec_flush_buffers(codec->context);
    ++d->restarts;
  }
  d->freshCodec = false;
  d->nextToSend = start.sample;
  RestartOutputOrderCount(&d->order, start);
  d->pictureSample = -1;
}

// Brings picture n (in the codec's output order) into the codec's frame.
OSErr DecodeInOutputOrder(PL_MediaDecoder *d, ImageCodec *codec, SInt64 n, SourcePicture *picture) {
  const UInt32 descIndex = d->samples[size_t(n)].descIndex;
  if (d->pictureSample == n && codec->havePicture) {
    *picture = PictureOfFrame(codec->frame);
    return noErr;
  }
  const SInt64 first = DescriptionStart(d->samples, n);
  const OutputOrderStart fromFirst{first, first, -1, false};
  // Go on from where the codec is, unless the picture went by or beginning afresh skips samples.
  const OutputOrderStart planned = PlanOutputOrderStart(d->samples, d->order, codec, n);
  if (d->nextToSend < 0 || d->order.nextSlot < 0 || n < d->order.nextSlot || planned.sample > d->nextToSend)
    BeginOutputOrder(d, codec, planned);
  bool draining = false;
  OSErr err = noErr, readErr = noErr;
  for (;;) {
    int got = ReceivePicture(codec, &err);
    if (got == 1) {
      const SInt64 tag = codec->frame->pts;
      const SInt64 slot = CountPicture(d->samples, &d->order, tag, codec->frame->pict_type == AV_PICTURE_TYPE_I);
      if (slot == n && !(d->order.countAssumed && tag != slot)) {
        d->pictureSample = n;
        *picture = PictureOfFrame(codec->frame);
        return noErr;
      }
      // Counted again: from an anchor, when a codec taken to keep decode order reorders after all; from the first
      // sample (always right) when n came out before the anchor, or when no anchor came by the time the pictures
      // are past n (sync samples that were no intra pictures', as a placeholder flagged as sync).
      bool again = false;
      OutputOrderStart next = fromFirst;
      if (slot >= 0 && d->order.countAssumed && tag != slot) {
        again = true;
        next = PlanOutputOrderStart(d->samples, d->order, codec, n);
      } else {
        again = slot > n || (slot < 0 && tag > n + kMaxLeadingPictures);
      }
      if (again) {
        // Counted from the first sample already.
        if (d->order.restartSample == first && d->order.nextSlot >= 0 && !d->order.countAssumed) break;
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
  d->order.nextSlot = -1;
  d->pictureSample = -1;
  return err != noErr ? err : readErr != noErr ? readErr : OSErr(codecBadDataErr);
}

// Brings the picture of sample `target` (in output order: picture number `target`) into the codec's frame.
OSErr DecodeSample(PL_MediaDecoder *d, SInt64 target, SourcePicture *picture) {
  const SampleEntry t = d->samples[size_t(target)];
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
    if (IsDVDropout(d, codec, d->data)) return codecDroppedFrameErr;
    ++d->samplesDecoded;
    err = DecodeOne(codec, d->data.data(), d->data.size(), t.sync, picture);
    if (err == noErr) d->pictureSample = target;
    // A refused picture that stands alone is that sample's loss only: left out like any lost picture. Where the
    // codec's pictures lean on each other (an MPEG stream taken here for one of key samples), a refusal says
    // nothing sure of the pictures after it, and stays an error.
    if (err == codecBadDataErr && PicturesStandAlone(codec)) return codecDroppedFrameErr;
    return err;
  }
  if (d->order.active) return DecodeInOutputOrder(d, codec, target, picture);
  if (d->pictureSample == target && codec->havePicture) {
    *picture = PictureOfFrame(codec->frame);
    return noErr;
  }
  if (t.displayTime > d->lastAsked && TakeAhead(d, codec, t.displayTime)) {
    d->lastAsked = t.displayTime;
    d->pictureSample = target;
    *picture = PictureOfFrame(codec->frame);
    return noErr;
  }
  // Start from the sync sample before the target unless the codec runs towards it already (or every picture
  // came out already). A sync sample shown after the target (an open group of pictures: pictures that follow it
  // in decode order but come before it on screen lean on the group before) cannot start the decoding for it.
  SInt64 sync = target;
  while (sync > 0 && (!d->samples[size_t(sync)].sync || d->samples[size_t(sync)].displayTime > t.displayTime)) --sync;
  const bool restart = t.displayTime <= d->lastAsked ||
                       (!d->drained && (d->nextToSend < 0 || sync > d->nextToSend || target < d->nextToSend - 64));
  if (restart) {
    if (!d->freshCodec) {
      avcodec_flush_buffers(codec->context);
      ++d->restarts;
    }
    ForgetAhead(d);
    d->nextToSend = sync;
    d->lastOutDisplay = -1;
    d->pictureSample = -1;
  }
  d->freshCodec = false;
  d->lastAsked = t.displayTime;
  // The codec went past the picture without giving it (it leant on a picture the codec never had, or its sample
  // held none): it is lost. Handing out a later picture in its place would show that one twice; the codec keeps
  // its place, and the pictures that came out ahead wait for their turn.
  if (d->drained || AheadAfter(d, t.displayTime) >= kLookAhead) {
    d->pictureSample = -1;
    return codecDroppedFrameErr;
  }
  bool draining = false;
  OSErr aheadErr = noErr;
  SInt64 refused = 0;
  for (;;) {
    int got = ReceivePicture(codec, &err);
    // A picture the codec could not make (it leant on one lost): none comes for it, and the codec goes on, as
    // players do. A codec that makes none at all ends the search all the same.
    if (got < 0 && err == codecBadDataErr && ++refused <= SInt64(d->samples.size()) + 64) {
      err = noErr;
      got = 0;
    }
    if (got == 1) {
      const SInt64 shown = codec->frame->pts;
      d->lastOutDisplay = shown;
      if (shown == t.displayTime) {
        d->pictureSample = target;
        *picture = PictureOfFrame(codec->frame);
        return noErr;
      }
      if (shown > t.displayTime) {
        // Kept for its turn: the picture asked for may still come (a reference the codec held back).
        AVFrame *fresh = av_frame_alloc();
        if (fresh == nullptr) return memFullErr;
        AVFrame *kept = codec->frame;
        codec->frame = fresh;
        codec->havePicture = false;
        d->pictureSample = -1;
        d->ahead.push_back({shown, kept});
        if (AheadAfter(d, t.displayTime) >= kLookAhead) return codecDroppedFrameErr;
      }
      continue;
    }
    if (got < 0 && err == noErr && aheadErr == noErr) {
      // Every picture of the description came out, this one not among them.
      avcodec_flush_buffers(codec->context);
      d->nextToSend = -1;
      d->pictureSample = -1;
      d->drained = true;
      return codecDroppedFrameErr;
    }
    if (got < 0 || err != noErr) {
      // Failed without the picture: the codec starts afresh next time.
      avcodec_flush_buffers(codec->context);
      ForgetAhead(d);
      d->nextToSend = -1;
      d->pictureSample = -1;
      return err != noErr ? err : aheadErr != noErr ? aheadErr : OSErr(codecBadDataErr);
    }
    if (draining) continue;
    err = FeedNextSample(d, codec, t.descIndex, target, &draining, &aheadErr);
    if (err != noErr) {
      avcodec_flush_buffers(codec->context);
      ForgetAhead(d);
      d->nextToSend = -1;
      d->pictureSample = -1;
      return err;
    }
  }
}

// DecodeSample, noting what it found: the picture given (a reference to it, cheap, for the place of a lost one
// after it), or the sample lost.
OSErr DecodeNoting(PL_MediaDecoder *d, SInt64 target, SourcePicture *picture) {
  const OSErr err = DecodeSample(d, target, picture);
  if (err == codecDroppedFrameErr) {
    const auto at = std::lower_bound(d->knownLost.begin(), d->knownLost.end(), target);
    if (at == d->knownLost.end() || *at != target) d->knownLost.insert(at, target);
  } else if (err == noErr && d->pictureSample == target && !d->codec->own422 && d->codec->havePicture) {
    if (d->lastGiven == nullptr) d->lastGiven = av_frame_alloc();
    if (d->lastGiven != nullptr) {
      av_frame_unref(d->lastGiven);
      d->lastGivenSample = av_frame_ref(d->lastGiven, d->codec->frame) == 0 ? target : -1;
    }
  }
  return err;
}

// The first picture the codec gives: the first one shown, or, where the codec gives none for it (a stream
// that opens on pictures leaning on ones it lacks), the first it does give.
OSErr DecodeFirstGiven(PL_MediaDecoder *d, SourcePicture *picture) {
  const SInt64 first = d->samples.FirstShown();
  if (first < 0) return invalidMedia;
  OSErr err = DecodeSample(d, first, picture);
  if (err == codecDroppedFrameErr && !d->ahead.empty()) {
    const auto earliest = std::min_element(
        d->ahead.begin(), d->ahead.end(),
        [](const PL_MediaDecoder::AheadPicture &a, const PL_MediaDecoder::AheadPicture &b) { return a.shown < b.shown; });
    *picture = PictureOfFrame(earliest->frame);
    err = noErr;
  }
  return err;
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
  // decode, and a dropout names no profile: those answers are left to the decoder.
  const AVDVProfile *profile = PL_DVFrameProfile(header, size_t(std::min<UInt64>(s.size, 0x7FFFFFFF)));
  if (profile == nullptr) return false;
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

// Draws a decoded picture of the track into dst (its whole bounds unless dstRect) and tells its gamma.
static OSErr DrawDecoded(PL_MediaDecoder *d, const SourcePicture &picture, PixMapHandle dst, const Rect *dstRect,
                         Fixed *gamma) {
  const DescInfo &desc = d->codec->desc;
  Rect whole = dstRect != nullptr ? *dstRect : Rect{0, 0, SInt16(desc.height), SInt16(desc.width)};
  OSErr err = DrawPicture(&d->scaler, picture, desc.width, desc.height, nullptr, whole, *dst);
  if (err != noErr) return err;
  QTSetPixMapHandleGammaLevel(dst, desc.gamma);
  if (gamma != nullptr) *gamma = desc.gamma;
  return noErr;
}

OSErr PL_MediaDecoderDraw(PL_MediaDecoder *d, TimeValue64 mediaTime, PixMapHandle dst, const Rect *dstRect,
                          Fixed *gamma) {
  if (d == nullptr || dst == nullptr || *dst == nullptr) return paramErr;
  OSErr err = BuildIndex(d);
  if (err != noErr) return err;
  SInt64 target = d->samples.ShownAt(mediaTime);
  if (target < 0) return invalidTime;
  SourcePicture picture;
  err = DecodeNoting(d, target, &picture);
  if (err != noErr) return err;
  return DrawDecoded(d, picture, dst, dstRect, gamma);
}

OSErr PL_MediaDecoderDrawNearestEarlier(PL_MediaDecoder *d, TimeValue64 mediaTime, PixMapHandle dst,
                                        const Rect *dstRect, Fixed *gamma) {
  if (d == nullptr || dst == nullptr || *dst == nullptr) return paramErr;
  OSErr err = BuildIndex(d);
  if (err != noErr) return err;
  SInt64 sample = d->samples.ShownAt(mediaTime);
  if (sample < 0) return invalidTime;
  // A run of lost pictures (a group whose key picture was lost) is skipped by what is known of it; only a few
  // pictures are decoded to look further back.
  constexpr int kDecodesBack = 16;
  SourcePicture picture;
  const AVFrame *kept = nullptr;
  bool found = false;
  for (int decodes = 0; !found && decodes < kDecodesBack;) {
    sample = d->samples.ShownAt(d->samples[size_t(sample)].displayTime - 1);
    if (sample < 0) break;
    if (sample == d->lastGivenSample && d->lastGiven != nullptr && d->lastGiven->data[0] != nullptr) {
      kept = d->lastGiven;
      break;
    }
    if (std::binary_search(d->knownLost.begin(), d->knownLost.end(), sample)) continue;
    ++decodes;
    err = DecodeNoting(d, sample, &picture);
    if (err == noErr) found = true;
    else if (err != codecDroppedFrameErr) return err;
  }
  if (d->codec == nullptr || (kept == nullptr && !found)) return codecDroppedFrameErr;
  if (kept != nullptr) picture = PictureOfFrame(kept);
  return DrawDecoded(d, picture, dst, dstRect, gamma);
}

// The first picture's facts as one decode found them for the media's current samples (see
// PL_MediaRecord::firstPicture).
struct PL_FirstPicture {
  SInt64 sampleCount = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  bool fieldsKnown = false, interlaced = false, topFieldFirst = false;
};

namespace {

// Decodes the media's first picture on one thread, once for its current samples: every later question reads
// what that decode found. A DV frame's header names its profile, and the profile the decoder's format: no
// picture is decoded for it. A failure is not kept, so a later question tries again.
OSErr FirstPictureOf(Media media, std::shared_ptr<const PL_FirstPicture> *facts) {
  if (media == nullptr || media->mediaType != VideoMediaType) return invalidMedia;
  std::lock_guard<std::mutex> lock(media->firstPictureLock);
  if (media->firstPicture != nullptr && media->firstPicture->sampleCount == media->sampleCount) {
    *facts = media->firstPicture;
    return noErr;
  }
  PL_MediaDecoder *made = nullptr;
  OSErr err = PL_NewMediaDecoder(media, &made);
  if (err != noErr) return err;
  std::unique_ptr<PL_MediaDecoder> d(made);
  // Only one picture is decoded.
  d->oneThread = true;
  if ((err = BuildIndex(d.get())) != noErr) return err;
  const SInt64 first = d->samples.FirstShown();
  if (first < 0) return invalidMedia;
  auto found = std::make_shared<PL_FirstPicture>();
  found->sampleCount = media->sampleCount;
  if (DVFrameFormat(d.get(), d->samples[size_t(first)], &found->format)) {
    media->firstPicture = found;
    *facts = std::move(found);
    return noErr;
  }
  SourcePicture picture;
  if ((err = DecodeFirstGiven(d.get(), &picture)) != noErr) return err;
  found->format = picture.format;
  // Our own formats and DV state nothing of their fields in the stream.
  if (d->codec != nullptr && !d->codec->own422 && d->codec->context != nullptr &&
      d->codec->context->codec_id != AV_CODEC_ID_DVVIDEO) {
    const AVFrame *f = d->codec->havePicture ? d->codec->frame : nullptr;
    for (const PL_MediaDecoder::AheadPicture &a : d->ahead)
      if (f == nullptr || a.shown < f->pts) f = a.frame;
    if (f != nullptr) {
      found->fieldsKnown = true;
      found->interlaced = f->interlaced_frame != 0;
      found->topFieldFirst = f->top_field_first != 0;
    }
  }
  media->firstPicture = found;
  *facts = std::move(found);
  return noErr;
}

}  // namespace

OSErr PL_GetMediaDecodedPixelFormat(Media media, OSType *pixelFormat) {
  if (pixelFormat == nullptr) return paramErr;
  *pixelFormat = 0;
  std::shared_ptr<const PL_FirstPicture> facts;
  if (OSErr err = FirstPictureOf(media, &facts); err != noErr) return err;
  const AVPixelFormat format = facts->format;
  switch (format) {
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
  std::shared_ptr<const PL_FirstPicture> facts;
  if (OSErr err = FirstPictureOf(media, &facts); err != noErr) return err;
  if (!facts->fieldsKnown) return noErr;
  *known = true;
  *interlaced = facts->interlaced;
  if (*interlaced) *topFieldFirst = facts->topFieldFirst;
  return noErr;
}
