// Decompression: single images and sequences, each through one codec instance (image_codecs.h) whose pictures
// are drawn into offscreen worlds (decoded_pictures.h).
#include "platform/movie/decompression.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/image_codecs.h"
#include "platform/movie/image_descriptions.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The compression side ends its own sequences (true when seqID was one). It lives in the compression module;
// a program that never links it has no compression sequences to end.
Boolean PL_EndCompressionSequence(ImageSequence seqID) __attribute__((weak));

using namespace pl_decode;

namespace {

// ---- Sequences ----

struct Sequence {
  // Held while a frame is decoded and drawn and while the description is compared. CDSequenceEnd
  // takes it after removing the sequence, so a frame in progress on another thread ends before the
  // codec is freed.
  std::mutex lock;
  std::unique_ptr<ImageCodec> codec;
  CGrafPtr port = nullptr;
  // False means the whole picture is drawn, and srcRect is then left unused.
  bool hasSrcRect = false;
  Rect srcRect{};
  Rect dstRect{};  // where srcRect lands in the world
  Scaler scaler;
};

// Guards both the map and gNextSequence. The map holds shared pointers, so a caller that found a
// sequence keeps it alive after CDSequenceEnd erases it.
std::mutex gSequencesLock;
std::map<ImageSequence, std::shared_ptr<Sequence>> gSequences;
// Numbering starts at 1 because 0 means no sequence: Begin leaves 0 on failure and CDSequenceEnd
// ignores it.
ImageSequence gNextSequence = 1;

// Returns a shared reference, or null for an unknown number, and releases the map lock before the
// caller decodes.
std::shared_ptr<Sequence> FindSequence(ImageSequence seqID) {
  std::lock_guard<std::mutex> guard(gSequencesLock);
  auto it = gSequences.find(seqID);
  return it == gSequences.end() ? nullptr : it->second;
}

// Where a source rectangle lands through a scale-and-translate matrix.
OSErr MapRect(const Rect &src, const MatrixRecord *matrix, Rect *dst) {
  *dst = src;
  if (matrix == nullptr) return noErr;
  // Matrix types ordered past scale-and-translate are refused, because only scaling and
  // translation keep a rectangle a rectangle.
  if (GetMatrixType(matrix) > scaleTranslateMatrixType) return codecUnimpErr;
  TransformRect(matrix, dst, nullptr);
  return noErr;
}

OSErr DrawFrameOfSequence(Sequence *seq, const void *data, size_t size) {
  PixMapHandle pm = GetGWorldPixMap(seq->port);
  if (pm == nullptr || *pm == nullptr) return paramErr;
  SourcePicture picture;
  OSErr err = DecodeOne(seq->codec.get(), data, size, true, &picture);
  if (err != noErr) return err;
  err = DrawPicture(&seq->scaler, picture, seq->codec->desc.width, seq->codec->desc.height,
                    seq->hasSrcRect ? &seq->srcRect : nullptr, seq->dstRect, *pm);
  // The gamma is set only after a successful draw, so a failed frame leaves the map's gamma as it
  // was.
  if (err == noErr) QTSetPixMapHandleGammaLevel(pm, seq->codec->desc.gamma);
  return err;
}

}  // namespace

OSErr PL_DecompressImageWithSize(const void *data, size_t dataSize, ImageDescriptionHandle desc, PixMapHandle dst,
                                 const Rect *srcRect, const Rect *dstRect) {
  if (data == nullptr || dst == nullptr || *dst == nullptr) return paramErr;
  std::unique_ptr<ImageCodec> codec;
  // The codec is opened per call and freed on return, and the Scaler is local too, so no
  // libswscale context outlives the call.
  OSErr err = OpenCodec(desc, false, &codec, true);
  if (err != noErr) return err;
  TargetFormat tf;
  // The target format is checked before decoding, so an unsupported world fails with cDepthErr
  // without any decoding work.
  if (!TargetOf((*dst)->pixelFormat, &tf)) return cDepthErr;
  SourcePicture picture;
  err = DecodeOne(codec.get(), data, dataSize, true, &picture);
  if (err != noErr) return err;
  Scaler scaler;
  Rect whole = dstRect != nullptr ? *dstRect : (*dst)->bounds;
  err = DrawPicture(&scaler, picture, codec->desc.width, codec->desc.height, srcRect, whole, *dst);
  if (err == noErr) QTSetPixMapHandleGammaLevel(dst, codec->desc.gamma);
  return err;
}

OSErr DecompressImage(Ptr data, ImageDescriptionHandle desc, PixMapHandle dst, const Rect *srcRect,
                      const Rect *dstRect, SInt16 mode, RgnHandle mask) {
  if (mode != srcCopy && mode != ditherCopy) return paramErr;
  if (mask != nullptr) return codecUnimpErr;
  DescInfo info;
  OSErr err = ReadDesc(desc, &info);
  if (err != noErr) return err;
  // The size comes from the description alone because no length is passed in. A description that
  // states none gives 0, which becomes paramErr.
  size_t size = ImageDataSize(info, 0);
  if (size == 0) return paramErr;
  return PL_DecompressImageWithSize(data, size, desc, dst, srcRect, dstRect);
}

OSErr DecompressSequenceBeginS(ImageSequence *seqID, ImageDescriptionHandle desc, Ptr data, SInt32 dataSize,
                               CGrafPtr port, GDHandle, const Rect *srcRect, MatrixRecordPtr matrix, SInt16 mode,
                               RgnHandle mask, CodecFlags, CodecQ, DecompressorComponent) {
  if (seqID == nullptr) return paramErr;
  *seqID = 0;
  if (mode != srcCopy && mode != ditherCopy) return paramErr;
  if (mask != nullptr) return codecUnimpErr;
  // A null port means the current graphics world.
  if (port == nullptr) GetGWorld(&port, nullptr);
  PixMapHandle pm = GetGWorldPixMap(port);
  if (pm == nullptr || *pm == nullptr) return paramErr;
  TargetFormat tf;
  if (!TargetOf((*pm)->pixelFormat, &tf)) return cDepthErr;
  auto seq = std::make_shared<Sequence>();
  OSErr err = OpenCodec(desc, false, &seq->codec);
  if (err != noErr) return err;
  seq->port = port;
  // The whole image as top, left, bottom, right: 0, 0, height, width.
  Rect whole{0, 0, SInt16(seq->codec->desc.height), SInt16(seq->codec->desc.width)};
  if (srcRect != nullptr) {
    seq->hasSrcRect = true;
    seq->srcRect = *srcRect;
    if (srcRect->right <= srcRect->left || srcRect->bottom <= srcRect->top) return paramErr;
  }
  // For example, srcRect (10,20,110,220) through a plain scale of 2 lands at (20,40,220,440).
  err = MapRect(seq->hasSrcRect ? seq->srcRect : whole, matrix, &seq->dstRect);
  if (err != noErr) return err;
  // With no matrix, srcRect (10,20,110,220) gives dstRect (0,0,100,200).
  if (matrix == nullptr && seq->hasSrcRect) {
    // Without a matrix the chosen part is drawn at the world's origin.
    seq->dstRect = Rect{0, 0, SInt16(srcRect->bottom - srcRect->top), SInt16(srcRect->right - srcRect->left)};
  }
  // The first frame is drawn before the sequence is registered, so on failure no number is handed
  // out and the sequence is freed on return.
  if (data != nullptr) {
    err = DrawFrameOfSequence(seq.get(), data, ImageDataSize(seq->codec->desc, dataSize));
    if (err != noErr) return err;
  }
  std::lock_guard<std::mutex> guard(gSequencesLock);
  ImageSequence id = 0;
  do {
    id = gNextSequence;
    // Wraps to 1 before kPL_FirstCompressionSequenceID, keeping decompression numbers below the
    // compression range. The loop skips numbers still in use after a wrap.
    gNextSequence = gNextSequence >= kPL_FirstCompressionSequenceID - 1 ? 1 : gNextSequence + 1;
  } while (gSequences.count(id) != 0);
  gSequences[id] = seq;
  *seqID = id;
  return noErr;
}

OSErr DecompressSequenceFrameS(ImageSequence seqID, Ptr data, SInt32 dataSize, CodecFlags, CodecFlags *outFlags,
                               ICMCompletionProcRecordPtr asyncCompletionProc) {
  // Zeroed first, even when the call then fails with paramErr.
  if (outFlags != nullptr) *outFlags = 0;
  std::shared_ptr<Sequence> seq = FindSequence(seqID);
  if (seq == nullptr || data == nullptr || dataSize < 0) return paramErr;
  OSErr err;
  {
    // Only this sequence's lock is held while decoding, so other sequences can decode in parallel.
    std::lock_guard<std::mutex> guard(seq->lock);
    size_t size = ImageDataSize(seq->codec->desc, dataSize);
    // A size of 0 from ImageDataSize is refused rather than passed to the decoder.
    err = size == 0 ? OSErr(paramErr) : DrawFrameOfSequence(seq.get(), data, size);
  }
  // The procedure runs after the sequence lock is released, so it may call back into the sequence
  // without blocking on that lock. The result reaches the caller through the procedure, so the
  // call itself returns noErr.
  if (asyncCompletionProc != nullptr && asyncCompletionProc->completionProc != nullptr) {
    asyncCompletionProc->completionProc(err, codecCompletionSource | codecCompletionDest,
                                        asyncCompletionProc->completionRefCon);
    return noErr;
  }
  return err;
}

OSErr DecompressSequenceFrameWhen(ImageSequence seqID, Ptr data, SInt32 dataSize, CodecFlags inFlags,
                                  CodecFlags *outFlags, ICMCompletionProcRecordPtr asyncCompletionProc,
                                  ICMFrameTimePtr frameTime) {
  if (frameTime != nullptr) return paramErr;
  return DecompressSequenceFrameS(seqID, data, dataSize, inFlags, outFlags, asyncCompletionProc);
}

OSErr CDSequenceEquivalentImageDescription(ImageSequence seqID, ImageDescriptionHandle newDesc, Boolean *equivalent) {
  // Cleared first so that every failure leaves false.
  if (equivalent != nullptr) *equivalent = false;
  std::shared_ptr<Sequence> seq = FindSequence(seqID);
  if (seq == nullptr || newDesc == nullptr || *newDesc == nullptr || equivalent == nullptr) return paramErr;
  std::lock_guard<std::mutex> guard(seq->lock);
  std::vector<UInt8> &bytes = seq->codec->desc.bytes;
  // The comparison takes handles, so the sequence's copy of the description is placed in a
  // temporary handle and disposed of afterwards.
  Handle own = NewHandle(Size(bytes.size()));
  if (own == nullptr) return memFullErr;
  std::memcpy(*own, bytes.data(), bytes.size());
  *equivalent = PL_ImageDescriptionsEquivalent(reinterpret_cast<ImageDescriptionHandle>(own), newDesc);
  DisposeHandle(own);
  return noErr;
}

OSErr CDSequenceEnd(ImageSequence seqID) {
  if (seqID == 0) return noErr;
  // The weak symbol is null when the compression module is not linked. A true result means that
  // side owned the number.
  if (PL_EndCompressionSequence != nullptr && PL_EndCompressionSequence(seqID)) return noErr;
  std::shared_ptr<Sequence> seq;
  {
    std::lock_guard<std::mutex> guard(gSequencesLock);
    auto it = gSequences.find(seqID);
    if (it == gSequences.end()) return paramErr;
    // Moving the pointer out of the map means FindSequence no longer finds the sequence. The
    // Sequence itself is freed when the last reference, possibly a frame caller's, goes.
    seq = std::move(it->second);
    gSequences.erase(it);
  }
  // A frame still being decoded on another thread finishes before the codec goes.
  std::lock_guard<std::mutex> guard(seq->lock);
  return noErr;
}


Boolean PL_CanDecompressCodecType(OSType cType) {
  // Own formats are handled by byte reorders or by the 'y420' reader and need no libavcodec.
  if (IsOwnFormat(cType)) return true;
  AVCodecID id = CodecIdOf(cType);
  // The type must map to a codec id, and libavcodec must have a decoder built for it.
  return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

std::string PL_DescribeCodecType(OSType cType) {
  std::string chars;
  // Reads from the high byte down, so 0x6A706567 gives "jpeg". Bytes outside printable ASCII,
  // including those at 0x80 and above (negative as char), become '?'.
  for (int k = 3; k >= 0; --k) {
    const char c = char(cType >> (8 * k));
    chars += c >= 0x20 && c < 0x7F ? c : '?';
  }
  chars = "\u201C" + chars + "\u201D";
  const AVCodecDescriptor *d = avcodec_descriptor_get(CodecIdOf(cType));
  // Without a descriptor or long name, only the quoted characters are returned.
  return d != nullptr && d->long_name != nullptr ? std::string(d->long_name) + " (" + chars + ")" : chars;
}

Boolean PL_CanDecompressToPixelFormat(OSType pixelFormat) {
  TargetFormat tf;
  // This is the same check the decompression calls make before decoding.
  return TargetOf(pixelFormat, &tf);
}
