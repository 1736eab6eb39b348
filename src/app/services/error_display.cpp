// Error display.
#include "app/services/error_display.h"

#include "engine/runtime/project_types.h"
#include "general/error_keys.h"
#include "general/file_layer.h"
#include "general/formatted_strings.h"
#include "general/standard_helpers.h"
#include "movie/movie_errors.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/formatter.h"
#include "platform/movie/av_import.h"
#include "platform/movie/decompression.h"
#include "platform/movie/movie_model.h"
#include "toolkit/edit_text_alerts.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool IsKey(CFStringRef key, CFStringRef name) {
  return key != nullptr && CFStringCompare(key, name, 0) == kCFCompareEqualTo;
}

CFStringRef AppKey(OSStatus error) {
  switch (error) {
    case 5001: return CFSTR("BZ SrcFileNotFoundErr");
    case 5002: return CFSTR("BZ UnknownProjectTypeErr");
    case 5003: case 5004: return CFSTR("BZ TargetFileNotFoundErr");
    case 5005: return CFSTR("BZ AuxFileNotFoundErr");
    case 5006: return CFSTR("BZ TempFileNotDeletedErr");
    case 5007: return CFSTR("BZ ProjectInfoNotFoundErr");
    case 5008: return CFSTR("BZ ProjectNotFoundErr");
    case 5009: return CFSTR("BZ DiskNotInListErr");
    case 5010: return CFSTR("BZ TaskError");
    case 5011: case 5012: return CFSTR("BZ OpeningProjectErr");
    case 5013: return CFSTR("BZ NoFreeSpaceForTargetFileErr");
    case 5014: return CFSTR("BZ MovieTooShortErr");
    case 5015: return CFSTR("BZ CouldNotMeasureTrLogoErr");
    case 5016: return CFSTR("BZ DiffDimensionsErr");
    case 5017: return CFSTR("BZ IdenticalInputMoviesErr");
    case 5018: return CFSTR("BZ DiffNumFramesErr");
    case 5019: return CFSTR("BZ DiffFrameRateErr");
    case 5020: return CFSTR("BZ LogoTooLargeErr");
    case 5021: return CFSTR("BZ LogoEmptyErr");
    case 5022: return CFSTR("BZ ExcLimNumChromaIntervOnLineErr");
    case 5023: return CFSTR("BZ VbPeriodNotFndErr");
    case 5024: return CFSTR("BZ OuTooManyOutliersErr");
    default: break;
  }
  // 4000 to 4008 are the framework's numbers, whose keys the general library keeps.
  CFStringRef key = CFSTR("GL UnknownErr");
  if (error >= 4000 && error <= 4008) GL_GetFrameWorkErrorStringRef(error, &key, nullptr);
  return key;
}

// A movie's own alert met in the background (a movie dropped from another program) waits whole for the front:
// the number alone would tell it without the file's name, its codec or what it holds. Main thread only.
CFStringRef gPendingText = nullptr;  // owned
OSStatus gPendingTextError = noErr;

void ForgetPendingText() {
  if (gPendingText != nullptr) CFRelease(gPendingText);
  gPendingText = nullptr;
  gPendingTextError = noErr;
}

// The alert shows the number as the classic 16-bit one; the trace keeps it whole.
void ShowStopAlert(CFStringRef text, OSStatus error) {
  PL_CFScoped<CFStringRef> message(CF_StringCreateWithFormat(CFSTR("%@\nError #%hd"), text, SInt16(error)));
  DI_StandardAlertOneButton(kAlertStopAlert, nullptr, message.get() != nullptr ? message.get() : text, nullptr, 0);
  std::printf("KBZ: %s, error # %ld\n", PL_CFStringToUTF8(text).c_str(), long(error));
  std::fflush(stdout);
}

}  // namespace

void BZ_GetAppErrorStringRef(OSStatus error, CFStringRef *errorKey, CFStringRef *errorStringRef) {
  CFStringRef key = AppKey(error);
  if (errorKey != nullptr) *errorKey = key;
  if (errorStringRef != nullptr && !IsKey(key, CFSTR("GL NoErr")))
    *errorStringRef = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
}

CFStringRef BZ_CopyErrorMessage(OSStatus error, CFStringRef *errorKey) {
  CFStringRef key = nullptr, string = nullptr;
  auto lookUp = [&](void (*lookup)(OSStatus, CFStringRef *, CFStringRef *)) {
    if (string != nullptr) CFRelease(string);
    string = nullptr;
    lookup(error, &key, &string);
  };
  lookUp(GL_GetSysErrorStringRef);
  if (IsKey(key, CFSTR("GL UnknownErr"))) lookUp(GL_GetQT_ErrorStringRef);
  if (IsKey(key, CFSTR("GL UnknownErr"))) lookUp(GL_GetLibraryLumpedErrorStringRef);
  if (IsKey(key, CFSTR("GL UnknownErr"))) lookUp(BZ_GetAppErrorStringRef);
  if (errorKey != nullptr) *errorKey = key;
  if (IsKey(key, CFSTR("GL NoErr"))) {
    if (string != nullptr) CFRelease(string);
    return nullptr;
  }
  if (string == nullptr) string = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
  return string;
}

void BZ_ShowError(OSStatus error) {
  CFStringRef string = BZ_CopyErrorMessage(error, nullptr);
  if (string == nullptr) return;
  // In the background the number waits for the front; a number with nothing to show (0, a user's cancel)
  // must not replace one that waits.
  if (!gBZ.switchedIn) {
    gBZ.error = error;
    ForgetPendingText();
    CFRelease(string);
    return;
  }
  // The number that waited for the front may have its movie's own words waiting with it.
  if (gPendingText != nullptr && gPendingTextError == error) {
    CFRelease(string);
    string = gPendingText;
    gPendingText = nullptr;
    gPendingTextError = noErr;
  }
  ShowStopAlert(string, error);
  CFRelease(string);
}

void BZ_ShowMovieFileError(OSStatus error, const FSRef *movieFile, SInt32 width, OSType cType) {
  // A file without pictures is told with what it holds instead, where its streams can be named.
  std::string holds;
  if ((error == kQT_NoVideoTrackErr || error == noMovieFound) && movieFile != nullptr) {
    std::string path;
    Boolean pictures = false;
    const std::vector<std::string> streams = PL_FSRefMakePathString(movieFile, &path) == noErr
                                                 ? PL_DescribeFileStreams(path, &pictures)
                                                 : std::vector<std::string>{};
    for (const std::string &stream : streams) holds += (holds.empty() ? "" : ", ") + stream;
    if (pictures) holds.clear();  // pictures of a kind no movie is read from (a still image): no word on them
  }
  if (error == kQT_OddWidthErr && width > 0) holds = std::to_string(width);
  if (error == noCodecErr && cType != 0) holds = PL_DescribeCodecType(cType);
  // A refusal whose tables tell which of them is wrong names it.
  const OSType table = error == kQT_AtomTableErr ? PL_LastDisagreeingSampleTable() : 0;
  if (table != 0) {
    const char name[] = {'\'', char(table >> 24), char(table >> 16), char(table >> 8), char(table), '\'', 0};
    holds = name;
  }
  CFStringRef key = error == kQT_OddWidthErr                             ? (width > 0 ? CFSTR("BZ Movie odd width") : nullptr)
                    : error == noCodecErr                                ? (cType != 0 ? CFSTR("BZ Movie codec") : nullptr)
                    : error == kQT_MdatHeaderErr                         ? CFSTR("BZ Movie incomplete")
                    : table != 0                                         ? CFSTR("BZ Movie damaged table")
                    : error >= kQT_AtomErr && error <= kQT_AtomTableErr ? CFSTR("BZ Movie damaged")
                    : !holds.empty()                                      ? CFSTR("BZ Movie without pictures")
                                                                          : nullptr;
  CFMutableStringRef name = nullptr;
  if (key == nullptr || movieFile == nullptr || GL_CopyFileDirNameAsCFMutStr(movieFile, &name) != noErr ||
      name == nullptr) {
    if (name != nullptr) CFRelease(name);
    BZ_ShowError(error);
    return;
  }
  PL_CFScoped<CFMutableStringRef> fileName(name);
  PL_CFScoped<CFStringRef> format(CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr));
  PL_CFScoped<CFStringRef> contents(CFStringCreateWithCString(nullptr, holds.c_str(), kCFStringEncodingUTF8));
  PL_CFScoped<CFStringRef> text(CFStringCreateWithFormat(nullptr, nullptr, format.get(), fileName.get(), contents.get()));
  if (text.get() == nullptr) {
    BZ_ShowError(error);
    return;
  }
  if (!gBZ.switchedIn) {
    // Kept as the number is, replacing one not shown yet; the number decides, the words come along.
    gBZ.error = error;
    ForgetPendingText();
    gPendingText = text.release();
    gPendingTextError = error;
    return;
  }
  ShowStopAlert(text.get(), error);
}
