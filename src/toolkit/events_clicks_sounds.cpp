// Events, clicks and the quit command.
#include "toolkit/events_clicks_sounds.h"

#include "tasks/task_runtime.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/clock.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A pending mouse-down less than the double-click time after `since` (ticks), taken from the queue.
Boolean TakeClickWithin(UInt32 since, UInt32 *when) {
  // A pending mouse-down is only looked at first, so one that is too late stays in the queue for
  // its own handling.
  EventRecord record;
  if (!EventAvail(mDownMask, &record)) return false;
  // The unsigned difference wraps around: since = 100, when = 120 and a double-click time of 30
  // gives 20 and the click counts, while a click from before `since` wraps to a huge number and is
  // refused.
  if (UInt32(record.when - since) >= GetDblTime()) return false;
  GetNextEvent(mDownMask, &record);
  if (when != nullptr) *when = record.when;
  return true;
}

}  // namespace

// A count of zero with no list means every event type.
void GL_HandlePendingEvents() { PL_HandlePendingEvents(0, nullptr); }

void GL_HandlePendingEventsWithOptions(ItemCount numTypes, const EventTypeSpec *typeList) {
  // No types listed would mean every type to the queue; here it means none.
  if (numTypes == 0 || typeList == nullptr) return;
  PL_HandlePendingEvents(numTypes, typeList);
}

OSStatus GL_PostQuitEvent() {
  EventRef event = nullptr;
  // The event is built with no allocator and no attributes, and it is released below on every path
  // once it exists.
  OSStatus err = CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeNone, &event);
  if (err != noErr) return err;
  HICommand command{};
  command.commandID = kHICommandQuit;
  err = SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
  // The event is posted only when the parameter was set; our reference is released whether the
  // post succeeded or not.
  if (err == noErr) err = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
  ReleaseEvent(event);
  return err;
}

Boolean GL_IsCommandPeriodEvent(const EventRecord *event) {
  // The comparison with cmdKey is exact, so command-period with shift or any other modifier held
  // is refused.
  return event != nullptr && event->what == keyDown && event->modifiers == cmdKey &&
         (event->message & charCodeMask) == '.';
}

SInt16 GL_GetClick() {
  EventRecord first;
  Boolean got = false;
  const UInt32 start = TickCount();
  while (!(got = GetNextEvent(mDownMask, &first)) && TickCount() - start < 10) Delay(1, nullptr);
  if (!got) return 0;
  while (TickCount() - first.when < GetDblTime()) Delay(1, nullptr);
  return GL_IsClickDoubleClick(first.when) ? 2 : 1;
}

// The double-click time is measured from firstClickTime, in ticks.
Boolean GL_IsClickDoubleClick(UInt32 firstClickTime) { return TakeClickWithin(firstClickTime, nullptr); }

SInt16 GL_MultipleClick(UInt32 firstClickTime) {
  UInt32 second = 0;
  // The third click is timed from the second click, not from the first, so a slow triple within
  // two double-click times still counts as 3.
  if (!TakeClickWithin(firstClickTime, &second)) return 1;
  return TakeClickWithin(second, nullptr) ? 3 : 2;
}

void GL_WaitForClick(const Rect *rect) {
  for (;;) {
    EventRecord record;
    // A mouse-down outside rect has already been taken from the queue by this call and is dropped;
    // the wait then goes on.
    if (GetNextEvent(mDownMask, &record) && (rect == nullptr || PtInRect(record.where, rect))) return;
    // Other events stay queued, as with a masked wait.
    const UInt32 start = TickCount();
    while (TickCount() - start < 10 && !EventAvail(mDownMask, nullptr)) Delay(1, nullptr);
  }
}

// Returns at once with noErr after 0.1 s when no mouse-up comes, leaving *stillDown true.
OSStatus GL_StillDownCarbon(Boolean *stillDown) {
  if (stillDown == nullptr) return paramErr;
  *stillDown = true;
  const EventTypeSpec mouseUp{kEventClassMouse, kEventMouseUp};
  EventRef event = nullptr;
  // The final true pulls the mouse-up from the queue, so it is not dispatched later.
  OSStatus err = ReceiveNextEvent(1, &mouseUp, 0.1, true, &event);
  if (err == eventLoopTimedOutErr) return noErr;
  if (err != noErr) return err;
  ReleaseEvent(event);
  *stillDown = false;
  return noErr;
}

OSStatus GL_ClickInBox(Rect contentBounds, SInt16 top, SInt16 left) {
  // Point lists v before h, so the first value is the top edge; both get 6 added to land inside
  // the box.
  const Point where{SInt16(contentBounds.top + top + 6), SInt16(contentBounds.left + left + 6)};
  OSStatus err = PL_PostMouseEvent(kEventMouseDown, where, 0);
  if (err == noErr) err = PL_PostMouseEvent(kEventMouseUp, where, 0);
  return err;
}

namespace {

// Set only through GL_SetSystemSoundFolders; while gUseTestFolders is true these folders replace
// the bundle folder and the theme alike.
std::vector<std::string> gTestFolders;
bool gUseTestFolders = false;

// The desktop's sound theme: its identifiers are for programs ("audio-channel-front-left"), so only the
// sounds that suit the end of a run are offered, under names people read.
constexpr const char *kThemeFolder = "/usr/share/sounds/freedesktop/stereo";
constexpr struct {
  const char *identifier;
  const char *name;
} kThemeSounds[] = {
    {"complete", "Complete"},          {"bell", "Bell"},
    {"message", "Message"},            {"message-new-instant", "New Message"},
    {"dialog-information", "Information"}, {"dialog-warning", "Warning"},
    {"alarm-clock-elapsed", "Alarm"},  {"service-login", "Login"},
    {"phone-incoming-call", "Phone"},  {"camera-shutter", "Camera Shutter"},
};

std::vector<std::string> SoundFolders() {
  // Test folders are returned as given, and a missing one is skipped later by ListFolder.
  if (gUseTestFolders) return gTestFolders;
  // The bundle's sounds folder comes first, so its names win over the theme's when ListThemeSounds
  // drops duplicates.
  std::vector<std::string> folders{PL_MainBundleDirectory() + "/sounds"};
  // The desktop's sound theme, when one is installed.
  struct stat info {};
  if (stat(kThemeFolder, &info) == 0 && S_ISDIR(info.st_mode)) folders.push_back(kThemeFolder);
  return folders;
}

std::string WithoutExtension(const std::string &fileName) {
  const size_t dot = fileName.rfind('.');
  // A name whose only dot is its first character keeps its dot, so ".wav" stays ".wav", while
  // "a.b.wav" becomes "a.b".
  return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// The name people see for the file at path: the theme table's, else the file name without its extension.
std::string SoundName(const std::string &path) {
  // With no slash, npos + 1 wraps to 0 and the whole path is used as the file name.
  const size_t slash = path.rfind('/');
  const std::string base = WithoutExtension(path.substr(slash + 1));
  // The prefix test and the length test together accept a file directly in the theme folder only,
  // not one in a subfolder or in a folder whose name merely starts the same.
  if (path.compare(0, slash, kThemeFolder) == 0 && slash == std::strlen(kThemeFolder))
    for (const auto &sound : kThemeSounds)
      if (base == sound.identifier) return sound.name;
  return base;
}

std::string PathOf(const FSRef &file) {
  std::string path;
  // An empty string stands for a path that could not be made.
  return PL_FSRefMakePathString(&file, &path) == noErr ? path : std::string();
}

// The theme's sounds of the table in its order, each whose name is not listed yet. A theme file that is a
// link to another (the theme's "dialog-error" is its "dialog-warning") is known by the file it names.
void ListThemeSounds(std::vector<FSRef> *files) {
  std::vector<std::string> names;
  // The display names of the files listed so far, so that a theme sound already given by the
  // bundle folder is skipped.
  for (const FSRef &file : *files) names.push_back(SoundName(PathOf(file)));
  for (const auto &sound : kThemeSounds) {
    const std::string path = std::string(kThemeFolder) + "/" + sound.identifier + ".oga";
    FSRef ref;
    // A table entry with no ".oga" file in the theme folder is skipped.
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr) != noErr) continue;
    const std::string name = SoundName(PathOf(ref));
    // The name is added to the list as soon as its file is, so that two theme files with the same
    // resulting name appear only once.
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    files->push_back(ref);
    names.push_back(name);
  }
}

// The files of one folder in name order, in one pass.
OSStatus ListFolder(const std::string &folder, std::vector<FSRef> *files) {
  FSRef ref;
  // A folder that cannot be reached adds nothing and is not an error.
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(folder.c_str()), &ref, nullptr) != noErr) return noErr;
  FSIterator iterator = nullptr;
  OSStatus err = FSOpenIterator(&ref, kFSIterateFlat, &iterator);
  if (err != noErr) return err;
  std::vector<std::pair<std::string, FSRef>> found;
  for (;;) {
    ItemCount got = 0;
    FSRef refs[10];
    FSCatalogInfo infos[10];
    HFSUniStr255 names[10];
    // Up to 10 items per call; only node flags are read, plus each item's ref and name.
    err = FSGetCatalogInfoBulk(iterator, 10, &got, nullptr, kFSCatInfoNodeFlags, infos, refs, nullptr, names);
    // Items are kept before err is looked at, because the call that reports the end of the folder
    // can still return the last items.
    for (ItemCount i = 0; i < got; ++i) {
      std::string name;
      PL_UTF8FromUniChars(names[i].unicode, names[i].length, &name);
      // Subfolders, unnamed items and names starting with a dot are left out.
      if ((infos[i].nodeFlags & kFSNodeIsDirectoryMask) || name.empty() || name[0] == '.') continue;
      found.emplace_back(name, refs[i]);
    }
    if (err != noErr) break;
  }
  FSCloseIterator(iterator);
  // Only the normal end of the folder counts as success; any other error returns before anything
  // found here is added to the list.
  if (err != errFSNoMoreItems) return err;
  // Sorting compares UTF-8 bytes, so upper case sorts before lower case: "Zoo" comes before
  // "apple".
  std::sort(found.begin(), found.end(), [](auto &a, auto &b) { return a.first < b.first; });
  for (auto &f : found) files->push_back(f.second);
  return noErr;
}


OSStatus PostKey(UInt32 kind, char character, UInt8 keyCode, UInt32 modifiers) {
  EventRef event = nullptr;
  OSStatus err = CreateEvent(nullptr, kEventClassKeyboard, kind, 0, kEventAttributeNone, &event);
  if (err != noErr) return err;
  // The key code is widened to four bytes because the parameter is typed typeUInt32.
  const UInt32 code = keyCode;
  // The character is stored as a single typeChar byte.
  err = SetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, 1, &character);
  if (err == noErr) err = SetEventParameter(event, kEventParamKeyCode, typeUInt32, sizeof code, &code);
  if (err == noErr) err = SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  if (err == noErr) err = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
  ReleaseEvent(event);
  return err;
}

}  // namespace

OSStatus GL_GetSystemSoundFileList(FSRef **fileList, ItemCount *count) {
  if (fileList == nullptr || count == nullptr) return paramErr;
  *fileList = nullptr;
  *count = 0;
  std::vector<FSRef> files;
  for (const std::string &folder : SoundFolders()) {
    // The theme folder goes to ListThemeSounds only outside test mode; a test folder with the same
    // path is listed whole.
    if (!gUseTestFolders && folder == kThemeFolder) {
      ListThemeSounds(&files);
      continue;
    }
    OSStatus err = ListFolder(folder, &files);
    // A folder failure ends the call with the out values still NULL and 0.
    if (err != noErr) return err;
  }
  if (files.empty()) return noErr;
  // The list is copied into a Ptr block so that the caller frees it with DisposePtr.
  Ptr block = NewPtr(Size(files.size() * sizeof(FSRef)));
  if (block == nullptr) return memFullErr;
  std::memcpy(block, files.data(), files.size() * sizeof(FSRef));
  *fileList = reinterpret_cast<FSRef *>(block);
  *count = files.size();
  return noErr;
}

OSStatus GL_PlaySystemSoundByName(CFStringRef name) {
  if (name == nullptr) return paramErr;
  FSRef *files = nullptr;
  ItemCount count = 0;
  // A listing error is returned before anything is matched; an empty list leaves err noErr, so
  // nothing plays.
  OSStatus err = GL_GetSystemSoundFileList(&files, &count);
  if (err != noErr) return err;
  const std::string wanted = PL_CFStringToUTF8(name);
  for (ItemCount i = 0; i < count; ++i) {
    const std::string path = PathOf(files[i]);
    // A file directly or deeper under the theme folder may also be matched by its bare identifier.
    const bool theme = path.rfind(std::string(kThemeFolder) + "/", 0) == 0;
    const std::string identifier = WithoutExtension(path.substr(path.rfind('/') + 1));
    if (SoundName(path) != wanted && !(theme && identifier == wanted)) continue;
    SystemSoundActionID action = 0;
    // Only the first match is tried, whether or not it plays; the action ID is removed later by
    // the completion routine.
    err = SystemSoundGetActionID(&files[i], &action);
    if (err == noErr)
      err = SystemSoundSetCompletionRoutine(action, nullptr, nullptr, GL_BasisSystemSoundCompletionProc, nullptr);
    if (err == noErr) SystemSoundPlay(action);
    break;
  }
  // The list is freed on every path after a successful listing.
  DisposePtr(reinterpret_cast<Ptr>(files));
  return err;
}

OSStatus GL_CopySystemSoundName(const FSRef *file, CFStringRef *name) {
  if (file == nullptr || name == nullptr) return paramErr;
  *name = nullptr;
  std::string path;
  OSStatus err = PL_FSRefMakePathString(file, &path);
  if (err != noErr) return err;
  *name = CFStringCreateWithCString(nullptr, SoundName(path).c_str(), kCFStringEncodingUTF8);
  // A failed CFString creation is reported as memFullErr.
  return *name != nullptr ? OSStatus(noErr) : OSStatus(memFullErr);
}

OSStatus GL_BasisSystemSoundCompletionProc(SystemSoundActionID actionID, void *) {
  MP_DelayMillisec(10);
  return SystemSoundRemoveActionID(actionID);
}

void GL_SetSystemSoundFolders(const char *const *folders, ItemCount count) {
  // A NULL folder list turns test mode off; a non-NULL list with count 0 turns it on with no
  // folders, so the sound list comes out empty.
  gUseTestFolders = folders != nullptr;
  gTestFolders.clear();
  // The strings are copied, so the caller's array need not outlive this call.
  for (ItemCount i = 0; folders != nullptr && i < count; ++i) gTestFolders.push_back(folders[i]);
}

OSStatus GL_GetQCharCode(char *character, Boolean *isVirtualKey) {
  if (character == nullptr || isVirtualKey == nullptr) return paramErr;
  MenuRef menu = nullptr;
  MenuItemIndex item = 0;
  // A NULL menu searches the menu bar, and the index 1 takes the first item found with the quit
  // command.
  OSStatus err = GetIndMenuItemWithCommandID(nullptr, kHICommandQuit, 1, &menu, &item);
  if (err != noErr) return err;
  *isVirtualKey = false;
  UInt16 key = 0;
  err = GetMenuItemCommandKey(menu, item, false, &key);
  // Only the low byte of the command key is kept.
  if (err == noErr) *character = char(key);
  return err;
}

OSStatus GL_MakeKeyCodeList(UInt8 keyCodeList[128]) {
  if (keyCodeList == nullptr) return paramErr;
  // Every character without an entry maps to 0, the same value as 'a''s key code.
  std::memset(keyCodeList, 0, 128);
  // Virtual key codes of a US keyboard, as the keys give characters without modifiers.
  static const struct {
    char character;
    UInt8 keyCode;
  } keys[] = {{'a', 0x00},  {'s', 0x01},  {'d', 0x02},  {'f', 0x03},  {'h', 0x04},  {'g', 0x05},  {'z', 0x06},
              {'x', 0x07},  {'c', 0x08},  {'v', 0x09},  {'b', 0x0B},  {'q', 0x0C},  {'w', 0x0D},  {'e', 0x0E},
              {'r', 0x0F},  {'y', 0x10},  {'t', 0x11},  {'1', 0x12},  {'2', 0x13},  {'3', 0x14},  {'4', 0x15},
              {'6', 0x16},  {'5', 0x17},  {'=', 0x18},  {'9', 0x19},  {'7', 0x1A},  {'-', 0x1B},  {'8', 0x1C},
              {'0', 0x1D},  {']', 0x1E},  {'o', 0x1F},  {'u', 0x20},  {'[', 0x21},  {'i', 0x22},  {'p', 0x23},
              {'\r', 0x24}, {'l', 0x25},  {'j', 0x26},  {'\'', 0x27}, {'k', 0x28},  {';', 0x29},  {'\\', 0x2A},
              {',', 0x2B},  {'/', 0x2C},  {'n', 0x2D},  {'m', 0x2E},  {'.', 0x2F},  {'\t', 0x30}, {' ', 0x31},
              {'`', 0x32},  {'\b', 0x33}, {0x1B, 0x35}, {0x03, 0x4C}};
  // The character, read as an unsigned byte, is the index; every entry's character is below 128.
  for (const auto &key : keys) keyCodeList[UInt8(key.character)] = key.keyCode;
  return noErr;
}

OSStatus GL_PostCharacter(const UInt8 keyCodeList[128], char character) {
  // Characters of 128 and above, including those negative as signed char, are refused.
  if (keyCodeList == nullptr || UInt8(character) >= 128) return paramErr;
  const UInt8 keyCode = keyCodeList[UInt8(character)];
  // The key-up is posted only after a successful key-down.
  OSStatus err = PostKey(kEventRawKeyDown, character, keyCode, 0);
  if (err != noErr) return err;
  return PostKey(kEventRawKeyUp, character, keyCode, 0);
}

OSStatus GL_PostCapital(const UInt8 keyCodeList[128], char character) {
  // The letter's key is found through its lower-case form, 32 above it: 'A' (65) uses 'a' (97); a
  // character 96 or higher would map to 128 or beyond and is refused.
  if (keyCodeList == nullptr || UInt8(character) >= 128 || UInt8(character + 32) >= 128) return paramErr;
  const char lower = char(character + 32);
  const UInt8 keyCode = keyCodeList[UInt8(lower)];
  // The shift key's own events carry character 0; its release is posted with no modifiers.
  OSStatus err = PostKey(kEventRawKeyDown, 0, 56, shiftKey);
  // Each later event is posted only while all the earlier ones succeeded, and the first failure is
  // returned.
  if (err == noErr) err = PostKey(kEventRawKeyDown, lower, keyCode, shiftKey);
  if (err == noErr) err = PostKey(kEventRawKeyUp, lower, keyCode, shiftKey);
  if (err == noErr) err = PostKey(kEventRawKeyUp, 0, 56, 0);
  return err;
}
