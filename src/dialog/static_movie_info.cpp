// Static information of a source movie.
#include "dialog/static_movie_info.h"

#include "engine/project_start.h"
#include "movie/core_audio.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/movie/av_import.h"
#include "platform/movie/decompression.h"
#include "platform/movie/core_audio_types.h"
#include "app/services/app_preferences.h"
#include "engine/runtime/dialog_items.h"
#include "engine/runtime/frame_selection.h"
#include "general/formatted_strings.h"
#include "general/memory_lists.h"
#include "general/unicode_strings.h"
#include "movie/image_descriptions.h"
#include "movie/movie_errors.h"
#include "movie/movie_files.h"
#include "platform/core/cf_base.h"
#include "movie/movie_queries.h"
#include "movie/movie_time.h"
#include "movie/track_copying.h"
#include "movie/track_geometry.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/matrix_math.h"
#include "platform/core/memory.h"
#include "platform/core/quickdraw_pictures.h"
#include "platform/movie/movie_pictures.h"
#include "platform/movie/movie_properties.h"
#include "toolkit/dialog_items.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The four codec types that take the MPEG route through frame counting, time-scale correction and
// dimension guessing below.
bool IsMpegKind(CodecType c) { return c == 'm2v ' || c == 'm1v ' || c == 'm2s ' || c == 'MPEG'; }

void Trace(const char *step) { std::printf("KBZ: %s\n", step); }

// Text and time-code tracks play no part in cleaning.
void DisableTextAndTimeCodeTracks(Movie movie) {
  // Track indices run from 1 to the count. Disabled tracks, and tracks whose type cannot be read,
  // are left as they are.
  const SInt32 count = GetMovieTrackCount(movie);
  for (SInt32 i = 1; i <= count; ++i) {
    Track track = GetMovieIndTrack(movie, i);
    OSType type = 0;
    if (track == nullptr || !GetTrackEnabled(track) || QT_GetTrackType(track, &type) != noErr) continue;
    if (type == 'text' || type == 'tmcd') SetTrackEnabled(track, false);
  }
}

// Reads the first sample description of the media. It writes width and height only when both
// encoded-size properties were read, so callers keep their earlier values on failure. The handle
// is disposed on every path after it is allocated.
OSStatus GetEncodedSize(Media media, SInt32 *height, SInt32 *width) {
  Handle desc = NewHandle(0);
  if (desc == nullptr) return memFullErr;
  GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(desc));
  OSStatus err = GetMoviesError();
  auto image = reinterpret_cast<ImageDescriptionHandle>(desc);
  SInt32 w = 0, h = 0;
  if (err == noErr) {
    Trace("ICMImageDescriptionGetProperty 1");
    err = ICMImageDescriptionGetProperty(image, kQTPropertyClass_ImageDescription,
                                         kICMImageDescriptionPropertyID_EncodedWidth, sizeof w, &w, nullptr);
  }
  if (err == noErr) {
    Trace("ICMImageDescriptionGetProperty 2");
    err = ICMImageDescriptionGetProperty(image, kQTPropertyClass_ImageDescription,
                                         kICMImageDescriptionPropertyID_EncodedHeight, sizeof h, &h, nullptr);
  }
  DisposeHandle(desc);
  if (err == noErr) {
    *width = w;
    *height = h;
  }
  return err;
}

void SetBox(Movie movie, SInt32 height, SInt32 width) {
  // Rect order is top, left, bottom, right, so the box sits at the origin with the given size.
  const Rect box{0, 0, SInt16(height), SInt16(width)};
  SetMovieBox(movie, &box);
}

// The key is also the fallback value, so a missing translation shows the key itself. The scoped
// wrapper owns the copied string.
PL_CFScoped<CFStringRef> Localized(CFStringRef key) {
  return PL_CFScoped<CFStringRef>(CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr));
}

}  // namespace

OSStatus BZ_GetStaticMovieInfo(Movie movie, BZ_StatMovInfo *info) {
  if (movie == nullptr || info == nullptr) return paramErr;
  // A filled record is kept as it is, so a second call on the same source does no work.
  if (info->cType != 0) return noErr;
  BZ_AppPrefs prefs{};
  BZ_GetAppPrefs(&prefs);
  PL_CFScoped<CFStringRef> sound(prefs.successSound);  // ours to release; only the other preferences are read

  // 1. Codec and tracks.
  Trace("getting static movie info");
  // cType is written first. After a later failure the record already counts as filled, and further
  // calls return at the check above until the record is disposed.
  OSStatus err = QT_GetMovieCType(movie, &info->cType, false);
  if (err != noErr) return err;
  Trace("getting track list");
  if ((err = QT_GetTrackList(movie, &info->trackList)) != noErr) return err;

  // 2. Visual tracks other than text.
  const SInt32 textTracks = QT_CountEnabledTextTracks(movie);
  Trace("CountEnabledVisualTracks");
  // Enabled text tracks are counted among the visual ones and taken away again. For example, 3
  // visual tracks with 1 text track leave 2.
  info->numVisualTracks = QT_CountEnabledVisualTracks(movie) - textTracks;
  if (info->numVisualTracks <= 0) {
    info->numVisualTracks = 0;
    return kQT_NoVideoTrackErr;
  }
  info->numVideoTracks = QT_CountEnabledVideoTracks(movie);
  // This runs after the counts above, so they still include the text tracks disabled here.
  DisableTextAndTimeCodeTracks(movie);
  const bool oneTrack = info->numVisualTracks == 1;
  // Pictures of a codec nothing here decodes are refused now, where the alert can name the codec, rather than
  // at the first picture drawn.
  if (Track first = QT_GetFirstEnabledImageTrack(movie); first != nullptr && info->cType != 0xFFFFFFFFu &&
      !IsMpegKind(info->cType)) {
    OSType mediaType = 0;
    if (QT_GetTrackType(first, &mediaType) == noErr && mediaType == VideoMediaType &&
        !PL_CanDecompressCodecType(info->cType))
      return noCodecErr;
  }

  // 3.
  info->hasOneSimpleVideoTrack = false;
  if (oneTrack) {
    Trace("QT_MovieHasOneSimpleVideoTrack");
    if ((err = QT_MovieHasOneSimpleVideoTrack(movie, &info->hasOneSimpleVideoTrack)) != noErr) return err;
  }

  // 4. Poster and matrix; the box before and after the identity matrix, then at the origin. The stand-in's
  // movies carry no movie clip region, so there is none to keep.
  info->posterPict = GetMoviePosterPict(movie);
  // The original movie matrix and the displayed box size are kept in the record before the
  // identity matrix replaces the matrix.
  GetMovieMatrix(movie, &info->movieMatrix);
  Rect box{};
  GetMovieBox(movie, &box);
  info->displayHeight = box.bottom - box.top;
  info->displayWidth = box.right - box.left;
  MatrixRecord identity{};
  SetIdentityMatrix(&identity);
  SetMovieMatrix(movie, &identity);
  info->movieClip = nullptr;
  // Measured under the identity matrix, this box gives the natural size. SetBox then moves it to
  // the origin.
  GetMovieBox(movie, &box);
  info->height = info->naturalHeight = box.bottom - box.top;
  info->width = info->naturalWidth = box.right - box.left;
  SetBox(movie, info->height, info->width);

  // 5. Geometry.
  Track track = QT_GetFirstEnabledImageTrack(movie);
  Media media = track != nullptr ? GetTrackMedia(track) : nullptr;
  // With several visual tracks only the movie-wide aperture settings change. A single track
  // instead has its clip region and matrix saved and cleared.
  if (!oneTrack) {
    Trace("QT_MovieHasApertureModes");
    if ((err = QT_MovieHasApertureModes(movie, &info->movieHasApertureModeDimensions)) != noErr) return err;
    if (!info->movieHasApertureModeDimensions) {
      Trace("QT_AllVisualTracksHaveApertureModeDimensions");
      err = QT_AllVisualTracksHaveApertureModeDimensions(movie, &info->movieHasApertureModeDimensions);
      if (err != noErr) return err;
    }
    if (info->movieHasApertureModeDimensions) {
      Trace("QT_SetMovieApertureMode");
      if ((err = QT_SetMovieApertureMode(movie, 'clea')) != noErr) return err;
    }
  } else {
    // The later single-track steps read this media, so a missing track or media ends the call
    // here.
    if (track == nullptr || media == nullptr) return kQT_NoVideoTrackErr;
    info->trackClip = GetTrackClipRgn(track);
    SetTrackClipRgn(track, nullptr);
    GetTrackMatrix(track, &info->trackMatrix);
    SetTrackMatrix(track, &identity);
    if (!IsMpegKind(info->cType)) {
      // For non-MPEG codecs the working size becomes the encoded size, which can differ from the
      // natural size shown later as the media size.
      if ((err = GetEncodedSize(media, &info->height, &info->width)) != noErr) return err;
      SetBox(movie, info->height, info->width);
    }
  }

  // 6. Time scales: a movie scale that does not divide into frames of the media takes the media's.
  info->movieTimeScale = GetMovieTimeScale(movie);
  if (oneTrack) {
    info->mediaTimeScale = GetMediaTimeScale(media);
    // For example, a movie scale of 600 with a media scale of 2997 gives 600 % 2997 = 600. With
    // one non-empty edit, the movie takes scale 2997.
    if (info->mediaTimeScale >= 600 && info->movieTimeScale % info->mediaTimeScale != 0 &&
        QT_CountNonEmptyTrackEdits(track, 0, GetMovieDuration(movie)) == 1) {
      SetMovieTimeScale(movie, info->mediaTimeScale);
      info->movieTimeScale = info->mediaTimeScale;
    }
  }

  // 7.
  info->videoDuration = QT_GetMovieVideoDuration(movie, nullptr, nullptr);
  Trace("QT_GetMovieGamma2");
  if ((err = QT_GetMovieGamma2(movie, nullptr, &info->gamma)) != noErr) return err;
  // -1.0f comes back when the movie states no gamma; the default from the header replaces it.
  if (info->gamma == -1.0f) info->gamma = kBZ_Gamma20by9;

  // 8. Field, clean-aperture and pixel-aspect information.
  if (oneTrack) {
    Trace("QT_GetFieldStructure");
    if ((err = QT_GetFieldStructure(media, &info->hasFielExt, &info->hasStreamFields, &info->interlaced,
                                    &info->topFieldFirst)) != noErr)
      return err;
    Trace("QT_GetClapData");
    if ((err = QT_GetClapData(media, &info->hasClapExt, &info->clapExt)) != noErr) return err;
    Trace("QT_GetPaspData");
    if ((err = QT_GetPaspData(media, &info->hasPaspExt, &info->paspExt)) != noErr) return err;
  }

  // 9. Frames and their duration.
  if (IsMpegKind(info->cType) && oneTrack) {
    Trace("QT_GetMpegInfo");
    // The MPEG route takes the frame count and both frame durations from the stream rather than
    // counting samples.
    err = QT_GetMpegInfo(movie, &info->isPAL, &info->numFrames, &info->frameDuration, &info->frameDurationF);
    if (err != noErr) return err;
    // 23.976 frames per second at 90 kHz: 2997 / 125 counts the same frames in whole units.
    if (info->movieTimeScale == 90000 && info->frameDuration == 3753) {
      // 90000 / 3753 is about 23.98 and 2997 / 125 is 23.976. The duration is read again because
      // it is now in the new scale.
      SetMovieTimeScale(movie, 2997);
      info->movieTimeScale = 2997;
      info->frameDuration = 125;
      info->frameDurationF = 125.0;
      info->videoDuration = GetMovieDuration(movie);
    }
    // When pictures are missing, the stream's frame count is replaced by a count of the samples
    // actually present.
    info->mpegPicturesMissing = QT_MpegPicturesMissing(movie, info->frameDurationF);
    if (info->mpegPicturesMissing) {
      Trace("QT_GetNumVisualMovieSamples");
      if ((err = QT_GetNumVisualMovieSamples(movie, 0, GetMovieDuration(movie), &info->numFrames)) != noErr) return err;
    }
    if (info->cType == 'm2v ' || info->cType == 'm2s ') {
      SInt32 realHeight = info->height, realWidth = info->width;
      // Only these two MPEG-2 types get guessed dimensions. The preference for anamorphic 1080
      // content feeds the guess, and the box is resized to match.
      QT_GuessRealMpegMediaDimensions(info->cType, info->isPAL, info->height, info->width, prefs.anamorphic1080,
                                      &realHeight, &realWidth);
      info->height = realHeight;
      info->width = realWidth;
      SetBox(movie, info->height, info->width);
    }
  } else {
    info->mpegPicturesMissing = false;
    Trace("QT_GetNumVisualMovieSamples");
    if ((err = QT_GetNumVisualMovieSamples(movie, 0, GetMovieDuration(movie), &info->numFrames)) != noErr) return err;
    if (info->numFrames > 0) {
      // Integer and floating durations come from one division. For example, videoDuration 6000
      // over 240 frames gives 25 and 25.0. With zero frames both keep their old values, and the
      // call later fails on the frame count.
      info->frameDuration = info->videoDuration / info->numFrames;
      info->frameDurationF = double(info->videoDuration) / info->numFrames;
    }
  }

  // Refused here, at opening, where the width can still be told: the working frames hold pixel pairs.
  if ((info->width & 1) != 0) return kQT_OddWidthErr;

  // 10.
  if ((err = BZ_MakeMovieTimeList(movie, info)) != noErr) return err;
  if (info->hasOneSimpleVideoTrack) {
    Trace("GetMediaDataRefCount");
    if ((err = GetMediaDataRefCount(media, &info->numDataRefIndexes)) != noErr) return err;
  }
  // Only the presence of an enabled sound track is recorded here. BZ_AppendMovieSoundInfo
  // describes the format separately.
  info->hasSound = QT_GetFirstEnabledSoundTrack(movie) != nullptr;

  // 11.
  if (info->numFrames <= 0) return kQT_NoVideoTrackErr;
  // The pictures' own stretch, not the movie's: sound that runs on past the last picture (as in most
  // transport streams and Matroska files) would otherwise lower the rate shown and used.
  info->avFrameDuration =
      info->frameDurationF > 0
          ? float(info->frameDurationF / double(info->movieTimeScale))
          : float(GetMovieDuration(movie)) / float(info->movieTimeScale) / float(info->numFrames);

  // 12. 'yuv2' is full range unless the user says otherwise; as video range it takes video's gamma.
  if (info->cType == 'yuv2' || info->cType == 'yuvu') {
    // The user's choice holds only for these two codecs. Every other codec is treated as video
    // range.
    info->isVideoRange = prefs.yuv2IsVideoRange;
    if (info->isVideoRange) info->gamma = kBZ_Gamma20by9;
  } else {
    info->isVideoRange = true;
  }

  // 13.
  Trace("QT_GetMovieTotalMediaSize64");
  UInt64 size = 0;
  if ((err = QT_GetMovieTotalMediaSize64(movie, &size)) != noErr) return err;
  // The unsigned total is stored as a signed 64-bit value.
  info->mediaDataSize = SInt64(size);
  Trace("BZ_GetStaticMovieInfo exiting");
  return noErr;
}

void BZ_DisposeStaticMovieInfo(WindowRef window, SInt32 fileNum) {
  // Without a project, or for an index outside the record array, nothing is disposed.
  if (gBZ.project == nullptr || fileNum < 0 || fileNum >= kBZ_MaxNumFiles) return;
  BZ_ProjInfo &projInfo = gBZ.project->info;
  BZ_StatMovInfo &info = projInfo.statMovInfo[fileNum];
  // With cType back at 0, the next BZ_GetStaticMovieInfo call fills the record again instead of
  // returning early.
  info.cType = 0;
  info.numFrames = 0;
  QT_DisposeMovie(&projInfo.dynMovieInfo.sourceMovie[fileNum]);
  if (info.timeList != nullptr) GL_DisposePtr(&info.timeList);
  if (info.trackList != nullptr) LL_DisposeLinkedList(&info.trackList);
  // Each region is set back to null after disposal, so a second dispose call on the same record
  // does nothing more.
  if (info.trackClip != nullptr) {
    DisposeRgn(info.trackClip);
    info.trackClip = nullptr;
  }
  if (info.movieClip != nullptr) {
    DisposeRgn(info.movieClip);
    info.movieClip = nullptr;
  }
  // Every source has its poster; only the first one's shows in the dialog's well.
  if (info.posterPict != nullptr) {
    if (fileNum == 0 && window != nullptr)
      GL_SetPictureInImageWell(window, HIViewID{kBZ_DialogItemSignature, 2025}, nullptr);
    KillPicture(info.posterPict);
    info.posterPict = nullptr;
  }
}

namespace {

// Frames a second as a person writes them: "25 fps", "29.97 fps", "23.976 fps"; "?" when not known.
std::string FrameRateText(double fps) {
  // The negated comparison also turns NaN into "?".
  if (!(fps > 0)) return "?";
  char text[32];
  // For example, 29.97003 prints "29.970" and trims to "29.97". 25 prints "25.000", trims to "25."
  // and then to "25".
  std::snprintf(text, sizeof text, "%.3f", fps);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " fps";
}

// A sound format as a person knows it: PCM by its sample size, the usual compressed formats by name, any
// other by its four characters.
std::string SoundFormatText(const AudioStreamBasicDescription &a, OSType dataFormat) {
  // The stream description's format ID is preferred. The sample description's dataFormat serves
  // only when that ID is zero.
  const OSType format = a.mFormatID != 0 ? OSType(a.mFormatID) : dataFormat;
  switch (format) {
    case kAudioFormatLinearPCM:
    case 'twos':
    case 'sowt':
    case 'raw ':
    case 'in24':
    case 'in32':
    case 'fl32':
    case 'fl64': {
      // Either the float flag or the fl32/fl64 codes mark floating PCM. 16 bits gives "16-bit
      // PCM", and 0 bits gives plain "PCM".
      const bool floating = (a.mFormatFlags & kAudioFormatFlagIsFloat) != 0 || format == 'fl32' || format == 'fl64';
      return a.mBitsPerChannel > 0 ? std::to_string(a.mBitsPerChannel) + (floating ? "-bit float PCM" : "-bit PCM")
                                   : "PCM";
    }
    case kAudioFormatMPEG4AAC:
    case 'mp4a': return "AAC";
    case kAudioFormatMPEGLayer1: return "MPEG audio layer I";
    case kAudioFormatMPEGLayer2: return "MPEG audio layer II";
    case kAudioFormatMPEGLayer3: return "MP3";
    case kAudioFormatAC3: return "AC-3";
    case kAudioFormatEnhancedAC3: return "E-AC-3";
    case kAudioFormatAppleIMA4: return "IMA ADPCM";
    case kAudioFormatAppleLossless: return "Apple Lossless";
    case kAudioFormatULaw: return "µ-law";
    case kAudioFormatALaw: return "A-law";
    case kAudioFormatDVAudio: return "DV audio";
    default: {
      // Unknown formats show their four characters in single quotes, high byte first.
      const char code[7] = {'\'', char(format >> 24), char(format >> 16), char(format >> 8), char(format), '\'', 0};
      return code;
    }
  }
}

}  // namespace

OSStatus BZ_AppendMovieSoundInfo(Movie movie, CFMutableStringRef text) {
  if (text == nullptr) return paramErr;
  std::string sound;
  Track track = movie != nullptr ? GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType) : nullptr;
  if (track != nullptr) {
    SoundDescriptionHandle desc = reinterpret_cast<SoundDescriptionHandle>(NewHandle(0));
    if (desc == nullptr) return memFullErr;
    GetMediaSampleDescription(GetTrackMedia(track), 1, reinterpret_cast<SampleDescriptionHandle>(desc));
    AudioStreamBasicDescription a{};
    // The handle size is checked before dataFormat is read through it, and description failures
    // simply leave the sound text empty.
    if (GetMoviesError() == noErr && GetHandleSize(reinterpret_cast<Handle>(desc)) >= Size(sizeof(SoundDescription)) &&
        CA_GetSndDescAsbd(desc, &a) == noErr) {
      const UInt32 channels = a.mChannelsPerFrame;
      // For example, AAC at 44100.0 Hz with 2 channels gives "AAC, 44100 Hz, stereo". The rate is
      // rounded to the nearest whole number.
      sound = SoundFormatText(a, (**desc).dataFormat) + ", " + std::to_string(long(std::lround(a.mSampleRate))) +
              " Hz, " + (channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels");
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    // The count of extra sound tracks excludes the first. Three sound tracks append " (+2)".
    const SInt32 more = GetMovieTrackCount(movie) > 0 ? QT_CountSoundTracks(movie) - 1 : 0;
    if (!sound.empty() && more > 0) sound += " (+" + std::to_string(long(more)) + ")";
  }
  // Sound the file holds that no track keeps: the cleaned movie will not have it either.
  std::string leftOut;
  // Formats the file holds that no track keeps are joined with ", ".
  for (const std::string &f : PL_GetMovieSoundLeftOut(movie)) leftOut += (leftOut.empty() ? "" : ", ") + f;
  PL_CFScoped<CFStringRef> none(Localized(CFSTR("BZ No sound")));
  PL_CFScoped<CFStringRef> unreadable(Localized(CFSTR("BZ Sound not readable")));
  std::string line = sound;
  // With both parts the line reads "sound; left-out formats" followed by the localized
  // not-readable text. With neither part it becomes the localized no-sound text.
  if (!leftOut.empty())
    line += (line.empty() ? "" : "; ") + leftOut + " " + PL_CFStringToUTF8(unreadable.get());
  if (line.empty()) line = PL_CFStringToUTF8(none.get());
  // The temporary localized label lives to the end of the full expression, so the formatter reads
  // a valid string.
  PL_CFScoped<CFStringRef> appended(CF_StringCreateWithFormat(CFSTR("\n%@: %s"), Localized(CFSTR("BZ Sound")).get(),
                                                              line.c_str()));
  if (appended.get() == nullptr) return memFullErr;
  CFStringAppend(text, appended.get());
  return noErr;
}

OSStatus BZ_CreateMovieInfoText(const BZ_StatMovInfo *info, CFMutableStringRef *infoText) {
  if (info == nullptr || infoText == nullptr) return paramErr;
  *infoText = nullptr;
  // A zero or negative scale is read as 1, which keeps the divisions below defined.
  const SInt32 scale = info->movieTimeScale > 0 ? info->movieTimeScale : 1;
  // Whole seconds are truncated before the split. For example, 5,400,000 at scale 600 is 9000
  // seconds, shown as 2h 0m... rather 2h 30m 0s.
  const SInt32 total = info->videoDuration / scale;
  const SInt32 hours = total / 3600, minutes = (total % 3600) / 60, seconds = total % 60;
  const bool sameSize = info->width == info->naturalWidth && info->height == info->naturalHeight;
  // Sizes changed from the natural ones (encoded size or MPEG guess) are labelled media size.
  // Otherwise a movie matrix of type above 1 marks the size as unscaled.
  CFStringRef sizeKey = !sameSize                                   ? CFSTR("BZ Media size")
                        : GetMatrixType(&info->movieMatrix) > 1 ? CFSTR("BZ Unscaled movie size")
                                                                    : CFSTR("BZ Movie size");
  PL_CFScoped<CFStringRef> first{CF_StringCreateWithFormat(
      CFSTR("%@: %ld x %ld, %@: %ld\n%@: %ldh %ldm %lds, %@: %s"), Localized(sizeKey).get(), info->width,
      info->height, Localized(CFSTR("BZ #frames")).get(), info->numFrames, Localized(CFSTR("BZ duration")).get(), hours,
      minutes, seconds, Localized(CFSTR("BZ Frame rate")).get(), FrameRateText(BZ_SourceFrameRate(info)).c_str())};
  PL_CFScoped<CFStringRef> second;
  // For this cType value the compressor is left out and only the time scale is shown.
  if (info->cType == 0xFFFFFFFF) {
    second.reset(CF_StringCreateWithFormat(CFSTR("\n%@: %ld"), Localized(CFSTR("BZ Movie time scale")).get(),
                                           info->movieTimeScale));
  } else {
    // The four-character codec code is written as text, high byte first.
    const char codec[5] = {char(info->cType >> 24), char(info->cType >> 16), char(info->cType >> 8),
                           char(info->cType), 0};
    second.reset(CF_StringCreateWithFormat(CFSTR("\n%@: %ld, %@: %s"), Localized(CFSTR("BZ Movie time scale")).get(),
                                           info->movieTimeScale, Localized(CFSTR("BZ compressor")).get(), codec));
  }
  CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
  // On failure only the mutable string needs releasing here, since the scoped wrappers release the
  // two parts.
  if (text == nullptr || first.get() == nullptr || second.get() == nullptr) {
    if (text != nullptr) CFRelease(text);
    return memFullErr;
  }
  CFStringAppend(text, first.get());
  CFStringAppend(text, second.get());
  CFStringAppend(text, CFSTR("\n"));
  CFStringAppend(text, Localized(CFSTR("BZ Data size")).get());
  // The byte-size text follows the localized label. On success the caller owns the string stored
  // next.
  GL_AddByteSizeString(info->mediaDataSize, text);
  *infoText = text;
  return noErr;
}
