// Files as capture programs, recorders and encoders write them, each run whole into '2vuy' with no method: a
// table whose rows cover, pair by pair, the container, the video codec, the picture order, the frame rate, the
// pixel aspect, the fields and (in QuickTime and MP4 files) the timing, where the container can hold the
// combination. Each row's fixture is made by ffmpeg at test time (one thread, so its bytes are the same on every
// machine) and checked to be what the row says before the run. After the run every output frame's luma is that
// of ffmpeg's decode of the same index (-fps_mode passthrough), the frame count and duration are what ffprobe
// gives for the source, the result's pixel aspect and field order are what ffprobe reads in the source's
// stream, and the source was never written.
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bz_test;

enum class Box { kMov, kMp4, kAvi, kMkv, kTs, kM2ts, kPs, kEs, kDv };
// The lossless codecs of archives and tape-digitising programs, as those programs write them: FFV1 (8 and
// 10 bits), HuffYUV and UT Video, and QuickTime's uncompressed 8-bit grey ('raw ' of depth 40). Motion-JPEG
// fields: two JPEG pictures of half the height in each chunk, as analogue capture cards write AVI files.
enum class Video { kH264, kHevc, kMpeg2, kMpeg4, kMjpeg, kDv, kFfv1, kFfv1Ten, kHuffyuv, kUtVideo, kRawGrey, kMjpegFields };
enum class Order { kIntra, kPOnly, kBFrames, kOpenGroups, kPyramidB };
enum class Rate { k23976, k24, k25, k2997, k50, k5994, kVariable };
// 8:9 is NTSC DV's own; the others are the factor's levels.
enum class Aspect { k1x1, k16x15, k64x45, k4x3, k3x4, k8x9 };
// Top and bottom first: the container states the order. Stream only: the codec's stream codes the picture as
// interlaced (top field first) and the container says nothing.
enum class Fields { kProgressive, kTopFirst, kBottomFirst, kStreamOnly };
// QuickTime and MP4 files: an edit list, composition offsets without an edit list, or neither (the decode order
// only). Other containers have none of them.
enum class Timing { kEditList, kOffsetsOnly, kNeither };

struct Row {
  const char *name;
  Box box;
  Video video;
  Order order;
  Rate rate;
  Aspect aspect;
  Fields fields;
  Timing timing;
};

std::ostream &operator<<(std::ostream &os, const Row &row) { return os << row.name; }

// clang-format off
const Row kRows[] = {
    // QuickTime movies.
    {"MovH264BFramesEditList", Box::kMov, Video::kH264, Order::kBFrames, Rate::k25, Aspect::k1x1, Fields::kProgressive, Timing::kEditList},
    {"MovH264PyramidOffsetsOnly", Box::kMov, Video::kH264, Order::kPyramidB, Rate::k2997, Aspect::k64x45, Fields::kProgressive, Timing::kOffsetsOnly},
    {"MovH264OpenGroupsNeither", Box::kMov, Video::kH264, Order::kOpenGroups, Rate::k24, Aspect::k3x4, Fields::kStreamOnly, Timing::kNeither},
    {"MovH264POnlyVariable", Box::kMov, Video::kH264, Order::kPOnly, Rate::kVariable, Aspect::k16x15, Fields::kStreamOnly, Timing::kEditList},
    {"MovHevcBFramesOffsetsOnly", Box::kMov, Video::kHevc, Order::kBFrames, Rate::k50, Aspect::k4x3, Fields::kProgressive, Timing::kOffsetsOnly},
    {"MovHevcIntra", Box::kMov, Video::kHevc, Order::kIntra, Rate::k23976, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"MovMpeg2OpenGroupsTopFirst", Box::kMov, Video::kMpeg2, Order::kOpenGroups, Rate::k25, Aspect::k16x15, Fields::kTopFirst, Timing::kEditList},
    {"MovMpeg2POnlyBottomFirst", Box::kMov, Video::kMpeg2, Order::kPOnly, Rate::k5994, Aspect::k64x45, Fields::kBottomFirst, Timing::kNeither},
    {"MovMpeg2BFramesOffsetsOnly", Box::kMov, Video::kMpeg2, Order::kBFrames, Rate::k23976, Aspect::k4x3, Fields::kBottomFirst, Timing::kOffsetsOnly},
    {"MovMpeg4OpenGroupsOffsetsOnly", Box::kMov, Video::kMpeg4, Order::kOpenGroups, Rate::k2997, Aspect::k3x4, Fields::kProgressive, Timing::kOffsetsOnly},
    {"MovMpeg4IntraVariable", Box::kMov, Video::kMpeg4, Order::kIntra, Rate::kVariable, Aspect::k64x45, Fields::kProgressive, Timing::kEditList},
    {"MovMjpeg24", Box::kMov, Video::kMjpeg, Order::kIntra, Rate::k24, Aspect::k4x3, Fields::kProgressive, Timing::kEditList},
    {"MovMjpeg5994", Box::kMov, Video::kMjpeg, Order::kIntra, Rate::k5994, Aspect::k16x15, Fields::kProgressive, Timing::kNeither},
    {"MovDvPal", Box::kMov, Video::kDv, Order::kIntra, Rate::k25, Aspect::k64x45, Fields::kBottomFirst, Timing::kEditList},
    {"MovDvNtsc", Box::kMov, Video::kDv, Order::kIntra, Rate::k2997, Aspect::k8x9, Fields::kBottomFirst, Timing::kNeither},
    // MP4.
    {"Mp4H264POnly64x45", Box::kMp4, Video::kH264, Order::kPOnly, Rate::k25, Aspect::k64x45, Fields::kProgressive, Timing::kEditList},
    {"Mp4H264BFrames16x15", Box::kMp4, Video::kH264, Order::kBFrames, Rate::k24, Aspect::k16x15, Fields::kProgressive, Timing::kEditList},
    {"Mp4H264Intra4x3", Box::kMp4, Video::kH264, Order::kIntra, Rate::k2997, Aspect::k4x3, Fields::kProgressive, Timing::kEditList},
    {"Mp4H264POnly3x4", Box::kMp4, Video::kH264, Order::kPOnly, Rate::k23976, Aspect::k3x4, Fields::kProgressive, Timing::kNeither},
    {"Mp4H264BFramesOffsetsOnly", Box::kMp4, Video::kH264, Order::kBFrames, Rate::k25, Aspect::k1x1, Fields::kProgressive, Timing::kOffsetsOnly},
    {"Mp4H264FieldsInStreamOffsetsOnly", Box::kMp4, Video::kH264, Order::kBFrames, Rate::k50, Aspect::k16x15, Fields::kStreamOnly, Timing::kOffsetsOnly},
    {"Mp4H264OpenGroupsVariable", Box::kMp4, Video::kH264, Order::kOpenGroups, Rate::kVariable, Aspect::k1x1, Fields::kProgressive, Timing::kOffsetsOnly},
    {"Mp4HevcPyramidEditList", Box::kMp4, Video::kHevc, Order::kPyramidB, Rate::k25, Aspect::k16x15, Fields::kProgressive, Timing::kEditList},
    {"Mp4HevcPyramidOffsetsOnly", Box::kMp4, Video::kHevc, Order::kPyramidB, Rate::k24, Aspect::k64x45, Fields::kProgressive, Timing::kOffsetsOnly},
    {"Mp4HevcPOnlyVariable", Box::kMp4, Video::kHevc, Order::kPOnly, Rate::kVariable, Aspect::k3x4, Fields::kProgressive, Timing::kNeither},
    {"Mp4Mpeg2BFramesTopFirst", Box::kMp4, Video::kMpeg2, Order::kBFrames, Rate::k2997, Aspect::k1x1, Fields::kTopFirst, Timing::kEditList},
    {"Mp4Mpeg2IntraNeither", Box::kMp4, Video::kMpeg2, Order::kIntra, Rate::k50, Aspect::k64x45, Fields::kProgressive, Timing::kNeither},
    {"Mp4Mpeg4BFrames", Box::kMp4, Video::kMpeg4, Order::kBFrames, Rate::k5994, Aspect::k16x15, Fields::kProgressive, Timing::kEditList},
    {"Mp4Mpeg4POnlyNeither", Box::kMp4, Video::kMpeg4, Order::kPOnly, Rate::k23976, Aspect::k4x3, Fields::kProgressive, Timing::kNeither},
    // AVI.
    {"AviMpeg4BFrames", Box::kAvi, Video::kMpeg4, Order::kBFrames, Rate::k25, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"AviMpeg4OpenGroups64x45", Box::kAvi, Video::kMpeg4, Order::kOpenGroups, Rate::k23976, Aspect::k64x45, Fields::kProgressive, Timing::kNeither},
    {"AviH264POnly", Box::kAvi, Video::kH264, Order::kPOnly, Rate::k5994, Aspect::k4x3, Fields::kProgressive, Timing::kNeither},
    {"AviH264FieldsInStream", Box::kAvi, Video::kH264, Order::kIntra, Rate::k2997, Aspect::k16x15, Fields::kStreamOnly, Timing::kNeither},
    {"AviMjpeg", Box::kAvi, Video::kMjpeg, Order::kIntra, Rate::k50, Aspect::k3x4, Fields::kProgressive, Timing::kNeither},
    {"AviDvPal", Box::kAvi, Video::kDv, Order::kIntra, Rate::k25, Aspect::k16x15, Fields::kBottomFirst, Timing::kNeither},
    {"AviMpeg2POnly", Box::kAvi, Video::kMpeg2, Order::kPOnly, Rate::k24, Aspect::k1x1, Fields::kStreamOnly, Timing::kNeither},
    // Matroska.
    {"MkvH264Pyramid", Box::kMkv, Video::kH264, Order::kPyramidB, Rate::k5994, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"MkvH264FieldsInStreamVariable", Box::kMkv, Video::kH264, Order::kBFrames, Rate::kVariable, Aspect::k4x3, Fields::kStreamOnly, Timing::kNeither},
    {"MkvHevcOpenGroups", Box::kMkv, Video::kHevc, Order::kOpenGroups, Rate::k2997, Aspect::k16x15, Fields::kProgressive, Timing::kNeither},
    {"MkvMpeg2TopFirst", Box::kMkv, Video::kMpeg2, Order::kBFrames, Rate::k25, Aspect::k64x45, Fields::kTopFirst, Timing::kNeither},
    {"MkvMpeg4Variable", Box::kMkv, Video::kMpeg4, Order::kPOnly, Rate::kVariable, Aspect::k16x15, Fields::kProgressive, Timing::kNeither},
    {"MkvMjpeg2997", Box::kMkv, Video::kMjpeg, Order::kIntra, Rate::k2997, Aspect::k64x45, Fields::kProgressive, Timing::kNeither},
    {"MkvDv", Box::kMkv, Video::kDv, Order::kIntra, Rate::k25, Aspect::k16x15, Fields::kBottomFirst, Timing::kNeither},
    // MPEG transport streams.
    {"TsH264OpenGroups", Box::kTs, Video::kH264, Order::kOpenGroups, Rate::k50, Aspect::k64x45, Fields::kProgressive, Timing::kNeither},
    {"TsH264FieldsInStream", Box::kTs, Video::kH264, Order::kBFrames, Rate::k25, Aspect::k16x15, Fields::kStreamOnly, Timing::kNeither},
    {"TsHevcBFrames", Box::kTs, Video::kHevc, Order::kBFrames, Rate::k5994, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"TsMpeg2POnly24", Box::kTs, Video::kMpeg2, Order::kPOnly, Rate::k24, Aspect::k4x3, Fields::kStreamOnly, Timing::kNeither},
    {"M2tsH264Intra", Box::kM2ts, Video::kH264, Order::kIntra, Rate::k23976, Aspect::k3x4, Fields::kProgressive, Timing::kNeither},
    {"M2tsH264Variable", Box::kM2ts, Video::kH264, Order::kPyramidB, Rate::kVariable, Aspect::k64x45, Fields::kProgressive, Timing::kNeither},
    {"M2tsHevcPOnly", Box::kM2ts, Video::kHevc, Order::kPOnly, Rate::k25, Aspect::k4x3, Fields::kProgressive, Timing::kNeither},
    {"M2tsMpeg2OpenGroups", Box::kM2ts, Video::kMpeg2, Order::kOpenGroups, Rate::k2997, Aspect::k16x15, Fields::kStreamOnly, Timing::kNeither},
    // MPEG program and elementary streams, raw DV.
    {"PsMpeg2OpenGroups", Box::kPs, Video::kMpeg2, Order::kOpenGroups, Rate::k5994, Aspect::k4x3, Fields::kStreamOnly, Timing::kNeither},
    {"PsMpeg2POnly23976", Box::kPs, Video::kMpeg2, Order::kPOnly, Rate::k23976, Aspect::k16x15, Fields::kProgressive, Timing::kNeither},
    {"PsMpeg2Intra", Box::kPs, Video::kMpeg2, Order::kIntra, Rate::k2997, Aspect::k64x45, Fields::kStreamOnly, Timing::kNeither},
    {"EsMpeg2BFrames", Box::kEs, Video::kMpeg2, Order::kBFrames, Rate::k50, Aspect::k16x15, Fields::kStreamOnly, Timing::kNeither},
    {"EsMpeg2Intra", Box::kEs, Video::kMpeg2, Order::kIntra, Rate::k24, Aspect::k4x3, Fields::kProgressive, Timing::kNeither},
    {"DvPal", Box::kDv, Video::kDv, Order::kIntra, Rate::k25, Aspect::k16x15, Fields::kBottomFirst, Timing::kNeither},
    {"DvPalWide", Box::kDv, Video::kDv, Order::kIntra, Rate::k25, Aspect::k64x45, Fields::kBottomFirst, Timing::kNeither},
    {"DvNtsc", Box::kDv, Video::kDv, Order::kIntra, Rate::k2997, Aspect::k8x9, Fields::kBottomFirst, Timing::kNeither},
    // DVCPRO HD 720p: 960 x 720 4:2:2, progressive, its pixels 4:3.
    {"DvcproHd50", Box::kDv, Video::kDv, Order::kIntra, Rate::k50, Aspect::k4x3, Fields::kProgressive, Timing::kNeither},
    {"DvcproHd5994", Box::kDv, Video::kDv, Order::kIntra, Rate::k5994, Aspect::k4x3, Fields::kProgressive, Timing::kNeither},
    {"MovDvcproHd5994", Box::kMov, Video::kDv, Order::kIntra, Rate::k5994, Aspect::k4x3, Fields::kProgressive, Timing::kEditList},
    {"AviDvcproHd50", Box::kAvi, Video::kDv, Order::kIntra, Rate::k50, Aspect::k4x3, Fields::kProgressive, Timing::kNeither},
    {"MkvDvcproHd50", Box::kMkv, Video::kDv, Order::kIntra, Rate::k50, Aspect::k4x3, Fields::kProgressive, Timing::kNeither},
    // Further rows, for the pairs of levels that the rows above leave out.
    {"TsH264Pyramid23976", Box::kTs, Video::kH264, Order::kPyramidB, Rate::k23976, Aspect::k3x4, Fields::kStreamOnly, Timing::kNeither},
    {"MovMpeg2Intra5994", Box::kMov, Video::kMpeg2, Order::kIntra, Rate::k5994, Aspect::k4x3, Fields::kTopFirst, Timing::kOffsetsOnly},
    {"Mp4Mpeg2POnly50", Box::kMp4, Video::kMpeg2, Order::kPOnly, Rate::k50, Aspect::k1x1, Fields::kBottomFirst, Timing::kEditList},
    {"MkvMpeg4BFrames24", Box::kMkv, Video::kMpeg4, Order::kBFrames, Rate::k24, Aspect::k3x4, Fields::kProgressive, Timing::kNeither},
    {"EsMpeg2POnly2997", Box::kEs, Video::kMpeg2, Order::kPOnly, Rate::k2997, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"MovMpeg2POnly23976", Box::kMov, Video::kMpeg2, Order::kPOnly, Rate::k23976, Aspect::k1x1, Fields::kTopFirst, Timing::kEditList},
    {"MovMjpegIntra25", Box::kMov, Video::kMjpeg, Order::kIntra, Rate::k25, Aspect::k3x4, Fields::kProgressive, Timing::kEditList},
    {"AviH264Pyramid50", Box::kAvi, Video::kH264, Order::kPyramidB, Rate::k50, Aspect::k4x3, Fields::kProgressive, Timing::kNeither},
    {"MkvMjpegIntra23976", Box::kMkv, Video::kMjpeg, Order::kIntra, Rate::k23976, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"M2tsH264BFrames24", Box::kM2ts, Video::kH264, Order::kBFrames, Rate::k24, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"PsMpeg2BFrames24", Box::kPs, Video::kMpeg2, Order::kBFrames, Rate::k24, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"EsMpeg2OpenGroups23976", Box::kEs, Video::kMpeg2, Order::kOpenGroups, Rate::k23976, Aspect::k64x45, Fields::kProgressive, Timing::kNeither},
    {"MovMpeg2POnly24", Box::kMov, Video::kMpeg2, Order::kPOnly, Rate::k24, Aspect::k1x1, Fields::kTopFirst, Timing::kOffsetsOnly},
    {"MovMpeg2OpenGroups24", Box::kMov, Video::kMpeg2, Order::kOpenGroups, Rate::k24, Aspect::k1x1, Fields::kBottomFirst, Timing::kEditList},
    {"MkvMpeg2Intra50", Box::kMkv, Video::kMpeg2, Order::kIntra, Rate::k50, Aspect::k1x1, Fields::kTopFirst, Timing::kNeither},
    {"TsH264Intra2997", Box::kTs, Video::kH264, Order::kIntra, Rate::k2997, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"M2tsH264Intra5994", Box::kM2ts, Video::kH264, Order::kIntra, Rate::k5994, Aspect::k3x4, Fields::kProgressive, Timing::kNeither},
    {"MovMpeg4Intra50", Box::kMov, Video::kMpeg4, Order::kIntra, Rate::k50, Aspect::k1x1, Fields::kProgressive, Timing::kEditList},
    {"MovMjpegIntraVariable", Box::kMov, Video::kMjpeg, Order::kIntra, Rate::kVariable, Aspect::k1x1, Fields::kProgressive, Timing::kEditList},
    {"MovDvIntra2997", Box::kMov, Video::kDv, Order::kIntra, Rate::k2997, Aspect::k8x9, Fields::kBottomFirst, Timing::kEditList},
    {"AviDvIntra2997", Box::kAvi, Video::kDv, Order::kIntra, Rate::k2997, Aspect::k8x9, Fields::kBottomFirst, Timing::kNeither},
    {"MkvDvIntra2997", Box::kMkv, Video::kDv, Order::kIntra, Rate::k2997, Aspect::k8x9, Fields::kBottomFirst, Timing::kNeither},
    {"TsH264IntraVariable", Box::kTs, Video::kH264, Order::kIntra, Rate::kVariable, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"M2tsH264Intra50", Box::kM2ts, Video::kH264, Order::kIntra, Rate::k50, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"PsMpeg2Intra25", Box::kPs, Video::kMpeg2, Order::kIntra, Rate::k25, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"PsMpeg2Intra50", Box::kPs, Video::kMpeg2, Order::kIntra, Rate::k50, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"EsMpeg2Intra25", Box::kEs, Video::kMpeg2, Order::kIntra, Rate::k25, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"EsMpeg2Intra5994", Box::kEs, Video::kMpeg2, Order::kIntra, Rate::k5994, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"Mp4MjpegIntra2997", Box::kMp4, Video::kMjpeg, Order::kIntra, Rate::k2997, Aspect::k3x4, Fields::kProgressive, Timing::kNeither},
    {"TsMpeg4BFrames25", Box::kTs, Video::kMpeg4, Order::kBFrames, Rate::k25, Aspect::k16x15, Fields::kProgressive, Timing::kNeither},
    // Lossless codecs, in the containers that archiving programs choose for them.
    {"MovFfv1", Box::kMov, Video::kFfv1, Order::kIntra, Rate::k25, Aspect::k64x45, Fields::kProgressive, Timing::kEditList},
    {"AviFfv1", Box::kAvi, Video::kFfv1, Order::kIntra, Rate::k2997, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"MkvFfv1", Box::kMkv, Video::kFfv1, Order::kIntra, Rate::k24, Aspect::k16x15, Fields::kProgressive, Timing::kNeither},
    {"MovFfv1TenBits", Box::kMov, Video::kFfv1Ten, Order::kIntra, Rate::k2997, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"AviFfv1TenBits", Box::kAvi, Video::kFfv1Ten, Order::kIntra, Rate::k25, Aspect::k4x3, Fields::kProgressive, Timing::kNeither},
    {"MkvFfv1TenBits", Box::kMkv, Video::kFfv1Ten, Order::kIntra, Rate::k25, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"MovHuffyuv", Box::kMov, Video::kHuffyuv, Order::kIntra, Rate::k25, Aspect::k1x1, Fields::kProgressive, Timing::kEditList},
    {"AviHuffyuv", Box::kAvi, Video::kHuffyuv, Order::kIntra, Rate::k25, Aspect::k16x15, Fields::kProgressive, Timing::kNeither},
    {"MkvHuffyuv", Box::kMkv, Video::kHuffyuv, Order::kIntra, Rate::k2997, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"MovUtVideo", Box::kMov, Video::kUtVideo, Order::kIntra, Rate::k2997, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"AviUtVideo", Box::kAvi, Video::kUtVideo, Order::kIntra, Rate::k25, Aspect::k1x1, Fields::kProgressive, Timing::kNeither},
    {"MkvUtVideo", Box::kMkv, Video::kUtVideo, Order::kIntra, Rate::k25, Aspect::k64x45, Fields::kProgressive, Timing::kNeither},
    {"MovRawGrey", Box::kMov, Video::kRawGrey, Order::kIntra, Rate::k25, Aspect::k1x1, Fields::kProgressive, Timing::kEditList},
    {"AviMjpegFields", Box::kAvi, Video::kMjpegFields, Order::kIntra, Rate::k25, Aspect::k1x1, Fields::kBottomFirst, Timing::kNeither},
};
// clang-format on

bool Reorders(Order order) { return order == Order::kBFrames || order == Order::kOpenGroups || order == Order::kPyramidB; }
bool QuickTimeKind(Box box) { return box == Box::kMov || box == Box::kMp4; }
bool Interlaced(Fields fields) { return fields != Fields::kProgressive; }
// Fields in the order the picture's two fields come: top first unless the row says bottom.
bool TopFirst(Fields fields) { return fields != Fields::kBottomFirst; }

const char *Extension(Box box) {
  switch (box) {
    case Box::kMov: return "mov";
    case Box::kMp4: return "mp4";
    case Box::kAvi: return "avi";
    case Box::kMkv: return "mkv";
    case Box::kTs: return "ts";
    case Box::kM2ts: return "m2ts";
    case Box::kPs: return "mpg";
    case Box::kEs: return "m2v";
    case Box::kDv: return "dv";
  }
  return "";
}

const char *Muxer(Box box) {
  switch (box) {
    case Box::kMov: return "-f mov";
    case Box::kMp4: return "-f mp4";
    case Box::kAvi: return "-f avi";
    case Box::kMkv: return "-f matroska";
    case Box::kTs: return "-f mpegts";
    case Box::kM2ts: return "-f mpegts -mpegts_m2ts_mode 1";
    case Box::kPs: return "-f vob";
    case Box::kEs: return "-f mpeg2video";
    case Box::kDv: return "-f dv";
  }
  return "";
}

const char *RateText(Rate rate) {
  switch (rate) {
    case Rate::k23976: return "24000/1001";
    case Rate::k24: return "24";
    case Rate::k25: return "25";
    case Rate::k2997: return "30000/1001";
    case Rate::k50: return "50";
    case Rate::k5994: return "60000/1001";
    case Rate::kVariable: return "50";  // every fourth picture of 50 left out: 20 and 40 ms
  }
  return "";
}

const char *AspectText(Aspect aspect) {
  switch (aspect) {
    case Aspect::k1x1: return "1:1";
    case Aspect::k16x15: return "16:15";
    case Aspect::k64x45: return "64:45";
    case Aspect::k4x3: return "4:3";
    case Aspect::k3x4: return "3:4";
    case Aspect::k8x9: return "8:9";
  }
  return "";
}

// The picture's size: DV's standards (720 lines at 50 and 59.94 pictures a second); MPEG-2 states its aspect as the picture's, so 16:15 and 64:45 need the
// 720 x 576 of PAL; HDV's 1440 x 1080 at 4:3 is too big for a table, which keeps 320 x 240 for the rest.
void PictureSize(const Row &row, int *width, int *height) {
  *width = 320;
  *height = 240;
  if (row.video == Video::kDv || row.video == Video::kMjpegFields || (row.video == Video::kMpeg2 && (row.aspect == Aspect::k16x15 || row.aspect == Aspect::k64x45))) {
    *width = 720;
    *height = row.rate == Rate::k2997 && row.video == Video::kDv ? 480 : 576;
  }
  if (row.video == Video::kDv && (row.rate == Rate::k50 || row.rate == Rate::k5994)) {
    *width = 960;
    *height = 720;
  }
}

int FrameCount(const Row &row) { return row.order == Order::kOpenGroups || row.order == Order::kPyramidB ? 24 : 12; }

std::string Join(const std::vector<std::string> &parts, const char *separator) {
  std::string out;
  for (const std::string &part : parts) out += (out.empty() ? "" : separator) + part;
  return out;
}

// The ffmpeg command that makes the row's fixture at `path`.
std::string FixtureCommand(const Row &row, const std::string &path) {
  int width = 0, height = 0;
  PictureSize(row, &width, &height);
  std::ostringstream cmd;
  cmd << "ffmpeg -v error -y -threads 1 -f lavfi -i testsrc2=s=" << width << "x" << height << ":r=" << RateText(row.rate);
  std::vector<std::string> filters;
  if (row.rate == Rate::kVariable) filters.push_back("select=not(eq(mod(n\\,4)\\,2))");
  std::string sar = AspectText(row.aspect);
  sar[sar.find(':')] = '/';
  filters.push_back("setsar=" + sar);
  if (Interlaced(row.fields)) filters.push_back(TopFirst(row.fields) ? "setfield=tff" : "setfield=bff");
  cmd << " -vf " << ShellQuote(Join(filters, ","));
  if (row.rate == Rate::kVariable) cmd << " -fps_mode vfr";
  cmd << " -frames:v " << FrameCount(row) << " -threads 1";
  const bool interlaced = Interlaced(row.fields);
  switch (row.video) {
    case Video::kH264: {
      std::vector<std::string> params{"log-level=none"};
      cmd << " -c:v libx264 -preset veryfast -pix_fmt yuv420p";
      switch (row.order) {
        case Order::kIntra: params.push_back("keyint=1"); break;
        case Order::kPOnly: params.push_back("bframes=0"); break;
        case Order::kBFrames: params.insert(params.end(), {"bframes=2", "b-adapt=0", "b-pyramid=none"}); break;
        case Order::kOpenGroups: params.insert(params.end(), {"bframes=2", "b-adapt=0", "keyint=8", "min-keyint=8", "scenecut=0", "open-gop=1"}); break;
        case Order::kPyramidB: params.insert(params.end(), {"bframes=3", "b-adapt=0", "b-pyramid=normal"}); break;
      }
      if (interlaced) {
        cmd << " -flags +ildct+ilme";
        params.push_back(TopFirst(row.fields) ? "tff=1" : "bff=1");
      }
      cmd << " -x264-params " << Join(params, ":");
      break;
    }
    case Video::kHevc: {
      std::vector<std::string> params{"log-level=none", "pools=1", "frame-threads=1"};
      cmd << " -c:v libx265 -preset ultrafast -pix_fmt yuv420p";
      switch (row.order) {
        case Order::kIntra: params.push_back("keyint=1"); break;
        case Order::kPOnly: params.push_back("bframes=0"); break;
        case Order::kBFrames: params.insert(params.end(), {"bframes=2", "b-adapt=0", "b-pyramid=0"}); break;
        case Order::kOpenGroups: params.insert(params.end(), {"bframes=2", "b-adapt=0", "keyint=8", "min-keyint=8", "scenecut=0", "open-gop=1"}); break;
        case Order::kPyramidB: params.insert(params.end(), {"bframes=3", "b-adapt=0", "b-pyramid=1"}); break;
      }
      cmd << " -x265-params " << Join(params, ":");
      break;
    }
    case Video::kMpeg2:
    case Video::kMpeg4: {
      cmd << (row.video == Video::kMpeg2 ? " -c:v mpeg2video" : " -c:v mpeg4") << " -q:v 4";
      std::string flags = interlaced ? "+ildct+ilme" : "";
      switch (row.order) {
        case Order::kIntra: cmd << " -g 1"; break;
        case Order::kPOnly: cmd << " -bf 0 -g 6"; break;
        case Order::kBFrames: cmd << " -bf 2 -g 6 -sc_threshold 1000000000"; flags += "+cgop"; break;
        case Order::kOpenGroups: cmd << " -bf 2 -g 6"; break;
        case Order::kPyramidB: break;
      }
      if (!flags.empty()) cmd << " -flags " << flags;
      if (interlaced) cmd << " -top " << (TopFirst(row.fields) ? 1 : 0);
      break;
    }
    case Video::kMjpeg: cmd << " -c:v mjpeg -q:v 4"; break;
    case Video::kDv: cmd << " -c:v dvvideo -pix_fmt " << (height == 720 ? "yuv422p" : height == 576 ? "yuv420p" : "yuv411p"); break;
    case Video::kFfv1: cmd << " -c:v ffv1 -level 3 -slices 4 -pix_fmt yuv420p"; break;
    case Video::kFfv1Ten: cmd << " -c:v ffv1 -level 3 -pix_fmt yuv422p10le"; break;
    case Video::kHuffyuv: cmd << " -c:v huffyuv -pix_fmt yuv422p"; break;
    case Video::kUtVideo: cmd << " -c:v utvideo -pix_fmt yuv422p"; break;
    case Video::kRawGrey: cmd << " -c:v rawvideo -pix_fmt gray"; break;
    case Video::kMjpegFields: break;  // MakeFieldJpegAvi
  }
  if (QuickTimeKind(row.box) && row.timing != Timing::kEditList) cmd << " -use_editlist 0";
  cmd << " -an " << Muxer(row.box) << " " << ShellQuote(path);
  return cmd.str();
}

// Where the first chunk or box of a name lies; -1 when there is none.
long FindFirst(const std::vector<uint8_t> &bytes, const char *type) {
  const std::string tag(type);
  auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  return at == bytes.end() ? -1 : long(at - bytes.begin());
}

void PutLE(std::vector<uint8_t> &bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A Motion-JPEG AVI of fields, as a capture card writes it: ffmpeg codes each field of the interlaced test
// pictures (earlier field first) as a JPEG picture of half the height, each chunk holds a frame's two fields
// one after the other, and the headers give the frame's height (ffmpeg's AVI writer, given the chunks, states
// the field's). True when made.
bool MakeFieldJpegAvi(const Row &row, const TempDir &dir, const std::string &path) {
  int width = 0, height = 0;
  PictureSize(row, &width, &height);
  const std::string fields = dir.File("fields");
  std::ostringstream cmd;
  cmd << "mkdir -p " << ShellQuote(fields) << " && ffmpeg -v error -y -threads 1 -f lavfi -i testsrc2=s=" << width
      << "x" << height << ":r=" << RateText(row.rate) << " -vf setfield=" << (TopFirst(row.fields) ? "tff" : "bff")
      << ",separatefields -frames:v " << 2 * FrameCount(row) << " -threads 1 -c:v mjpeg -q:v 4 "
      << ShellQuote(fields + "/field%03d.jpg");
  if (RunCommand(cmd.str()) != 0) return false;
  char name[64];
  for (int k = 0; k < FrameCount(row); ++k) {
    std::vector<uint8_t> frame;
    for (int f = 0; f < 2; ++f) {
      std::snprintf(name, sizeof name, "/field%03d.jpg", 2 * k + f + 1);
      const std::vector<uint8_t> field = ReadWholeFile(fields + name);
      if (field.empty()) return false;
      frame.insert(frame.end(), field.begin(), field.end());
    }
    std::snprintf(name, sizeof name, "/frame%03d.jpg", k + 1);
    if (!WriteWholeFile(fields + name, frame)) return false;
  }
  if (RunCommand("ffmpeg -v error -y -framerate " + std::string(RateText(row.rate)) + " -i " +
                 ShellQuote(fields + "/frame%03d.jpg") + " -c:v copy -f avi " + ShellQuote(path)) != 0)
    return false;
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  const long avih = FindFirst(bytes, "avih"), strh = FindFirst(bytes, "strh"), strf = FindFirst(bytes, "strf");
  if (avih < 0 || strh < 0 || strf < 0) return false;
  PutLE(bytes, size_t(avih) + 8 + 36, uint32_t(height), 4);  // the main header's height
  PutLE(bytes, size_t(strh) + 8 + 54, uint32_t(height), 2);  // the stream's frame rectangle's bottom
  PutLE(bytes, size_t(strf) + 8 + 8, uint32_t(height), 4);   // the bitmap header's height
  // The video properties would describe one field of 288 lines; such cards write none.
  if (const long vprp = FindFirst(bytes, "vprp"); vprp >= 0) std::copy_n("JUNK", 4, bytes.begin() + vprp);
  return WriteWholeFile(path, bytes);
}

// Where the movie atom's box of a name lies (the last one in the file: the movie atom follows the media data);
// -1 when there is none.
long FindBox(const std::vector<uint8_t> &bytes, const char *type) {
  const std::string tag(type);
  auto at = std::find_end(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  return at == bytes.end() ? -1 : long(at - bytes.begin());
}

// A file's video duration in seconds as ffprobe gives it: the stream's, or the file's where the container keeps
// none per stream (Matroska), or its pictures at its rate where it keeps no time at all (an elementary stream).
double DurationOf(const std::string &path, std::map<std::string, std::string> &stream) {
  if (stream["duration"] != "N/A" && !stream["duration"].empty()) return std::atof(stream["duration"].c_str());
  std::string out;
  RunCommand("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + ShellQuote(path), &out);
  if (out.find_first_of("0123456789") != std::string::npos && out.find("N/A") == std::string::npos)
    return std::atof(out.c_str());
  const std::string rate = stream["r_frame_rate"];
  const double perSecond = std::atof(rate.c_str()) / std::atof(rate.substr(rate.find('/') + 1).c_str());
  return std::atof(stream["nb_read_frames"].c_str()) / perSecond;
}

// Field order as ffprobe names it, by which field comes first in time. ffmpeg reads QuickTime's detail 9 as "tb"
// and 14 as "bt" (and writes them so for interleaved pictures): top first and bottom first, as "tt" and "bb".
std::string FieldOrderMeaning(const std::string &probed) {
  if (probed == "tt" || probed == "tb") return "top first";
  if (probed == "bb" || probed == "bt") return "bottom first";
  if (probed == "progressive") return "progressive";
  return "unknown";
}

// A square pixel as ffprobe writes it where the file states no aspect.
std::string AspectMeaning(const std::string &probed) {
  return probed.empty() || probed == "0:1" || probed == "N/A" ? "1:1" : probed;
}

const char *EncoderOf(Video video) {
  switch (video) {
    case Video::kH264: return "libx264";
    case Video::kHevc: return "libx265";
    case Video::kMpeg2: return "mpeg2video";
    case Video::kMpeg4: return "mpeg4";
    case Video::kMjpeg: return "mjpeg";
    case Video::kDv: return "dvvideo";
    case Video::kFfv1:
    case Video::kFfv1Ten: return "ffv1";
    case Video::kHuffyuv: return "huffyuv";
    case Video::kUtVideo: return "utvideo";
    case Video::kRawGrey: return "rawvideo";
    case Video::kMjpegFields: return "mjpeg";
  }
  return "";
}

const char *CodecName(Video video) {
  switch (video) {
    case Video::kH264: return "h264";
    case Video::kHevc: return "hevc";
    case Video::kMpeg2: return "mpeg2video";
    case Video::kMpeg4: return "mpeg4";
    case Video::kMjpeg: return "mjpeg";
    case Video::kDv: return "dvvideo";
    case Video::kFfv1:
    case Video::kFfv1Ten: return "ffv1";
    case Video::kHuffyuv: return "huffyuv";
    case Video::kUtVideo: return "utvideo";
    case Video::kRawGrey: return "rawvideo";
    case Video::kMjpegFields: return "mjpeg";
  }
  return "";
}

// The fixture is what the row says: codec, aspect, fields, reordering and the QuickTime timing boxes.
void ExpectFixtureIsTheRow(const Row &row, const std::string &path, std::map<std::string, std::string> &s) {
  EXPECT_EQ(CodecName(row.video), s["codec_name"]);
  EXPECT_EQ(AspectText(row.aspect), AspectMeaning(s["sample_aspect_ratio"]));
  const std::string fields = FieldOrderMeaning(s["field_order"]);
  if (row.video == Video::kMjpegFields) {
    // Only the pictures' height, half the frame's, says they are fields.
    EXPECT_EQ("unknown", fields);
    EXPECT_EQ("576", s["height"]);
  } else if (row.video == Video::kDv && Interlaced(row.fields) && (row.box == Box::kAvi || row.box == Box::kDv)) {
    // DV's fields come bottom first by its standard; an AVI or raw DV says nothing of them to ffprobe.
    EXPECT_EQ("unknown", fields);
  } else if (Interlaced(row.fields)) {
    EXPECT_EQ(TopFirst(row.fields) ? "top first" : "bottom first", fields);
  } else {
    EXPECT_TRUE(fields == "progressive" || fields == "unknown") << fields;
  }
  // (MPEG-2 streams without B-pictures say 1 too: they do not promise low delay.)
  if (Reorders(row.order)) {
    EXPECT_NE("0", s["has_b_frames"]) << "the fixture's codec does not reorder";
  }
  // Every fourth picture of 50 left out: the pictures last longer than 50 a second would.
  if (row.rate == Rate::kVariable) {
    EXPECT_GT(DurationOf(path, s), (std::atof(s["nb_read_frames"].c_str()) + 1) / 50.0);
  }
  if (QuickTimeKind(row.box)) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    EXPECT_EQ(row.timing == Timing::kEditList, FindBox(bytes, "elst") >= 0);
    if (row.timing == Timing::kNeither) {
      EXPECT_LT(FindBox(bytes, "ctts"), 0);
    } else if (row.timing == Timing::kOffsetsOnly || Reorders(row.order)) {
      EXPECT_GE(FindBox(bytes, "ctts"), 0);
    }
    // A container that states the fields does so in 'fiel'; one that leaves them to the stream has none.
    if (row.fields == Fields::kStreamOnly) {
      EXPECT_LT(FindBox(bytes, "fiel"), 0);
    } else if (row.fields != Fields::kProgressive) {
      EXPECT_GE(FindBox(bytes, "fiel"), 0);
    }
  }
}

class ConformanceTable : public ::testing::TestWithParam<Row> {};

TEST_P(ConformanceTable, RunIntoTwoVuyIsFfmpegsDecode) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  const Row &row = GetParam();
  if (!EncoderExists(EncoderOf(row.video))) GTEST_SKIP() << "ffmpeg has no " << EncoderOf(row.video) << " encoder";
  TempDir dir;
  const std::string name = std::string("src.") + Extension(row.box), src = dir.File(name), out = dir.File("out.mov");
  const std::string command = FixtureCommand(row, src);
  if (row.video == Video::kMjpegFields)
    ASSERT_TRUE(MakeFieldJpegAvi(row, dir, src));
  else
    ASSERT_EQ(0, RunCommand(command)) << command;
  // Neither: the decode order only, as some stream recorders write it (MPEG-2 gets offsets without B-pictures too).
  if (QuickTimeKind(row.box) && row.timing == Timing::kNeither) StripCompositionOffsets(src);
  auto s = ProbeStream(src, "v:0");
  {
    SCOPED_TRACE(command);
    ExpectFixtureIsTheRow(row, src, s);
  }
  if (HasFailure()) return;

  MethodRunOptions run;
  run.source = name;
  run.workers = 2;
  run.projectFieldDefaults = true;
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(kBZ_ProjStateFinished, r.exec);
  EXPECT_EQ(noErr, r.error);
  EXPECT_EQ(noErr, r.save);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";
  if (r.exec != kBZ_ProjStateFinished || r.error != noErr || r.save != noErr) return;

  auto v = ProbeStream(out, "v:0");
  EXPECT_EQ(s["nb_read_frames"], v["nb_frames"]);
  const double sourceSeconds = DurationOf(src, s), resultSeconds = DurationOf(out, v);
  // Within a millisecond: a movie's edit list states the track's length in the movie's time scale (often
  // milliseconds), which the result's last frame keeps.
  EXPECT_NEAR(sourceSeconds, resultSeconds, 0.001) << "source " << sourceSeconds << " s, result " << resultSeconds << " s";
  EXPECT_EQ(AspectMeaning(s["sample_aspect_ratio"]), AspectMeaning(v["sample_aspect_ratio"]));
  // A stream that states nothing of its fields (MPEG-4 Part 2) decodes as progressive pictures, which the result
  // may say; DV's come bottom first by its standard, which the result may say where ffprobe reads nothing.
  const std::string sourceFields = FieldOrderMeaning(s["field_order"]), resultFields = FieldOrderMeaning(v["field_order"]);
  if (row.video == Video::kMjpegFields) {
    // Woven as ffmpeg weaves them, the first field in the lower lines: the result says so.
    EXPECT_EQ("bottom first", resultFields);
  } else if (sourceFields == "unknown") {
    EXPECT_TRUE(resultFields == "unknown" || resultFields == "progressive" ||
                (row.video == Video::kDv && resultFields == "bottom first"))
        << resultFields;
  } else {
    EXPECT_EQ(sourceFields, resultFields);
  }

  int width = 0, height = 0;
  PictureSize(row, &width, &height);
  ExpectLumaOfEveryFrameIsFfmpegs(src, out, width, height, std::atoi(s["nb_read_frames"].c_str()));
}

INSTANTIATE_TEST_SUITE_P(Rows, ConformanceTable, ::testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });


// Fragmented QuickTime and MP4 files, as recorders, cameras and streaming packagers write them: a movie atom
// that describes the tracks (with no samples, or with the first fragment's), then fragments of a second or one
// per key picture, each a fragment atom and the media data it describes. H.264 with B-pictures and AAC sound.
// After a run every picture is ffmpeg's decode of the same index, the sound decodes to ffmpeg's samples of the
// source, and it starts beside the pictures as in the source.
struct FragmentRow {
  const char *name;
  const char *extension;
  const char *muxer;  // ffmpeg's options
  // Seconds later than the file places them that ffmpeg's reader shows the pictures: with signed composition
  // offsets it moves every picture by the largest negative one, so that no picture shows before it decodes.
  double ffmpegPictureDelay = 0;
};

std::ostream &operator<<(std::ostream &os, const FragmentRow &row) { return os << row.name; }

const FragmentRow kFragmentRows[] = {
    {"Mp4PerKeyFrameEmptyMoov", "mp4", "-movflags frag_keyframe+empty_moov -f mp4"},
    {"Mp4PerKeyFrameSamplesInMoov", "mp4", "-movflags frag_keyframe -f mp4"},
    {"Mp4OneSecondEmptyMoov", "mp4", "-frag_duration 1000000 -movflags empty_moov -f mp4"},
    {"MovPerKeyFrameEmptyMoov", "mov", "-movflags frag_keyframe+empty_moov -f mov"},
    {"MovOneSecondSamplesInMoov", "mov", "-frag_duration 1000000 -f mov"},
    // Segment indexes and data offsets from each fragment atom; signed composition offsets (trun version 1).
    {"Mp4Dash", "mp4", "-movflags +dash -f mp4"},
    {"Mp4Cmaf", "mp4", "-movflags +cmaf -f mp4", 1.0 / 25},
};

// The first sound stream as ffmpeg decodes it: 16-bit samples, its channels as they are.
std::string DecodedSound(const std::string &path) {
  std::string bytes;
  RunCommand("ffmpeg -v quiet -threads 1 -i " + ShellQuote(path) + " -map 0:a:0 -f s16le -", &bytes);
  return bytes;
}

class FragmentedTable : public ::testing::TestWithParam<FragmentRow> {};

TEST_P(FragmentedTable, RunIsFfmpegsDecodeWithItsSound) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264 encoder";
  const FragmentRow &row = GetParam();
  TempDir dir;
  const std::string name = std::string("src.") + row.extension, src = dir.File(name), out = dir.File("out.mov");
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=3 -f lavfi -i sine=f=440:r=48000:d=3 -threads 1"
      " -c:v libx264 -preset veryfast -x264-params log-level=none:bframes=2:b-adapt=0:keyint=12:min-keyint=12"
      " -c:a aac -ac 2 " + std::string(row.muxer) + " " + ShellQuote(src);
  ASSERT_EQ(0, RunCommand(command)) << command;
  const std::vector<uint8_t> bytes = ReadWholeFile(src);
  ASSERT_GE(FindFirst(bytes, "moof"), 0) << "the fixture has no fragments";
  auto s = ProbeStream(src, "v:0");

  MethodRunOptions run;
  run.source = name;
  run.workers = 2;
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";
  ASSERT_EQ(kBZ_ProjStateFinished, r.exec) << "error " << r.error;
  ASSERT_EQ(noErr, r.error);
  ASSERT_EQ(noErr, r.save);

  auto v = ProbeStream(out, "v:0");
  EXPECT_EQ(s["nb_read_frames"], v["nb_frames"]);
  ExpectLumaOfEveryFrameIsFfmpegs(src, out, 320, 240, std::atoi(s["nb_read_frames"].c_str()));
  // The cleaned movie starts with its first picture: sound before it is cut there, as for every source.
  auto start = [](const std::string &path, const char *stream) {
    return std::atof(ProbeStream(path, stream)["start_time"].c_str());
  };
  const double lead = start(src, "a:0") - (start(src, "v:0") - row.ffmpegPictureDelay);
  EXPECT_NEAR(std::max(lead, 0.0), start(out, "a:0") - start(out, "v:0"), 1024.0 / 48000)
      << "the source's sound starts " << lead << " s after its pictures";
  const std::string before = DecodedSound(src), after = DecodedSound(out);
  const size_t cut = size_t(std::llround(std::max(-lead, 0.0) * 48000)) * 4;  // 16-bit stereo
  ASSERT_GT(before.size(), cut);
  EXPECT_TRUE(before.compare(cut, std::string::npos, after) == 0)
      << "the sound differs: " << before.size() << " bytes decoded from the source, " << cut << " of them before its "
      << "first picture, " << after.size() << " from the result";
}

INSTANTIATE_TEST_SUITE_P(Rows, FragmentedTable, ::testing::ValuesIn(kFragmentRows),
                         [](const testing::TestParamInfo<FragmentRow> &info) { return std::string(info.param.name); });

}  // namespace
