// Image codecs: libavcodec's decoders opened from image descriptions, our own readers of the uncompressed
// formats, and one picture at a time out of either.
#include "platform/movie/image_codecs.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/image_descriptions.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <mutex>
#include <new>

namespace pl_decode {

namespace {

OSErr FromAV(int averr) {
  if (averr >= 0) return noErr;
  if (averr == AVERROR(ENOMEM)) return memFullErr;
  return codecBadDataErr;
}

bool IsOwn422(OSType cType) {
  return cType == kRaw2vuy || cType == kRawYuvs || cType == kRawYuv2 || cType == kRawYuvu;
}

}  // namespace

// Formats our own code reads: packed 4:2:2 and planar 'y420'.
bool IsOwnFormat(OSType cType) { return IsOwn422(cType) || cType == kRawY420; }

AVCodecID CodecIdOf(OSType cType) {
  // The types the codec components list, as libavformat's QuickTime tags map them: asking libavformat
  // would load it (and its libraries) only to register the components and decode DV or Motion-JPEG.
  static constexpr struct {
    OSType cType;
    AVCodecID id;
  } kKnown[] = {
      {'v210', AV_CODEC_ID_V210},   {'raw ', AV_CODEC_ID_RAWVIDEO}, {'smc ', AV_CODEC_ID_SMC},
      {'rle ', AV_CODEC_ID_QTRLE},  {'jpeg', AV_CODEC_ID_MJPEG},    {'mjpa', AV_CODEC_ID_MJPEG},
      {'mjpb', AV_CODEC_ID_MJPEGB}, {'dvc ', AV_CODEC_ID_DVVIDEO},  {'dvcp', AV_CODEC_ID_DVVIDEO},
      {'dvpp', AV_CODEC_ID_DVVIDEO}, {'dv5n', AV_CODEC_ID_DVVIDEO}, {'dv5p', AV_CODEC_ID_DVVIDEO},
      {'dvh6', AV_CODEC_ID_DVVIDEO}, {'dvh5', AV_CODEC_ID_DVVIDEO}, {'dvhp', AV_CODEC_ID_DVVIDEO},
      {'dvhq', AV_CODEC_ID_DVVIDEO},
  };
  for (const auto &known : kKnown)
    if (known.cType == cType) return known.id;
  // MPEG-2 video as QuickTime's MPEG importers name it, which the QuickTime file tags do not list.
  if (cType == 'm2v ') return AV_CODEC_ID_MPEG2VIDEO;
  // QuickTime's names first; then the AVI names that AVI and Matroska files and QuickTime movies written by
  // capture and archiving programs keep ('HFYU', 'ULY2', 'FFV1'...).
  const AVCodecTag *tables[] = {avformat_get_mov_video_tags(), avformat_get_riff_video_tags(), nullptr};
  UInt32 tag = __builtin_bswap32(cType);
  return av_codec_get_id(tables, tag);
}

OSErr ReadDesc(ImageDescriptionHandle desc, DescInfo *info) {
  if (desc == nullptr || *desc == nullptr) return paramErr;
  Size handleSize = GetHandleSize(reinterpret_cast<Handle>(desc));
  if (handleSize < Size(sizeof(ImageDescription))) return badImageDescription;
  const ImageDescription *id = *desc;
  info->cType = id->cType;
  info->width = id->width;
  info->height = id->height;
  info->depth = id->depth;
  info->dataSize = id->dataSize;
  if (info->width <= 0 || info->height <= 0) return badImageDescription;
  Fixed gamma = 0;
  if (ICMImageDescriptionGetProperty(desc, kQTPropertyClass_ImageDescription, kICMImageDescriptionPropertyID_GammaLevel,
                                     sizeof(gamma), &gamma, nullptr) != noErr)
    gamma = PL_DefaultGammaForCodec(info->cType);
  info->gamma = gamma;
  const UInt8 *b = reinterpret_cast<const UInt8 *>(*desc);
  info->bytes.assign(b, b + handleSize);
  return noErr;
}

namespace {

// Reads a descriptor length of an MPEG-4 elementary stream descriptor (1 to 4 bytes of 7 bits).
bool ReadDescriptorLength(const UInt8 *&p, const UInt8 *end, size_t *length) {
  size_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (p >= end) return false;
    UInt8 b = *p++;
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) {
      *length = value;
      return true;
    }
  }
  *length = value;
  return true;
}

// What an 'esds' payload (ES, decoder configuration, then specific info) says of the video: its object type
// (0 when it names none) and the decoder-specific information.
struct EsdsConfig {
  UInt8 objectType = 0;
  std::vector<UInt8> decoderInfo;
};

EsdsConfig ReadEsds(const UInt8 *p, size_t size) {
  EsdsConfig config;
  const UInt8 *end = p + size;
  if (size >= 4 && p[0] != 0x03) p += 4;  // version and flags
  while (p < end) {
    UInt8 tag = *p++;
    size_t length = 0;
    if (!ReadDescriptorLength(p, end, &length) || length > size_t(end - p)) break;
    const UInt8 *body = p;
    if (tag == 0x03) {  // ES descriptor: id, flags and their optional fields, then sub-descriptors
      if (length < 3) break;
      UInt8 flags = body[2];
      const UInt8 *q = body + 3;
      if (flags & 0x80) q += 2;
      if ((flags & 0x40) && q < body + length) q += 1 + *q;
      if (flags & 0x20) q += 2;
      if (q > body + length) break;
      p = q;
      end = body + length;
      continue;
    }
    if (tag == 0x04) {  // decoder configuration: 13 fixed bytes, the object type first, then sub-descriptors
      if (length < 13) break;
      config.objectType = body[0];
      p = body + 13;
      end = body + length;
      continue;
    }
    if (tag == 0x05) {
      config.decoderInfo.assign(body, body + length);
      break;
    }
    p = body + length;
  }
  return config;
}

// The codec of an MPEG-4 object type: MP4 files name MPEG-1 and MPEG-2 video and JPEG 'mp4v' too, told apart
// only by this number. None for a type that is no such video.
AVCodecID CodecOfObjectType(UInt8 objectType) {
  switch (objectType) {
    case 0x20: return AV_CODEC_ID_MPEG4;
    case 0x21: return AV_CODEC_ID_H264;
    case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: return AV_CODEC_ID_MPEG2VIDEO;
    case 0x6A: return AV_CODEC_ID_MPEG1VIDEO;
    case 0x6C: return AV_CODEC_ID_MJPEG;
    default: return AV_CODEC_ID_NONE;
  }
}

void SetExtradata(AVCodecContext *c, const std::vector<UInt8> &bytes) {
  if (bytes.empty()) return;
  c->extradata = static_cast<uint8_t *>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (c->extradata == nullptr) return;
  std::memcpy(c->extradata, bytes.data(), bytes.size());
  c->extradata_size = int(bytes.size());
}

std::vector<UInt8> ExtensionBytes(ImageDescriptionHandle desc, OSType type) {
  Handle h = nullptr;
  std::vector<UInt8> bytes;
  if (GetImageDescriptionExtension(desc, &h, type, 1) == noErr && h != nullptr) {
    const UInt8 *p = reinterpret_cast<const UInt8 *>(*h);
    bytes.assign(p, p + GetHandleSize(h));
  }
  if (h != nullptr) DisposeHandle(h);
  return bytes;
}

}  // namespace

// frameThreads: pictures may come out some samples late (a media decoder copes, a sequence does not).
// threads: the codec's own threads, 0 for as many as it chooses (one per processor and one more).
OSErr OpenCodec(ImageDescriptionHandle desc, bool frameThreads, std::unique_ptr<ImageCodec> *out,
                bool oneThread, int threads) {
  // Damaged samples come back as error numbers; the codecs' own complaints would only flood the output.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_FATAL);
  });
  auto codec = std::make_unique<ImageCodec>();
  OSErr err = ReadDesc(desc, &codec->desc);
  if (err != noErr) return err;
  if (IsOwnFormat(codec->desc.cType)) {
    codec->own422 = true;
    *out = std::move(codec);
    return noErr;
  }
  AVCodecID id = CodecIdOf(codec->desc.cType);
  EsdsConfig esds;
  if (codec->desc.cType == 'mp4v') {
    const std::vector<UInt8> bytes = ExtensionBytes(desc, 'esds');
    esds = ReadEsds(bytes.data(), bytes.size());
    if (CodecOfObjectType(esds.objectType) != AV_CODEC_ID_NONE) id = CodecOfObjectType(esds.objectType);
  }
  const AVCodec *decoder = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
  if (decoder == nullptr) return noCodecErr;
  codec->context = avcodec_alloc_context3(decoder);
  codec->packet = av_packet_alloc();
  codec->frame = av_frame_alloc();
  if (codec->context == nullptr || codec->packet == nullptr || codec->frame == nullptr) return memFullErr;
  AVCodecContext *c = codec->context;
  c->codec_tag = __builtin_bswap32(codec->desc.cType);
  c->width = c->coded_width = codec->desc.width;
  c->height = c->coded_height = codec->desc.height;
  // QuickTime's grey depths (33 to 40) are 1 to 8 bits of grey; the decoders know them by their bits.
  c->bits_per_coded_sample = codec->desc.depth > 32 && codec->desc.depth <= 40 ? codec->desc.depth - 32 : codec->desc.depth;
  OSType type = codec->desc.cType;
  if (type == 'avc1' || type == 'avc3')
    SetExtradata(c, ExtensionBytes(desc, 'avcC'));
  else if (type == 'hvc1' || type == 'hev1')
    SetExtradata(c, ExtensionBytes(desc, 'hvcC'));
  else if (type == 'mp4v')
    SetExtradata(c, esds.decoderInfo);
  // Motion-JPEG samples of two fields: which is the upper one follows the stated order, as in QuickTime's
  // 'fiel' (bottom field first only as 2, 6).
  if (id == AV_CODEC_ID_MJPEG) {
    const std::vector<UInt8> fiel = ExtensionBytes(desc, kFieldInfoImageDescriptionExtension);
    if (fiel.size() >= 2 && fiel[0] == kQTFieldsInterlaced && fiel[1] == kQTFieldDetailTemporalBottomFirst)
      c->field_order = AV_FIELD_BB;
  }
  // Any codec's configuration as it is ('glbl'), where no configuration of its own kind came.
  if (c->extradata == nullptr) SetExtradata(c, ExtensionBytes(desc, 'glbl'));
  // A codec that decodes a single picture has no use for threads, whose start (one after the other, each
  // waited for) costs more than the picture.
  // MPEG-1/2 and MPEG-4 Part 2 conceal a damaged picture by what its neighbours in the picture and its
  // reference hold, and on threads they read those while other threads still write them: the same damaged
  // file would give different pictures from run to run.
  const bool concealsAcrossThreads = id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO ||
                                     id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_H263;
  c->thread_count = oneThread || concealsAcrossThreads ? 1 : threads;
  c->thread_type = frameThreads ? (FF_THREAD_FRAME | FF_THREAD_SLICE) : FF_THREAD_SLICE;
  if (avcodec_open2(c, decoder, nullptr) < 0) return noCodecErr;
  *out = std::move(codec);
  return noErr;
}

SourcePicture PictureOfFrame(const AVFrame *f) {
  SourcePicture p;
  for (int i = 0; i < 4; ++i) {
    p.data[i] = f->data[i];
    p.linesize[i] = f->linesize[i];
  }
  p.format = AVPixelFormat(f->format);
  p.width = f->width;
  p.height = f->height;
  // libswscale picks its converter when the context is made and knows the range then only from the
  // format: full-range pictures travel as the JPEG formats.
  p.fullRange = f->color_range == AVCOL_RANGE_JPEG;
  if (p.fullRange) {
    switch (p.format) {
      case AV_PIX_FMT_YUV420P: p.format = AV_PIX_FMT_YUVJ420P; break;
      case AV_PIX_FMT_YUV422P: p.format = AV_PIX_FMT_YUVJ422P; break;
      case AV_PIX_FMT_YUV444P: p.format = AV_PIX_FMT_YUVJ444P; break;
      case AV_PIX_FMT_YUV440P: p.format = AV_PIX_FMT_YUVJ440P; break;
      case AV_PIX_FMT_YUV411P: p.format = AV_PIX_FMT_YUVJ411P; break;
      default: break;
    }
  }
  switch (p.format) {
    case AV_PIX_FMT_YUVJ420P: case AV_PIX_FMT_YUVJ422P: case AV_PIX_FMT_YUVJ444P: case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: p.fullRange = true; break;
    default: break;
  }
  // A stream's colour matrix comes as it is written (MPEG-2 and H.264 carry 8 bits): a reserved value would
  // not be an AVColorSpace at all, and means the same as none.
  int space = 0;
  static_assert(sizeof space == sizeof f->colorspace);
  std::memcpy(&space, &f->colorspace, sizeof space);
  p.space = space >= 0 && space < AVCOL_SPC_NB ? AVColorSpace(space) : AVCOL_SPC_UNSPECIFIED;
  return p;
}

namespace {

// An own 4:2:2 frame: checked against its size and wrapped (no copy except for 'yuv2').
OSErr WrapOwn422(ImageCodec *codec, const void *data, size_t size, SourcePicture *picture) {
  int w = codec->desc.width, h = codec->desc.height;
  size_t minRow = size_t((w + 1) / 2) * 4;
  if (size < minRow * size_t(h)) return codecBadDataErr;
  size_t rowBytes = size / size_t(h);
  if (rowBytes > minRow + 64 * 4) rowBytes = minRow;  // padding beyond alignment is not a row stride
  SourcePicture p;
  p.width = w;
  p.height = h;
  p.linesize[0] = int(rowBytes);
  p.space = AVCOL_SPC_UNSPECIFIED;
  p.unpadded = true;
  if (codec->desc.cType == kRaw2vuy) {
    p.format = AV_PIX_FMT_UYVY422;
    p.data[0] = static_cast<const UInt8 *>(data);
  } else {
    p.format = AV_PIX_FMT_YUYV422;
    p.data[0] = static_cast<const UInt8 *>(data);
    if (codec->desc.cType == kRawYuv2 || codec->desc.cType == kRawYuvu) {
      try {
        codec->signedCopy.assign(p.data[0], p.data[0] + rowBytes * size_t(h));
      } catch (const std::bad_alloc &) {
        return memFullErr;
      }
      FlipChromaSign(codec->signedCopy.data(), int(rowBytes), w, h);
      p.data[0] = codec->signedCopy.data();
    }
  }
  *picture = p;
  return noErr;
}

// An own 'y420' frame: planes where its big-endian header says (offset and row bytes of Y, Cb, Cr), each
// plane's whole rows checked to lie inside the sample, so that a damaged header gives an error, never a read
// past the data.
OSErr WrapOwnY420(ImageCodec *codec, const void *data, size_t size, SourcePicture *picture) {
  const int w = codec->desc.width, h = codec->desc.height;
  if (w <= 0 || h <= 0 || data == nullptr || size < 24) return codecBadDataErr;
  const UInt8 *base = static_cast<const UInt8 *>(data);
  const UInt64 widths[3] = {UInt64(w), UInt64(w + 1) / 2, UInt64(w + 1) / 2};
  const UInt64 heights[3] = {UInt64(h), UInt64(h + 1) / 2, UInt64(h + 1) / 2};
  SourcePicture p;
  for (int plane = 0; plane < 3; ++plane) {
    const UInt64 offset = ReadBE32(base + 8 * plane), rowBytes = ReadBE32(base + 8 * plane + 4);
    if (offset < 24 || rowBytes < widths[plane] || rowBytes > 0x7FFFFFF ||
        offset + rowBytes * heights[plane] > size)
      return codecBadDataErr;
    p.data[plane] = base + offset;
    p.linesize[plane] = int(rowBytes);
  }
  p.format = AV_PIX_FMT_YUV420P;
  p.width = w;
  p.height = h;
  p.space = AVCOL_SPC_UNSPECIFIED;
  *picture = p;
  return noErr;
}

}  // namespace

// Sends one sample to a libavcodec codec (NULL data drains it). pts travels to the picture; `key` marks a sync
// sample, which decoders that keep pictures (PNG, for one) must not take as a change to the previous picture.
OSErr SendSample(ImageCodec *codec, const void *data, size_t size, SInt64 pts, bool key) {
  if (data == nullptr) return FromAV(avcodec_send_packet(codec->context, nullptr));
  if (size == 0) return noErr;  // an empty packet would end the stream; an empty sample holds no picture
  if (size > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return codecBadDataErr;
  av_packet_unref(codec->packet);
  if (av_new_packet(codec->packet, int(size)) < 0) return memFullErr;
  std::memcpy(codec->packet->data, data, size);
  codec->packet->pts = pts;
  codec->packet->dts = AV_NOPTS_VALUE;
  if (key) codec->packet->flags |= AV_PKT_FLAG_KEY;
  // Indexed pictures of the grey depths carry no colour table: the decoder is given the grey ramp.
  if (UInt32 ramp[256]; PL_GetGreyRampPalette(SInt16(codec->desc.depth), ramp)) {
    UInt8 *palette = av_packet_new_side_data(codec->packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (palette == nullptr) return memFullErr;
    std::memcpy(palette, ramp, AVPALETTE_SIZE);
  }
  int r = avcodec_send_packet(codec->context, codec->packet);
  if (r == AVERROR(EAGAIN)) return noErr;  // the caller receives first and sends again
  return FromAV(r);
}

// 1 when a picture came (codec->frame), 0 when the codec wants more data, -1 at the end of a drain.
int ReceivePicture(ImageCodec *codec, OSErr *err) {
  *err = noErr;
  int r = avcodec_receive_frame(codec->context, codec->frame);
  if (r == 0) {
    codec->havePicture = true;
    return 1;
  }
  if (r == AVERROR(EAGAIN)) return 0;
  if (r == AVERROR_EOF) return -1;
  *err = FromAV(r);
  return -1;
}

bool PicturesStandAlone(const ImageCodec *codec) {
  if (codec == nullptr || codec->own422 || codec->context == nullptr) return false;
  const AVCodecDescriptor *d = avcodec_descriptor_get(codec->context->codec_id);
  return d != nullptr && (d->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
}

// Decodes one picture from one sample at once (draining the codec when it holds pictures back). Samples
// that stand alone (single images, sequences, media without temporal compression) are key samples.
OSErr DecodeOne(ImageCodec *codec, const void *data, size_t size, bool key, SourcePicture *picture) {
  if (codec->own422)
    return codec->desc.cType == kRawY420 ? WrapOwnY420(codec, data, size, picture)
                                         : WrapOwn422(codec, data, size, picture);
  if (data == nullptr || size == 0) return codecBadDataErr;
  OSErr err = SendSample(codec, data, size, 0, key);
  if (err != noErr) return err;
  int got = ReceivePicture(codec, &err);
  if (got == 0) {
    // A codec that holds pictures back gives this one only when drained; it starts afresh afterwards.
    err = SendSample(codec, nullptr, 0, 0, false);
    if (err == noErr) got = ReceivePicture(codec, &err);
    avcodec_flush_buffers(codec->context);
  }
  if (err != noErr) return err;
  if (got != 1) return codecBadDataErr;
  *picture = PictureOfFrame(codec->frame);
  return noErr;
}

size_t ImageDataSize(const DescInfo &d, SInt32 given) {
  if (given > 0) return size_t(given);
  if (d.dataSize > 0) return size_t(d.dataSize);
  if (IsOwn422(d.cType)) return size_t((d.width + 1) / 2) * 4 * size_t(d.height);
  // 'y420': rows of 32-byte multiples, lines to a multiple of 4, behind a 32-byte header.
  if (d.cType == kRawY420)
    return size_t((d.width + 31) & ~31) * size_t((d.height + 3) & ~3) * 3 / 2 + 32;
  // DV frames have the sizes of their standard when the description states none.
  if (d.cType == 'dvc ' || d.cType == 'dvcp' || d.cType == 'dvpp') return d.height == 480 ? 120000 : 144000;
  if (d.cType == 'dv5n' || d.cType == 'dv5p') return d.height == 480 ? 240000 : 288000;
  return 0;
}

}  // namespace pl_decode
