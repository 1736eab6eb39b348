// What the importer's parts share (platform/movie/av_import*.cpp): the plan of a movie as tracks of samples in
// the file, the records of streams split into frames by libavcodec's parsers, and each part's entry. The file's
// kind is probed and the plan built into a movie in av_import.cpp; DV, AVI and MPEG streams are planned in
// their own files, sound formats in av_import_sound.cpp and the parsers' work in av_import_parse.cpp. Nothing
// outside those files includes this header.
#pragma once

#include "platform/movie/core_audio_types.h"
#include "platform/movie/movie_model.h"
#include "platform/movie/movie_types.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace pl_import {

// ---- Kinds of files and plans (av_import.cpp) ----

enum class Road { kDV, kAVI, kProgramStream, kElementaryStream, kTransportStream, kMatroska };

// One sample record: `count` samples of `duration` each in `size` bytes at `offset` (in the file, or in the
// stream for a stream of pieces).
struct PlannedSample {
  SInt64 offset;
  UInt32 size;
  UInt32 count;
  TimeValue duration;
  SInt32 displayOffset;
  bool sync;
};

struct PlannedTrack {
  OSType mediaType = 0;
  TimeScale timeScale = 0;
  Fixed width = 0, height = 0;
  std::vector<UInt8> description;  // native fixed fields, then the extensions
  std::vector<PlannedSample> samples;
  std::shared_ptr<PL_StreamPieces> pieces;  // set: the samples lie in these pieces of the file
  // Sound: where frames were lost inside, silences (media units) before the samples that follow them, so
  // that what comes after a loss keeps its time beside the pictures.
  std::vector<std::pair<size_t, SInt64>> gaps;
  SInt64 displayStart = 0;                  // media time at which showing begins
  SInt64 displayEnd = -1;                   // media time at which showing ends; -1: where the samples' times say
  bool mpegClock = false;                   // MPEG pictures at their frame rate at 90 kHz: the movie's clock too
  AVRational statedRate{0, 1};              // pictures a second as the stream's own header states it (0: none)
  bool damaged = false;                     // pictures with bytes missing: decoded on one thread
  SInt64 startTs = 0;                       // the file's time stamp of that moment, in startTb
  AVRational startTb{1, 1};
  SInt32 leadingNotGiven = 0;               // pictures: those at the start left out, leaning on ones the file lacks
};

struct FormatContextCloser {
  void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};

using FormatContext = std::unique_ptr<AVFormatContext, FormatContextCloser>;

struct PacketFree {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};

using Packet = std::unique_ptr<AVPacket, PacketFree>;

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) close(fd);
  }
};

bool IsPALRate(AVRational rate);
// The image description of a codec type without extensions.
std::vector<UInt8> ImageDescriptionBytes(OSType cType, int width, int height);
// Adds an extension (big-endian payload bytes) to a description kept as bytes.
OSStatus AddExtension(std::vector<UInt8> *description, OSType type, const void *payload, size_t size);
OSStatus AddFieldInfo(std::vector<UInt8> *description, UInt8 fields, UInt8 detail);
OSStatus AddPixelAspect(std::vector<UInt8> *description, AVRational aspect);
// The time scale and frame duration of a stream whose time base is one frame.
bool FrameTiming(AVRational timeBase, TimeScale *scale, TimeValue *duration);
SInt64 StreamStart(const AVStream *st);

// A picture of a file whose container times each one: where its bytes lie (in the file, or in the stream of
// pieces), its time stamps in the container's time base (AV_NOPTS_VALUE where there is none), its duration
// (0 when unknown) and whether it decodes on its own.
struct TimedPicture {
  SInt64 offset;
  UInt32 size;
  SInt64 pts, dts, duration;
  bool key;
};
// Pictures in decode order as samples of a video plan, shown at their presentation times; without a time for
// each of them, evenly spaced at `rate` in decode order, shown in the order the codec puts them out. False
// when no timing fits the model. May throw std::bad_alloc.
bool PlanTimedPictures(const std::vector<TimedPicture> &pictures, AVRational timeBase, AVRational rate,
                       PlannedTrack *plan);
// The codec type of a picture stream's codec (0 for none): see PictureDescription.
OSType PictureCodecType(const AVCodecParameters *par);
// The description of pictures of a codec other than MPEG-1/2 in a stream of the file (codec type from the
// container's own code or QuickTime's or AVI's table, the codec's configuration, the pixel aspect, and with
// `fields` the field order the parameters state). Empty for a codec that neither table names.
OSStatus PictureDescription(const AVCodecParameters *par, AVRational pixelAspect, bool fields,
                            std::vector<UInt8> *description);

// ---- Streams split into frames by libavcodec's parsers (av_import_parse.cpp) ----

constexpr int kMpegClock = 90000;

// What the headers in front of a picture say (scanned up to its first slice).
struct PictureHeaders {
  bool picture = false;
  int temporalReference = 0;
  bool gop = false;            // a group of pictures begins: temporal references count from it
  bool mpeg2 = false;          // a sequence extension was seen
  int aspectCode = 0;          // of a sequence header, 0 when none
  AVRational frameRate{0, 1};  // of a sequence header (with its extension's factor), 0 when none or reserved
  bool sequence = false;       // a sequence header was seen
  int width = 0, height = 0;   // of a sequence header
  bool closedGroup = false;    // the group's B pictures before its I picture lean on it alone
  UInt32 timeCode = 0;         // of a group header: its 25 bits as they lie (drop flag, h, m, marker, s, pictures)
};

struct ParsedFrame {
  UInt64 offset;  // in the stream
  UInt32 size;
  int lastSliceRow;  // pictures: the vertical position of the last slice, 0 when there is none
  SInt64 pts;
  int pictureType;
  int duration;   // sound: sample frames
  PictureHeaders headers;
  AVFieldOrder fieldOrder;
  SInt64 dts = AV_NOPTS_VALUE;
  bool key = false;          // pictures: one that decodes on its own (as the parser tells)
  bool sequenceEnd = false;  // MPEG pictures: the stream's end code follows (the picture is whole)
  bool leftOut = false;      // pictures: damaged, or leaning on one that is; its time stays free
  // Pictures judged around a loss: their place in the order the decoder gives them, counted over the whole
  // stream (-1: not judged, or left out).
  SInt64 outputPlace = -1;
};

// One elementary stream split into frames by libavcodec's parser; for a program stream, the pieces of the
// file that its packets' payloads occupy.
struct ElementaryStream {
  int id = 0;
  AVCodecID codec = AV_CODEC_ID_NONE;
  AVCodecParserContext *parser = nullptr;
  AVCodecContext *context = nullptr;
  std::shared_ptr<PL_StreamPieces> pieces;
  UInt64 fed = 0;  // stream bytes handed to the parser
  UInt64 out = 0;  // stream bytes that came back as frames
  std::vector<ParsedFrame> frames;
  AVCodecParameters *par = nullptr;  // the file's parameters of the stream, when they are needed (owned)
  AVRational rate{0, 1};              // pictures a second, as the file's reader judges them
  AVRational pixelAspect{0, 1};       // as the container states it
  bool lossy = false;                 // bytes of it went missing: its frames' time stamps place them, gaps and all
  // A plain picture stream whose numbering shows pictures lost inside: its frames' time stamps are the places
  // that numbering gives them, gaps and all.
  bool numbered = false;
  std::vector<std::pair<UInt64, UInt64>> doubtful;  // program streams: stream bytes [from, to) that may miss some
  SInt32 leadingNotGiven = 0;  // pictures at the start left out: they lean on pictures before the file's start
  // Times of pictures left out as cut short by the file's end: counted there, so no gap they leave among the
  // pictures kept is counted again as a loss inside.
  std::vector<SInt64> cutShortShown;

  ElementaryStream() = default;
  ElementaryStream(const ElementaryStream &) = delete;
  ElementaryStream &operator=(const ElementaryStream &) = delete;
  ~ElementaryStream() {
    if (parser != nullptr) av_parser_close(parser);
    avcodec_free_context(&context);
    avcodec_parameters_free(&par);
  }
};

// MPEG-1 and MPEG-2 video, whose pictures' headers are read here.
bool IsVideoCodec(AVCodecID c);
// Any picture codec read from a stream of pieces: MPEG-1 and -2, MPEG-4, H.264, HEVC.
bool IsPictureCodec(AVCodecID c);
OSStatus OpenParser(ElementaryStream *es, int id, AVCodecID codec);
// Hands bytes of the stream to the parser (null data: the end), taking the frames that come back.
void Feed(ElementaryStream *es, const UInt8 *data, int size, SInt64 pts, SInt64 dts);
// Frames [first, last] of a stream through a fresh decoder, set up from the file's parameters of the stream
// when there are any (par may be null; pictures with their damage as errors): false when none could be tried
// (no decoder, the bytes not read); else whether the last one decodes and the channels of what came out (0:
// nothing did, or pictures).
bool DecodeFrames(const ElementaryStream &es, int fd, const AVCodecParameters *par, size_t first, size_t last,
                  bool *lastDecodes, int *channels);
// The same, also listing the frames whose decoding failed.
bool DecodeFramesListingFailures(const ElementaryStream &es, int fd, const AVCodecParameters *par, size_t first,
                            size_t last, bool *lastDecodes, int *channels, std::vector<size_t> *failed);
// Pictures [first, last] of a stream through a fresh decoder of one thread, set up as the movie's reader sets
// up its own (damage hidden where the codec can, as players do), those left out already not sent, as the reader
// never sends them: *gave gets, for each picture from `judged` on, whether the decoder took it and gave a picture
// for it; *given, when asked for, the pictures in the order the decoder gave them. False when none could be
// tried.
// *hashes, when asked for, gets a hash of each picture given from `judged` on (0: none given).
bool DecodePicturesListingGiven(const ElementaryStream &es, int fd, size_t first, size_t judged, size_t last,
                                std::vector<bool> *gave, std::vector<size_t> *given = nullptr,
                                std::vector<UInt64> *hashes = nullptr);
// Whether the last of a stream's MPEG pictures shows itself whole: the stream's end code follows it, or its
// slices reach the bottom of a frame, or as far down as those of the pictures before it (field pictures reach
// half as far).
bool LastPictureLooksWhole(const ElementaryStream &es);
// Appends a piece of the file to a stream, joined to the last piece where it continues it.
void AddPiece(PL_StreamPieces *stream, UInt64 fileOffset, UInt32 size);

// A stream that lost bytes: `doubtful` lists the stream bytes [from, to) of packets that may miss some (from == to:
// bytes lost there for certain). Pictures around each loss that the decoder refuses or gives nothing for, and
// sound frames it refuses, are marked left out; the rest are kept, as players show them, and the pictures judged
// take their places (outputPlace) and time stamps in the order the decoder gives them.
void LeaveOutPicturesGivingNone(ElementaryStream *es, const std::vector<std::pair<UInt64, UInt64>> &doubtful, int fd);
void LeaveOutSoundGivingNone(ElementaryStream *es, const std::vector<std::pair<UInt64, UInt64>> &doubtful, int fd);
// Whether a sound stream's stamps jump on past what its frames before cover, by more than a frame and up to a
// second: whole packets of it lost with nothing broken left behind.
bool SoundStampsJumpOn(const ElementaryStream &es);
// How many pictures are missing between the presentation times of pictures shown a step apart (each gap
// rounded to steps); used by every road that can lose pictures inside a file.
SInt32 PicturesMissingBetween(std::vector<SInt64> shown, SInt64 step);
// How many pictures of a stream the file lost inside, told from the gaps in the presentation times of those
// kept (each picture its frame), less the kept pictures without a time, and never fewer than those left out.
SInt32 PicturesLostInside(const ElementaryStream &es);

// ---- Sound formats (av_import_sound.cpp) ----

// A sound description: version 0 for sample frames, version 1 for compressed packets of samplesPerPacket frames.
std::vector<UInt8> SoundDescriptionBytes(OSType format, int channels, int sampleSize, int rate,
                                         UInt32 samplesPerPacket);
// A sound description in the lowest version that holds the format, with the codec's atoms.
std::vector<UInt8> SoundDescriptionOf(const AudioStreamBasicDescription &format, const std::vector<UInt8> &cookie);
// A compressed format: packets of framesPerPacket frames (0: they vary).
AudioStreamBasicDescription CompressedSoundFormat(OSType format, int channels, int rate, UInt32 framesPerPacket);
// Uncompressed sound, and G.711's, as sample frames of one format.
bool FrameFormatOf(const AVCodecParameters *par, AudioStreamBasicDescription *a);
// Compressed sound whose frames a QuickTime movie keeps as they are.
OSType SoundFormatOf(AVCodecID c);
OSType KeptSoundFormat(const AVCodecParameters *par);
// Any other sound libavcodec decodes, as QuickTime names a WAVE format.
OSType WaveSoundFormat(const AVCodecParameters *par);
std::vector<UInt8> WaveFormatAtom(OSType format, const AVCodecParameters *par);
// What a person recognises a sound format by: PCM by its sample size `bits` ("24-bit PCM"; 0: not known),
// any other by libavcodec's long name.
std::string CodecName(AVCodecID codec, int bits = 0);
std::string SoundFormatName(const AVCodecParameters *par);
// Compressed sound: its frames one sample each, described as `format` with the codec's atoms.
bool PlanParsedSound(ElementaryStream *es, int fd, OSType format, const std::vector<UInt8> &cookie,
                     const AVCodecParameters *par, PlannedTrack *plan);

// One chunk of a stream in the file: its data, time stamp (in the stream's time base) and key flag.
struct Chunk {
  SInt64 offset;
  UInt32 size;
  SInt64 ts;
  bool key;
};
// Compressed sound whose bytes lie in chunks of the file. Not `framed` (AVI): the chunks, one after another,
// are the stream of bytes the samples lie in, which the codec's parser splits into frames as ffmpeg's reader
// does, whatever the chunks' sizes; without a parser (AAC as MPEG-4 keeps it, ADPCM, GSM...) each chunk is
// a sample lasting what the codec makes of its size. `framed` (Matroska): each chunk is one frame of the
// codec, which formats without frame headers (Opus, Vorbis, FLAC) need. An empty plan when the sound cannot
// be kept. `lossy` (a file that lost bytes inside): the chunks' time stamps place the frames, a silence in
// each loss's place, and frames the decoder refuses are left out. The stamps count in `stampBase` (none: the
// stream's time base).
OSStatus PlanChunkedSound(const AVStream *st, int fd, const std::vector<Chunk> &chunks, bool framed,
                          PlannedTrack *plan, bool lossy = false, AVRational stampBase = AVRational{0, 1});
// Compressed sound in an AVI's chunks, timed by its own frames: where each chunk's first frame begins, in sample
// frames from the first chunk's, and where the last frame ends. False where the chunks are not frames that the
// codec splits and times.
bool TimeSoundChunks(const AVStream *st, int fd, const std::vector<Chunk> &chunks, std::vector<SInt64> *starts,
                     SInt64 *end);

// ---- The kinds of files (av_import_dv.cpp, av_import_avi.cpp, av_import_mpeg.cpp) ----

// The number of the frame a time code names, counted from 00:00:00:00 at `fps` whole frames a second (30 for
// 29.97, 60 for 59.94); -1 where a field is out of range. A drop-frame code at 29.97 or 59.94 skips the first
// two (four) numbers of every minute but each tenth; the flag means nothing at other rates.
SInt64 TimeCodeFrameNumber(int hours, int minutes, int seconds, int frames, int fps, bool dropFrame);

OSType DVCodecType(int frameSize, const AVCodecParameters *par, AVRational rate);
OSStatus DVDescription(OSType cType, const AVCodecParameters *par, std::vector<UInt8> *description);
// A 'vdva' track over the DV frames of `video`: the sound inside them.
bool PlanDVSound(const PlannedTrack &video, const AVStream *audio, PlannedTrack *sound);
OSStatus PlanDV(AVFormatContext *format, UInt64 fileSize, std::vector<PlannedTrack> *plans, TimeScale *movieScale,
              SInt32 *picturesLeftOut);
OSStatus PlanAVI(AVFormatContext *format, int fd, UInt64 fileSize, std::vector<PlannedTrack> *plans,
                 TimeScale *movieScale, SInt32 *picturesLeftOut, SInt32 *picturesLostInside,
                 std::vector<std::string> *soundLeftOut);
OSStatus PlanMpeg(const std::string &path, Road road, const AVInputFormat *input, int fd, UInt64 fileSize,
                  std::vector<PlannedTrack> *plans, TimeScale *movieScale, SInt32 *picturesLeftOut,
                  SInt32 *picturesLostInside, std::vector<std::string> *soundLeftOut);
// Streams split by their parsers (of a program or transport stream) as tracks: the first picture stream and
// every sound stream, each only when all its bytes came back as frames; sound that no track keeps is named.
OSStatus PlanParsedStreams(std::vector<std::unique_ptr<ElementaryStream>> *streams, int fd,
                           std::vector<PlannedTrack> *plans, TimeScale *movieScale, SInt32 picturesLeftOut,
                           std::vector<std::string> *soundLeftOut);
// *picturesLeftOut counts pictures cut short at the end, *picturesLostInside those the file lost before it.
OSStatus PlanTransportStream(const std::string &path, const AVInputFormat *input, int fd, UInt64 fileSize,
                             std::vector<PlannedTrack> *plans, TimeScale *movieScale, SInt32 *picturesLeftOut,
                             SInt32 *picturesLostInside, std::vector<std::string> *soundLeftOut,
                             std::vector<std::string> *recordingsLeftOut);
// *picturesLostInside counts the pictures a file that lost bytes inside lost with them.
OSStatus PlanMatroska(const std::string &path, const AVInputFormat *input, int fd, UInt64 fileSize,
                      std::vector<PlannedTrack> *plans, TimeScale *movieScale, SInt32 *picturesLeftOut,
                      SInt32 *picturesLostInside, std::vector<std::string> *soundLeftOut);
// MPEG-1/2 pictures parsed from a stream of pieces, timed at the stream's frame rate (av_import_mpeg.cpp).
bool PlanMpegVideo(const ElementaryStream &es, PlannedTrack *plan);

}  // namespace pl_import
