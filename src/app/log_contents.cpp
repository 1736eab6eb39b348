// Log contents: the project information.
#include "app/log_contents.h"

#include "app/services/app_preferences.h"
#include "app/services/error_display.h"
#include "app/services/window_lookup.h"
#include "dialog/static_movie_info.h"
#include "general/processor_info.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_object.h"
#include "toolkit/dialog_items.h"
#include "toolkit/edit_text_alerts.h"
#include "toolkit/log_window.h"
#include "toolkit/text_objects.h"

#include "engine/runtime/engine_host.h"
#include "engine/runtime/project_settings.h"
#include "engine/runtime/working_format.h"
#include "general/file_layer.h"
#include "general/folders_volumes.h"
#include "general/strings_text.h"
#include "general/unicode_strings.h"
#include "outliers/outlier_edit_lists.h"
#include "outliers/outlier_stage.h"
#include "platform/core/cf_string.h"
#include "platform/core/clock.h"
#include "platform/core/formatter.h"
#include "platform/core/gestalt.h"
#include "platform/movie/av_loader.h"
#include "platform/ui/application.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string>

namespace {

// Set through BZ_SetLogWriteAlertsQuiet; while true, a failed log write is only traced, with no
// alert.
bool gQuietAlerts = false;

// The key doubles as the fallback value, so a missing translation yields the key itself. The
// caller owns the returned string.
CFStringRef CopyLocalized(CFStringRef key) {
  return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
}

// A growing text buffer (general library), freed on every path.
struct TextBuffer {
  Ptr ptr = nullptr;
  SInt32 size = 0;
  // The allocation's result lands in err during construction, so every user checks err before
  // touching ptr. The destructor runs on every path, including that failure.
  OSStatus err = GL_NewTextBuffer(&ptr);
  ~TextBuffer() { GL_DisposeTextBuffer(&ptr); }
};

// The log is found by its localized name on every call; callers treat nullptr as "no log window
// exists".
LOG_DataPtr LogData() {
  PL_CFScoped<CFStringRef> name(BZ_GetLogName());
  return LOG_GetData(name.get());
}

// The log's object gets the block and its file at once; any other object only the block.
OSStatus AppendTo(TXNObject object, const TextBuffer &text) {
  // Whether the block is also written to the log file depends only on the target being the log's
  // own text object.
  LOG_DataPtr data = LogData();
  if (data != nullptr && data->txnObject == object) return LOG_AppendReadOnlyText(data, text.ptr, text.size);
  return TXN_AddReadOnlyText(object, text.ptr, text.size);
}

OSStatus AppendToLog(const TextBuffer &text) {
  LOG_DataPtr data = LogData();
  if (data == nullptr) {
    // Without a log window the block goes to the trace, as the engine's lines do.
    std::fwrite(text.ptr, 1, size_t(text.size), stdout);
    std::fflush(stdout);
    return noErr;
  }
  return LOG_AppendReadOnlyText(data, text.ptr, text.size);
}

// Builds lead, then the current date and time, then end, in one buffer. The styles are
// CFDateFormatterStyle values: 4 and 1 give full date and short time. memFullErr means the date
// string could not be made.
OSStatus AppendTimedLine(TXNObject object, const char *lead, CFDateFormatterStyle dateStyle,
                         CFDateFormatterStyle timeStyle, const char *end) {
  PL_CFScoped<CFStringRef> now(GL_CreateCurrentDateTimeCFStr(dateStyle, timeStyle));
  if (now.get() == nullptr) return memFullErr;
  TextBuffer text;
  if (text.err != noErr) return text.err;
  GL_AddCStringToTextPtr(text.ptr, &text.size, lead);
  GL_AddCStringToTextPtr(text.ptr, &text.size, PL_CFStringToUTF8(now.get()).c_str());
  GL_AddCStringToTextPtr(text.ptr, &text.size, end);
  return AppendTo(object, text);
}

// A log file that cannot be written is told once: a trace line and a caution alert with the disk's error.
void ReportWriteFailure(OSStatus err) {
  CFStringRef keyRef = nullptr;
  PL_CFScoped<CFStringRef> reason(BZ_CopyErrorMessage(err, &keyRef));
  // Both the reason and the message are fetched before the quiet check, so the trace line is
  // written even when alerts are silenced.
  PL_CFScoped<CFStringRef> message(CopyLocalized(CFSTR("BZ Log not written")));
  std::printf("KBZ: the log file could not be written, error = %ld\n", long(err));
  std::fflush(stdout);
  if (gQuietAlerts) return;
  DI_StandardAlertOneButton(kAlertCautionAlert, nullptr, message.get(), reason.get(), 30);
}

// The name as UTF-8, cut to at most maxBytes bytes at a whole character.
std::string Utf8(CFStringRef text, size_t maxBytes) {
  if (text == nullptr) return std::string();
  // The buffer holds maxBytes + 1 zeroed bytes, but conversion is capped at maxBytes.
  // CFStringGetBytes stops before a character that would not fit, and used gives the bytes
  // written, so resize trims to whole characters. For example, a limit of 255 on a longer name
  // keeps at most 255 bytes.
  std::string bytes(maxBytes + 1, '\0');
  CFIndex used = 0;
  CFStringGetBytes(text, CFRange{0, CFStringGetLength(text)}, kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8 *>(bytes.data()), CFIndex(maxBytes), &used);
  bytes.resize(size_t(used));
  return bytes;
}

}  // namespace

OSStatus BZ_AddProjectInfoToTextPtr(BZ_ProjPtr project, Ptr textPtr, SInt32 *textSize) {
  // Appends to the caller's growing buffer, in this order: input name, location, movie facts,
  // settings, the speck edit list, output settings, output name.
  if (project == nullptr || textPtr == nullptr || textSize == nullptr) return paramErr;
  BZ_ProjInfo &info = project->info;
  // Both names first: without them nothing is written.
  CFMutableStringRef input = nullptr;
  OSStatus err = GL_CopyFileDirNameAsCFMutStr(&info.srcFileData[0].fileRef, &input);
  // Every failure before the first append returns with the buffer unchanged, so a caller never
  // gets half a block.
  if (err != noErr) return err;
  PL_CFScoped<CFMutableStringRef> inputName(input);
  // The result as it will be named: while the run writes it, its file has a temporary name of its own.
  const BZ_TargetFileData &target = info.targetFileData[0];
  CFMutableStringRef output = nullptr;
  // A stored target name takes precedence; the file reference's name is used only when that name
  // is empty.
  if (target.fileName.length > 0) {
    if ((output = GL_HFSUniStr255ToCFMutStr(&target.fileName)) == nullptr) return memFullErr;
  } else if ((err = GL_CopyFileDirNameAsCFMutStr(&target.fileRef, &output)) != noErr) {
    return err;
  }
  PL_CFScoped<CFMutableStringRef> outputName(output);
  // What the source is (size, frames, duration, time scale, codec, data size), also made before anything is
  // written.
  CFMutableStringRef movieInfo = nullptr;
  if ((err = BZ_CreateMovieInfoText(&info.statMovInfo[0], &movieInfo)) != noErr) return err;
  PL_CFScoped<CFMutableStringRef> movieInfoText(movieInfo);

  GL_AddCStringToTextPtr(textPtr, textSize, "Name of input file: ");
  GL_AddCFStringToTextPtr(textPtr, textSize, inputName.get());
  GL_AddCStringToTextPtr(textPtr, textSize, "\r");

  // The parent-folder and disk lookups are not checked. parent starts zeroed, and a missing disk
  // name becomes an empty string, so a failed lookup prints "" rather than stopping the text.
  HFSUniStr255 parent{};
  GL_GetParentFolderName(&info.srcFileData[0].fileRef, &parent);
  PL_CFScoped<CFStringRef> folder(CFStringCreateWithCharacters(nullptr, parent.unicode, parent.length));
  CFStringRef disk = nullptr;
  GL_GetVolumeNameFromFSRefAsCFStr(&info.srcFileData[0].fileRef, &disk);
  PL_CFScoped<CFStringRef> diskName(disk);
  PL_CFScoped<CFStringRef> location(CFStringCreateWithFormat(
      nullptr, nullptr, CFSTR("Location: folder \"%@\" on disk \"%@\"\n"),
      folder.get() != nullptr ? folder.get() : CFSTR(""), diskName.get() != nullptr ? diskName.get() : CFSTR("")));
  // The location line is limited to 1023 bytes of UTF-8.
  GL_AddCStringToTextPtr(textPtr, textSize, Utf8(location.get(), 1023).c_str());
  GL_AddCFStringToTextPtr(textPtr, textSize, movieInfoText.get());
  GL_AddCStringToTextPtr(textPtr, textSize, "\r\r");

  GL_AddCStringToTextPtr(textPtr, textSize, "Project settings: \r");
  BZ_AddInputSettToTextPtr(&info.settings.input, textPtr, textSize);
  BZ_AddCleaningSettToTextPtr(project, textPtr, textSize);
  // The speck corrections the run replays, as the start kept them.
  const BZ_EngineHost *host = BZ_GetEngineHost();
  UInt32 types = 0;
  BZ_OuDlgTaskData *ou = gBZ.dlgTaskData.ouDlgTaskData;
  // The edit list is written only when outlier task data exists and the host's query succeeds and
  // reports the outlier type among the valid selected processes. If the query fails, the list is
  // silently omitted.
  if (ou != nullptr && host->getValidSelectedProcessTypes(host->refCon, &info.settings.cleaning, &types) == noErr &&
      (types & kBZ_OutlierTypeFlag) != 0)
    BZ_OuAddEditListToTextPtr(&ou->runEditList, textPtr, textSize);
  BZ_AddOutputSettToTextPtr(&info.settings.output, textPtr, textSize);
  GL_AddCStringToTextPtr(textPtr, textSize, "\r");

  GL_AddCStringToTextPtr(textPtr, textSize, "Name of output file: ");
  GL_AddCFStringToTextPtr(textPtr, textSize, outputName.get());
  GL_AddCStringToTextPtr(textPtr, textSize, "\r\r");
  // Once the names and movie text exist, the result is noErr; the individual appends report
  // nothing back.
  return noErr;
}

OSStatus BZ_SetProjectInfoInLog(BZ_ProjPtr project) {
  TextBuffer text;
  if (text.err != noErr) return text.err;
  // Any failure from the text builder leaves the log untouched, and the buffer is freed by
  // TextBuffer.
  OSStatus err = BZ_AddProjectInfoToTextPtr(project, text.ptr, &text.size);
  if (err != noErr) return err;
  return AppendToLog(text);
}

// Every lookup of the log goes through this localized name, so it identifies the log. The caller
// owns the returned string.
CFStringRef BZ_GetLogName() { return CopyLocalized(CFSTR("BZ Log window name")); }

OSStatus BZ_CreateLogWindow() {
  PL_CFScoped<CFStringRef> name(BZ_GetLogName());
  if (name.get() == nullptr) return memFullErr;
  // The header of a new log: the application, what it does, its version.
  std::string version = "Version ";
  CFTypeRef bundleVersion =
      CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), CFSTR("CFBundleShortVersionString"));
  // A missing or non-string version key leaves the line as just "Version ".
  if (bundleVersion != nullptr && CFGetTypeID(bundleVersion) == CFStringGetTypeID())
    version += PL_CFStringToUTF8(static_cast<CFStringRef>(bundleVersion));
  version += "\n\n";
  LOG_InitData init{};
  // The library reads and updates the window's saved position in the application's table, indexed
  // by the log's window ID.
  init.location = &gBZ.savedWindowLoc[kBZ_LogWindowID];
  init.creator = 'Orl1';
  init.name = name.get();
  init.formatStr = "Brizel, a desktop application for cleaning digitised video.\n";
  init.descriptionStr = "This application cleans QuickTime movies in various ways.\n";
  init.versionStr = version.c_str();
  init.windowMenuID = 2003;
  init.windowID = kBZ_LogWindowID;
  init.viewID = 2000;
  init.scrollID = 2001;
  init.showLogCommandID = 'SLog';
  init.placardHeight = 0;
  // A failed write in the log library reaches the user through ReportWriteFailure, subject to the
  // quiet flag.
  init.writeFailureProc = ReportWriteFailure;
  OSStatus err = LOG_CreateWindow(&init);
  if (err != noErr) return err;
  // A newly created window is filled at once: opening time, environment and preferences.
  return BZ_InitLogWindow(LOG_GetWindow(name.get()));
}

OSStatus BZ_InitLogWindow(WindowRef window) {
  PL_CFScoped<CFStringRef> name(BZ_GetLogName());
  LOG_DataPtr data = LOG_GetData(name.get());
  if (window == nullptr || data == nullptr) return errInvalidWindowRef;
  // An 8-byte zeroed block hangs on the log's refcon. BZ_DisposeLogWindow frees it with the
  // matching delete[].
  data->refcon = new UInt8[8]();
  // Escape puts the log away as its close box does, like the application's other reading windows.
  PL_SetWindowClosesOnEscape(window, true);
  // The view shown is the text view whose ID (2000) the window was created with.
  OSStatus err = GL_ShowDialogItemByID(window, HIViewID{kLOG_ViewSignature, 2000}, true);
  if (err != noErr) return err;
  // The three header blocks are added in order, and the first failure skips the rest.
  if ((err = BZ_SetOpenAppMessage(data->txnObject)) != noErr) return err;
  if ((err = BZ_SetEnvInfoInLog(data->txnObject)) != noErr) return err;
  return BZ_SetAppPrefsInLog(data->txnObject);
}

OSStatus BZ_DisposeLogWindow() {
  PL_CFScoped<CFStringRef> name(BZ_GetLogName());
  LOG_DataPtr data = LOG_GetData(name.get());
  // With no log there is nothing to free or dispose, and the call succeeds.
  if (data == nullptr) return noErr;
  delete[] static_cast<UInt8 *>(data->refcon);
  // The pointer is cleared so that if disposal fails and the log remains, a second call deletes
  // nullptr, which does nothing.
  data->refcon = nullptr;
  const OSStatus err = LOG_DisposeWindow(name.get());
  // The last chance to keep the log: a failure here is told, not swallowed.
  if (err != noErr) ReportWriteFailure(err);
  return err;
}

OSStatus BZ_SetOpenAppMessage(TXNObject object) {
  // Uses the full date and short time.
  return AppendTimedLine(object, "Opened application Brizel. Time: ", 4, 1, "\r\r");
}

OSStatus BZ_SetEnvInfoInLog(TXNObject object) {
  TextBuffer text;
  if (text.err != noErr) return text.err;
  // These figures come from application globals filled earlier, so this must run after they are
  // set.
  GL_AddVersionsFieldDescrToTextPtr(text.ptr, &text.size, CFSTR("System version"), gBZ.systemVersionMajor,
                                    gBZ.systemVersionMinor, gBZ.systemVersionBugFix);
  GL_AddByteFieldDescrToTextPtr(text.ptr, &text.size, CFSTR("Physical memory"), gBZ.physRamSize);
  GL_AddLongFieldDescrToTextPtr(text.ptr, &text.size, CFSTR("# processors scheduled"), gBZ.numProcessors);
  // What is true of this machine and this program: the processor the system names, and the libraries that
  // stand in for the movie toolbox and the window system (not the classic processor classes or a QuickTime
  // version, which would be made up here).
  const std::string facts = "Operating system: " + PL_OperatingSystemDescription() +
                            "\nProcessor: " + PL_ProcessorDescription() + "\nQt version: " +
                            PL_WidgetLibraryVersion() + "\nFFmpeg libraries: " + PL_AvLibraryVersions() + "\n";
  GL_AddCStringToTextPtr(text.ptr, &text.size, facts.c_str());
  GL_AddCStringToTextPtr(text.ptr, &text.size, "\n");
  return AppendTo(object, text);
}

void BZ_AddAppPrefsToTextPtr(const BZ_AppPrefs *prefs, Ptr textPtr, SInt32 *textSize) {
  // A null preferences pointer writes nothing.
  if (prefs == nullptr) return;
  GL_AddCStringToTextPtr(textPtr, textSize, "Application preferences:\n\n");
  GL_AddBooleanFieldDescrToTextPtr(textPtr, textSize, CFSTR("    Copy sound"), prefs->copySound);
  GL_AddBooleanFieldDescrToTextPtr(textPtr, textSize, CFSTR("    height 1080 MPEG2 anamorphic"), prefs->anamorphic1080);
  GL_AddBooleanFieldDescrToTextPtr(textPtr, textSize, CFSTR("    yuv2 is video range"), prefs->yuv2IsVideoRange);
  GL_AddBooleanFieldDescrToTextPtr(textPtr, textSize, CFSTR("    Do yuv sanity check"), prefs->yuvSanityCheck);
  GL_AddBooleanFieldDescrToTextPtr(textPtr, textSize, CFSTR("    Use NTSC safe colors"), prefs->ntscSafeColors);
  // Max IRE is written only when NTSC-safe colours are on, since it applies only then.
  if (prefs->ntscSafeColors) GL_AddLongFieldDescrToTextPtr(textPtr, textSize, CFSTR("    Max IRE"), prefs->maxIRE);
  GL_AddBooleanFieldDescrToTextPtr(textPtr, textSize, CFSTR("    Always convert to gamma 2.2"), prefs->alwaysGamma22);
  GL_AddBooleanFieldDescrToTextPtr(textPtr, textSize, CFSTR("    Preserve highlites"), prefs->preserveHighlights);
  GL_AddCStringToTextPtr(textPtr, textSize, "    Success sound: ");
  // The success sound is cut to 255 bytes; a null sound name prints as empty.
  GL_AddCStringToTextPtr(textPtr, textSize, Utf8(prefs->successSound, 255).c_str());
  GL_AddCStringToTextPtr(textPtr, textSize, "\n");
  // Output folder options other than these three write no line.
  switch (prefs->outputFolderOption) {
    case kBZ_OutputToSourceFolder: GL_AddCStringToTextPtr(textPtr, textSize, "Output folder: same as input file\n"); break;
    case kBZ_OutputToPrevFolder: GL_AddCStringToTextPtr(textPtr, textSize, "Output folder: same as previous\n"); break;
    case kBZ_OutputToMoviesFolder: GL_AddCStringToTextPtr(textPtr, textSize, "Output folder: Movies folder\n"); break;
    default: break;
  }
  GL_AddCStringToTextPtr(textPtr, textSize, "\n\n");
}

OSStatus BZ_SetAppPrefsInLog(TXNObject object) {
  BZ_AppPrefs prefs{};
  BZ_GetAppPrefs(&prefs);
  // The scoped holder releases the success-sound string returned in prefs when the function
  // returns.
  PL_CFScoped<CFStringRef> sound(prefs.successSound);
  TextBuffer text;
  if (text.err != noErr) return text.err;
  BZ_AddAppPrefsToTextPtr(&prefs, text.ptr, &text.size);
  return AppendTo(object, text);
}

OSStatus BZ_SetAppQuitMessageInLog() {
  LOG_DataPtr data = LogData();
  // Without a log the quit message is dropped and the call succeeds.
  if (data == nullptr) return noErr;
  return AppendTimedLine(data->txnObject, "Application quit. Time: ", 4, 1, "\r\r");
}

OSStatus BZ_SetProjectMessageInLog(CFStringRef message) {
  // A null message is paramErr. With no log the message is dropped with noErr, unlike AppendToLog,
  // which falls back to stdout.
  if (message == nullptr) return paramErr;
  LOG_DataPtr data = LogData();
  if (data == nullptr) return noErr;
  // Long date and medium time. The result is " Time: <date>, <message>" followed by two returns.
  PL_CFScoped<CFStringRef> now(GL_CreateCurrentDateTimeCFStr(3, 2));
  if (now.get() == nullptr) return memFullErr;
  const std::string line = " Time: " + PL_CFStringToUTF8(now.get()) + ", " + PL_CFStringToUTF8(message) + "\r\r";
  return LOG_AppendReadOnlyText(data, line.data(), long(line.size()));
}

// The caller owns the result, which is nullptr for a null project or when no name can be found.
CFStringRef BZ_CopySavedResultName(BZ_ProjPtr project, Boolean exported) {
  if (project == nullptr) return nullptr;
  const BZ_TargetFileData &target = project->info.targetFileData[0];
  CFMutableStringRef name = nullptr;
  // For a plain save, the file that actually exists gives the name. An export, or a save without a
  // valid file, falls back to the stored target name.
  if (!exported && GL_FSRefValid(&target.fileRef) && GL_CopyFileDirNameAsCFMutStr(&target.fileRef, &name) == noErr)
    return name;
  if (target.fileName.length == 0) return nullptr;
  name = GL_HFSUniStr255ToCFMutStr(&target.fileName);
  // The export's file is the chosen name with the exporter's extension.
  if (name != nullptr && exported) {
    BZ_RemoveFileNameExtension(name);
    BZ_AddFileNameExtension(project->info.settings.output.exportType, name);
  }
  return name;
}

OSStatus BZ_SetProjectFinishedInLog(BZ_ProjPtr project, CFStringRef savedName) {
  return BZ_SetProjectEndInLog(project, savedName, noErr);
}

OSStatus BZ_SetProjectEndInLog(BZ_ProjPtr project, CFStringRef savedName, OSStatus error) {
  if (project == nullptr) return paramErr;
  std::string message = " project finished.";
  // A failure message carries the error text when one exists, followed by "Error #" and the
  // number.
  if (error != noErr) {
    PL_CFScoped<CFStringRef> text(BZ_CopyErrorMessage(error, nullptr));
    message = " project failed: " + (text.get() != nullptr ? PL_CFStringToUTF8(text.get()) + " " : std::string()) +
              "Error #" + std::to_string(long(error)) + ".";
  }
  if (savedName != nullptr) message += " Saved \"" + PL_CFStringToUTF8(savedName) + "\":";
  char counts[128];
  const SInt32 frames = project->dynIO_Info.outputInfo[0].numFrames;
  // "1 frame written" but "2 frames written". The count comes from the first output's frame count.
  std::snprintf(counts, sizeof counts, " %ld frame%s written", long(frames), frames == 1 ? "" : "s");
  message += counts;
  // The run's own time, on the monotonic clock its start was stamped with.
  const UInt64 startedMicros = project->progress.startMicros;
  // A start time of 0 means the run was never stamped, so no duration is added. A clock reading
  // not past the start gives 0.0 s.
  if (startedMicros > 0) {
    UnsignedWide micros{};
    Microseconds(&micros);
    const UInt64 now = (UInt64(micros.hi) << 32) | micros.lo;
    const double seconds = now > startedMicros ? double(now - startedMicros) / 1e6 : 0.0;
    const long whole = long(seconds + 0.5);
    // Rounding is applied only past a minute. For example, 42.37 s prints " in 42.4 s", 125.6 s
    // rounds to 126 for " in 2 min 06 s", and 3599.6 s rounds to 3600, moving to " in 1 h 00 min".
    if (seconds < 60)
      std::snprintf(counts, sizeof counts, " in %.1f s", seconds);
    else if (whole < 3600)
      std::snprintf(counts, sizeof counts, " in %ld min %02ld s", whole / 60, whole % 60);
    else
      std::snprintf(counts, sizeof counts, " in %ld h %02ld min", whole / 3600, whole / 60 % 60);
    message += counts;
  }
  message += ".";
  // If the string cannot be made, it is null and BZ_SetProjectMessageInLog returns paramErr.
  PL_CFScoped<CFStringRef> text(CFStringCreateWithCString(nullptr, message.c_str(), kCFStringEncodingUTF8));
  return BZ_SetProjectMessageInLog(text.get());
}

OSStatus BZ_SetExportFailedInLog(BZ_ProjPtr project, OSStatus exportErr, CFStringRef keptName) {
  if (project == nullptr) return paramErr;
  std::string message = " export failed (error " + std::to_string(long(exportErr)) + ").";
  // The kept name appears only when the export's failure left a cleaned movie behind under that
  // name.
  if (keptName != nullptr) message += " The cleaned movie was kept as \"" + PL_CFStringToUTF8(keptName) + "\".";
  PL_CFScoped<CFStringRef> text(CFStringCreateWithCString(nullptr, message.c_str(), kCFStringEncodingUTF8));
  return BZ_SetProjectMessageInLog(text.get());
}

OSStatus BZ_AddLineToLog(const char *line) {
  if (line == nullptr) return paramErr;
  LOG_DataPtr data = LogData();
  // Without a log the line is dropped and the call succeeds.
  if (data == nullptr) return noErr;
  return LOG_AppendReadOnlyText(data, line, long(std::strlen(line)));
}

OSStatus BZ_LogWindowEvHdlr(EventHandlerCallRef callRef, EventRef event, void *userData) {
  // The application's own first handler takes nothing; everything goes to the log library.
  return LOG_WindowEventHandler(callRef, event, userData);
}

OSStatus BZ_ShowHideLog() {
  LOG_DataPtr data = LogData();
  // Toggles the log window's visibility; with no log this does nothing and returns noErr.
  return data != nullptr ? LOG_ShowHide(data) : OSStatus(noErr);
}

void BZ_SetLogWriteAlertsQuiet(Boolean quiet) { gQuietAlerts = quiet; }
