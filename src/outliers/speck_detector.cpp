// The automatic speck detector.
#include "outliers/speck_detector.h"

#include "engine/runtime/application_errors.h"
#include "engine/runtime/project_types.h"
#include "engine/runtime/shell_senders.h"
#include "general/memory_lists.h"
#include "outliers/motion_chains.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_stage.h"
#include "platform/core/processor_tier.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Raster order, top-left first, as the regions grow.
constexpr SInt32 kNeighbourRow[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr SInt32 kNeighbourCol[8] = {-1, 0, 1, -1, 1, -1, 0, 1};

// Whether any of count flags has a bit of mask set, sixteen flags a step in 64-bit words: the question is asked
// of whole planes and rows, where a flag at a time cost as much as the pass that set them.
bool AnyFlag(const UInt16 *flags, size_t count, UInt16 mask) {
  const UInt64 masks = UInt64(mask) * 0x0001000100010001ULL;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    UInt64 words[4];
    std::memcpy(words, flags + i, sizeof words);
    if (((words[0] | words[1] | words[2] | words[3]) & masks) != 0) return true;
  }
  for (; i < count; ++i)
    if ((flags[i] & mask) != 0) return true;
  return false;
}

// The first column from c on, before end, whose flag has a bit of mask, else end; four flags a 64-bit word:
// first-degree pixels are few, and the scans for them run over every row in each pass of a detection.
SInt32 NextFlagged(const UInt16 *row, SInt32 c, SInt32 end, UInt16 mask) {
  const UInt64 masks = UInt64(mask) * 0x0001000100010001ULL;
  for (; c + 4 <= end; c += 4) {
    UInt64 word;
    std::memcpy(&word, row + c, sizeof word);
    if ((word & masks) != 0) break;
  }
  for (; c < end; ++c)
    if ((row[c] & mask) != 0) return c;
  return end;
}

constexpr UInt16 kFirstDegreeDark = kRG_FirstDegree | 10;  // 26; with kRG_Brighter 2074
// No luminance can lie this far outside any range, so the retries end here at the latest.
constexpr SInt32 kLargestUsefulDistance = 255;

Rect PictureRect(const BZ_OuParams *p) {
  Rect r{};
  BZ_OuParamsToRealFrameBounds(p, &r);
  return r;
}

// The slots the outlier test compares with: the usable range cut to k .. 3k.
void ComparedSlots(const BZ_OuParams *p, SInt32 min, SInt32 max, SInt32 *lo, SInt32 *hi) {
  const SInt32 k = p->sett->numConstPix;
  *lo = std::max(min, k);
  *hi = std::min(max, 3 * k + 1);
}

// The usable neighbouring frames (slot 2k excluded) of the compared slots.
std::vector<const UInt8 *> NeighbourFrames(const BZ_OuParams *p, UInt8 *const *inBuffers, SInt32 lo, SInt32 hi) {
  std::vector<const UInt8 *> frames;
  const SInt32 centre = 2 * p->sett->numConstPix;
  for (SInt32 s = lo; s < hi; ++s)
    if (s != centre && inBuffers[s] != nullptr) frames.push_back(inBuffers[s]);
  return frames;
}

// n pixels of 2 bytes from `from` to `to`. Chained runs are mostly a few pixels long, where a call of memcpy
// costs more than the copy.
inline void CopyPixels(UInt8 *to, const UInt8 *from, SInt32 n) {
  if (n > 16) {
    std::memcpy(to, from, 2 * size_t(n));
    return;
  }
  SInt32 i = 0;
  for (; i + 4 <= n; i += 4) {
    UInt64 four;
    std::memcpy(&four, from + 2 * i, sizeof four);
    std::memcpy(to + 2 * i, &four, sizeof four);
  }
  if (i + 2 <= n) {
    UInt32 two;
    std::memcpy(&two, from + 2 * i, sizeof two);
    std::memcpy(to + 2 * i, &two, sizeof two);
    i += 2;
  }
  if (i < n) {
    UInt16 one;
    std::memcpy(&one, from + 2 * i, sizeof one);
    std::memcpy(to + 2 * i, &one, sizeof one);
  }
}

// The slots [*lo, *hi) pixel q is compared over and its index in each (indexes, 4k + 1 entries): along its
// motion chain when the pixel is marked kBZ_OuMotionAligned and vectors are given, else its own place over
// the compared slots [plainLo, plainHi). Whether the chain was followed.
bool PixelSlots(const BZ_OuParams *p, void *const *mv, SInt32 min, SInt32 max, SInt32 plainLo, SInt32 plainHi,
                const UInt16 *data, SInt32 q, SInt32 *lo, SInt32 *hi, SInt32 *indexes) {
  const SInt32 centre = 2 * p->sett->numConstPix;
  if (mv != nullptr && (data[q] & kBZ_OuMotionAligned) != 0) {
    *lo = centre;
    *hi = centre + 1;
    BZ_GetAlignedPixelIndexes(p, mv, min, max, lo, hi, q, indexes);
    return true;
  }
  *lo = plainLo;
  *hi = plainHi;
  for (SInt32 s = plainLo; s < plainHi; ++s) indexes[s] = q;
  return false;
}

bool TooMany(const BZ_OuParams *p, SInt64 count) { return double(count) > 0.1 * double(p->width) * p->height; }

void PutLine(const char *format, long a = 0, long b = 0, long c = 0) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b, c);
  std::fputs(line, stdout);
}

// Appends a zeroed speck after *last (or as the first) and makes it the last; NULL without memory.
BZ_OuSpeckLE *AppendSpeck(BZ_OuSpeckLE **speckList, BZ_OuSpeckLE **last) {
  BZ_OuSpeckLE *s = nullptr;
  return RG_AppendNewElement(speckList, last, &s) == noErr ? s : nullptr;
}

OSStatus ConstructSpeck(const BZ_OuParams *p, const Rect &picture, UInt16 *data, SInt32 seedNum, SInt32 *pixelList,
                        BZ_OuSpeckLE **speckList, BZ_OuSpeckLE **last) {
  BZ_OuSpeckLE *le = AppendSpeck(speckList, last);
  if (le == nullptr) return memFullErr;
  BZ_OuSpeck &speck = le->speck;
  RG_Region &rgn = speck.rgn;
  const SInt32 width = p->width;
  const UInt16 brightness = data[seedNum] & kRG_Brighter;
  SInt32 count = 0;
  pixelList[count++] = seedNum;
  data[seedNum] |= kRG_InRegion;
  rgn.numFirstDegreePixels = 1;
  rgn.bounds = Rect{SInt16(seedNum / width), SInt16(seedNum % width), SInt16(seedNum / width + 1),
                    SInt16(seedNum % width + 1)};
  if (data[seedNum] & kBZ_OuWindowCut) speck.partiallySandwiched = true;
  for (SInt32 next = 0; next < count; ++next) {
    const SInt32 q = pixelList[next];
    const bool firstDegree = (data[q] & kRG_FirstDegree) != 0;
    const SInt32 row = q / width, col = q % width;
    for (int n = 0; n < 8; ++n) {
      const SInt32 r = row + kNeighbourRow[n], c = col + kNeighbourCol[n];
      if (!RG_InBounds(picture, r, c)) continue;
      const SInt32 i = r * width + c;
      const UInt16 f = data[i];
      if ((f & kRG_InRegion) || (f & kRG_Brighter) != brightness) continue;
      if (!(f & kRG_FirstDegree) && !(firstDegree && (f & kRG_SecondDegree))) continue;
      data[i] = f | kRG_InRegion;
      pixelList[count++] = i;
      if (f & kRG_FirstDegree)
        ++rgn.numFirstDegreePixels;
      else
        ++rgn.numSecDegreePixels;
      RG_AddIndexToBounds(width, i, &rgn.bounds);
      if (f & kBZ_OuWindowCut) speck.partiallySandwiched = true;
    }
  }
  // Room for the three rings, which the edge judgement appends.
  OSStatus err = GL_NewPtr(sizeof(SInt32) * size_t(9) * size_t(count), &rgn.pixels);
  if (err != noErr) return err;
  std::memcpy(rgn.pixels, pixelList, sizeof(SInt32) * size_t(count));
  rgn.numPixels = count;
  rgn.pixelsSize = 9 * count;
  return noErr;
}

// BZ_OuCountSecDegreeOutliers with its rows spread by runner (NULL: all here). Each second-degree pixel is
// counted once, by the row that holds it, when an 8-neighbour in the picture is first-degree: the same count
// as looking around every first-degree pixel, with no list to sort and no row depending on another.
struct SecDegreeCount {
  const UInt16 *data;
  SInt32 width;
  Rect picture;
  mutable std::atomic<SInt32> count;
};

void SecDegreeRows(const void *job, SInt32 firstRow, SInt32 endRow) {
  const SecDegreeCount &c = *static_cast<const SecDegreeCount *>(job);
  const Rect &pic = c.picture;
  SInt32 count = 0;
  for (SInt32 r = pic.top + firstRow; r < pic.top + endRow; ++r) {
    const UInt16 *row = c.data + size_t(r) * size_t(c.width);
    for (SInt32 col = pic.left; col < pic.right; ++col) {
      if (!(row[col] & kRG_SecondDegree)) continue;
      bool beside = false;
      for (int n = 0; n < 8 && !beside; ++n) {
        const SInt32 y = r + kNeighbourRow[n], x = col + kNeighbourCol[n];
        beside = RG_InBounds(pic, y, x) && (c.data[size_t(y) * size_t(c.width) + size_t(x)] & kRG_FirstDegree);
      }
      count += beside ? 1 : 0;
    }
  }
  c.count += count;
}

SInt32 CountSecDegreeOutliers(const BZ_OuParams *ouParams, const UInt16 *data, const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || data == nullptr) return 0;
  SecDegreeCount job{data, ouParams->width, PictureRect(ouParams), {0}};
  BZ_MvRunRows(runner, std::max(0, job.picture.bottom - job.picture.top), SecDegreeRows, &job);
  return job.count.load();
}

// BZ_OuFindSpecks, stopping once the list holds more than maxSpecks specks (maxSpecks < 0: never). A
// detection that finds too many specks raises the distance and finds them all again, so past the limit the
// rest of the frame would only be grown and thrown away: at 1920 x 1080 under grain a frame is passed over up
// to eight times, with thousands of specks in the first passes.
OSStatus FindSpecksUpTo(const BZ_OuParams *ouParams, UInt16 *data, SInt32 *pixelList, BZ_OuSpeckLE **speckList,
                        SInt32 maxSpecks) {
  const Rect picture = PictureRect(ouParams);
  BZ_OuSpeckLE *last = static_cast<BZ_OuSpeckLE *>(LL_GetLastPtr(*speckList));
  SInt32 count = SInt32(LL_PtrListCount(*speckList));
  OSStatus err = noErr;
  // The stop is looked at after each speck made, the only time it can change: the scan for the next start is
  // a test per pixel, over every pixel of the picture in each pass.
  bool stop = maxSpecks >= 0 && count > maxSpecks;
  for (SInt32 r = picture.top; r < picture.bottom && !stop; ++r) {
    const UInt16 *row = data + size_t(r) * size_t(ouParams->width);
    for (SInt32 c = NextFlagged(row, picture.left, picture.right, kRG_FirstDegree); c < picture.right;
         c = NextFlagged(row, c + 1, picture.right, kRG_FirstDegree)) {
      if (row[c] & kRG_InRegion) continue;
      err = ConstructSpeck(ouParams, picture, data, r * ouParams->width + c, pixelList, speckList, &last);
      ++count;
      stop = err != noErr || (maxSpecks >= 0 && count > maxSpecks);
      if (stop) break;
    }
  }
  SInt32 number = kBZ_OuFirstAutoSpeckNum;
  for (BZ_OuSpeckLE *s = *speckList; s != nullptr; s = s->next) s->speck.number = number++;
  return err;
}

// FindSpecksUpTo over bands of picture rows grown at once through runner (NULL: all here), with the same
// specks, pixels, order and flags. A speck is a connected set (8-neighbours of one brightness, a first-degree
// pixel at one end of every link) grown breadth first from its first first-degree pixel in raster order,
// whatever was grown before it: one that lies inside a band without reaching the band's first or last row is
// grown there exactly as over the whole picture. One that reaches a row beside another band may go on there,
// so it is grown again over the whole picture afterwards, from the first pixels in raster order, the first
// of each joined speck growing all of it. Past maxSpecks (>= 0) the list only tells that there are more:
// which specks it holds then, and which pixels carry kRG_InRegion, may differ from the serial scan's.
struct SpeckBand {
  BZ_OuSpeckLE *first = nullptr, *last = nullptr;  // the specks inside, in raster order
  std::vector<SInt32> seamSeeds;                    // first pixels of the specks that reach a seam row
  bool over = false;                                // more than maxSpecks specks inside
  OSStatus err = noErr;
};

struct SpeckBandsJob {
  const BZ_OuParams *p;
  Rect picture;
  UInt16 *data;
  SInt32 *pixelList;
  SInt32 numBands, maxSpecks;
  SpeckBand *bands;
};

void SpeckBandRows(const void *j, SInt32 firstBand, SInt32 endBand) {
  const SpeckBandsJob &job = *static_cast<const SpeckBandsJob *>(j);
  const Rect &pic = job.picture;
  const SInt32 width = job.p->width, numRows = pic.bottom - pic.top;
  for (SInt32 b = firstBand; b < endBand; ++b) {
    SpeckBand &band = job.bands[b];
    const SInt32 top = pic.top + SInt32(SInt64(numRows) * b / job.numBands);
    const SInt32 bottom = pic.top + SInt32(SInt64(numRows) * (b + 1) / job.numBands);
    const Rect rows{SInt16(top), pic.left, SInt16(bottom), pic.right};
    // A band's queue never holds more than its own pixels: bands share the list without overlapping.
    SInt32 *queue = job.pixelList + size_t(top - pic.top) * size_t(width);
    BZ_OuSpeckLE *seams = nullptr, *seamsLast = nullptr;
    SInt32 count = 0;
    // The stop is looked at after each speck made, the only time it can change (as in FindSpecksUpTo).
    for (SInt32 r = top; r < bottom && band.err == noErr && !band.over; ++r)
      for (SInt32 c = NextFlagged(job.data + size_t(r) * size_t(width), pic.left, pic.right, kRG_FirstDegree);
           c < pic.right; c = NextFlagged(job.data + size_t(r) * size_t(width), c + 1, pic.right, kRG_FirstDegree)) {
        const SInt32 q = r * width + c;
        if (job.data[q] & kRG_InRegion) continue;
        BZ_OuSpeckLE *prevLast = band.last;
        band.err = ConstructSpeck(job.p, rows, job.data, q, queue, &band.first, &band.last);
        if (band.err != noErr) break;
        const Rect &bounds = band.last->speck.rgn.bounds;
        if ((bounds.top == top && top > pic.top) || (bounds.bottom == bottom && bottom < pic.bottom)) {
          // Moved to the seam list: its flags are cleared once the band is scanned, not before, or the scan
          // would meet its pixels again.
          BZ_OuSpeckLE *seam = band.last;
          band.last = prevLast;
          if (prevLast != nullptr)
            prevLast->next = nullptr;
          else
            band.first = nullptr;
          (seamsLast != nullptr ? seamsLast->next : seams) = seam;
          seamsLast = seam;
          band.seamSeeds.push_back(q);
        } else if (job.maxSpecks >= 0 && ++count > job.maxSpecks) {
          band.over = true;
          break;
        }
      }
    for (BZ_OuSpeckLE *s = seams; s != nullptr; s = s->next)
      for (SInt32 i = 0; i < s->speck.rgn.numPixels; ++i) job.data[s->speck.rgn.pixels[i]] &= UInt16(~kRG_InRegion);
    BZ_OuDisposeSpeckList(&seams);
  }
}

// BZ_OuAnyTempInSpeck with the plane's rows spread by runner (NULL: all here): a pass over the whole plane
// after every growing, on one worker while the others waited.
bool AnyTempInRows(const BZ_OuParams *p, const UInt16 *data, const BZ_MvRowRunner *runner) {
  struct Job {
    const UInt16 *data;
    size_t width;
    mutable std::atomic<bool> any;
  } job{data, size_t(p->width), {false}};
  BZ_MvRunRows(runner, p->height, [](const void *j, SInt32 firstRow, SInt32 endRow) {
    const Job &job = *static_cast<const Job *>(j);
    const UInt16 *from = job.data + size_t(firstRow) * job.width, *to = job.data + size_t(endRow) * job.width;
    if (AnyFlag(from, size_t(to - from), kBZ_OuRingTemp)) job.any = true;
  }, &job);
  return job.any.load();
}

// Bands of some 45 rows, at most 24: enough for 8 workers to share, few seams to grow again.
SInt32 SpeckBandsFor(const BZ_OuParams *p) {
  const Rect picture = PictureRect(p);
  return std::clamp<SInt32>((picture.bottom - picture.top) / 45, 1, 24);
}

OSStatus FindSpecksInBands(const BZ_OuParams *ouParams, UInt16 *data, SInt32 *pixelList, BZ_OuSpeckLE **speckList,
                           SInt32 maxSpecks, SInt32 numBands, const BZ_MvRowRunner *runner) {
  const Rect picture = PictureRect(ouParams);
  const SInt32 numRows = std::max(0, picture.bottom - picture.top);
  numBands = std::clamp<SInt32>(numBands, 1, std::max<SInt32>(numRows, 1));
  std::vector<SpeckBand> bands(static_cast<size_t>(numBands));
  const SpeckBandsJob job{ouParams, picture, data, pixelList, numBands, maxSpecks, bands.data()};
  BZ_MvRunRows(runner, numBands, SpeckBandRows, &job);

  OSStatus err = noErr;
  bool over = false;
  BZ_OuSpeckLE *inner = nullptr, *innerLast = nullptr;
  for (SpeckBand &band : bands) {
    if (err == noErr) err = band.err;
    over = over || band.over;
    if (band.first == nullptr) continue;
    (innerLast != nullptr ? innerLast->next : inner) = band.first;
    innerLast = band.last;
  }
  // The specks across seams, grown whole in raster order of their first pixels.
  BZ_OuSpeckLE *seams = nullptr, *seamsLast = nullptr;
  if (err == noErr && !over)
    for (const SpeckBand &band : bands)
      for (const SInt32 q : band.seamSeeds)
        if (err == noErr && !(data[q] & kRG_InRegion))
          err = ConstructSpeck(ouParams, picture, data, q, pixelList, &seams, &seamsLast);
  // Both lists are in raster order of first pixels: merged so, after the specks the list held already.
  BZ_OuSpeckLE **tail = speckList;
  while (*tail != nullptr) tail = &(*tail)->next;
  while (inner != nullptr || seams != nullptr) {
    // After a failure a speck may have no pixels: the order no longer matters then.
    const bool innerFirst = seams == nullptr || (inner != nullptr && (err != noErr || inner->speck.rgn.pixels[0] <
                                                                                        seams->speck.rgn.pixels[0]));
    BZ_OuSpeckLE **from = innerFirst ? &inner : &seams;
    *tail = *from;
    *from = (*from)->next;
    tail = &(*tail)->next;
  }
  *tail = nullptr;
  SInt32 number = kBZ_OuFirstAutoSpeckNum;
  for (BZ_OuSpeckLE *s = *speckList; s != nullptr; s = s->next) s->speck.number = number++;
  return err;
}

// Makes room for `needed` entries in the speck's pixel array: `grownSize` entries when it is too small.
OSStatus EnsurePixels(RG_Region *rgn, SInt32 needed, SInt32 grownSize) {
  if (needed <= rgn->pixelsSize) return noErr;
  OSStatus err = GL_SetPtrSizeClear(sizeof(SInt32) * size_t(rgn->pixelsSize), sizeof(SInt32) * size_t(grownSize),
                                    &rgn->pixels);
  if (err == noErr) rgn->pixelsSize = grownSize;
  return err;
}

// One outer ring of the edge: the 8-neighbours inside the picture of the ring starting at `from` (count
// entries) that are in no speck and no ring yet. Each is counted once and scored against the speck's band;
// outside the band a pixel that is not quiet adds its partial score only when partialScores is set.
OSStatus FindOuterRing(const BZ_OuParams *p, const UInt8 *inBuffer, UInt16 *data, BZ_OuSpeck *speck,
                       SInt32 *pixelList, SInt32 from, SInt32 count, bool partialScores, SInt32 *ringSize,
                       bool doubleRoom) {
  RG_Region &rgn = speck->rgn;
  const SInt32 width = p->width;
  const Rect picture = PictureRect(p);
  const bool bright = (data[rgn.pixels[0]] & kRG_Brighter) != 0;
  const float avY = rgn.avColor.Y;
  const float minDiff = float(p->sett->minDiff);
  const SInt32 band = bright ? SInt32(std::min(float(speck->max), avY - minDiff))
                             : SInt32(std::max(float(speck->min), avY + minDiff));
  SInt32 size = 0;
  for (SInt32 j = from; j < from + count; ++j) {
    const SInt32 q = rgn.pixels[j];
    const SInt32 row = q / width, col = q % width;
    for (int n = 0; n < 8; ++n) {
      const SInt32 r = row + kNeighbourRow[n], c = col + kNeighbourCol[n];
      if (!RG_InBounds(picture, r, c)) continue;
      const SInt32 i = r * width + c;
      if (data[i] & (kRG_InRegion | kRG_InnerRing | kBZ_OuRingTemp)) continue;
      data[i] |= kBZ_OuRingTemp;
      pixelList[size++] = i;
      const SInt32 y = inBuffer[2 * i + 1];
      const bool inBand = bright ? y <= band : y >= band;
      if (inBand) {
        speck->numEdgeInBand += 1.0f;
      } else if (!(data[i] & kBZ_OuQuiet)) {
        if (partialScores) {
          if (bright && float(y) <= avY)
            speck->numEdgeInBand += (avY - float(y)) / (avY - float(band));
          else if (!bright && float(y) >= avY)
            speck->numEdgeInBand += (float(y) - avY) / (float(band) - avY);
        }
      } else {
        ++speck->numEdgeConstNotInBand;
      }
      const SInt32 diff = SInt32(float(y) - avY);
      if (diff >= -19 && diff <= 19) ++speck->numEdgeSameColor;
    }
  }
  *ringSize = size;
  const SInt32 needed = from + count + size;
  if (OSStatus err = EnsurePixels(&rgn, needed, doubleRoom ? 2 * needed : needed); err != noErr) return err;
  std::memcpy(rgn.pixels + from + count, pixelList, sizeof(SInt32) * size_t(size));
  return noErr;
}

// Dust on a dark or a bright place is cut short by the end of the code range: a speck 80 levels darker than a
// background at 20 is stored at 0 and shows only 20, less than the outlier distance, though it departed much
// further. A pixel at that end (0 below the range, 255 above it) is first-degree when it lies at least half
// the distance beyond the range, the other frames agree closely there (their range is narrower than the
// quiet tolerance), and one of its 8 neighbours lies at the same end: dust has area, while a lone pixel at the
// end is as likely grain or an overshoot of the picture's own. Like every first-degree pixel it is not quiet.
// range(x, &smallest, &largest) gives the range pixel x was judged against; centreRow is the row's first pixel
// in the centre frame, rowBytes the frame's row length (the rows above and below are read, and the pixels
// beside the row's ends: the frame's margins hold them). Only columns [*from, *to) are looked at; they are
// narrowed to those that hold a luma at 0 or 255 (an empty span when none does), which do not change from
// pass to pass. Returns how many pixels became first-degree.
template <class Range>
SInt32 PromoteClippedPixels(const UInt8 *centreRow, ptrdiff_t rowBytes, SInt32 *from, SInt32 *to, SInt32 d,
                            Range range, UInt16 *out) {
  const SInt32 t = BZ_OuQuietTolerance(d);
  SInt32 promoted = 0;
  auto visit = [&](SInt32 x) {
    const UInt8 *at = centreRow + 2 * ptrdiff_t(x) + 1;
    if (*at != 0 && *at != 255) return;
    const UInt16 f = out[x];
    if (!(f & kRG_SecondDegree)) return;
    const UInt8 end = (f & kRG_Brighter) ? 255 : 0;
    if (*at != end) return;
    UInt8 smallest = 255, largest = 0;
    range(x, &smallest, &largest);
    const SInt32 dist = end == 255 ? SInt32(end) - largest : SInt32(smallest) - SInt32(end);
    if (2 * dist < d || SInt32(largest) - SInt32(smallest) >= t) return;
    bool patch = false;
    for (int n = 0; n < 8 && !patch; ++n) patch = at[kNeighbourRow[n] * rowBytes + 2 * kNeighbourCol[n]] == end;
    if (!patch) return;
    out[x] = UInt16((f & ~(kRG_SecondDegree | kRG_CoverageMask | kBZ_OuQuiet)) | kFirstDegreeDark);
    ++promoted;
  };
  // The end of the code range first: it is rare, so four pixels are passed over at once where none of their
  // luma bytes is 0 or 255 (the chroma bytes set to 1, which is neither).
  auto hasZeroByte = [](UInt64 v) { return ((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) != 0; };
  const SInt32 end = *to;
  SInt32 x = *from, first = end, last = end;
  for (; x + 4 <= end; x += 4) {
    UInt64 word;
    std::memcpy(&word, centreRow + 2 * ptrdiff_t(x), sizeof word);
    const UInt64 luma = (word & 0xFF00FF00FF00FF00ULL) | 0x0001000100010001ULL;
    if (!hasZeroByte(luma) && !hasZeroByte(~luma)) continue;
    first = std::min(first, x);
    last = x + 4;
    for (SInt32 i = x; i < x + 4; ++i) visit(i);
  }
  if (x < end) {
    first = std::min(first, x);
    last = end;
  }
  for (; x < end; ++x) visit(x);
  *from = first;
  *to = first < last ? last : first;
  return promoted;
}

// A first-degree outlier may lie where the block vectors cannot follow it: a cell on the edge of a moving
// object holds the motion of one side for pixels of both, or none, and the pixel is then compared with other
// content. Such a pixel is explained when one of the chains it could follow with a neighbouring cell's
// motion (BZ_MvGetChainsAround) brings it within half the outlier distance of that chain's range (a weight
// of kExplainedWeight or less): it then gets the flag of the chain that explains it best. Dust is not
// explained so, and the soft edge of a speck of little contrast, which any shift of the surroundings brings
// just under the distance, keeps its flag. Returns how many pixels of picture row r stopped being first-degree.
constexpr SInt32 kExplainedWeight = 5;
constexpr SInt32 kMaxChainsAround = 9;

// The ranges of the chains around a first-degree pixel (column col) that ReconsiderAtMotionEdges judges it by,
// each over the chain's usable slots (lowest > highest: none). They do not change with the outlier distance,
// so one pass finds them and the passes after it at larger distances read them.
struct ChainRanges {
  SInt32 col, numChains;
  UInt8 lowest[kMaxChainsAround], highest[kMaxChainsAround];
};

// known (may be NULL): the row's chain ranges from the pass before, in column order; replaced by this pass's.
SInt32 ReconsiderAtMotionEdges(const BZ_OuParams *p, UInt8 *const *inBuffers, SInt32 min, SInt32 max, void *const *mv,
                               SInt32 d, UInt16 *data, const Rect &picture, SInt32 r,
                               std::vector<ChainRanges> *known) {
  const SInt32 centre = 2 * p->sett->numConstPix, width = p->width;
  const UInt8 *frame = inBuffers[centre];
  SInt32 demoted = 0;
  BZ_MvChain chains[kMaxChainsAround];
  std::vector<ChainRanges> found;
  size_t next = 0;
  const UInt16 *row = data + size_t(r) * size_t(width);
  for (SInt32 c = NextFlagged(row, picture.left, picture.right, kRG_FirstDegree); c < picture.right;
       c = NextFlagged(row, c + 1, picture.right, kRG_FirstDegree)) {
    const SInt32 q = r * width + c;
    while (known != nullptr && next < known->size() && (*known)[next].col < c) ++next;
    ChainRanges ranges;
    if (known != nullptr && next < known->size() && (*known)[next].col == c) {
      ranges = (*known)[next];
    } else {
      ranges.col = c;
      ranges.numChains = BZ_MvGetChainsAround(p, mv, min, max, q, chains, kMaxChainsAround);
      for (SInt32 i = 0; i < ranges.numChains; ++i) {
        UInt8 lowest = 255, highest = 0;
        for (SInt32 s = chains[i].minIndex; s < chains[i].maxIndex; ++s) {
          if (s == centre || inBuffers[s] == nullptr) continue;
          const UInt8 y = inBuffers[s][2 * size_t(chains[i].indexes[s]) + 1];
          lowest = std::min(lowest, y);
          highest = std::max(highest, y);
        }
        ranges.lowest[i] = lowest;
        ranges.highest[i] = highest;
      }
    }
    if (known != nullptr) found.push_back(ranges);
    UInt16 best = data[q];
    SInt32 bestKey = 100;  // first-degree; second-degree by their weight (1 to 10), 0 within the range
    for (SInt32 i = 0; i < ranges.numChains && bestKey > 0; ++i) {
      if (ranges.lowest[i] > ranges.highest[i]) continue;  // no usable slot
      UInt16 flag = 0;
      BZ_OuFlagRangeRow(frame + 2 * size_t(q), &ranges.lowest[i], &ranges.highest[i], 1, d, 0, 0, &flag);
      const SInt32 key = (flag & kRG_FirstDegree) ? 100 : (flag & kRG_SecondDegree) ? (flag & 0xF) : 0;
      if (key < bestKey) {
        bestKey = key;
        best = flag;
      }
    }
    if (bestKey <= kExplainedWeight) {
      data[q] = UInt16(best | (data[q] & (kBZ_OuMotionAligned | kBZ_OuWindowCut)));
      ++demoted;
    }
  }
  if (known != nullptr) known->swap(found);
  return demoted;
}

// Whether a place lies within an eighth of a pixel of one, or half way between two.
bool OnPixelOrHalfWay(SInt32 place) {
  const SInt32 part = place & (kBZ_MvPlaceSteps - 1);
  return part <= 2 || part >= kBZ_MvPlaceSteps - 2 || BZ_MvPlaceIsHalfWay(place);
}

// Picture rows [firstRow, endRow) of RequieteAroundSpecks. Each pixel is judged on its own flags and the
// window alone, so rows may be judged anywhere, in any order; a pixel in the reach of two specks is judged
// once (the second finds it quiet).
struct RequieteJob {
  const BZ_OuParams *p;
  UInt8 *const *inBuffers;
  SInt32 min, max;
  void *const *mv;
  UInt16 *data;
  const BZ_OuSpeckLE *speckList;
  const BZ_MvChainSteps *steps;  // the window's steps in use on the calling thread (may be NULL)
};

void RequieteRows(const void *j, SInt32 firstRow, SInt32 endRow) {
  const RequieteJob &job = *static_cast<const RequieteJob *>(j);
  const BZ_OuParams *p = job.p;
  UInt8 *const *inBuffers = job.inBuffers;
  UInt16 *data = job.data;
  const SInt32 centre = 2 * p->sett->numConstPix, width = p->width;
  const SInt32 t = BZ_OuQuietTolerance(p->sett->minDiff);
  const Rect picture = PictureRect(p);
  const UInt8 *frame = inBuffers[centre];
  // The same places as the calling thread finds, found as fast.
  const BZ_MvChainSteps *before = BZ_MvUseChainSteps(job.steps);
  constexpr SInt32 kRingReach = 3;  // the third ring lies at most this far from the speck
  for (const BZ_OuSpeckLE *s = job.speckList; s != nullptr; s = s->next) {
    const Rect &b = s->speck.rgn.bounds;
    const SInt32 top = std::max<SInt32>({b.top - kRingReach, picture.top, picture.top + firstRow});
    const SInt32 bottom = std::min<SInt32>({b.bottom + kRingReach, picture.bottom, picture.top + endRow});
    const SInt32 left = std::max<SInt32>(b.left - kRingReach, picture.left);
    const SInt32 right = std::min<SInt32>(b.right + kRingReach, picture.right);
    for (SInt32 r = top; r < bottom; ++r)
      for (SInt32 c = left; c < right; ++c) {
        const SInt32 q = r * width + c;
        const UInt16 f = data[q];
        if (!(f & kBZ_OuMotionAligned) || (f & (UInt16(kBZ_OuQuiet) | kRG_InRegion))) continue;
        SInt32 placesH[kBZ_OuNumWindowSlots], placesV[kBZ_OuNumWindowSlots], lo = centre, hi = centre + 1;
        BZ_MvGetAlignedPlaces(p, job.mv, job.min, job.max, &lo, &hi, q, placesH, placesV);
        if (lo == centre || hi == centre + 1) continue;
        bool halfWay = false, steady = true;
        for (SInt32 slot = lo; slot < hi; ++slot) {
          if (slot == centre || inBuffers[slot] == nullptr) continue;
          halfWay = halfWay || BZ_MvPlaceIsHalfWay(placesH[slot]) || BZ_MvPlaceIsHalfWay(placesV[slot]);
          steady = steady && OnPixelOrHalfWay(placesH[slot]) && OnPixelOrHalfWay(placesV[slot]);
        }
        if (!halfWay || !steady) continue;
        SInt32 smallest = 255, largest = 0;
        for (SInt32 slot = lo; slot < hi; ++slot) {
          if (slot == centre || inBuffers[slot] == nullptr) continue;
          const SInt32 x = placesH[slot], y = placesV[slot];
          const bool halfX = BZ_MvPlaceIsHalfWay(x), halfY = BZ_MvPlaceIsHalfWay(y);
          const SInt32 x0 = halfX ? x >> 4 : BZ_MvPixelOfPlace(x), y0 = halfY ? y >> 4 : BZ_MvPixelOfPlace(y);
          const SInt32 x1 = halfX ? std::min<SInt32>(x0 + 1, picture.right - 1) : x0;
          const SInt32 y1 = halfY ? std::min<SInt32>(y0 + 1, picture.bottom - 1) : y0;
          const UInt8 *l = inBuffers[slot] + 1;
          auto at = [&](SInt32 px, SInt32 py) { return SInt32(l[2 * (py * width + px)]); };
          const SInt32 v = (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) >> 2;
          smallest = std::min(smallest, v);
          largest = std::max(largest, v);
        }
        const SInt32 y = frame[2 * q + 1];
        if (smallest <= largest && BZ_OuIsQuiet(y, smallest, largest, t))
          data[q] = UInt16(f | kBZ_OuQuiet);
      }
  }
  BZ_MvUseChainSteps(before);
}

// The quiet flag of the pixels a speck's rings may reach, judged again where the chain's places lie half way
// between pixels: the outlier pass meets both pixels of such a place (to flag nothing that half a pixel
// explains), so on texture the range is that of the two pixels, not of the content, and a ring pixel of a pan
// by half pixels is seldom quiet where the same pixel of a whole-pixel pan is. The content of a place half
// way along an axis is read as the mean of its two pixels there instead (the place's pixel otherwise). Only
// for a chain that reaches both ways, whose two sides bracket a place a little off, and whose places all lie
// on pixels or half way (a pan by half pixels, not vectors that wander); a pixel only gains the flag.
// runner (may be NULL): the rows in bands over its threads.
void RequieteAroundSpecks(const BZ_OuParams *p, UInt8 *const *inBuffers, SInt32 min, SInt32 max, void *const *mv,
                          UInt16 *data, const BZ_OuSpeckLE *speckList, const BZ_MvRowRunner *runner) {
  if (mv == nullptr || speckList == nullptr) return;
  const Rect picture = PictureRect(p);
  const RequieteJob job{p, inBuffers, min, max, mv, data, speckList, BZ_MvChainStepsOf(p, mv)};
  BZ_MvRunRows(runner, std::max(0, picture.bottom - picture.top), RequieteRows, &job);
}

// The share of a speck's outer rings that must lie in its band (or be quiet) for it to be dust. A scratch
// runs over whatever the picture shows along its length, whose rings then meet picture of its own brightness
// in places: one is judged by a lower share.
constexpr float kDustEdgeScore = 0.9f;
constexpr float kScratchEdgeScore = 0.75f;

void DropSpeck(BZ_OuSpeckLE **speckList, BZ_OuSpeckLE *s) {
  RG_DisposeRgn(&s->speck.rgn);
  LL_DeletePtr(speckList, &s);
}

// The ranges the first pass of a detection found for the rows with chains, kept for the passes after it: they
// follow each pixel's chain through the window again, and the chains and the ranges they meet do not change with
// the outlier distance, which is all a pass changes. A frame with too many outliers or specks (grain, a busy
// test card) is passed over several times at growing distances; only the first walks the chains.
// The planes are left uninitialised: the marking pass writes every row before any pass reads it, and zeroing
// them first was a serial pass over 8 MB at 1920 x 1080 for each detection. The marks each pixel keeps from
// its chain (kBZ_OuMotionAligned, kBZ_OuWindowCut) are not cached: the flag plane holds them from the pass
// before, as nothing between passes changes them, and a cache of them cost 2 bytes a pixel more. The planes
// are the caller's when it lends them (the stage lends each window job its worker's, written again window
// after window): fresh planes cost a page fault every 4 KB of the first pass, a tenth of its time.
struct RangeCache {
  bool filled = false;    // a pass that marked the chains has filled every row
  UInt8 *lent = nullptr;  // kBZ_OuNumRangePlanes planes of the buffer's size (may be NULL)
  std::unique_ptr<UInt8[]> own;                  // the planes when none were lent
  UInt8 *lowest = nullptr, *highest = nullptr;  // picture rows x columns
  UInt8 *wideLowest = nullptr, *wideHighest = nullptr;
  std::vector<std::vector<ChainRanges>> around;  // per picture row
  // Per picture row, the columns [first, second) where the first pass found a luma at 0 or 255
  // (PromoteClippedPixels); {0, -1}: not looked at yet.
  std::vector<std::pair<SInt32, SInt32>> ends;
};

// What every row of one outlier pass reads, and the count its rows add up.
struct OutlierPass {
  const BZ_OuParams *p;
  UInt8 *const *inBuffers;
  SInt32 min, max, lo, hi, d;
  UInt16 cut;
  UInt16 *data;
  void *const *mv;
  const BZ_MvChainSteps *steps;  // the window's chains (NULL: none, no vectors or no vector grid)
  bool markChains;               // mark the pixels of complete chains first (their marks are clear)
  bool oneSided;                 // no frame is compared on one side (a movie's first or last, beside a cut)
  RangeCache *cache;             // the first pass's ranges (NULL: none kept)
  std::vector<const UInt8 *> frames;
  Rect picture;
  mutable std::atomic<SInt32> numFirst;  // the rows add theirs from every thread
};

// The range of luma at pixel q's own place over the compared frames.
void OwnPlaceRange(const OutlierPass &pass, size_t q, UInt8 *smallest, UInt8 *largest) {
  UInt8 small = 255, large = 0;
  for (const UInt8 *f : pass.frames) {
    const UInt8 y = f[2 * q + 1];
    small = std::min(small, y);
    large = std::max(large, y);
  }
  *smallest = small;
  *largest = large;
}

// Whether the vector of pixel q's cell towards a side of the window that exists is found and carries q out of
// the picture (as a chain's step would be taken): its content has just come into view, or is about to leave.
bool CarriedOutOfPicture(const OutlierPass &pass, SInt32 q) {
  const BZ_OuParams *p = pass.p;
  const SInt32 centre = 2 * p->sett->numConstPix, width = p->width;
  const SInt32 numH = BZ_MvNumVectors(p->inWidth, 8), numV = BZ_MvNumVectors(p->inHeight, 8);
  if (numH <= 0 || numV <= 0) return false;
  const Rect &pic = pass.picture;
  const SInt32 h = q % width, v = q / width;
  const SInt32 cell =
      std::clamp((v - pic.top - 2) / 4, 0, numV - 1) * numH + std::clamp((h - pic.left - 2) / 4, 0, numH - 1);
  auto leaves = [&](const void *vectors, SInt32 entry) {
    if (vectors == nullptr) return false;
    const BZ_OuMotionVec &vec = static_cast<const BZ_OuMotionVec *>(vectors)[2 * cell + entry];
    if (!(vec.minDiff < kBZ_MvMaxFoundDiff)) return false;
    const SInt32 nh = SInt32(double(h) + double(vec.dx) + 0.5), nv = SInt32(double(v) + double(vec.dy) + 0.5);
    return !RG_InBounds(pic, nv, nh);
  };
  return (centre + 1 < pass.max && leaves(pass.mv[centre], 0)) ||
         (centre - 1 >= pass.min && leaves(pass.mv[centre - 1], 1));
}

// The picture rows [firstRow, endRow) (counted from the picture's top) of a pass. A pixel marked
// kBZ_OuMotionAligned is compared over the slots its chain reaches, at the places it leads to; other pixels
// over the compared slots at their own place.
void OutlierRows(const void *job, SInt32 firstRow, SInt32 endRow) {
  const OutlierPass &pass = *static_cast<const OutlierPass *>(job);
  const BZ_OuParams *p = pass.p;
  const SInt32 k = p->sett->numConstPix, centreSlot = 2 * k, width = p->width;
  const Rect &picture = pass.picture;
  const SInt32 cols = picture.right - picture.left;
  const UInt8 *centre = pass.inBuffers[centreSlot];
  const bool anyChains = pass.steps != nullptr && !pass.frames.empty();
  const UInt8 *rows[kBZ_OuNumWindowSlots] = {};
  std::vector<UInt8> ownLowest, ownHighest, minIndex, maxIndex;
  // A window that reaches one way only has no frame on the other side to make up for a place a fraction of a
  // pixel off: a pixel is first-degree there only when it lies outside the range of the pixels around each
  // place too, else it is second-degree at most. Everything else (second-degree pixels, which grow a speck
  // to its soft edge, and quiet ones, which judge its rings) still comes from the places' own pixels.
  const bool wide = anyChains && pass.oneSided;
  std::vector<UInt8> ownWideLowest, ownWideHighest;
  std::vector<UInt16> wideFlags;
  if (anyChains) {
    for (auto *v : {&ownLowest, &ownHighest, &minIndex, &maxIndex}) v->resize(size_t(cols));
  }
  if (wide) {
    ownWideLowest.resize(size_t(cols));
    ownWideHighest.resize(size_t(cols));
    wideFlags.resize(size_t(cols));
  }
  SInt32 numFirst = 0;
  for (SInt32 r = picture.top + firstRow; r < picture.top + endRow; ++r) {
    const size_t rowStart = size_t(r) * size_t(width) + size_t(picture.left);
    UInt16 *out = pass.data + rowStart;
    const UInt8 *centreRow = centre + 2 * rowStart;
    const bool chained =
        anyChains && (pass.markChains || AnyFlag(out, size_t(cols), UInt16(kBZ_OuMotionAligned)));
    // The row's ranges: in the cache when there is one (the marking pass fills it in place, later passes
    // read it there), else in this band's own rows.
    UInt8 *lowest = ownLowest.data(), *highest = ownHighest.data();
    UInt8 *wideLowest = ownWideLowest.data(), *wideHighest = ownWideHighest.data();
    SInt32 rowFirst = 0;
    if (!chained) {
      for (size_t i = 0; i < pass.frames.size(); ++i) rows[i] = pass.frames[i] + 2 * rowStart;
      rowFirst += BZ_OuFlagOutlierRowUni(gBZ.procInfo.hasSSE3, rows, SInt32(pass.frames.size()), centreRow, cols,
                                         pass.d, pass.cut, out);
    } else {
      if (RangeCache *cache = pass.cache; cache != nullptr) {
        const size_t at = size_t(r - picture.top) * size_t(cols);
        lowest = cache->lowest + at;
        highest = cache->highest + at;
        if (wide) {
          wideLowest = cache->wideLowest + at;
          wideHighest = cache->wideHighest + at;
        }
      }
      // The marks each pixel keeps from its chain: the pass before left them in the flags when the cache is
      // filled, else they are set here, and the flags are computed around them.
      if (pass.cache == nullptr || !pass.cache->filled) {
        // Every pixel's chain and the range it meets; the pixels not followed take their own place's below.
        BZ_MvGetRowRangesAndNearby(pass.steps, width, pass.min, pass.max, pass.inBuffers, r, picture.left,
                                   picture.right, minIndex.data(), maxIndex.data(), lowest, highest,
                                   wide ? wideLowest : nullptr, wide ? wideHighest : nullptr);
        // With the window whole, a row's marks come from the kernel, and only the pixels it leaves (no
        // complete chain) take their own place's range.
        const bool whole = pass.markChains && pass.cut == 0 && !wide;
        const SInt32 numLeft =
            whole ? BZ_OuMarkWholeChainsRowUni(gBZ.procInfo.hasSSE3, minIndex.data(), maxIndex.data(), k, cols,
                                               UInt16(kBZ_OuMotionAligned), UInt16(kBZ_OuWindowCut), lowest, highest,
                                               out)
                  : cols;
        for (SInt32 x = 0; x < cols && numLeft > 0; ++x) {
          if (whole) {
            if (out[x] == 0) OwnPlaceRange(pass, rowStart + size_t(x), &lowest[size_t(x)], &highest[size_t(x)]);
            continue;
          }
          const SInt32 plo = minIndex[size_t(x)], phi = maxIndex[size_t(x)];
          // A complete chain is followed. Where the window reaches one way only (a movie's first and last
          // frames, the frames beside a cut) so is a partial one, as far as it goes on the side that exists:
          // the pixel's own place in those frames holds other content once the picture moves. A pixel that
          // the motion carries out of the picture there (picture just come into view, or about to leave) has
          // nothing to be compared with and is never flagged; one whose vector was not found is compared at
          // its own place, as elsewhere.
          const bool followed =
              pass.markChains ? (phi - 1 - plo == 2 * k ||
                                 (pass.cut != 0 && (phi - plo > 1 || CarriedOutOfPicture(pass, SInt32(rowStart) + x))))
                              : (out[x] & kBZ_OuMotionAligned) != 0;
          if (followed) {
            if (lowest[size_t(x)] > highest[size_t(x)]) {
              lowest[size_t(x)] = 0;
              highest[size_t(x)] = 255;
            }
            if (wide && wideLowest[size_t(x)] > wideHighest[size_t(x)]) {
              wideLowest[size_t(x)] = 0;
              wideHighest[size_t(x)] = 255;
            }
            out[x] = UInt16(kBZ_OuMotionAligned | ((plo <= k && phi > 3 * k) ? 0 : kBZ_OuWindowCut));
            continue;
          }
          OwnPlaceRange(pass, rowStart + size_t(x), &lowest[size_t(x)], &highest[size_t(x)]);
          if (wide) {
            wideLowest[size_t(x)] = lowest[size_t(x)];
            wideHighest[size_t(x)] = highest[size_t(x)];
          }
          out[x] = pass.cut;
        }
      }
      rowFirst += BZ_OuFlagRangeRowUni(gBZ.procInfo.hasSSE3, centreRow, lowest, highest, cols, pass.d, 0,
                                       UInt16(kBZ_OuMotionAligned | kBZ_OuWindowCut), out);
      if (wide && rowFirst > 0) {
        BZ_OuFlagRangeRowUni(gBZ.procInfo.hasSSE3, centreRow, wideLowest, wideHighest, cols, pass.d, 0, 0,
                             wideFlags.data());
        for (SInt32 x = 0; x < cols; ++x)
          if ((out[x] & kRG_FirstDegree) && !(wideFlags[size_t(x)] & kRG_FirstDegree)) {
            out[x] = UInt16((out[x] & ~kFirstDegreeDark) | kRG_SecondDegree | 10);
            --rowFirst;
          }
      }
    }
    // The range each pixel was judged against, for the few the end of the code range may have cut short: on a
    // row with chains the one found above (the wider one where the window reaches one way only), else that of
    // the pixel's own place.
    SInt32 endsFrom = 0, endsTo = cols;
    std::pair<SInt32, SInt32> *ends = pass.cache != nullptr ? &pass.cache->ends[size_t(r - picture.top)] : nullptr;
    if (ends != nullptr && ends->second >= 0) std::tie(endsFrom, endsTo) = *ends;
    rowFirst += PromoteClippedPixels(
        centreRow, 2 * ptrdiff_t(width), &endsFrom, &endsTo, pass.d,
        [&](SInt32 x, UInt8 *smallest, UInt8 *largest) {
          if (chained) {
            *smallest = wide ? wideLowest[size_t(x)] : lowest[size_t(x)];
            *largest = wide ? wideHighest[size_t(x)] : highest[size_t(x)];
            return;
          }
          OwnPlaceRange(pass, rowStart + size_t(x), smallest, largest);
        },
        out);
    if (ends != nullptr) *ends = {endsFrom, endsTo};
    // A row without first-degree pixels has none to reconsider; its chain ranges from the pass before stay
    // valid (they do not depend on the distance).
    if (anyChains && rowFirst > 0)
      rowFirst -=
          ReconsiderAtMotionEdges(p, pass.inBuffers, pass.min, pass.max, pass.mv, pass.d, pass.data, picture, r,
                                  pass.cache != nullptr ? &pass.cache->around[size_t(r - picture.top)] : nullptr);
    numFirst += rowFirst;
  }
  pass.numFirst += numFirst;
}

// BZ_OuFindOutliers, its rows spread by runner (NULL: all here). markChains: the flags are clear, and every
// pixel whose chain is complete is marked kBZ_OuMotionAligned as it is compared (BZ_SetInMvChain's marks).
// cache (may be NULL): a marking pass fills it, a later pass of the same window reads its ranges from it.
OSStatus FindOutliers(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, SInt32 minInBufferIndex,
                      SInt32 maxInBufferIndex, UInt16 *data, void *const *mv, bool markChains,
                      const BZ_MvRowRunner *runner, RangeCache *cache, SInt32 *numFirstDegreeOutliers) {
  if (numFirstDegreeOutliers != nullptr) *numFirstDegreeOutliers = 0;
  if (ouParams == nullptr || ouParams->sett == nullptr || inBuffers == nullptr || data == nullptr ||
      numFirstDegreeOutliers == nullptr)
    return paramErr;
  const SInt32 k = ouParams->sett->numConstPix;
  if (k < 1 || 4 * k + 1 > kBZ_OuNumWindowSlots || inBuffers[2 * k] == nullptr) return paramErr;
  OutlierPass pass{};
  pass.p = ouParams;
  pass.inBuffers = inBuffers;
  pass.min = minInBufferIndex;
  pass.max = maxInBufferIndex;
  ComparedSlots(ouParams, minInBufferIndex, maxInBufferIndex, &pass.lo, &pass.hi);
  pass.frames = NeighbourFrames(ouParams, inBuffers, pass.lo, pass.hi);
  pass.d = std::max<SInt32>(0, ouParams->sett->minDiff);
  pass.cut = (pass.lo <= k && pass.hi > 3 * k) ? 0 : kBZ_OuWindowCut;
  pass.oneSided = pass.lo >= 2 * k || pass.hi <= 2 * k + 1;
  pass.data = data;
  pass.mv = mv;
  pass.markChains = markChains && mv != nullptr;
  pass.picture = PictureRect(ouParams);
  // Every pixel of a row reads the same few cells of the same arrays: their steps, made once, are followed,
  // whoever made them, so that every pixel meets the same ranges (halves of a pixel, one-sided windows). A
  // picture without a vector grid has no chain to follow.
  BZ_MvChainSteps own{};
  pass.steps = BZ_MvChainStepsOf(ouParams, mv);
  if (mv != nullptr && pass.steps == nullptr) {
    if (OSStatus err = BZ_MvMakeChainSteps(ouParams, mv, &own); err != noErr) return err;
    if (own.cellOfH != nullptr) pass.steps = &own;
  }
  const SInt32 numRows = std::max(0, pass.picture.bottom - pass.picture.top);
  const bool fillCache = cache != nullptr && pass.markChains && pass.steps != nullptr && !pass.frames.empty();
  pass.cache = cache != nullptr && (fillCache || cache->filled) ? cache : nullptr;
  if (fillCache) {
    // A picture's planes fit in those of the buffer's size the caller lends.
    const size_t plane = size_t(numRows) * size_t(std::max(0, pass.picture.right - pass.picture.left));
    const size_t numPlanes = pass.oneSided ? 4 : 2;
    UInt8 *planes = cache->lent;
    if (planes == nullptr) {
      cache->own.reset(new (std::nothrow) UInt8[numPlanes * plane]);
      planes = cache->own.get();
    }
    cache->around.assign(size_t(numRows), {});
    cache->ends.assign(size_t(numRows), {0, -1});
    if (planes == nullptr) {
      BZ_MvDisposeChainSteps(&own);
      return memFullErr;
    }
    cache->lowest = planes;
    cache->highest = planes + plane;
    cache->wideLowest = pass.oneSided ? planes + 2 * plane : nullptr;
    cache->wideHighest = pass.oneSided ? planes + 3 * plane : nullptr;
  }
  BZ_MvRunRows(runner, numRows, OutlierRows, &pass);
  if (fillCache) cache->filled = true;
  BZ_MvDisposeChainSteps(&own);
  const SInt32 numFirst = pass.numFirst.load();
  *numFirstDegreeOutliers = numFirst;
  return TooMany(ouParams, numFirst) ? OSStatus(kBZ_OuTooManyOutliersErr) : noErr;
}


}  // namespace

OSStatus BZ_OuCalcSpeckList(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                            void *const *mv, UInt16 *data, SInt32 *pixelList, BZ_OuSpeckLE **speckList) {
  return BZ_OuCalcSpeckListInRows(ouParams, inBuffers, avPixelDiff, mv, data, pixelList, speckList, nullptr);
}

OSStatus BZ_OuCalcSpeckListInRows(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                                  void *const *mv, UInt16 *data, SInt32 *pixelList, BZ_OuSpeckLE **speckList,
                                  const BZ_MvRowRunner *runner, UInt8 *rangePlanes) {
  if (ouParams == nullptr || ouParams->sett == nullptr || inBuffers == nullptr || avPixelDiff == nullptr ||
      data == nullptr || pixelList == nullptr || speckList == nullptr)
    return paramErr;
  const SInt32 k = ouParams->sett->numConstPix;
  if (k < 1 || 4 * k + 1 > kBZ_OuNumWindowSlots || ouParams->numInBuffers != 4 * k + 1 ||
      inBuffers[2 * k] == nullptr || ouParams->width <= 0 || ouParams->height <= 0)
    return paramErr;
  BZ_OuDisposeSpeckList(speckList);
  // The plane (4 MB at 1920 x 1080) is cleared in bands too: on one worker it held the others up.
  struct Clear {
    UInt16 *data;
    size_t width;
  } clear{data, size_t(ouParams->width)};
  BZ_MvRunRows(runner, ouParams->height, [](const void *j, SInt32 firstRow, SInt32 endRow) {
    const Clear &c = *static_cast<const Clear *>(j);
    std::memset(c.data + size_t(firstRow) * c.width, 0, sizeof(UInt16) * c.width * size_t(endRow - firstRow));
  }, &clear);

  // Other workers read the project's settings at the same time: the distance is raised in a copy.
  BZ_OuSett sett = *ouParams->sett;
  BZ_OuParams params = *ouParams;
  params.sett = &sett;
  SInt32 min = 0, max = 0, lo = 0, hi = 0;
  BZ_OuGetInBufferIndexBounds(sett.maxAvPixelDiff, inBuffers, params.numInBuffers, avPixelDiff, &min, &max);
  ComparedSlots(&params, min, max, &lo, &hi);
  // Without a neighbouring frame every pixel would lie outside an empty range: nothing can be told apart.
  if (NeighbourFrames(&params, inBuffers, lo, hi).empty()) return noErr;
  // Pixels whose content can be followed through the whole window are compared where it went: the first
  // pass marks them.
  bool markChains = mv != nullptr;
  RangeCache cache;
  cache.lent = rangePlanes;

  bool eventSent = false;
  SInt32 numSpecks = 0;
  do {
    BZ_OuDisposeSpeckList(speckList);
    PutLine("Making speck list\n");
    for (;;) {
      SInt32 numFirst = 0, numSec = 0;
      OSStatus err = FindOutliers(&params, inBuffers, min, max, data, mv, markChains, runner, &cache, &numFirst);
      markChains = false;
      if (err != noErr && err != kBZ_OuTooManyOutliersErr) return err;
      // A second-degree pixel counts only beside a first-degree one, so there are at most 8 for each: where
      // even that many would not be too many, the count could not change the outcome, and a pass over the
      // whole plane is saved (under grain a frame takes several passes, none of them near the limit).
      const bool countSec = err == noErr && TooMany(&params, SInt64(numFirst) * 9);
      if (countSec) {
        numSec = CountSecDegreeOutliers(&params, data, runner);
        PutLine("minDiff = %ld, numFirstDegreeOutliers = %ld, numSecDegreeOutliers = %ld\n", sett.minDiff, numFirst,
                numSec);
      } else {
        PutLine("minDiff = %ld, numFirstDegreeOutliers = %ld, numSecDegreeOutliers not counted (at most %ld)\n",
                sett.minDiff, numFirst, 8 * long(numFirst));
      }
      if (!TooMany(&params, SInt64(numFirst) + numSec) || sett.minDiff > kLargestUsefulDistance) break;
      // Told only of the frame the user previews: an analysis's frames are nobody's question.
      if (params.previewing && !eventSent) {
        eventSent = true;
        if (OSStatus e = BZ_OuSendTooManyOutliersEvent(); e != noErr)
          PutLine("BZ_OuCalcSpeckList: too-many-outliers event not posted, error %ld\n", e);
      }
      sett.minDiff += 5;
    }
    sett.minDiff += 5;
    // Past kBZ_OuMaxNumSpecks the list is only counted to be thrown away, unless no larger distance is left.
    // Where the rows are spread over the workers the specks are grown in bands too: one worker growing them
    // all held the others up several times a window.
    const bool retryLeft = sett.minDiff <= kLargestUsefulDistance;
    const SInt32 maxSpecks = retryLeft ? kBZ_OuMaxNumSpecks : -1;
    if (OSStatus err = runner != nullptr ? FindSpecksInBands(&params, data, pixelList, speckList, maxSpecks,
                                                             SpeckBandsFor(&params), runner)
                                         : FindSpecksUpTo(&params, data, pixelList, speckList, maxSpecks);
        err != noErr)
      return err;
    numSpecks = LL_PtrListCount(*speckList);
    if (AnyTempInRows(&params, data, runner)) PutLine("BZ_OuCalcSpeckList: ring flags left in the plane\n");
    PutLine(retryLeft && numSpecks > kBZ_OuMaxNumSpecks ? "Speck count > %ld\n" : "Speck count = %ld\n",
            retryLeft && numSpecks > kBZ_OuMaxNumSpecks ? long(kBZ_OuMaxNumSpecks) : long(numSpecks));
  } while (numSpecks > kBZ_OuMaxNumSpecks && sett.minDiff <= kLargestUsefulDistance);
  sett.minDiff = ouParams->sett->minDiff;

  const UInt8 *centre = inBuffers[2 * k];
  BZ_OuCheckSandwiching(&params, avPixelDiff, inBuffers, data, mv, *speckList, runner);
  BZ_OuCalcSpecksProperties(&params, centre, data, *speckList, runner);
  RequieteAroundSpecks(&params, inBuffers, min, max, mv, data, *speckList, runner);
  // Each speck's rings and holes are found where its reach meets no other's on another thread: bands of rows
  // at once, with the same flags, rings and holes as in list order.
  const SInt32 numBands = runner != nullptr ? SpeckBandsFor(&params) : 1;
  if (OSStatus err = BZ_OuAnalyzeEdgeInBands(&params, centre, data, speckList, pixelList, numBands, runner);
      err != noErr)
    return err;
  return BZ_OuFindHolesInSpecksInBands(&params, data, *speckList, pixelList, numBands, runner);
}


OSStatus BZ_OuFindOutliers(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, SInt32 minInBufferIndex,
                           SInt32 maxInBufferIndex, UInt16 *data, void *const *mv,
                           SInt32 *numFirstDegreeOutliers) {
  return FindOutliers(ouParams, inBuffers, minInBufferIndex, maxInBufferIndex, data, mv, false, nullptr, nullptr,
                      numFirstDegreeOutliers);
}

SInt32 BZ_OuCountSecDegreeOutliers(const BZ_OuParams *ouParams, const UInt16 *data) {
  return CountSecDegreeOutliers(ouParams, data, nullptr);
}

OSStatus BZ_OuFindSpecks(const BZ_OuParams *ouParams, UInt16 *data, SInt32 *pixelList, BZ_OuSpeckLE **speckList) {
  if (ouParams == nullptr || data == nullptr || pixelList == nullptr || speckList == nullptr) return paramErr;
  return FindSpecksUpTo(ouParams, data, pixelList, speckList, -1);
}

OSStatus BZ_OuFindSpecksInBands(const BZ_OuParams *ouParams, UInt16 *data, SInt32 *pixelList,
                                BZ_OuSpeckLE **speckList, SInt32 maxSpecks, SInt32 numBands,
                                const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || data == nullptr || pixelList == nullptr || speckList == nullptr || numBands < 1)
    return paramErr;
  return FindSpecksInBands(ouParams, data, pixelList, speckList, maxSpecks, numBands, runner);
}

OSStatus BZ_OuConstructSpeck(const BZ_OuParams *ouParams, UInt16 *data, SInt32 seedNum, SInt32 *pixelList,
                             BZ_OuSpeckLE **speckList) {
  if (ouParams == nullptr || data == nullptr || pixelList == nullptr || speckList == nullptr || seedNum < 0 ||
      seedNum >= ouParams->width * ouParams->height)
    return paramErr;
  BZ_OuSpeckLE *last = static_cast<BZ_OuSpeckLE *>(LL_GetLastPtr(*speckList));
  return ConstructSpeck(ouParams, PictureRect(ouParams), data, seedNum, pixelList, speckList, &last);
}

namespace {

// A pass over the specks of a list, each speck judged on its own from read-only inputs and writing only its
// own fields, so the specks may be taken in any order on any thread and the results are those of one
// thread in list order. They are handed out one at a time, the largest first: a few large specks cost most
// of a pass, and taken last they kept one thread busy while the others waited.
struct SpeckPass {
  std::vector<BZ_OuSpeck *> specks;  // largest first, list order among equals
  const BZ_MvChainSteps *steps;      // the window's steps in use on the calling thread (may be NULL)
  void (*each)(const void *job, BZ_OuSpeck *speck);
  const void *job;
  mutable std::atomic<size_t> next{0};
};

void SpeckPassRows(const void *j, SInt32, SInt32) {
  const SpeckPass &pass = *static_cast<const SpeckPass *>(j);
  // The chains followed through the calling thread's steps: the same places, found as fast.
  const BZ_MvChainSteps *before = BZ_MvUseChainSteps(pass.steps);
  for (size_t n = pass.next++; n < pass.specks.size(); n = pass.next++) pass.each(pass.job, pass.specks[n]);
  BZ_MvUseChainSteps(before);
}

void RunOverSpecks(const BZ_MvRowRunner *runner, BZ_OuSpeckLE *speckList, const BZ_MvChainSteps *steps,
                   void (*each)(const void *job, BZ_OuSpeck *speck), const void *job) {
  if (runner == nullptr || speckList == nullptr || speckList->next == nullptr) {
    for (BZ_OuSpeckLE *s = speckList; s != nullptr; s = s->next) each(job, &s->speck);
    return;
  }
  SpeckPass pass{{}, steps, each, job};
  for (BZ_OuSpeckLE *s = speckList; s != nullptr; s = s->next) pass.specks.push_back(&s->speck);
  std::stable_sort(pass.specks.begin(), pass.specks.end(),
                   [](const BZ_OuSpeck *a, const BZ_OuSpeck *b) { return a->rgn.numPixels > b->rgn.numPixels; });
  BZ_MvRunRows(runner, SInt32(pass.specks.size()), SpeckPassRows, &pass);
}

struct SandwichJob {
  const BZ_OuParams *p;
  UInt8 *const *inBuffers;
  const UInt16 *data;
  void *const *chains;  // NULL: every pixel read in place
  SInt32 min, max, lo, hi;
};

// A speck's min and max: the luminance its pixels meet in the compared slots.
void SandwichSpeck(const void *j, BZ_OuSpeck *speck) {
  const SandwichJob &job = *static_cast<const SandwichJob *>(j);
  const SInt32 centre = 2 * job.p->sett->numConstPix;
  SInt32 largest = 0, smallest = 255;
  for (SInt32 i = 0; i < speck->rgn.numPixels && speck->rgn.pixels != nullptr; ++i) {
    SInt32 indexes[kBZ_OuNumWindowSlots], plo = 0, phi = 0;
    PixelSlots(job.p, job.chains, job.min, job.max, job.lo, job.hi, job.data, speck->rgn.pixels[i], &plo, &phi,
               indexes);
    for (SInt32 slot = plo; slot < phi; ++slot) {
      if (slot == centre || job.inBuffers[slot] == nullptr) continue;
      const SInt32 y = job.inBuffers[slot][2 * size_t(indexes[slot]) + 1];
      largest = std::max(largest, y);
      smallest = std::min(smallest, y);
    }
  }
  speck->max = largest;
  speck->min = smallest;
}

struct PropertiesJob {
  const BZ_OuParams *p;
  const UInt8 *inBuffer;
  const UInt16 *data;
};

void SpeckProperties(const void *j, BZ_OuSpeck *speck) {
  const PropertiesJob &job = *static_cast<const PropertiesJob *>(j);
  BZ_CalcSpeckProperties(job.p, job.inBuffer, job.data, speck);
}

}  // namespace

void BZ_OuAddThirdDegreePixelsToSpecks(const BZ_OuParams *ouParams, UInt16 *data, BZ_OuSpeckLE *speckList) {
  if (ouParams == nullptr || data == nullptr) return;
  const Rect picture = PictureRect(ouParams);
  const SInt32 width = ouParams->width;
  for (BZ_OuSpeckLE *s = speckList; s != nullptr; s = s->next) {
    RG_Region &rgn = s->speck.rgn;
    if (rgn.pixels == nullptr) continue;
    const SInt32 grown = rgn.numPixels;
    for (SInt32 j = 0; j < grown; ++j) {
      const SInt32 q = rgn.pixels[j];
      for (int n = 0; n < 8; ++n) {
        const SInt32 r = q / width + kNeighbourRow[n], c = q % width + kNeighbourCol[n];
        if (!RG_InBounds(picture, r, c)) continue;
        const SInt32 i = r * width + c;
        if ((data[i] & (kRG_SecondDegree | kRG_InRegion | kRG_ThirdDegree)) != kRG_SecondDegree) continue;
        // Eight neighbours per grown pixel at most: the array's room of 9 x its size always suffices.
        if (rgn.numPixels >= rgn.pixelsSize) continue;
        data[i] |= kRG_ThirdDegree;
        rgn.pixels[rgn.numPixels++] = i;
        ++rgn.numThirdDegreePixels;
        RG_AddIndexToBounds(width, i, &rgn.bounds);
      }
    }
    BZ_OuClearInSpeckTempFlag(width, &rgn.bounds, data);
  }
}

void BZ_OuCheckSandwiching(const BZ_OuParams *ouParams, const SInt32 *avPixelDiff, UInt8 *const *inBuffers,
                           const UInt16 *data, void *const *mv, BZ_OuSpeckLE *speckList,
                           const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || ouParams->sett == nullptr || avPixelDiff == nullptr || inBuffers == nullptr) return;
  SandwichJob job{ouParams, inBuffers, data, nullptr, 0, 0, 0, 0};
  BZ_OuGetInBufferIndexBounds(ouParams->sett->maxAvPixelDiff, inBuffers, ouParams->numInBuffers, avPixelDiff,
                              &job.min, &job.max);
  ComparedSlots(ouParams, job.min, job.max, &job.lo, &job.hi);
  // As in the outlier pass: a pixel with a motion chain is read where its chain leads.
  job.chains = data != nullptr ? mv : nullptr;
  RunOverSpecks(runner, speckList, job.chains != nullptr ? BZ_MvChainStepsOf(ouParams, job.chains) : nullptr,
                SandwichSpeck, &job);
}

void BZ_OuCalcSpecksProperties(const BZ_OuParams *ouParams, const UInt8 *inBuffer, const UInt16 *data,
                               BZ_OuSpeckLE *speckList, const BZ_MvRowRunner *runner) {
  const PropertiesJob job{ouParams, inBuffer, data};
  RunOverSpecks(runner, speckList, nullptr, SpeckProperties, &job);
}

namespace {

// How far around its bounds a speck's edge and holes read and write the flag plane: the third ring lies 3
// pixels out, and its flags are cleared there.
constexpr SInt32 kSpeckReach = 4;

struct Box {
  SInt32 top, left, bottom, right;
  bool Meets(const Box &o) const { return top < o.bottom && o.top < bottom && left < o.right && o.left < right; }
};

Box ReachOf(const Rect &b) {
  return {b.top - kSpeckReach, b.left - kSpeckReach, b.bottom + kSpeckReach, b.right + kSpeckReach};
}

// Whether the speck's own pixels lie inside its bounds, so that its rings and holes stay within its reach.
bool PixelsInsideBounds(SInt32 width, const RG_Region &rgn) {
  const Rect &b = rgn.bounds;
  if (b.top >= b.bottom || b.left >= b.right) return false;
  return std::all_of(rgn.pixels, rgn.pixels + std::max<SInt32>(rgn.numPixels, 0), [&](SInt32 q) {
    const SInt32 r = q / width, c = q % width;
    return q >= 0 && r >= b.top && r < b.bottom && c >= b.left && c < b.right;
  });
}

// The specks of a list grouped for a pass in which each speck reads and writes the flag plane within
// kSpeckReach of its bounds, and the flags one leaves behind change what the next one finds. A speck whose
// reach lies inside one band of picture rows joins that band's group, taken in list order on one thread;
// the bands run at once, since their reaches never meet. The others (across a seam, or without pixels) are
// taken after them in list order on the calling thread, and a band in which any speck's reach meets one of
// theirs joins them whole. So every speck meets the plane as it would in list order.
struct ReachGroups {
  std::vector<BZ_OuSpeckLE *> all;          // list order
  std::vector<std::vector<size_t>> bands;  // indexes into all, in list order
  std::vector<size_t> rest;                // the same
  bool serial = false;                     // a speck's pixels stray outside its bounds: all in list order
};

void GroupByReach(const BZ_OuParams *p, BZ_OuSpeckLE *speckList, SInt32 numBands, ReachGroups *g) {
  const Rect picture = PictureRect(p);
  const SInt32 numRows = std::max(0, picture.bottom - picture.top);
  numBands = std::clamp<SInt32>(numBands, 1, std::max<SInt32>(numRows, 1));
  // Band b holds rows [bandTop(b), bandTop(b + 1)); the first and last reach past the picture.
  auto bandTop = [&](SInt32 b) {
    if (b <= 0) return INT32_MIN;
    if (b >= numBands) return INT32_MAX;
    return picture.top + SInt32(SInt64(numRows) * b / numBands);
  };
  auto bandOf = [&](SInt32 row) {
    SInt32 b = SInt32(std::clamp<SInt64>(SInt64(row - picture.top) * numBands / std::max(numRows, 1), 0,
                                         numBands - 1));
    while (b > 0 && row < bandTop(b)) --b;
    while (b + 1 < numBands && row >= bandTop(b + 1)) ++b;
    return b;
  };
  g->bands.resize(size_t(numBands));
  std::vector<size_t> across;
  for (BZ_OuSpeckLE *s = speckList; s != nullptr; s = s->next) {
    const size_t i = g->all.size();
    g->all.push_back(s);
    const RG_Region &rgn = s->speck.rgn;
    if (rgn.pixels == nullptr) continue;  // dropped untouched
    if (!PixelsInsideBounds(p->width, rgn)) g->serial = true;
    const Box reach = ReachOf(rgn.bounds);
    const SInt32 top = bandOf(reach.top);
    if (top == bandOf(reach.bottom - 1))
      g->bands[size_t(top)].push_back(i);
    else
      across.push_back(i);
  }
  if (g->serial) return;
  std::vector<bool> joined(size_t(numBands), false);
  for (const size_t i : across) {
    const Box reach = ReachOf(g->all[i]->speck.rgn.bounds);
    for (SInt32 b = bandOf(reach.top), last = bandOf(reach.bottom - 1); b <= last; ++b)
      joined[size_t(b)] = joined[size_t(b)] || std::any_of(g->bands[size_t(b)].begin(), g->bands[size_t(b)].end(),
                                                           [&](size_t j) {
                                                             return reach.Meets(ReachOf(g->all[j]->speck.rgn.bounds));
                                                           });
  }
  for (size_t i = 0; i < g->all.size(); ++i) {
    const RG_Region &rgn = g->all[i]->speck.rgn;
    if (rgn.pixels == nullptr) g->rest.push_back(i);
  }
  for (SInt32 b = 0; b < numBands; ++b)
    if (joined[size_t(b)]) {
      g->rest.insert(g->rest.end(), g->bands[size_t(b)].begin(), g->bands[size_t(b)].end());
      g->bands[size_t(b)].clear();
    }
  g->rest.insert(g->rest.end(), across.begin(), across.end());
  std::sort(g->rest.begin(), g->rest.end());
}

// Runs each(speck, its index in the list, pixelList) over the groups: the bands through runner, each with a
// scratch list of its own sized for its specks' reach, then the rest here with the caller's pixelList.
template <typename Each>
void RunByReach(const ReachGroups &g, SInt32 *pixelList, const BZ_MvRowRunner *runner, const Each &each) {
  if (g.serial || runner == nullptr) {
    for (size_t i = 0; i < g.all.size(); ++i) each(g.all[i], i, pixelList);
    return;
  }
  struct Job {
    const ReachGroups *g;
    const Each *each;
  } job{&g, &each};
  BZ_MvRunRows(runner, SInt32(g.bands.size()), [](const void *j, SInt32 firstBand, SInt32 endBand) {
    const Job &job = *static_cast<const Job *>(j);
    std::vector<SInt32> scratch;
    for (SInt32 b = firstBand; b < endBand; ++b)
      for (const size_t i : job.g->bands[size_t(b)]) {
        // A ring or a hole lists each pixel of the speck's reach at most once.
        const Box reach = ReachOf(job.g->all[i]->speck.rgn.bounds);
        const size_t needed = size_t(reach.bottom - reach.top) * size_t(reach.right - reach.left);
        SInt32 *list = nullptr;
        try {
          if (scratch.size() < needed) scratch.resize(needed);
          list = scratch.data();
        } catch (const std::bad_alloc &) {
        }
        (*job.each)(job.g->all[i], i, list);
      }
  }, &job);
  for (const size_t i : g.rest) each(g.all[i], i, pixelList);
}

enum class EdgeOutcome : UInt8 { kJudged, kPixelOutside, kRingsDamaged };
struct EdgeResult {
  EdgeOutcome outcome = EdgeOutcome::kJudged;
  OSStatus err = noErr;
};

// One speck's edge: its three rings found and scored, its ring flags cleared again.
EdgeResult JudgeEdge(const BZ_OuParams *p, const Rect &picture, const UInt8 *inBuffer, UInt16 *data,
                     BZ_OuSpeck &speck, SInt32 *pixelList) {
  if (speck.rgn.pixels == nullptr || !BZ_OuValidatePixels(p, &speck)) return {EdgeOutcome::kPixelOutside, noErr};
  if (pixelList == nullptr) return {EdgeOutcome::kJudged, memFullErr};
  OSStatus err = RG_FindRgnEdgeInnerRing(p->width, &picture, data, &speck.rgn, pixelList);
  if (err == noErr) err = BZ_OuFindEdgeSecondRing(p, inBuffer, data, &speck, pixelList);
  if (err == noErr) err = BZ_OuFindEdgeThirdRing(p, inBuffer, data, &speck, pixelList);
  BZ_OuClearRingFlag(p->width, p->height, &speck.rgn.bounds, data);
  if (err != noErr) return {EdgeOutcome::kJudged, err};
  bool leftover = false;
  for (SInt32 j = 0; j < speck.rgn.numPixels && !leftover; ++j)
    leftover = (data[speck.rgn.pixels[j]] & kBZ_OuRingTemp) != 0;
  if (leftover || !BZ_OuValidatePixels(p, &speck)) return {EdgeOutcome::kRingsDamaged, noErr};
  // A speck without outer rings (it fills its surroundings) gives no evidence of being dust: kept.
  const SInt32 n = speck.rgn.edgeSize2 + speck.rgn.edgeSize3;
  const float needed = BZ_OuIsScratchShaped(&speck) ? kScratchEdgeScore : kDustEdgeScore;
  const bool dust = n > 0 && (speck.numEdgeInBand + float(speck.numEdgeConstNotInBand)) / float(n) >= needed;
  speck.edgeRejected = !dust;
  speck.remove = speck.initiallyRemoved = dust;
  return {};
}

}  // namespace

OSStatus BZ_OuAnalyzeEdge(const BZ_OuParams *ouParams, const UInt8 *inBuffer, UInt16 *data,
                          BZ_OuSpeckLE **speckList, SInt32 *pixelList) {
  return BZ_OuAnalyzeEdgeInBands(ouParams, inBuffer, data, speckList, pixelList, 1, nullptr);
}

OSStatus BZ_OuAnalyzeEdgeInBands(const BZ_OuParams *ouParams, const UInt8 *inBuffer, UInt16 *data,
                                 BZ_OuSpeckLE **speckList, SInt32 *pixelList, SInt32 numBands,
                                 const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || ouParams->sett == nullptr || inBuffer == nullptr || data == nullptr ||
      speckList == nullptr || pixelList == nullptr)
    return paramErr;
  const Rect picture = PictureRect(ouParams);
  ReachGroups groups;
  try {
    GroupByReach(ouParams, *speckList, numBands, &groups);
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  std::vector<EdgeResult> results;
  try {
    results.resize(groups.all.size());
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  RunByReach(groups, pixelList, runner, [&](BZ_OuSpeckLE *s, size_t i, SInt32 *list) {
    results[i] = JudgeEdge(ouParams, picture, inBuffer, data, s->speck, list);
  });
  // In list order, as the specks were judged: the first failure is told, the damaged ones are dropped.
  for (size_t i = 0; i < groups.all.size(); ++i) {
    BZ_OuSpeckLE *s = groups.all[i];
    if (results[i].err != noErr) return results[i].err;
    if (results[i].outcome == EdgeOutcome::kPixelOutside) {
      PutLine("BZ_OuAnalyzeEdge: speck %ld dropped: a pixel index lies outside the buffer\n", s->speck.number);
      DropSpeck(speckList, s);
    } else if (results[i].outcome == EdgeOutcome::kRingsDamaged) {
      PutLine("BZ_OuAnalyzeEdge: speck %ld dropped: its rings are damaged\n", s->speck.number);
      DropSpeck(speckList, s);
    }
  }
  return noErr;
}

Boolean BZ_OuIsScratchShaped(const BZ_OuSpeck *speck) {
  if (speck == nullptr) return false;
  const Rect &b = speck->rgn.bounds;
  const SInt32 rows = b.bottom - b.top, cols = b.right - b.left;
  return rows >= kBZ_OuScratchMinRows && cols <= kBZ_OuScratchMaxWidth && rows >= 8 * cols &&
         2 * speck->rgn.numFirstDegreePixels >= rows;
}

namespace {

bool IsThinUpright(const Rect &b) { return b.right - b.left <= kBZ_OuScratchMaxWidth && b.bottom - b.top >= 1; }

// Adds the pixels of rows [top, bottom) and columns [left, right) of the picture that are in no speck to the
// region of speck (after its pixels, before its rings), as third-degree pixels (0x40, in a region).
OSStatus AddGapToSpeck(const BZ_OuParams *p, UInt16 *data, SInt32 top, SInt32 bottom, SInt32 left, SInt32 right,
                       BZ_OuSpeck *speck) {
  RG_Region &rgn = speck->rgn;
  const SInt32 width = p->width;
  std::vector<SInt32> gap;
  for (SInt32 r = top; r < bottom; ++r)
    for (SInt32 c = left; c < right; ++c)
      if (!(data[r * width + c] & kRG_InRegion)) gap.push_back(r * width + c);
  if (gap.empty()) return noErr;
  const SInt32 rings = rgn.edgeSize1 + rgn.edgeSize2 + rgn.edgeSize3;
  const SInt32 needed = rgn.numPixels + SInt32(gap.size()) + rings;
  if (needed > rgn.pixelsSize) {
    if (OSStatus err = GL_SetPtrSizeClear(sizeof(SInt32) * size_t(rgn.pixelsSize), sizeof(SInt32) * size_t(needed),
                                          &rgn.pixels);
        err != noErr)
      return err;
    rgn.pixelsSize = needed;
  }
  std::memmove(rgn.pixels + rgn.numPixels + gap.size(), rgn.pixels + rgn.numPixels, sizeof(SInt32) * size_t(rings));
  std::memcpy(rgn.pixels + rgn.numPixels, gap.data(), sizeof(SInt32) * gap.size());
  for (SInt32 q : gap) {
    data[q] |= UInt16(kRG_InRegion | kRG_ThirdDegree);
    RG_AddIndexToBounds(width, q, &rgn.bounds);
  }
  rgn.numPixels += SInt32(gap.size());
  rgn.numThirdDegreePixels += SInt32(gap.size());
  return noErr;
}

}  // namespace

OSStatus BZ_OuJoinScratchPieces(const BZ_OuParams *ouParams, UInt16 *data, BZ_OuSpeckLE *speckList) {
  if (ouParams == nullptr || data == nullptr) return paramErr;
  for (BZ_OuSpeckLE *a = speckList; a != nullptr; a = a->next) {
    if (!a->speck.remove || a->speck.rgn.pixels == nullptr || !BZ_OuIsScratchShaped(&a->speck)) continue;
    // The nearest removed thin piece below it in the same columns, and above it.
    for (const bool below : {true, false}) {
      BZ_OuSpeck *nearest = nullptr;
      SInt32 nearestGap = kBZ_OuScratchMaxGap + 1;
      const Rect ab = a->speck.rgn.bounds;
      for (BZ_OuSpeckLE *b = speckList; b != nullptr; b = b->next) {
        const Rect &bb = b->speck.rgn.bounds;
        if (b == a || !b->speck.remove || b->speck.rgn.pixels == nullptr || !IsThinUpright(bb)) continue;
        if (bb.left >= ab.right + 1 || bb.right + 1 <= ab.left) continue;  // columns apart
        const SInt32 gap = below ? bb.top - ab.bottom : ab.top - bb.bottom;
        if (gap >= 0 && gap < nearestGap) {
          nearestGap = gap;
          nearest = &b->speck;
        }
      }
      if (nearest == nullptr || nearestGap == 0) continue;
      const Rect &bb = nearest->rgn.bounds;
      const SInt32 left = std::max(ab.left, bb.left), right = std::min(ab.right, bb.right);
      if (left >= right) continue;
      if (OSStatus err = AddGapToSpeck(ouParams, data, below ? ab.bottom : bb.bottom, below ? bb.top : ab.top, left,
                                       right, &a->speck);
          err != noErr)
        return err;
    }
  }
  return noErr;
}

OSStatus BZ_OuFindEdgeSecondRing(const BZ_OuParams *ouParams, const UInt8 *inBuffer, UInt16 *data,
                                 BZ_OuSpeck *speck, SInt32 *pixelList) {
  if (ouParams == nullptr || ouParams->sett == nullptr || inBuffer == nullptr || data == nullptr ||
      speck == nullptr || pixelList == nullptr || speck->rgn.pixels == nullptr)
    return paramErr;
  RG_Region &rgn = speck->rgn;
  return FindOuterRing(ouParams, inBuffer, data, speck, pixelList, rgn.numPixels, rgn.edgeSize1, true,
                       &rgn.edgeSize2, true);
}

OSStatus BZ_OuFindEdgeThirdRing(const BZ_OuParams *ouParams, const UInt8 *inBuffer, UInt16 *data,
                                BZ_OuSpeck *speck, SInt32 *pixelList) {
  if (ouParams == nullptr || ouParams->sett == nullptr || inBuffer == nullptr || data == nullptr ||
      speck == nullptr || pixelList == nullptr || speck->rgn.pixels == nullptr)
    return paramErr;
  RG_Region &rgn = speck->rgn;
  return FindOuterRing(ouParams, inBuffer, data, speck, pixelList, rgn.numPixels + rgn.edgeSize1, rgn.edgeSize2,
                       false, &rgn.edgeSize3, false);
}

OSStatus BZ_OuFindHolesInSpecks(const BZ_OuParams *ouParams, UInt16 *data, BZ_OuSpeckLE *speckList,
                                SInt32 *pixelList) {
  return BZ_OuFindHolesInSpecksInBands(ouParams, data, speckList, pixelList, 1, nullptr);
}

OSStatus BZ_OuFindHolesInSpecksInBands(const BZ_OuParams *ouParams, UInt16 *data, BZ_OuSpeckLE *speckList,
                                       SInt32 *pixelList, SInt32 numBands, const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || data == nullptr || pixelList == nullptr) return paramErr;
  const Rect picture = PictureRect(ouParams);
  ReachGroups groups;
  std::vector<OSStatus> results;
  try {
    GroupByReach(ouParams, speckList, numBands, &groups);
    results.resize(groups.all.size(), noErr);
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  RunByReach(groups, pixelList, runner, [&](BZ_OuSpeckLE *s, size_t i, SInt32 *list) {
    results[i] = list != nullptr ? RG_FindHolesInRgn(ouParams->width, &picture, data, &s->speck.rgn, list)
                                 : OSStatus(memFullErr);
  });
  for (const OSStatus err : results)
    if (err != noErr) return err;
  return noErr;
}

void BZ_OuClearInSpeckEdgeFlag(SInt32 width, const Rect *bounds, UInt16 *data) {
  RG_ClearFlagInRgn(width, bounds, data, kBZ_OuRingTemp);
}

void BZ_OuClearInSpeckTempFlag(SInt32 width, const Rect *bounds, UInt16 *data) {
  RG_ClearFlagInRgn(width, bounds, data, kBZ_OuRingTemp);
}

void BZ_OuClearRingFlag(SInt32 width, SInt32 height, const Rect *bounds, UInt16 *data) {
  if (width <= 0 || height <= 0 || bounds == nullptr || data == nullptr) return;
  const Rect grown{SInt16(std::max(bounds->top - 3, 0)), SInt16(std::max(bounds->left - 3, 0)),
                   SInt16(std::min(bounds->bottom + 3, height)), SInt16(std::min(bounds->right + 3, width))};
  RG_ClearFlagInRgn(width, &grown, data, kBZ_OuRingTemp);
}

void BZ_OuSetInSpeckEdgeFlag(const BZ_OuSpeck *speck, UInt16 *data) {
  if (speck == nullptr || data == nullptr || speck->rgn.pixels == nullptr) return;
  const RG_Region &rgn = speck->rgn;
  for (SInt32 j = rgn.numFirstDegreePixels + rgn.numSecDegreePixels; j < rgn.numPixels; ++j)
    data[rgn.pixels[j]] |= kRG_ThirdDegree;
}

void BZ_OuSetInSpeckTempFlag(const BZ_OuSpeck *speck, UInt16 *data) {
  if (speck != nullptr) RG_SetFlagInRgn(&speck->rgn, data, kBZ_OuRingTemp);
}

Boolean BZ_OuAnyTempInSpeck(const BZ_OuParams *ouParams, const UInt16 *data) {
  if (ouParams == nullptr || data == nullptr) return false;
  const UInt16 *end = data + size_t(ouParams->width) * size_t(ouParams->height);
  return AnyFlag(data, size_t(end - data), kBZ_OuRingTemp);
}

Boolean BZ_OuValidatePixels(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck) {
  if (ouParams == nullptr || speck == nullptr || speck->rgn.pixels == nullptr) return false;
  const RG_Region &rgn = speck->rgn;
  const SInt64 n = SInt64(rgn.numPixels) + rgn.edgeSize1 + rgn.edgeSize2 + rgn.edgeSize3;
  if (n > rgn.pixelsSize) return false;
  const SInt64 size = SInt64(ouParams->width) * ouParams->height;
  return std::all_of(rgn.pixels, rgn.pixels + n, [size](SInt32 i) { return i >= 0 && i < size; });
}

namespace {

// The speck's bounds grown by 3, clipped to the picture, a line per row of `cell` for each pixel.
template <typename Cell>
void PrintAround(const BZ_OuParams *p, const BZ_OuSpeck *speck, Cell cell) {
  const Rect picture = PictureRect(p), &b = speck->rgn.bounds;
  std::string text;
  char line[200];
  std::snprintf(line, sizeof line, "Speck %ld: numPixels = %ld, bounds = (%d, %d, %d, %d)\n", long(speck->number),
                long(speck->rgn.numPixels), b.top, b.left, b.bottom, b.right);
  text += line;
  for (SInt32 r = std::max<SInt32>(b.top - 3, picture.top); r < std::min<SInt32>(b.bottom + 3, picture.bottom); ++r) {
    for (SInt32 c = std::max<SInt32>(b.left - 3, picture.left); c < std::min<SInt32>(b.right + 3, picture.right);
         ++c) {
      std::snprintf(line, sizeof line, "%u,", unsigned(cell(r * p->width + c)));
      text += line;
    }
    text += "\n";
  }
  std::fputs(text.c_str(), stdout);
}

}  // namespace

void BZ_OuPrintSpeck(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck, const UInt16 *data) {
  if (ouParams == nullptr || speck == nullptr || data == nullptr) return;
  PrintAround(ouParams, speck, [data](SInt32 i) { return data[i]; });
}

void BZ_OuPrintSpeckY(const BZ_OuParams *ouParams, const UInt8 *buffer, const BZ_OuSpeck *speck) {
  if (ouParams == nullptr || speck == nullptr || buffer == nullptr) return;
  PrintAround(ouParams, speck, [buffer](SInt32 i) { return buffer[2 * i + 1]; });
}
