// Multilingual Text Engine stand-in.
#include "platform/core/multilingual_text.h"
#include "platform/core/stand_ins.h"

#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/cf_url.h"
#include "platform/core/file_urls.h"
#include "platform/core/files.h"
#include "platform/core/fonts.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// One complete set of character attributes; each distinct set is stored once in an object's
// palette and characters refer to it by index.
struct Attributes {
  SInt16 fontID;
  Fixed size;
  Style style;
  RGBColor color;
  // Orders field by field through std::tie so sets can be compared; the colour is compared
  // component by component because RGBColor itself has no ordering.
  bool operator<(const Attributes &o) const {
    return std::tie(fontID, size, style, color.red, color.green, color.blue) <
           std::tie(o.fontID, o.size, o.style, o.color.red, o.color.green, o.color.blue);
  }
  // Equality follows from the ordering: two sets are equal when neither sorts before the other.
  bool operator==(const Attributes &o) const { return !(*this < o) && !(o < *this); }
};

// Attributes that new objects take for their typing attributes; the size is Fixed 16.16, so 12 <<
// 16 is 12.0 points.
Attributes gDefaultAttributes{applFont, 12 << 16, 0, RGBColor{0, 0, 0}};
// Set by the first TXNInitTextension call; a second call fails until PL_ResetTextension clears it.
bool gInitialized = false;

}  // namespace

// Text, per-character attributes, selection and layout settings of one text object; every exported
// call checks the object against gObjects before touching it.
struct OpaqueTXNObject {
  // UTF-16 code units; every offset in this file counts code units, not characters.
  std::u16string text;
  // One palette index per code unit: runs without a run list to split and merge.
  std::vector<UInt16> attrIndex;
  // Distinct attribute sets used by the object; entries are never removed, so indices held in
  // attrIndex stay valid.
  std::vector<Attributes> palette;
  Attributes typing;  // attributes of text inserted at an empty selection with no text before it
  // Kept within 0..text length with selStart <= selEnd by Resolve and Replace; equal values mean
  // an insertion point.
  TXNOffset selStart = 0, selEnd = 0;
  TXNFrameOptions frameOptions = 0;
  HIRect frame{};
  // Read-only blocks TXNSetData, TXNClear, TXNPaste and TXNReadFromCFURL with wrPermErr; attribute
  // and selection changes are still allowed.
  UInt32 privileges = kTXNReadWrite;
  TXNMargins margins{0, 0, 0, 0};
  SInt32 justification = kTXNFlushDefault;
  UInt32 carbonEvents = 0;
  void *cgContext = nullptr;
  Boolean hasBackground = false;
  RGBColor background{0xFFFF, 0xFFFF, 0xFFFF};
  std::vector<PL_TXNRun> runs;  // built on demand
  // Cleared by Changed after any edit so that BuildRuns recomputes runs the next time they are
  // read.
  bool runsValid = false;
};

// Remembers the menu and menu ID that TXNDoFontMenuSelection checks a selection against.
struct OpaqueTXNFontMenuObject {
  MenuRef menu;
  SInt16 menuID;
};

namespace {

// Never destroyed: controls that own text objects may be destroyed after this file's statics at exit.
std::set<TXNObject> &gObjects = *new std::set<TXNObject>;
// Called after each change and on deletion, with the object as its only argument.
PL_TXNChangedProc gChangedProc = nullptr;
// When put or copy is null, TXNCopy and TXNPaste fall back to gScrap alone.
PL_TXNScrapProcs gScrapProcs{};
PL_TXNPrintProcs gPrintProcs{};
// Text of the last TXNCopy, shared by all objects; TXNPaste uses it only when no copy procedure is
// installed.
std::u16string gScrap;

// Only pointers returned by TXNCreateObject and not yet deleted pass, so stale or foreign pointers
// are turned away rather than dereferenced.
bool Alive(TXNObject o) { return o != nullptr && gObjects.count(o) != 0; }

// Invalidates the run cache before notifying, so a callback that reads runs sees the new text.
void Changed(TXNObject o) {
  o->runsValid = false;
  if (gChangedProc != nullptr) gChangedProc(o);
}

TXNOffset Length(TXNObject o) { return TXNOffset(o->text.size()); }

// Resolves a range given by the caller: the selection, the end constant, and offsets beyond the text.
void Resolve(TXNObject o, TXNOffset start, TXNOffset end, TXNOffset *outStart, TXNOffset *outEnd) {
  // The selection replaces both offsets, so an end offset passed together with
  // kTXNUseCurrentSelection is ignored.
  if (start == kTXNUseCurrentSelection) {
    start = o->selStart;
    end = o->selEnd;
  }
  // Clamping lets callers pass kTXNEndOffset or any large value for "to the end"; e.g. a 5-unit
  // text with (2, 100) resolves to (2, 5).
  start = std::min(start, Length(o));
  end = std::min(end, Length(o));
  // Reversed ranges are accepted: (4, 1) becomes (1, 4).
  if (start > end) std::swap(start, end);
  *outStart = start;
  *outEnd = end;
}

// Returns the index of an equal palette entry or appends a new one; the search is linear over the
// palette.
UInt16 Intern(TXNObject o, const Attributes &a) {
  for (size_t i = 0; i < o->palette.size(); ++i)
    if (o->palette[i] == a) return UInt16(i);
  // A text object sees few distinct attribute sets; should one see more than the index holds, the last
  // entry is reused rather than the index overflowing.
  if (o->palette.size() >= 0xFFFF) {
    // Overwriting the last entry changes the attributes of every character already using that
    // index.
    o->palette.back() = a;
    return UInt16(o->palette.size() - 1);
  }
  o->palette.push_back(a);
  return UInt16(o->palette.size() - 1);
}

// The attributes that text inserted at `offset` takes: those of the character before it.
Attributes AttributesAt(TXNObject o, TXNOffset offset) {
  // Inside or at the end of the text the character before the offset decides; e.g. in "ab" offset
  // 1 gives the attributes of 'a'.
  if (offset > 0 && offset <= Length(o)) return o->palette[o->attrIndex[offset - 1]];
  // At offset 0 of non-empty text there is no character before, so the first character's
  // attributes are used.
  if (!o->text.empty()) return o->palette[o->attrIndex[0]];
  // Only an empty text falls back to the typing attributes.
  return o->typing;
}

// Expects an already resolved range; text and attrIndex are edited in step so they keep the same
// length.
void Replace(TXNObject o, TXNOffset start, TXNOffset end, const std::u16string &with) {
  // Taken before the text changes, since the character before start may lie inside the replaced
  // range afterwards.
  const UInt16 index = Intern(o, AttributesAt(o, start));
  o->text.replace(start, end - start, with);
  // Removes the replaced units' indices, then every inserted unit gets the one index; e.g.
  // replacing 1..3 of "hello" with "XY" gives "hXYlo" with 'X' and 'Y' styled like 'h'.
  o->attrIndex.erase(o->attrIndex.begin() + start, o->attrIndex.begin() + end);
  o->attrIndex.insert(o->attrIndex.begin() + start, with.size(), index);
  // Leaves an insertion point just after the new text, 3 in the example above.
  o->selStart = o->selEnd = start + TXNOffset(with.size());
}

// Byte data is read as UTF-8, with the tolerance PL_DecodeUTF8Lenient gives to malformed input.
std::u16string DecodeBytes(const void *bytes, ByteCount size) {
  return PL_DecodeUTF8Lenient(std::string_view(static_cast<const char *>(bytes), size));
}

// One output byte per UTF-16 unit, so offsets in the result match offsets in the text.
std::string MacRomanBytes(std::u16string_view text) {
  // Units with no Mac Roman byte keep the '?' placed here.
  std::string out(text.size(), '?');
  for (size_t i = 0; i < text.size(); ++i) {
    UInt8 byte = '?';
    if (PL_UnicodeToMacRoman(text[i], &byte)) out[i] = char(byte);
  }
  return out;
}

// Groups consecutive units with the same palette index into runs; results are cached until the
// next Changed.
void BuildRuns(TXNObject o) {
  // Repeated reads between edits return the cached runs without a rescan.
  if (o->runsValid) return;
  o->runs.clear();
  for (TXNOffset i = 0; i < Length(o); ++i) {
    const Attributes &a = o->palette[o->attrIndex[i]];
    // Extends the last run only when the index is identical; distinct indices never hold equal
    // sets, since Intern reuses any equal entry.
    if (!o->runs.empty() && o->runs.back().end == i && o->attrIndex[i] == o->attrIndex[i - 1]) {
      o->runs.back().end = i + 1;
      continue;
    }
    // Each run copies its attributes, so readers need not look into the palette.
    o->runs.push_back(PL_TXNRun{i, i + 1, a.fontID, a.size, a.style, a.color});
  }
  o->runsValid = true;
}

// Applies one attribute tag's value to a set.
OSStatus ApplyAttribute(const TXNTypeAttributes &t, Attributes *a) {
  // Each tag must come with the exact size of its value, otherwise
  // kTXNAttributeTagInvalidForRunErr; unknown tags fail the same way.
  switch (t.tag) {
    case kTXNQDFontFamilyIDAttribute:
      if (t.size != sizeof(SInt16)) return kTXNAttributeTagInvalidForRunErr;
      a->fontID = SInt16(t.data.dataValue);
      return noErr;
    case kTXNQDFontSizeAttribute:
      if (t.size != sizeof(Fixed)) return kTXNAttributeTagInvalidForRunErr;
      // Zero or negative point sizes are refused with paramErr rather than stored.
      if (Fixed(t.data.dataValue) <= 0) return paramErr;
      a->size = Fixed(t.data.dataValue);
      return noErr;
    case kTXNQDFontStyleAttribute:
      if (t.size != sizeof(Style)) return kTXNAttributeTagInvalidForRunErr;
      a->style = Style(t.data.dataValue);
      return noErr;
    case kTXNQDFontColorAttribute:
      // Colour is the one tag passed by pointer; the other tags carry their value in dataValue.
      if (t.size != sizeof(RGBColor) || t.data.dataPtr == nullptr) return kTXNAttributeTagInvalidForRunErr;
      a->color = *static_cast<const RGBColor *>(t.data.dataPtr);
      return noErr;
    default:
      return kTXNAttributeTagInvalidForRunErr;
  }
}

// Returns an empty string when the URL is null or has no file-system path, which callers treat as
// failure.
std::string PathOfURL(CFURLRef url) {
  // Paths longer than this buffer make the conversion fail and so also yield an empty string.
  std::vector<UInt8> path(4096);
  if (url == nullptr || !CFURLGetFileSystemRepresentation(url, true, path.data(), CFIndex(path.size())))
    return std::string();
  // The conversion writes a NUL-terminated path, so the string stops at the terminator.
  return reinterpret_cast<const char *>(path.data());
}

// The folder and leaf name of a path.
void SplitPath(const std::string &path, std::string *folder, std::string *name) {
  // Examples: "/a/b.txt" gives "/a" and "b.txt", "/b.txt" gives "/" and "b.txt", and "b.txt" gives
  // "." and "b.txt".
  const size_t slash = path.find_last_of('/');
  *folder = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file; the name is converted from UTF-8 first and a conversion error is returned
// unchanged.
OSStatus CreateFileIn(const FSRef *folder, const std::string &name, FSRef *made) {
  HFSUniStr255 uniName;
  // The name must fit an HFSUniStr255, otherwise this step fails.
  OSStatus err = PL_HFSUniStr255FromUTF8(name.c_str(), &uniName);
  if (err != noErr) return err;
  return FSCreateFileUnicode(folder, uniName.length, uniName.unicode, kFSCatInfoNone, nullptr, made, nullptr);
}

// Replaces the data fork's whole content: truncates to zero, writes, flushes and closes.
OSStatus WriteWholeFork(const FSRef *file, const std::string &bytes) {
  HFSUniStr255 dataFork;
  FSGetDataForkName(&dataFork);
  FSIORefNum fork = 0;
  OSStatus err = FSOpenFork(file, dataFork.length, dataFork.unicode, fsWrPerm, &fork);
  if (err != noErr) return err;
  // Truncating first matters when the new content is shorter than the old.
  err = FSSetForkSize(fork, fsFromStart, 0);
  if (err == noErr && !bytes.empty())
    err = FSWriteFork(fork, fsFromStart, 0, ByteCount(bytes.size()), bytes.data(), nullptr);
  if (err == noErr) err = FSFlushFork(fork);
  // The fork is closed even after a failed write; the earlier error wins, otherwise any close
  // error is reported.
  const OSStatus closeErr = FSCloseFork(fork);
  return err != noErr ? err : closeErr;
}

}  // namespace

// ---- Objects ----

OSStatus TXNInitTextension(const TXNMacOSPreferredFontDescription *iDefaultFonts, ItemCount iCountDefaultFonts,
                           TXNInitOptions) {
  // Only the first call configures defaults until PL_ResetTextension runs.
  if (gInitialized) return kTXNAlreadyInitializedErr;
  gInitialized = true;
  // Only the first preferred-font description is used; any others are ignored.
  if (iDefaultFonts != nullptr && iCountDefaultFonts > 0) {
    gDefaultAttributes.fontID = SInt16(iDefaultFonts[0].fontID);
    // A non-positive point size keeps the current default size while font and style are still
    // replaced.
    if (iDefaultFonts[0].pointSize > 0) gDefaultAttributes.size = iDefaultFonts[0].pointSize;
    gDefaultAttributes.style = iDefaultFonts[0].fontStyle;
  }
  return noErr;
}

// Restores the state before TXNInitTextension, so it can be called again; existing objects keep
// their own attributes.
void PL_ResetTextension() {
  gInitialized = false;
  gDefaultAttributes = Attributes{applFont, 12 << 16, 0, RGBColor{0, 0, 0}};
}

// The new object starts empty with the selection at 0.
OSStatus TXNCreateObject(const HIRect *iFrameRect, TXNFrameOptions iFrameOptions, TXNObject *oTXNObject) {
  if (oTXNObject == nullptr) return paramErr;
  auto *o = new OpaqueTXNObject;
  if (iFrameRect != nullptr) o->frame = *iFrameRect;
  o->frameOptions = iFrameOptions;
  // Frame options can make the object read-only from the start; TXNSetTXNObjectControls can change
  // this later.
  o->privileges = (iFrameOptions & kTXNReadOnlyMask) ? kTXNReadOnly : kTXNReadWrite;
  // Objects take the defaults current at creation, so creating them before TXNInitTextension gives
  // them the built-in defaults.
  o->typing = gDefaultAttributes;
  // Registering makes the pointer pass Alive; deleting it is the only way to unregister.
  gObjects.insert(o);
  *oTXNObject = o;
  return noErr;
}

// Unknown or already deleted objects are ignored, so deleting twice does nothing.
void TXNDeleteObject(TXNObject iTXNObject) {
  if (!Alive(iTXNObject)) return;
  // Removed from the set before the callback, so during the callback Alive is false and the reader
  // calls below return nothing for it.
  gObjects.erase(iTXNObject);
  // The view lets go of it before it goes.
  if (gChangedProc != nullptr) gChangedProc(iTXNObject);
  delete iTXNObject;
}

// Unknown objects report no frame options.
TXNFrameOptions PL_TXNGetFrameOptions(TXNObject iTXNObject) {
  return Alive(iTXNObject) ? iTXNObject->frameOptions : 0;
}

// ---- Data ----

OSStatus TXNSetData(TXNObject iTXNObject, TXNDataType iDataType, const void *iDataPtr, ByteCount iDataSize,
                    TXNOffset iStartOffset, TXNOffset iEndOffset) {
  // Checks run in order: object, size and pointer, data type, odd Unicode length, then privileges;
  // nothing changes when any fails.
  if (!Alive(iTXNObject)) return paramErr;
  // Sizes above 0x7FFFFFFF are refused so that byte counts fit the signed offsets used below.
  if (iDataSize > 0x7FFFFFFF || (iDataPtr == nullptr && iDataSize > 0)) return paramErr;
  if (iDataType != kTXNTextData && iDataType != kTXNUnicodeTextData) return kTXNDataTypeNotAllowedErr;
  // Unicode data is raw UTF-16 units, two bytes each, so an odd byte count is refused.
  if (iDataType == kTXNUnicodeTextData && (iDataSize & 1) != 0) return paramErr;
  if (iTXNObject->privileges == kTXNReadOnly) return wrPermErr;
  std::u16string text;
  if (iDataType == kTXNTextData) {
    // kTXNTextData is decoded as UTF-8 here, even though the reverse direction writes Mac Roman.
    text = DecodeBytes(iDataPtr, iDataSize);
  } else {
    // Copied byte for byte in the machine's byte order, without swapping.
    text.resize(iDataSize / 2);
    if (iDataSize > 0) std::memcpy(text.data(), iDataPtr, iDataSize);
  }
  TXNOffset start = 0, end = 0;
  // kTXNUseCurrentSelection as the start offset replaces the selection, as typing would.
  Resolve(iTXNObject, iStartOffset, iEndOffset, &start, &end);
  // Inserted text takes the attributes of the character before the range and the selection ends
  // after it.
  Replace(iTXNObject, start, end, text);
  Changed(iTXNObject);
  return noErr;
}

OSStatus TXNGetDataEncoded(TXNObject iTXNObject, TXNOffset iStartOffset, TXNOffset iEndOffset,
                           Handle *oDataHandle, TXNDataType iEncoding) {
  // The handle is set to null before other checks, so any failure below leaves it null.
  if (oDataHandle == nullptr) return paramErr;
  *oDataHandle = nullptr;
  if (!Alive(iTXNObject)) return paramErr;
  if (iEncoding != kTXNTextData && iEncoding != kTXNUnicodeTextData) return kTXNDataTypeNotAllowedErr;
  TXNOffset start = 0, end = 0;
  Resolve(iTXNObject, iStartOffset, iEndOffset, &start, &end);
  // The range was clamped by Resolve, so substr never goes past the text.
  const std::u16string_view range = std::u16string_view(iTXNObject->text).substr(start, end - start);
  std::string bytes;
  if (iEncoding == kTXNTextData) {
    // kTXNTextData yields Mac Roman bytes, one per unit, with '?' where no byte exists.
    bytes = MacRomanBytes(range);
  } else {
    // Unicode output is the stored UTF-16 units, two bytes each, in machine byte order.
    bytes.resize(range.size() * 2);
    if (!range.empty()) std::memcpy(bytes.data(), range.data(), bytes.size());
  }
  // An empty range still returns a valid zero-sized handle; the caller owns the handle.
  Handle h = NewHandle(Size(bytes.size()));
  if (h == nullptr) return memFullErr;
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  *oDataHandle = h;
  return noErr;
}

// Always returns UTF-16 data.
OSStatus TXNGetData(TXNObject iTXNObject, TXNOffset iStartOffset, TXNOffset iEndOffset, Handle *oDataHandle) {
  return TXNGetDataEncoded(iTXNObject, iStartOffset, iEndOffset, oDataHandle, kTXNUnicodeTextData);
}

// Byte count of the whole text as UTF-16, not of the selection.
ByteCount TXNDataSize(TXNObject iTXNObject) {
  return Alive(iTXNObject) ? ByteCount(iTXNObject->text.size() * 2) : 0;
}

// ---- Selection ----

void TXNGetSelection(TXNObject iTXNObject, TXNOffset *oStartOffset, TXNOffset *oEndOffset) {
  // Unknown objects report 0..0 rather than leaving the outputs unset.
  const bool alive = Alive(iTXNObject);
  if (oStartOffset != nullptr) *oStartOffset = alive ? iTXNObject->selStart : 0;
  if (oEndOffset != nullptr) *oEndOffset = alive ? iTXNObject->selEnd : 0;
}

// Offsets are resolved as in TXNSetData, so out-of-range values clamp and reversed ones swap.
OSStatus TXNSetSelection(TXNObject iTXNObject, TXNOffset iStartOffset, TXNOffset iEndOffset) {
  if (!Alive(iTXNObject)) return paramErr;
  TXNOffset start = 0, end = 0;
  Resolve(iTXNObject, iStartOffset, iEndOffset, &start, &end);
  // An unchanged selection returns without a change notification.
  if (start == iTXNObject->selStart && end == iTXNObject->selEnd) return noErr;
  iTXNObject->selStart = start;
  iTXNObject->selEnd = end;
  Changed(iTXNObject);
  return noErr;
}

// kTXNEndOffset is clamped to the text length by Resolve, so this selects 0..length.
void TXNSelectAll(TXNObject iTXNObject) { TXNSetSelection(iTXNObject, kTXNStartOffset, kTXNEndOffset); }

// Unknown objects count as having an empty selection.
Boolean TXNIsSelectionEmpty(TXNObject iTXNObject) {
  return !Alive(iTXNObject) || iTXNObject->selStart == iTXNObject->selEnd;
}

// Deletes the selection and leaves an insertion point at its start; with an empty selection
// nothing is removed but the change is still reported.
OSStatus TXNClear(TXNObject iTXNObject) {
  if (!Alive(iTXNObject)) return paramErr;
  if (iTXNObject->privileges == kTXNReadOnly) return wrPermErr;
  // The scrap is not touched: unlike TXNCut-style behaviour nothing is copied first.
  Replace(iTXNObject, iTXNObject->selStart, iTXNObject->selEnd, std::u16string());
  Changed(iTXNObject);
  return noErr;
}

// ---- Clipboard ----

void PL_SetTXNScrapProcs(const PL_TXNScrapProcs *procs) { gScrapProcs = procs ? *procs : PL_TXNScrapProcs{}; }

// Copies the selection to gScrap and, when installed, to the put procedure.
OSStatus TXNCopy(TXNObject iTXNObject) {
  if (!Alive(iTXNObject)) return paramErr;
  // An empty selection keeps both gScrap and the clipboard unchanged.
  if (iTXNObject->selStart == iTXNObject->selEnd) return noErr;
  // gScrap is updated before the CFString is made, so it holds the text even when creating the
  // string fails.
  gScrap = iTXNObject->text.substr(iTXNObject->selStart, iTXNObject->selEnd - iTXNObject->selStart);
  // The string is released after put returns, so put must retain it if it keeps it.
  if (gScrapProcs.put != nullptr) {
    CFStringRef s = PL_CFStringCreate(gScrap);
    if (s == nullptr) return memFullErr;
    gScrapProcs.put(s);
    CFRelease(s);
  }
  return noErr;
}

// Replaces the selection with the clipboard text and places the insertion point after it.
OSStatus TXNPaste(TXNObject iTXNObject) {
  if (!Alive(iTXNObject)) return paramErr;
  if (iTXNObject->privileges == kTXNReadOnly) return wrPermErr;
  std::u16string text = gScrap;
  // An installed copy procedure wins over gScrap, even when it returns null, which pastes nothing
  // and so only deletes the selection.
  if (gScrapProcs.copy != nullptr) {
    CFStringRef s = gScrapProcs.copy();
    // The returned string is released here, so the copy procedure must hand over a reference the
    // caller owns.
    text = s != nullptr ? PL_CFStringText(s) : std::u16string();
    if (s != nullptr) CFRelease(s);
  }
  // Pasted text takes the attributes of the character before the selection.
  Replace(iTXNObject, iTXNObject->selStart, iTXNObject->selEnd, text);
  Changed(iTXNObject);
  return noErr;
}

// ---- Controls, attributes and background ----

OSStatus TXNSetTXNObjectControls(TXNObject iTXNObject, Boolean iClearAll, ItemCount iControlCount,
                                 const TXNControlTag iControlTags[], const TXNControlData iControlData[]) {
  // The tag and data arrays may be null only when the count is zero.
  if (!Alive(iTXNObject) || (iControlCount > 0 && (iControlTags == nullptr || iControlData == nullptr)))
    return paramErr;
  // Every tag is checked before any is applied, so an unknown tag leaves the object unchanged.
  for (ItemCount i = 0; i < iControlCount; ++i)
    if (iControlTags[i] != kTXNIOPrivilegesTag && iControlTags[i] != kTXNMarginsTag &&
        iControlTags[i] != kTXNJustificationTag && iControlTags[i] != kTXNUseCarbonEvents &&
        iControlTags[i] != kATSUCGContextTag)
      return paramErr;
  // Margin pointers are checked in a separate pass for the same reason: failure happens before any
  // change.
  for (ItemCount i = 0; i < iControlCount; ++i)
    if (iControlTags[i] == kTXNMarginsTag && iControlData[i].marginsPtr == nullptr) return paramErr;
  // Clearing resets every control this call handles before applying the new values, so tags not
  // given return to defaults.
  if (iClearAll) {
    iTXNObject->privileges = kTXNReadWrite;
    iTXNObject->margins = TXNMargins{0, 0, 0, 0};
    iTXNObject->justification = kTXNFlushDefault;
    iTXNObject->carbonEvents = 0;
    iTXNObject->cgContext = nullptr;
  }
  for (ItemCount i = 0; i < iControlCount; ++i) {
    switch (iControlTags[i]) {
      // Any non-zero value means read-only.
      case kTXNIOPrivilegesTag: iTXNObject->privileges = iControlData[i].uValue ? kTXNReadOnly : kTXNReadWrite; break;
      case kTXNMarginsTag: iTXNObject->margins = *iControlData[i].marginsPtr; break;
      case kTXNJustificationTag: iTXNObject->justification = iControlData[i].sValue; break;
      case kTXNUseCarbonEvents: iTXNObject->carbonEvents = iControlData[i].uValue; break;
      // Only kATSUCGContextTag can reach here, since the first pass refused all other tags; the
      // pointer is stored, not owned.
      default: iTXNObject->cgContext = iControlData[i].ptr; break;
    }
  }
  // Reported even when the count is zero and nothing was cleared.
  Changed(iTXNObject);
  return noErr;
}

// Fills each output slot in order; an unknown tag or null margins pointer returns paramErr with
// earlier slots already written.
OSStatus TXNGetTXNObjectControls(TXNObject iTXNObject, ItemCount iControlCount, const TXNControlTag iControlTags[],
                                 TXNControlData oControlData[]) {
  if (!Alive(iTXNObject) || (iControlCount > 0 && (iControlTags == nullptr || oControlData == nullptr)))
    return paramErr;
  for (ItemCount i = 0; i < iControlCount; ++i) {
    switch (iControlTags[i]) {
      case kTXNIOPrivilegesTag: oControlData[i].uValue = iTXNObject->privileges; break;
      case kTXNMarginsTag:
        // The caller supplies the TXNMargins storage through marginsPtr.
        if (oControlData[i].marginsPtr == nullptr) return paramErr;
        *oControlData[i].marginsPtr = iTXNObject->margins;
        break;
      case kTXNJustificationTag: oControlData[i].sValue = iTXNObject->justification; break;
      case kTXNUseCarbonEvents: oControlData[i].uValue = iTXNObject->carbonEvents; break;
      case kATSUCGContextTag: oControlData[i].ptr = iTXNObject->cgContext; break;
      default: return paramErr;
    }
  }
  return noErr;
}

// Applies the given tags to a range, or to the typing attributes when the range is empty.
OSStatus TXNSetTypeAttributes(TXNObject iTXNObject, ItemCount iAttrCount, const TXNTypeAttributes iAttributes[],
                              TXNOffset iStartOffset, TXNOffset iEndOffset) {
  if (!Alive(iTXNObject) || (iAttrCount > 0 && iAttributes == nullptr)) return paramErr;
  // Every tag is checked before anything changes.
  Attributes probe = gDefaultAttributes;
  // Validation works on a copy of the defaults, since ApplyAttribute's checks depend only on the
  // tag data.
  for (ItemCount k = 0; k < iAttrCount; ++k) {
    OSStatus err = ApplyAttribute(iAttributes[k], &probe);
    if (err != noErr) return err;
  }
  TXNOffset start = 0, end = 0;
  Resolve(iTXNObject, iStartOffset, iEndOffset, &start, &end);
  // Starts from a copy of an existing set and changes only the given tags, so other attributes of
  // each character are kept.
  auto apply = [&](Attributes a) {
    for (ItemCount k = 0; k < iAttrCount; ++k) ApplyAttribute(iAttributes[k], &a);
    return a;
  };
  // An empty range changes no characters; the result goes into typing, which is used for
  // insertions into empty text.
  if (start == end) {
    // Starts from the attributes at the insertion point so that untouched tags keep their present
    // values.
    iTXNObject->typing = apply(AttributesAt(iTXNObject, start));
  } else {
    // Each old palette index is converted once; e.g. a range with indices 0,0,1,0 does two Intern
    // calls, not four.
    std::map<UInt16, UInt16> mapped;
    for (TXNOffset i = start; i < end; ++i) {
      const UInt16 old = iTXNObject->attrIndex[i];
      auto it = mapped.find(old);
      // Errors are not checked here because the same tags already passed validation.
      if (it == mapped.end()) it = mapped.emplace(old, Intern(iTXNObject, apply(iTXNObject->palette[old]))).first;
      iTXNObject->attrIndex[i] = it->second;
    }
  }
  Changed(iTXNObject);
  return noErr;
}

// For each requested tag, sets its continuous flag and writes the value when every attribute set
// in the selection agrees on it.
OSStatus TXNGetContinuousTypeAttributes(TXNObject iTxnObject, TXNContinuousFlags *oContinuousFlags,
                                        ItemCount iCount, TXNTypeAttributes ioTypeAttributes[]) {
  if (!Alive(iTxnObject) || oContinuousFlags == nullptr || (iCount > 0 && ioTypeAttributes == nullptr))
    return paramErr;
  TXNObject o = iTxnObject;
  std::vector<Attributes> seen;
  // With an empty selection a single set is examined, so every requested attribute counts as
  // continuous.
  if (o->selStart == o->selEnd) {
    // Empty text uses the typing set; otherwise the set of the character before the insertion
    // point.
    seen.push_back(o->text.empty() ? o->typing : AttributesAt(o, o->selStart));
  } else {
    // Only distinct palette indices in the selection are collected, so each set is compared once
    // however long the selection.
    std::set<UInt16> indices(o->attrIndex.begin() + o->selStart, o->attrIndex.begin() + o->selEnd);
    for (UInt16 i : indices) seen.push_back(o->palette[i]);
  }
  TXNContinuousFlags flags = 0;
  for (ItemCount k = 0; k < iCount; ++k) {
    TXNTypeAttributes &t = ioTypeAttributes[k];
    // True when every examined set has the same value of the given field as the first.
    auto all = [&](auto field) {
      return std::all_of(seen.begin(), seen.end(), [&](const Attributes &a) { return field(a) == field(seen[0]); });
    };
    switch (t.tag) {
      case kTXNQDFontFamilyIDAttribute:
        if (all([](const Attributes &a) { return a.fontID; })) {
          flags |= kTXNFontContinuousMask;
          // Values not continuous leave the caller's data untouched, so the flags tell which
          // entries were written.
          t.data.dataValue = UInt32(UInt16(seen[0].fontID));
        }
        break;
      case kTXNQDFontSizeAttribute:
        if (all([](const Attributes &a) { return a.size; })) {
          flags |= kTXNSizeContinuousMask;
          t.data.dataValue = UInt32(seen[0].size);
        }
        break;
      case kTXNQDFontStyleAttribute:
        if (all([](const Attributes &a) { return a.style; })) {
          flags |= kTXNStyleContinuousMask;
          t.data.dataValue = seen[0].style;
        }
        break;
      case kTXNQDFontColorAttribute:
        // The colour is written through dataPtr, so a null pointer returns paramErr, even if
        // earlier entries were already filled.
        if (t.data.dataPtr == nullptr) return paramErr;
        // The three 16-bit components are packed into one 64-bit value so they compare in a single
        // step.
        if (all([](const Attributes &a) { return (UInt64(a.color.red) << 32) | (UInt64(a.color.green) << 16) |
                                                 a.color.blue; })) {
          flags |= kTXNColorContinuousMask;
          *static_cast<RGBColor *>(t.data.dataPtr) = seen[0].color;
        }
        break;
      default:
        // Unsupported tags abort the whole call and the flags output is not set.
        return kTXNAttributeTagInvalidForRunErr;
    }
  }
  *oContinuousFlags = flags;
  return noErr;
}

// Only RGB backgrounds are accepted; the colour is stored and hasBackground stays set from then
// on.
OSStatus TXNSetBackground(TXNObject iTXNObject, const TXNBackground *iBackgroundInfo) {
  if (!Alive(iTXNObject) || iBackgroundInfo == nullptr) return paramErr;
  // Other background types return paramErr and leave the object unchanged.
  if (iBackgroundInfo->bgType != kTXNBackgroundTypeRGB) return paramErr;
  iTXNObject->hasBackground = true;
  iTXNObject->background = iBackgroundInfo->color;
  Changed(iTXNObject);
  return noErr;
}

// ---- Find ----

OSStatus TXNFind(TXNObject iTXNObject, const TXNMatchTextRecord *iMatchTextDataPtr, TXNDataType iDataType,
                 TXNMatchOptions iMatchOptions, TXNOffset iStartSearchOffset, TXNOffset iEndSearchOffset,
                 TXNFindUPP iFindProc, SInt32 iRefCon, TXNOffset *oStartMatchOffset, TXNOffset *oEndMatchOffset) {
  // A negative length, or a null pattern with a non-zero length, is refused.
  if (!Alive(iTXNObject) || iMatchTextDataPtr == nullptr || oStartMatchOffset == nullptr ||
      oEndMatchOffset == nullptr || iMatchTextDataPtr->iTextToMatchLength < 0 ||
      (iMatchTextDataPtr->iTextPtr == nullptr && iMatchTextDataPtr->iTextToMatchLength > 0))
    return paramErr;
  // The data type names the byte form in which text is handed to a find procedure.
  if (iDataType != kTXNTextData && iDataType != kTXNUnicodeTextData) return kTXNDataTypeNotAllowedErr;
  *oStartMatchOffset = *oEndMatchOffset = kTXNUseCurrentSelection;
  TXNOffset start = 0, end = 0;
  // The search range is clamped and ordered like any other range, and the current selection can be
  // named with kTXNUseCurrentSelection.
  Resolve(iTXNObject, iStartSearchOffset, iEndSearchOffset, &start, &end);
  const std::u16string_view range = std::u16string_view(iTXNObject->text).substr(start, end - start);
  // A find procedure replaces the built-in search; it sees the range's bytes and its start offset
  // and reports the match offsets itself.
  if (iFindProc != nullptr) {
    std::string bytes;
    if (iDataType == kTXNTextData) {
      bytes = MacRomanBytes(range);
    } else {
      // Unicode data is handed over as UTF-16 units, two bytes each.
      bytes.assign(reinterpret_cast<const char *>(range.data()), range.size() * 2);
    }
    Boolean found = false;
    TXNOffset s = 0, e = 0;
    // The procedure's offsets are passed back as given, without clamping or conversion.
    OSStatus err = iFindProc(iMatchTextDataPtr, iDataType, iMatchOptions, bytes.data(),
                             iMatchTextDataPtr->iTextEncoding, start, ByteCount(bytes.size()), &s, &e, &found,
                             UInt32(iRefCon));
    if (err != noErr) return err;
    if (found) {
      *oStartMatchOffset = s;
      *oEndMatchOffset = e;
    }
    return noErr;
  }
  // Without a procedure the pattern is decoded here, with "not found" already recorded in the
  // outputs.
  const auto *p = static_cast<const char *>(iMatchTextDataPtr->iTextPtr);
  const size_t n = size_t(iMatchTextDataPtr->iTextToMatchLength);
  std::u16string pattern;
  // Unicode patterns are UTF-16 bytes and must have an even length; any other encoding is read as
  // Mac Roman, one byte per character.
  if (iMatchTextDataPtr->iTextEncoding == kTextEncodingUnicodeDefault) {
    if (n % 2 != 0) return paramErr;
    pattern.resize(n / 2);
    if (n > 0) std::memcpy(pattern.data(), p, n);
  } else {
    for (size_t i = 0; i < n; ++i) pattern.push_back(PL_MacRomanToUnicode(UInt8(p[i])));
  }
  // An empty pattern matches nothing and leaves both outputs at kTXNUseCurrentSelection.
  if (pattern.empty()) return noErr;
  // With the ignore-case option only A–Z fold to lower case; other letters must match exactly.
  auto fold = [&](UniChar c) -> UniChar {
    if (!(iMatchOptions & kTXNIgnoreCaseMask)) return c;
    return (c >= 'A' && c <= 'Z') ? UniChar(c + 32) : c;
  };
  // Word characters here are only ASCII digits and letters.
  auto isWord = [](UniChar c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Plain left-to-right scan; the first match within the range is returned.
  for (size_t i = 0; i + pattern.size() <= range.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && fold(range[i + k]) == fold(pattern[k])) ++k;
    if (k != pattern.size()) continue;
    // Whole-word matching looks at the characters just outside the match in the whole text, even
    // beyond the search range; e.g. "cat" inside "concat" is skipped because 'n' precedes it.
    if (iMatchOptions & kTXNEntireWordMask) {
      const size_t at = start + i, after = at + pattern.size();
      // A rejected match does not end the search; later positions are still tried.
      if ((at > 0 && isWord(iTXNObject->text[at - 1])) ||
          (after < iTXNObject->text.size() && isWord(iTXNObject->text[after])))
        continue;
    }
    *oStartMatchOffset = start + TXNOffset(i);
    *oEndMatchOffset = *oStartMatchOffset + TXNOffset(pattern.size());
    return noErr;
  }
  return noErr;
}

// ---- Files ----

OSStatus TXNReadFromCFURL(TXNObject iTXNObject, TXNOffset iStartOffset, TXNOffset iEndOffset, CFDictionaryRef,
                          CFURLRef iFileURL, CFArrayRef *oDocumentAttributes) {
  // Cleared first so that any failure leaves no document attributes behind.
  if (oDocumentAttributes != nullptr) *oDocumentAttributes = nullptr;
  if (!Alive(iTXNObject) || iFileURL == nullptr) return paramErr;
  if (iTXNObject->privileges == kTXNReadOnly) return wrPermErr;
  FSRef file;
  // A URL that cannot be turned into an FSRef, such as one for a file that does not exist, gives
  // fnfErr.
  if (!CFURLGetFSRef(iFileURL, &file)) return fnfErr;
  HFSUniStr255 dataFork;
  FSGetDataForkName(&dataFork);
  FSIORefNum fork = 0;
  OSStatus err = FSOpenFork(&file, dataFork.length, dataFork.unicode, fsRdPerm, &fork);
  if (err != noErr) return err;
  SInt64 size = 0;
  err = FSGetForkSize(fork, &size);
  std::string bytes;
  // Forks larger than a signed 32-bit size are refused with memFullErr before any allocation.
  if (err == noErr && size > 0x7FFFFFFF) err = memFullErr;
  if (err == noErr) {
    bytes.resize(size_t(size));
    ByteCount got = 0;
    if (size > 0) err = FSReadFork(fork, fsFromStart, 0, ByteCount(size), bytes.data(), &got);
    // A short read is accepted as end of file and the buffer is shrunk to the bytes actually read.
    if (err == eofErr) err = noErr;
    // Resizes to what was read, which is zero for an empty fork.
    bytes.resize(got);
  }
  // The fork is closed on every path after opening; a close error counts only when reading
  // succeeded.
  const OSStatus closeErr = FSCloseFork(fork);
  if (err == noErr) err = closeErr;
  if (err != noErr) return err;
  TXNOffset start = 0, end = 0;
  // The range is resolved only after the file was read, so a failed read leaves text and selection
  // unchanged.
  Resolve(iTXNObject, iStartOffset, iEndOffset, &start, &end);
  // File bytes are decoded as UTF-8 and replace the range like TXNSetData.
  Replace(iTXNObject, start, end, DecodeBytes(bytes.data(), bytes.size()));
  Changed(iTXNObject);
  return noErr;
}

// Writes the range as UTF-8 to the URL's path, creating the file or replacing an existing one.
OSStatus TXNWriteRangeToCFURL(TXNObject iTXNObject, TXNOffset iStartOffset, TXNOffset iEndOffset, CFDictionaryRef,
                              CFDictionaryRef, CFURLRef iFileURL) {
  if (!Alive(iTXNObject) || iFileURL == nullptr) return paramErr;
  // URLs without a file-system path are refused with paramErr.
  const std::string path = PathOfURL(iFileURL);
  if (path.empty()) return paramErr;
  TXNOffset start = 0, end = 0;
  // Offsets are resolved like other ranges, so kTXNUseCurrentSelection writes the selection.
  Resolve(iTXNObject, iStartOffset, iEndOffset, &start, &end);
  // Encoded with PL_EncodeTextFileUTF8 before any file is touched.
  const std::string bytes =
      PL_EncodeTextFileUTF8(std::u16string_view(iTXNObject->text).substr(start, end - start));
  std::string folderPath, name;
  SplitPath(path, &folderPath, &name);
  FSRef folder;
  // The parent folder must already exist; it is never created.
  OSStatus err = FSPathMakeRef(reinterpret_cast<const UInt8 *>(folderPath.c_str()), &folder, nullptr);
  if (err != noErr) return err;
  FSRef target;
  // A target that cannot be found is created and written in place, since there is no old content
  // to protect.
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &target, nullptr) != noErr) {
    err = CreateFileIn(&folder, name, &target);
    if (err != noErr) return err;
    return WriteWholeFork(&target, bytes);
  }
  // The new text goes into a file beside the old one, which it replaces once it is whole.
  FSRef temporary;
  // The temporary file sits in the same folder, hidden by the leading dot, so the final
  // replacement stays within one folder.
  const std::string temporaryName = "." + name + ".writing";
  FSRef stale;
  // A temporary file left by an earlier interrupted write is removed so the create below does not
  // fail on a duplicate name.
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>((folderPath + "/" + temporaryName).c_str()), &stale,
                    nullptr) == noErr)
    FSDeleteObject(&stale);
  err = CreateFileIn(&folder, temporaryName, &temporary);
  if (err != noErr) return err;
  FSCatalogInfo info;
  // Copies the old file's Finder information to the new file so type and creator carry over;
  // failures here are ignored.
  if (FSGetCatalogInfo(&target, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) == noErr)
    FSSetCatalogInfo(&temporary, kFSCatInfoFinderInfo, &info);
  err = WriteWholeFork(&temporary, bytes);
  // The old file is replaced only after the new one was written and flushed in full.
  if (err == noErr) err = PL_FSReplaceObject(&target, &temporary);
  // On any failure the temporary file is removed and the old file is left as it was.
  if (err != noErr) FSDeleteObject(&temporary);
  return err;
}

// ---- Printing, focus and idle ----

void PL_SetTXNPrintProcs(const PL_TXNPrintProcs *procs) { gPrintProcs = procs ? *procs : PL_TXNPrintProcs{}; }

// Printing goes to the installed print procedure; without one the result is unimpErr.
OSStatus TXNPrint(TXNObject iTXNObject) {
  if (!Alive(iTXNObject)) return paramErr;
  // The procedure's result is returned unchanged.
  return gPrintProcs.print != nullptr ? gPrintProcs.print(iTXNObject) : unimpErr;
}

OSStatus TXNPageSetup(TXNObject iTXNObject) {
  if (!Alive(iTXNObject)) return paramErr;
  return gPrintProcs.pageSetup != nullptr ? gPrintProcs.pageSetup(iTXNObject) : unimpErr;
}

// Focus and idle calls have no effect on these objects.
void TXNFocus(TXNObject, Boolean) {}
void TXNIdle(TXNObject) {}

// ---- Font menus ----

OSStatus TXNNewFontMenuObject(MenuRef iFontMenuHandle, SInt16 iMenuID, SInt16, TXNFontMenuObject *oTXNFontMenuObject) {
  // The font menu object records only the menu and its ID; the third argument is ignored.
  if (iFontMenuHandle == nullptr || oTXNFontMenuObject == nullptr) return paramErr;
  *oTXNFontMenuObject = new OpaqueTXNFontMenuObject{iFontMenuHandle, iMenuID};
  return noErr;
}

// Deleting a null object is harmless; this does not check that the pointer came from
// TXNNewFontMenuObject.
OSStatus TXNDisposeFontMenuObject(TXNFontMenuObject iTXNFontMenuObject) {
  delete iTXNFontMenuObject;
  return noErr;
}

// Turns a font menu selection into a font family change for the current selection.
OSStatus TXNDoFontMenuSelection(TXNObject iTXNObject, TXNFontMenuObject iTXNFontMenuObject, SInt16 iMenuID,
                                SInt16 iMenuItem) {
  if (!Alive(iTXNObject) || iTXNFontMenuObject == nullptr) return paramErr;
  // Menu ID and item must match this font menu, and items count from 1.
  if (iMenuID != iTXNFontMenuObject->menuID || iMenuItem < 1 ||
      iMenuItem > SInt16(CountMenuItems(iTXNFontMenuObject->menu)))
    return paramErr;
  CFStringRef name = nullptr;
  // The item's title is the font's name; the copied string is released below.
  OSStatus err = CopyMenuItemTextAsCFString(iTXNFontMenuObject->menu, MenuItemIndex(iMenuItem), &name);
  if (err != noErr) return err;
  Str255 pascalName;
  // Names that do not fit or have no Mac Roman form are refused with paramErr.
  const Boolean ok = CFStringGetPascalString(name, pascalName, 256, kCFStringEncodingMacRoman);
  CFRelease(name);
  if (!ok) return paramErr;
  SInt16 family = 0;
  // The family ID comes from the font name, through GetFNum.
  GetFNum(pascalName, &family);
  TXNTypeAttributes attr{kTXNQDFontFamilyIDAttribute, sizeof(SInt16), {}};
  attr.data.dataValue = UInt32(UInt16(family));
  // Applied to the current selection, so an empty selection changes only the typing attributes.
  return TXNSetTypeAttributes(iTXNObject, 1, &attr, kTXNUseCurrentSelection, kTXNUseCurrentSelection);
}

// ---- What the user-interface layer reads ----

const UniChar *PL_TXNGetCharacters(TXNObject object, TXNOffset *count) {
  // Unknown objects report zero characters and a null pointer.
  if (count != nullptr) *count = Alive(object) ? Length(object) : 0;
  // Points into the object's own text, so it is valid only until the text next changes or the
  // object is deleted.
  return Alive(object) ? reinterpret_cast<const UniChar *>(object->text.data()) : nullptr;
}

// The run array belongs to the object and stays valid until the next change is followed by another
// read.
const PL_TXNRun *PL_TXNGetRuns(TXNObject object, ItemCount *count) {
  if (count != nullptr) *count = 0;
  if (!Alive(object)) return nullptr;
  // Rebuilt only when a change has invalidated the cache.
  BuildRuns(object);
  if (count != nullptr) *count = object->runs.size();
  return object->runs.data();
}

// Gives the view the margins, justification and background that layout needs.
void PL_TXNGetLayout(TXNObject object, TXNMargins *margins, SInt32 *justification, Boolean *hasBackground,
                     RGBColor *background) {
  // Unknown objects leave every output untouched.
  if (!Alive(object)) return;
  if (margins != nullptr) *margins = object->margins;
  if (justification != nullptr) *justification = object->justification;
  if (hasBackground != nullptr) *hasBackground = object->hasBackground;
  if (background != nullptr) *background = object->background;
}

// Passing null removes the callback; only one can be installed.
void PL_SetTXNChangedProc(PL_TXNChangedProc proc) { gChangedProc = proc; }

// Lets callers check a pointer before using it, by the same rule every call here applies.
Boolean PL_TXNIsObject(TXNObject object) { return Alive(object); }

namespace {
// Listed so that the application can tell that it installed this module's stand-ins.
[[maybe_unused]] const bool kSetTXNChangedProcListed =
    PL_ListStandIn({"PL_SetTXNChangedProc", [] { return bool(gChangedProc != nullptr); }, [] { gChangedProc = nullptr; }});
// The check reports the scrap procedures as installed only from put; the reset clears both
// procedures.
[[maybe_unused]] const bool kSetTXNScrapProcsListed =
    PL_ListStandIn({"PL_SetTXNScrapProcs", [] { return bool(gScrapProcs.put != nullptr); }, [] { PL_SetTXNScrapProcs(nullptr); }});
// Print procedures count as installed only when print is set; the reset clears both print and page
// setup.
[[maybe_unused]] const bool kSetTXNPrintProcsListed =
    PL_ListStandIn({"PL_SetTXNPrintProcs", [] { return bool(gPrintProcs.print != nullptr); }, [] { PL_SetTXNPrintProcs(nullptr); }});
}  // namespace
