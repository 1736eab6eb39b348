// Image codecs: a codec instance opened for an image description (libavcodec's decoder with the description's
// configuration, or our own reader of the uncompressed 4:2:2 and 4:2:0 formats), samples sent to it and pictures
// taken from it. Internal to the movie stand-in: single images, sequences and the media decoder decode through it.
//
// Threads: an ImageCodec is used by one thread at a time; different ones run in parallel.
#pragma once

#include "platform/movie/decoded_pictures.h"
#include "platform/movie/movie_types.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <vector>

namespace pl_decode {

constexpr OSType kRaw2vuy = '2vuy', kRawYuvs = 'yuvs', kRawYuv2 = 'yuv2', kRawYuvu = 'yuvu', kRawY420 = 'y420';

// Formats our own code reads: packed 4:2:2 and planar 'y420'.
bool IsOwnFormat(OSType cType);

// libavcodec's codec of a QuickTime codec type; AV_CODEC_ID_NONE for none.
AVCodecID CodecIdOf(OSType cType);

struct DescInfo {
  OSType cType = 0;
  int width = 0, height = 0, depth = 0;
  SInt32 dataSize = 0;
  Fixed gamma = 0;
  std::vector<UInt8> bytes;  // the whole description, for equivalence tests
};

// The fields of a description that decoding needs. badImageDescription for a description too short or empty.
OSErr ReadDesc(ImageDescriptionHandle desc, DescInfo *info);

// One codec instance for a description.
struct ImageCodec {
  DescInfo desc;
  bool own422 = false;  // read by our own code: packed 4:2:2 or planar 'y420'
  AVCodecContext *context = nullptr;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;     // the last picture the codec gave
  bool havePicture = false;
  std::vector<UInt8> signedCopy;  // 'yuv2' data with unsigned chroma
  SourcePicture raw;              // own formats: the picture over the caller's data

  ~ImageCodec() {
    avcodec_free_context(&context);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }
};

// frameThreads: pictures may come out some samples late (a media decoder copes, a sequence does not).
// threads: the codec's own threads, 0 for as many as it chooses (one per processor and one more).
OSErr OpenCodec(ImageDescriptionHandle desc, bool frameThreads, std::unique_ptr<ImageCodec> *out,
                bool oneThread = false, int threads = 0);

// The picture of a frame the codec gave.
SourcePicture PictureOfFrame(const AVFrame *f);

// Sends one sample to a libavcodec codec (NULL data drains it). pts travels to the picture; `key` marks a sync
// sample, which decoders that keep pictures (PNG, for one) must not take as a change to the previous picture.
OSErr SendSample(ImageCodec *codec, const void *data, size_t size, SInt64 pts, bool key);

// 1 when a picture came (codec->frame), 0 when the codec wants more data, -1 at the end of a drain.
int ReceivePicture(ImageCodec *codec, OSErr *err);

// True for a libavcodec codec whose every picture decodes from its own sample alone (Motion JPEG, DV, PNG...),
// as libavcodec's descriptor states it; false for our own formats and for codecs whose pictures lean on others.
bool PicturesStandAlone(const ImageCodec *codec);

// Decodes one picture from one sample at once (draining the codec when it holds pictures back). Samples
// that stand alone (single images, sequences, media without temporal compression) are key samples.
OSErr DecodeOne(ImageCodec *codec, const void *data, size_t size, bool key, SourcePicture *picture);

// The bytes of one image: the size given, else the description's, else what its format needs; 0 when unknown.
size_t ImageDataSize(const DescInfo &d, SInt32 given);

}  // namespace pl_decode
