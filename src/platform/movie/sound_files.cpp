// AIFF headers: written as AIFF-C of fixed length, read from AIFF and AIFF-C.
#include "platform/movie/sound_files.h"

#include "platform/core/mac_errors.h"
#include "platform/movie/atoms.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr UInt32 kAIFCVersion1 = 0xA2805140;
// The compression name, a Pascal string padded to an even length: the same for every type, so that every
// header has one length.
constexpr char kCompressionName[16] = "\x0Enot compressed";

// An 80-bit IEEE extended value (the COMM sample rate).
void PutExtended(UInt8 *p, double value) {
  // Zeroing first leaves a zero or negative rate as ten zero bytes, which GetExtended reads back
  // as 0.
  std::memset(p, 0, 10);
  if (value <= 0) return;
  int exponent = 0;
  double mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent, mantissa in [0.5, 1)
  // For 44100 Hz frexp gives about 0.673 with exponent 16. Scaling the mantissa by 2^64 sets the
  // top bit as the format's explicit integer bit, and the biased exponent becomes 16 - 1 + 16383 =
  // 16398.
  UInt64 bits = UInt64(std::ldexp(mantissa, 64));
  UInt16 e = UInt16(exponent - 1 + 16383);
  p[0] = UInt8(e >> 8);
  p[1] = UInt8(e);
  PL_PutBE64(p + 2, bits);
}

double GetExtended(const UInt8 *p) {
  // The sign bit is masked off here and applied at the end.
  int e = ((p[0] & 0x7F) << 8) | p[1];
  UInt64 bits = PL_GetBE64(p + 2);
  if (e == 0 && bits == 0) return 0;
  // The 64-bit mantissa is an integer with its binary point after the top bit. So exponent 16398
  // with bits 44100 * 2^48 scales by 2^(16398 - 16383 - 63) = 2^-48, giving 44100.
  double v = std::ldexp(double(bits), e - 16383 - 63);
  return (p[0] & 0x80) ? -v : v;
}

}  // namespace

OSErr SetupAIFFHeader(FSIORefNum fRefNum, SInt16 numChannels, UInt32 sampleRate, SInt16 sampleSize,
                      OSType compressionType, UInt32 numBytes, UInt32 numFrames) {
  // Refuses sizes that would make the FORM size reach kPL_AIFFSizeUnknown, which the 64-bit writer
  // would otherwise write as unknown.
  if (numBytes > 0xFFFFFFFFu - (kPL_AIFFHeaderSize - 8)) return paramErr;
  return PL_SetupAIFFHeader64(fRefNum, numChannels, sampleRate, sampleSize, compressionType, numBytes, numFrames);
}

OSErr PL_SetupAIFFHeader64(FSIORefNum fRefNum, SInt16 numChannels, UInt32 sampleRate, SInt16 sampleSize,
                           OSType compressionType, UInt64 numBytes, UInt64 numFrames) {
  if (numChannels < 1 || sampleSize < 1) return paramErr;
  // With 78 header bytes after the FORM size field, 1000 sample bytes give a FORM size of 1078 and
  // an SSND size of 1008. The bound keeps the FORM size below kPL_AIFFSizeUnknown.
  const bool bytesFit = numBytes <= 0xFFFFFFFFu - (kPL_AIFFHeaderSize - 8) - 1;
  const UInt32 formSize = bytesFit ? UInt32(kPL_AIFFHeaderSize - 8 + numBytes) : kPL_AIFFSizeUnknown;
  const UInt32 soundSize = bytesFit ? UInt32(8 + numBytes) : kPL_AIFFSizeUnknown;
  // A frame count of kPL_AIFFSizeUnknown or more is written as unknown, so the reader derives it
  // from the sample bytes.
  const UInt32 frames = numFrames < kPL_AIFFSizeUnknown ? UInt32(numFrames) : kPL_AIFFSizeUnknown;
  UInt8 h[kPL_AIFFHeaderSize];
  UInt8 *p = h;
  auto put32 = [&p](UInt32 v) {
    PL_PutBE32(p, v);
    p += 4;
  };
  auto put16 = [&p](UInt16 v) {
    PL_PutBE16(p, v);
    p += 2;
  };
  put32('FORM');
  put32(formSize);
  put32('AIFC');
  put32('FVER');
  put32(4);
  put32(kAIFCVersion1);
  put32('COMM');
  // 38 bytes: the 18 of plain AIFF's COMM, the 4-byte compression type and the 16-byte name.
  // Chunks of 12 + 12 + 46 + 16 bytes make the 86-byte header.
  put32(18 + 4 + sizeof kCompressionName);
  put16(UInt16(numChannels));
  put32(frames);
  put16(UInt16(sampleSize));
  // The rate arrives as 16.16 fixed point, so 0xAC440000 becomes 44100.0.
  PutExtended(p, double(sampleRate) / 65536.0);
  p += 10;
  put32(compressionType);
  std::memcpy(p, kCompressionName, sizeof kCompressionName);
  p += sizeof kCompressionName;
  put32('SSND');
  put32(soundSize);
  put32(0);  // offset
  put32(0);  // block size
  if (p != h + sizeof h) return paramErr;  // the layout above fills the header exactly
  return FSWriteFork(fRefNum, fsAtMark, 0, sizeof h, h, nullptr);
}

OSStatus PL_ReadAIFFHeader(FSIORefNum fRefNum, PL_AIFFInfo *info) {
  if (info == nullptr) return paramErr;
  // Zeroed so that fields no chunk sets read as 0 on every return after this point.
  std::memset(info, 0, sizeof *info);
  SInt64 fileSize = 0;
  OSStatus err = FSGetForkSize(fRefNum, &fileSize);
  if (err != noErr) return err;
  UInt8 head[12];
  ByteCount got = 0;
  err = FSReadFork(fRefNum, fsFromStart, 0, 12, head, &got);
  // A file shorter than its 12-byte FORM header is reported as no AIFF.
  if (err != noErr) return err == eofErr ? OSStatus(kPL_AIFFFormatErr) : err;
  OSType form = PL_GetBE32(head + 8);
  if (PL_GetBE32(head) != 'FORM' || (form != 'AIFF' && form != 'AIFC')) return kPL_AIFFFormatErr;
  info->compressed = form == 'AIFC';
  info->compression = 'NONE';
  // A FORM of unknown size (sound past what 32 bits state) reaches to the file's end.
  const UInt32 formSize = PL_GetBE32(head + 4);
  // Chunks are walked only up to the end the FORM states, or to the file's end if that is nearer.
  SInt64 end = formSize == kPL_AIFFSizeUnknown ? fileSize : std::min<SInt64>(fileSize, 8 + SInt64(formSize));
  bool haveComm = false, haveData = false;
  // The walk stops when fewer than 8 bytes remain for a chunk header; chunks other than COMM and
  // SSND are skipped.
  for (SInt64 at = 12; at + 8 <= end;) {
    UInt8 chunk[8];
    err = FSReadFork(fRefNum, fsFromStart, at, 8, chunk, &got);
    if (err != noErr) return err;
    OSType id = PL_GetBE32(chunk);
    SInt64 size = PL_GetBE32(chunk + 4);
    SInt64 body = at + 8;
    if (id == 'SSND' && size == kPL_AIFFSizeUnknown) size = end - body;
    if (body + size > end) {
      // A sound chunk cut short (a file still being written) keeps the samples that are there.
      if (id != 'SSND') return kPL_AIFFFormatErr;
      size = end - body;
    }
    if (id == 'COMM') {
      UInt8 c[24] = {};
      // Plain AIFF needs the 18 bytes up to the rate, and AIFF-C also the 4-byte compression type,
      // so at most 22 bytes are read into the zeroed buffer.
      if (size < 18 || (info->compressed && size < 22)) return kPL_AIFFFormatErr;
      err = FSReadFork(fRefNum, fsFromStart, body, ByteCount(std::min<SInt64>(size, 22)), c, &got);
      if (err != noErr) return err;
      info->numChannels = SInt16(PL_GetBE16(c));
      info->numFrames = PL_GetBE32(c + 2);
      info->sampleSize = SInt16(PL_GetBE16(c + 6));
      info->sampleRate = GetExtended(c + 8);
      if (info->compressed) info->compression = PL_GetBE32(c + 18);
      haveComm = true;
    } else if (id == 'SSND') {
      UInt8 s[8];
      if (size < 8) return kPL_AIFFFormatErr;
      err = FSReadFork(fRefNum, fsFromStart, body, 8, s, &got);
      if (err != noErr) return err;
      UInt32 offset = PL_GetBE32(s);
      // The SSND body starts with 8 bytes of offset and block size. The offset must stay inside
      // the chunk, and the samples begin that far past those 8 bytes.
      if (offset > size - 8) return kPL_AIFFFormatErr;
      info->dataOffset = body + 8 + offset;
      info->dataSize = UInt64(size - 8 - offset);
      haveData = true;
    }
    // Chunks are padded to an even length: a chunk at 12 with size 5 puts the next one at 12 + 8 +
    // 5 + 1 = 26.
    at = body + size + (size & 1);
  }
  // A later COMM or SSND overwrites what an earlier one set, but both must have appeared.
  if (!haveComm || !haveData) return kPL_AIFFFormatErr;
  if (info->numChannels < 1 || info->sampleSize < 1 || info->sampleSize > 64 || !(info->sampleRate > 0))
    return kPL_AIFFFormatErr;
  // Each sample is rounded up to whole bytes, so 2 channels of 24 bits take 6 bytes per frame. The
  // checks above keep this from being 0.
  UInt64 frameBytes = UInt64(info->numChannels) * UInt64((info->sampleSize + 7) / 8);
  // An unknown frame count is derived from the sample bytes. A known one caps dataSize, so bytes
  // past the last stated frame are left out.
  if (info->numFrames == kPL_AIFFSizeUnknown) {
    info->numFrames = info->dataSize / frameBytes;
  } else if (info->dataSize > info->numFrames * frameBytes) {
    info->dataSize = info->numFrames * frameBytes;
  }
  return noErr;
}
