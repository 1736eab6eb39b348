// The log window and its file.
#include "toolkit/log_window.h"

#include "general/cf_encodings.h"
#include "general/file_layer.h"
#include "general/processor_info.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_data.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_preferences.h"
#include "platform/core/cf_string.h"
#include "platform/core/file_urls.h"
#include "platform/core/fonts.h"
#include "platform/core/memory.h"
#include "platform/core/window_refcons.h"
#include "platform/ui/text_views.h"
#include "toolkit/menus.h"
#include "toolkit/text_objects.h"
#include "toolkit/windows.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Preference key under which the log file's alias is kept for the current application;
// LOG_GetAliasFromPrefs reads it and LOG_SaveAliasInPrefs writes it.
const CFStringRef kLogAliasKey = CFSTR("Log Alias");

// close box, collapse box, resizable, compositing, standard handler, live resize
constexpr WindowAttributes kLogWindowAttributes = 302514201;
constexpr TXNFrameOptions kLogFrameOptions = 6176;   // read-only, wrap, no caret while inactive
constexpr TXNFrameOptions kPrintFrameOptions = 6144;  // wrap, no caret while inactive

// The key is also the default value, so a key missing from the strings file comes back as the key
// itself; the caller owns and releases the result.
CFStringRef CopyLocalized(CFStringRef key) {
  return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
}

// The log file as the alias finds it now; false when it no longer resolves.
bool ResolveLogFile(LOG_DataPtr data, FSRef *file) {
  // Without an alias there is no file to write, and LOG_WritePendingText treats that as a failed
  // write.
  if (data->alias == nullptr) return false;
  Boolean changed = false;
  // The changed flag is ignored here, so the preferences are not updated; only LOG_GetFile stores
  // a changed alias.
  return FSResolveAlias(nullptr, data->alias, file, &changed) == noErr;
}

// Appends the bytes at the end of the data fork (fsFromLEOF, offset 0), so text already in the
// file is never rewritten.
OSStatus AppendBytes(const FSRef *file, const std::string &bytes) {
  HFSUniStr255 dataFork;
  FSGetDataForkName(&dataFork);
  FSIORefNum fork = 0;
  OSStatus err = FSOpenFork(file, dataFork.length, dataFork.unicode, fsWrPerm, &fork);
  if (err != noErr) return err;
  // Empty input skips the write, but the fork is still opened, flushed and closed.
  if (!bytes.empty()) err = FSWriteFork(fork, fsFromLEOF, 0, ByteCount(bytes.size()), bytes.data(), nullptr);
  if (err == noErr) err = FSFlushFork(fork);
  const OSStatus closeErr = FSCloseFork(fork);
  // The fork is closed even after a failed write or flush, and that earlier error wins over any
  // close error.
  return err != noErr ? err : closeErr;
}

// The whole text in one step (the old file stays whole when this fails).
OSStatus WriteWholeText(LOG_DataPtr data, const FSRef *file) {
  CFURLRef url = CFURLCreateFromFSRef(nullptr, file);
  if (url == nullptr) return fnfErr;
  // Writes the whole text, offset start to end, over the file at the URL, not just the part still
  // unwritten.
  OSStatus err = TXNWriteRangeToCFURL(data->txnObject, kTXNStartOffset, kTXNEndOffset, nullptr, nullptr, url);
  CFRelease(url);
  return err;
}

// A failed length query gives 0.
TXNOffset TextLength(TXNObject object) {
  TXNOffset length = 0;
  TXN_GetLength(object, &length);
  return length;
}

// Reports every command as handled up front; only quit and unknown commands clear the flag so the
// event goes on to other handlers.
OSStatus SendEdit(LOG_DataPtr data, HICommand command, bool *handled) {
  *handled = true;
  switch (command.commandID) {
    case 'copy':
    case 'sall': return LOG_HandleEditMenu(data, command.commandID);
    // Closing only toggles visibility through LOG_ShowHide, so the window and its data live on
    // until LOG_DisposeWindow.
    case 'clos': return LOG_ShowHide(data);
    case kHICommandQuit:
      // Quitting hides a shown log (its place kept) and goes on; a hidden one stays hidden.
      if (IsWindowVisible(LOG_GetWindow(data->name))) LOG_ShowHide(data);
      *handled = false;
      return eventNotHandledErr;
    default: *handled = false; return eventNotHandledErr;
  }
}

}  // namespace

// The location is required because GL_PositionWindow uses it here and LOG_ShowHide later saves the
// window's place back into it.
OSStatus LOG_CreateWindow(const LOG_InitData *initData) {
  if (initData == nullptr || initData->name == nullptr || initData->location == nullptr) return paramErr;
  const Rect bounds{200, 300, 600, 700};
  WindowRef window = nullptr;
  OSStatus err = CreateNewWindow(kDocumentWindowClass, kLogWindowAttributes, &bounds, &window);
  if (err != noErr) return err;
  err = LOG_InitWindow(window, initData);
  if (err != noErr) {
    // A half-made log leaves no window behind; its data goes with it.
    if (auto *data = reinterpret_cast<LOG_DataPtr>(GetWRefCon(window))) {
      // The handler goes first so no event reaches the data while it is being freed.
      if (data->eventHdlr != nullptr) RemoveEventHandler(data->eventHdlr);
      if (data->alias != nullptr) DisposeHandle(reinterpret_cast<Handle>(data->alias));
      if (data->name != nullptr) CFRelease(data->name);
      delete data;
    }
    DisposeWindow(window);
    return err;
  }
  // The window is placed only after a full initialisation; a failure leaves nothing to place.
  GL_PositionWindow(window, *initData->location);
  return noErr;
}

// Builds the log in numbered steps and stops at the first error, leaving cleanup to
// LOG_CreateWindow, which finds the data through the reference constant.
OSStatus LOG_InitWindow(WindowRef window, const LOG_InitData *initData) {
  if (window == nullptr || initData == nullptr) return paramErr;
  // 1. The data, as the window's reference constant.
  auto *data = new LOG_Data{};
  // The data is attached before anything can fail, so LOG_CreateWindow's cleanup can always reach
  // and free it.
  SetWRefCon(window, reinterpret_cast<SRefCon>(data));
  data->location = initData->location;
  // Retained because LOG_DisposeWindow releases it and because window lookups by name use it.
  data->name = static_cast<CFStringRef>(CFRetain(initData->name));
  data->windowMenuID = initData->windowMenuID;
  data->windowID = initData->windowID;
  data->viewID = initData->viewID;
  data->scrollID = initData->scrollID;
  data->showLogCommandID = initData->showLogCommandID;
  data->placardHeight = initData->placardHeight;
  data->writeFailureProc = initData->writeFailureProc;
  OSStatus err = SetWindowTitleWithCFString(window, initData->name);
  if (err != noErr) return err;

  // 2. The text view over the port bounds, in its scroll view.
  Rect port{};
  if ((err = GetWindowBounds(window, kWindowContentRgn, &port)) != noErr) return err;
  // Example: a content region from left 300 to right 700 and top 200 to bottom 600 gives a 400 by
  // 400 frame at the origin.
  const HIRect frame{{0, 0}, {CGFloat(port.right - port.left), CGFloat(port.bottom - port.top)}};
  HIViewRef textView = nullptr;
  if ((err = HITextViewCreate(&frame, 0, kLogFrameOptions, &textView)) != noErr) return err;
  data->txnObject = HITextViewGetTXNObject(textView);
  if ((err = HIViewAddSubview(HIViewGetRoot(window), textView)) != noErr) return err;
  // The ID must be set before embedding, because LOG_EmbedLogTextInScrollView finds the text view
  // by this ID.
  if ((err = HIViewSetID(textView, HIViewID{kLOG_ViewSignature, initData->viewID})) != noErr) return err;
  if ((err = LOG_EmbedLogTextInScrollView(window, initData->placardHeight, initData->viewID, initData->scrollID)) !=
      noErr)
    return err;

  // 3. Font, size and margins.
  if ((err = TXN_SetReadOnly(data->txnObject, 0)) != noErr) return err;
  // A Pascal string: the first byte is the length, 7, followed by the seven characters of the font
  // name.
  Str255 georgia = {7, 'G', 'e', 'o', 'r', 'g', 'i', 'a'};
  SInt16 fontID = 0;
  GetFNum(georgia, &fontID);
  if ((err = TXN_SetFont(data->txnObject, fontID)) != noErr) return err;
  if ((err = TXN_SetSize(data->txnObject, 11)) != noErr) return err;
  if ((err = TXN_SetMargins(0, 10, 10, 10, data->txnObject)) != noErr) return err;

  // 4. The file.
  FSRef file;
  ByteCount dataSize = 0;
  // The file's current size decides below whether its text is loaded or a fresh header is written.
  if ((err = LOG_GetFile(initData->creator, initData->name, &file, &data->alias, &dataSize)) != noErr) return err;
  // From here on the text is read-only to the user; the steps below that change it reopen it for
  // writing and close it again.
  if ((err = TXN_SetReadOnly(data->txnObject, 1)) != noErr) return err;

  // 5. Its text, or the header of a new log.
  if (dataSize > 0) {
    // A non-empty file is shown as it is, and nothing is written back at this point.
    CFURLRef url = CFURLCreateFromFSRef(nullptr, &file);
    if (url == nullptr) return fnfErr;
    if ((err = TXN_SetReadOnly(data->txnObject, 0)) == noErr)
      err = TXNReadFromCFURL(data->txnObject, kTXNStartOffset, kTXNEndOffset, nullptr, url, nullptr);
    CFRelease(url);
    // Read-only is restored whether or not the read worked; a read error takes precedence over an
    // error from restoring it.
    const OSStatus readOnly = TXN_SetReadOnly(data->txnObject, 1);
    if (err == noErr) err = readOnly;
    if (err != noErr) return err;
    // Everything loaded already sits in the file, so only text added after this point is appended.
    data->writtenLength = TextLength(data->txnObject);
  } else {
    // An empty or new file gets the header, which LOG_WritePendingText writes at once; a failed
    // write there is only remembered in writeFailed and does not stop the initialisation.
    err = LOG_SetAppInfo(data->txnObject, initData->formatStr, initData->descriptionStr, initData->versionStr);
    if (err != noErr) return err;
    LOG_WritePendingText(data);
  }

  // 6. The window's events.
  static const EventTypeSpec kinds[] = {{kEventClassWindow, kEventWindowClose},
                                        {kEventClassCommand, kEventCommandProcess},
                                        {kEventClassWindow, kEventWindowBoundsChanging},
                                        {kEventClassWindow, kEventWindowBoundsChanged}};
  // The window is the user data; the handler finds the log data through its reference constant,
  // and 4 is the number of entries in the event list.
  return InstallEventHandler(GetWindowEventTarget(window), LOG_WindowEventHandler, 4, kinds, window, &data->eventHdlr);
}

// Puts a vertical scroll view below the placard and moves the text view, found by its ID, into it.
OSStatus LOG_EmbedLogTextInScrollView(WindowRef window, long placardHeight, long textID, long scrollID) {
  Rect port{};
  OSStatus err = GetWindowBounds(window, kWindowContentRgn, &port);
  if (err != noErr) return err;
  HIViewRef scroll = nullptr;
  if ((err = HIScrollViewCreate(kHIScrollViewOptionsVertScroll | kHIScrollViewOptionsAllowGrow, &scroll)) != noErr)
    return err;
  // Example: a placard of 30 in a 400 by 400 content region gives a frame at y 30 that is 400 wide
  // and 370 high.
  const HIRect frame{{0, CGFloat(placardHeight)},
                     {CGFloat(port.right - port.left), CGFloat(port.bottom - port.top - placardHeight)}};
  if ((err = HIViewAddSubview(HIViewGetRoot(window), scroll)) != noErr) return err;
  if ((err = HIViewSetFrame(scroll, &frame)) != noErr) return err;
  if ((err = HIViewSetID(scroll, HIViewID{kLOG_ViewSignature, SInt32(scrollID)})) != noErr) return err;
  if ((err = HIViewSetVisible(scroll, true)) != noErr) return err;
  HIViewRef text = nullptr;
  if ((err = HIViewFindByID(HIViewGetRoot(window), HIViewID{kLOG_ViewSignature, SInt32(textID)}, &text)) != noErr)
    return err;
  // The text view must already carry textID in the root view, or the lookup fails and nothing is
  // embedded.
  return HIViewAddSubview(scroll, text);
}

// On success logRef names a file outside the Trash, logAlias holds an alias the caller owns, and
// dataSize gives the data fork's logical size.
OSStatus LOG_GetFile(OSType creator, CFStringRef fileName, FSRef *logRef, AliasHandle *logAlias, ByteCount *dataSize) {
  if (fileName == nullptr || logRef == nullptr || logAlias == nullptr || dataSize == nullptr) return paramErr;
  *dataSize = 0;
  // 1. The stored alias, when it still leads to a file outside the Trash.
  LOG_GetAliasFromPrefs(logAlias);
  bool found = false;
  if (*logAlias != nullptr) {
    Boolean changed = false;
    // Resolving the alias may update it in place when the file has moved; changed then reports it.
    OSStatus err = FSResolveAlias(nullptr, *logAlias, logRef, &changed);
    Boolean inTrash = false;
    if (err == noErr && GL_FileInTrash(logRef, &inTrash) == noErr && !inTrash) {
      found = true;
      // The updated alias is stored again so the next launch resolves straight to the new place.
      if (changed) LOG_SaveAliasInPrefs(*logAlias);
    } else if (err != noErr && err != fnfErr) {
      // Forgotten; a new file is made below.
    }
    // A file that is gone, or sitting in the Trash, drops the alias, and a new file is made in the
    // Logs folder.
    if (!found) {
      DisposeHandle(reinterpret_cast<Handle>(*logAlias));
      *logAlias = nullptr;
    }
  }
  // 2. A new file in the Logs folder (an existing one of that name is taken).
  if (!found) {
    FSRef logs;
    OSStatus err = FSFindFolder(kUserDomain, kLogsFolderType, kCreateFolder, &logs);
    if (err != noErr) return err;
    HFSUniStr255 name{};
    // Names longer than an HFS name are cut; a 300-character name keeps its first 255 characters.
    const CFIndex length = std::min<CFIndex>(CFStringGetLength(fileName), 255);
    CFStringGetCharacters(fileName, CFRange{0, length}, name.unicode);
    name.length = UInt16(length);
    err = GL_CreateFile(&logs, &name, creator, kLOG_FileType, false, logRef);
    // A file of that name that already exists is used as it is; its size below then makes
    // LOG_InitWindow load its text.
    if (err == dupFNErr) err = FSMakeFSRefUnicode(&logs, name.length, name.unicode, kTextEncodingUnknown, logRef);
    if (err != noErr) return err;
    // A new alias is made and stored so later launches find this file.
    if ((err = FSNewAlias(nullptr, logRef, logAlias)) != noErr) return err;
    LOG_SaveAliasInPrefs(*logAlias);
  }
  // 3. Its size.
  FSCatalogInfo info{};
  OSStatus err = FSGetCatalogInfo(logRef, kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr);
  if (err != noErr) return err;
  *dataSize = ByteCount(info.dataLogicalSize);
  return noErr;
}

// Leaves a null alias when the key is missing or holds anything other than data; the caller owns
// the returned handle.
void LOG_GetAliasFromPrefs(AliasHandle *logAlias) {
  if (logAlias == nullptr) return;
  *logAlias = nullptr;
  CFPropertyListRef stored = CFPreferencesCopyAppValue(kLogAliasKey, kCFPreferencesCurrentApplication);
  if (stored == nullptr) return;
  if (CFGetTypeID(stored) == CFDataGetTypeID())
    *logAlias = reinterpret_cast<AliasHandle>(CF_DataRefToHandle(static_cast<CFDataRef>(stored)));
  // The copied preference value is released whether or not it was converted.
  CFRelease(stored);
}

void LOG_SaveAliasInPrefs(AliasHandle logAlias) {
  if (logAlias == nullptr) return;
  // The alias is copied into a data object for the preferences and released once it has been
  // handed over.
  CFDataRef data = CF_HandleToDataRef(reinterpret_cast<Handle>(logAlias));
  if (data == nullptr) return;
  CFPreferencesSetAppValue(kLogAliasKey, data, kCFPreferencesCurrentApplication);
  CFRelease(data);
}

// Handles menu commands, the close box and resizing, using the data found through the window's
// reference constant.
OSStatus LOG_WindowEventHandler(EventHandlerCallRef, EventRef event, void *userData) {
  auto window = static_cast<WindowRef>(userData);
  auto *data = reinterpret_cast<LOG_DataPtr>(GetWRefCon(window));
  // After LOG_DisposeWindow clears the reference constant, events are passed on untouched.
  if (data == nullptr) return eventNotHandledErr;
  const UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
  if (eventClass == kEventClassCommand && kind == kEventCommandProcess) {
    HICommand command{};
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
      return eventNotHandledErr;
    bool handled = false;
    SendEdit(data, command, &handled);
    return handled ? noErr : eventNotHandledErr;
  }
  // All the events below are window events; anything else is passed on.
  if (eventClass != kEventClassWindow) return eventNotHandledErr;
  if (kind == kEventWindowClose) {
    LOG_ShowHide(data);
    return noErr;
  }
  // Moves that do not change the size are passed on unchanged.
  UInt32 attributes = 0;
  GetEventParameter(event, kEventParamAttributes, typeUInt32, nullptr, sizeof attributes, nullptr, &attributes);
  if (!(attributes & kWindowBoundsChangeSizeChanged)) return eventNotHandledErr;
  Rect bounds{};
  if (GetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof bounds, nullptr, &bounds) !=
      noErr)
    return eventNotHandledErr;
  // Example: original bounds 300 to 700 wide and a drag that sets left to 310 give right 710, so
  // the width stays 400.
  if (kind == kEventWindowBoundsChanging) {
    // Only the height follows the user; at least the placard and 200 pixels of text.
    Rect original{};
    if (GetEventParameter(event, kEventParamOriginalBounds, typeQDRectangle, nullptr, sizeof original, nullptr,
                          &original) == noErr)
      bounds.right = SInt16(bounds.left + (original.right - original.left));
    // Example: with a placard of 30 the minimum is 230; bounds with top 100 and bottom 250 become
    // bottom 330.
    const long minHeight = data->placardHeight + 200;
    if (bounds.bottom - bounds.top < minHeight) bounds.bottom = SInt16(bounds.top + minHeight);
    // Writing the clamped bounds back into the event makes the window manager use them.
    SetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, sizeof bounds, &bounds);
    return noErr;
  }
  if (kind == kEventWindowBoundsChanged) {
    // Example: new bounds 400 wide and 500 high with a placard of 30 give a frame at y 30, 400
    // wide and 470 high.
    const HIRect frame{{0, CGFloat(data->placardHeight)},
                       {CGFloat(bounds.right - bounds.left), CGFloat(bounds.bottom - bounds.top - data->placardHeight)}};
    HIViewRef view = nullptr;
    if (HIViewFindByID(HIViewGetRoot(window), HIViewID{kLOG_ViewSignature, data->viewID}, &view) == noErr)
      HIViewSetFrame(view, &frame);
    if (HIViewFindByID(HIViewGetRoot(window), HIViewID{kLOG_ViewSignature, data->scrollID}, &view) == noErr)
      HIViewSetFrame(view, &frame);
  }
  // A finished resize is still reported as not handled, so the standard handler carries on after
  // the views are resized.
  return eventNotHandledErr;
}

// Copy returns TXNCopy's result; select all, and any other command, always report success.
OSStatus LOG_HandleEditMenu(LOG_DataPtr logData, UInt32 commandID) {
  if (logData == nullptr) return paramErr;
  if (commandID == 'copy') return TXNCopy(logData->txnObject);
  if (commandID == 'sall') TXNSelectAll(logData->txnObject);
  return noErr;
}

OSStatus LOG_ShowHide(LOG_DataPtr logData) {
  if (logData == nullptr) return paramErr;
  // The window is looked up by the log's name, so a log whose window is gone returns
  // errInvalidWindowRef.
  WindowRef window = LOG_GetWindow(logData->name);
  if (window == nullptr) return errInvalidWindowRef;
  CFStringRef itemKey = nullptr;
  if (IsWindowVisible(window)) {
    // The place is saved before hiding so the window's position is kept in the caller's location.
    if (logData->location != nullptr) GL_SaveWindowPosition(window, logData->location);
    HideWindow(window);
    itemKey = CFSTR("LOG Show");
  } else {
    ShowWindow(window);
    SelectWindow(window);
    HIViewRef view = nullptr;
    OSStatus err = HIViewFindByID(HIViewGetRoot(window), HIViewID{kLOG_ViewSignature, logData->viewID}, &view);
    // A shown log takes the keyboard focus in its text view; a failure here returns before the
    // menu item is changed.
    if (err == noErr) err = SetKeyboardFocus(window, view, kControlFocusNextPart);
    if (err != noErr) return err;
    itemKey = CFSTR("LOG Hide");
  }
  // The menu item offers the opposite action: after hiding it reads as the show key, after showing
  // as the hide key.
  CFStringRef text = CopyLocalized(itemKey);
  OSStatus err = GL_SetMenuItemCommandText(logData->windowMenuID, MenuCommand(logData->showLogCommandID), text);
  if (text != nullptr) CFRelease(text);
  return err;
}

// Writes any unsaved text first; a failed rewrite returns the error and leaves the window and its
// data in place.
OSStatus LOG_DisposeWindow(CFStringRef name) {
  WindowRef window = LOG_GetWindow(name);
  // A name with no window, or a window with no data, counts as already disposed.
  if (window == nullptr) return noErr;
  auto *data = reinterpret_cast<LOG_DataPtr>(GetWRefCon(window));
  if (data == nullptr) return noErr;
  // The file holds every block written so far unless a write failed; then the whole text goes again.
  if (data->writeFailed || data->writtenLength != TextLength(data->txnObject)) {
    // If the alias no longer resolves, the text is dropped without an error and disposal goes on.
    FSRef file;
    if (ResolveLogFile(data, &file)) {
      const OSStatus err = WriteWholeText(data, &file);
      if (err != noErr) return err;
    }
  }
  if (data->txnObjectCopy != nullptr) TXNDeleteObject(data->txnObjectCopy);
  if (data->eventHdlr != nullptr) RemoveEventHandler(data->eventHdlr);
  if (data->alias != nullptr) DisposeHandle(reinterpret_cast<Handle>(data->alias));
  CFRelease(data->name);
  // The reference constant is cleared before the data is freed, so nothing that reads it later
  // reaches freed memory.
  SetWRefCon(window, 0);
  delete data;
  DisposeWindow(window);
  return noErr;
}

// Parts are joined with no separator and null parts are skipped; "A", "B" and null give a newline,
// "AB", then two newlines.
OSStatus LOG_SetAppInfo(TXNObject object, const char *formatStr, const char *descriptionStr, const char *versionStr) {
  std::string text = "\n";
  for (const char *part : {formatStr, descriptionStr, versionStr})
    if (part != nullptr) text += part;
  text += "\n\n";
  return TXN_AddReadOnlyText(object, text.data(), long(text.size()));
}

// The text goes only into the text object; it reaches the file at the next LOG_WritePendingText or
// when the window is disposed, since both compare the length with writtenLength.
OSStatus LOG_SetMessage(TXNObject object, const char *message) {
  if (message == nullptr) return paramErr;
  std::string text = message;  // any length: no fixed buffer to overrun
  return TXN_AddReadOnlyText(object, text.data(), long(text.size()));
}

OSStatus LOG_SetMessageAppendTime(TXNObject object, const char *message) {
  if (message == nullptr) return paramErr;
  // A null date string is reported as memFullErr.
  CFStringRef now = GL_CreateCurrentDateTimeCFStr(3, 2);
  if (now == nullptr) return memFullErr;
  std::string text = std::string(message) + " Time: " + PL_CFStringToUTF8(now);
  CFRelease(now);
  return TXN_AddReadOnlyText(object, text.data(), long(text.size()));
}

// Looks for a document window whose name matches, so two logs with the same name cannot be told
// apart.
WindowRef LOG_GetWindow(CFStringRef name) {
  if (name == nullptr) return nullptr;
  return GL_FindWindowByClassAndName(kDocumentWindowClass, name, false);
}

LOG_DataPtr LOG_GetData(CFStringRef name) {
  WindowRef window = LOG_GetWindow(name);
  return window != nullptr ? reinterpret_cast<LOG_DataPtr>(GetWRefCon(window)) : nullptr;
}

// Null when there is no such window or it carries no data.
TXNObject LOG_GetTXNObject(CFStringRef name) {
  LOG_DataPtr data = LOG_GetData(name);
  return data != nullptr ? data->txnObject : nullptr;
}

namespace {
// The print copy, made on first use.
OSStatus PrintCopy(LOG_DataPtr data, TXNObject *copy) {
  // Made once and then reused by both page setup and printing; LOG_DisposeWindow deletes it.
  if (data->txnObjectCopy == nullptr) {
    OSStatus err = TXNCreateObject(nullptr, kPrintFrameOptions, &data->txnObjectCopy);
    if (err != noErr) return err;
  }
  *copy = data->txnObjectCopy;
  return noErr;
}
}  // namespace

// Prints a copy, so the shown text and its selection stay untouched.
OSStatus LOG_PrintTextView(CFStringRef name) {
  LOG_DataPtr data = LOG_GetData(name);
  if (data == nullptr) return errInvalidWindowRef;
  TXNObject copy = nullptr;
  OSStatus err = PrintCopy(data, &copy);
  if (err != noErr) return err;
  // The selection, or everything when nothing is selected, goes into the print copy directly rather than
  // through the clipboard, which stays the user's.
  TXNOffset start = 0, end = 0;
  // An empty selection, where start equals end, means the whole text is printed.
  TXNGetSelection(data->txnObject, &start, &end);
  if (start == end) {
    start = kTXNStartOffset;
    end = kTXNEndOffset;
  }
  Handle text = nullptr;
  if ((err = TXNGetData(data->txnObject, start, end, &text)) != noErr) return err;
  // Each print replaces the copy's whole contents with the chosen text.
  err = TXNSetData(copy, kTXNUnicodeTextData, *text, ByteCount(GetHandleSize(text)), kTXNStartOffset, kTXNEndOffset);
  DisposeHandle(text);
  if (err != noErr) return err;
  // The copy is idled only after a successful print.
  if ((err = TXNPrint(copy)) == noErr) TXNIdle(copy);
  return err;
}

// Page setup works on the same print copy that LOG_PrintTextView prints.
OSStatus LOG_PageSetup(CFStringRef name) {
  LOG_DataPtr data = LOG_GetData(name);
  if (data == nullptr) return errInvalidWindowRef;
  TXNObject copy = nullptr;
  OSStatus err = PrintCopy(data, &copy);
  if (err != noErr) return err;
  return TXNPageSetup(copy);
}

// Appends to the text object, then tries to write the new text to the file; a write failure does
// not change the result, which is noErr.
OSStatus LOG_AppendReadOnlyText(LOG_DataPtr logData, const char *text, long textSize) {
  if (logData == nullptr || text == nullptr) return paramErr;
  std::string bytes(text, size_t(std::max(textSize, 0L)));
  OSStatus err = TXN_AddReadOnlyText(logData->txnObject, bytes.data(), textSize);
  if (err != noErr) return err;
  LOG_WritePendingText(logData);
  return noErr;
}

// Writes to the file whatever the text object holds past writtenLength, or the whole text again
// after an earlier failure.
OSStatus LOG_WritePendingText(LOG_DataPtr logData) {
  if (logData == nullptr) return paramErr;
  // The length is taken before writing, so writtenLength advances to exactly what was sent.
  const TXNOffset length = TextLength(logData->txnObject);
  FSRef file;
  OSStatus err = noErr;
  // An alias that no longer resolves counts as a failed write.
  if (!ResolveLogFile(logData, &file)) {
    err = fnfErr;
  } else if (logData->writeFailed) {
    err = WriteWholeText(logData, &file);
  } else if (length > logData->writtenLength) {
    // With nothing new, where length equals writtenLength, no write happens and the call succeeds.
    Handle added = nullptr;
    // Example: writtenLength 120 and length 150 fetch the 30 characters from offset 120 to 150.
    err = TXNGetData(logData->txnObject, logData->writtenLength, length, &added);
    if (err == noErr) {
      // The handle holds UTF-16 units, two bytes each, so 60 bytes make 30 units.
      const std::u16string_view units(reinterpret_cast<const char16_t *>(*added), size_t(GetHandleSize(added)) / 2);
      // The new units are encoded as UTF-8 and added at the end of the file.
      err = AppendBytes(&file, PL_EncodeTextFileUTF8(units));
      DisposeHandle(added);
    }
  }
  // Success brings writtenLength up to date and clears the failure, so later calls go back to
  // appending.
  if (err == noErr) {
    logData->writtenLength = length;
    logData->writeFailed = false;
    return noErr;
  }
  // The message and callback come once per run of failures; later failures stay silent until a
  // success clears the flag.
  if (!logData->writeFailed) {
    std::printf("LOG_WritePendingText: the log file could not be written, error = %ld\n", long(err));
    std::fflush(stdout);
    if (logData->writeFailureProc != nullptr) logData->writeFailureProc(err);
  }
  // While the flag is set, every later call rewrites the whole text instead of appending.
  logData->writeFailed = true;
  return err;
}
