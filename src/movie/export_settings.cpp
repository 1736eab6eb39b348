// Compression and export settings.
#include "movie/export_settings.h"

#include "movie/codecs.h"

#include "general/error_keys.h"
#include "general/file_layer.h"
#include "movie/movie_files.h"
#include "movie/movie_queries.h"
#include "platform/core/clock.h"
#include "platform/core/fixed_math.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Flags the caller may pass as null.
struct Flag {
  Boolean local = false;
  Boolean *p;
  // The pointer is chosen once: the caller's flag when given, else the member local. Writes
  // through a Flag made from a null pointer still land somewhere, and they are dropped when the
  // Flag goes out of scope at the end of the function.
  explicit Flag(Boolean *out) : p(out != nullptr ? out : &local) {}
  Boolean &operator*() { return *p; }
};

// A null container gives 0, the same as a missing atom, so every reader and writer below treats
// "no container" as "no atom". Otherwise this is the first child of the type (index 1), whatever
// its ID.
QTAtom FindChild(QTAtomContainer c, QTAtom parent, OSType type) {
  if (c == nullptr) return 0;
  return QTFindChildByIndex(c, parent, type, 1, nullptr);
}

// Copies the first `size` bytes of the first child of `type` under `parent`. *found is true only when
// they were copied: an absent atom, an atom whose data is shorter, or an error leave it false. The callers'
// buffers start zeroed all the same, so that a reader that looks past *found reads zeros, never stack bytes.
OSStatus ReadLeaf(QTAtomContainer c, QTAtom parent, OSType type, void *bytes, SInt32 size, Boolean *found) {
  *found = false;
  QTAtom atom = FindChild(c, parent, type);
  if (atom == 0) return noErr;
  SInt32 dataSize = 0;
  Ptr data = nullptr;
  // The pointer points into the container's own storage. The copy below is taken at once, before
  // any other call could change the container.
  OSStatus err = QTGetAtomDataPtr(c, atom, &dataSize, &data);
  // A failed lookup returns its error. A found atom whose data is too short returns noErr with
  // *found still false. For example, a 2-byte atom read as a 4-byte word counts as absent.
  if (err != noErr || dataSize < size) return err;
  // Only the first `size` bytes are copied. Longer atom data is accepted and its extra bytes are
  // ignored.
  std::memcpy(bytes, data, size_t(size));
  *found = true;
  return noErr;
}

// The same under the first child of `parentType` at the root (0 when it is missing).
OSStatus ReadNested(QTAtomContainer c, OSType parentType, OSType type, void *bytes, SInt32 size, Boolean *parentFound,
                    Boolean *found) {
  *found = false;
  // The parent is only looked for directly under the root, so a parent of that type nested deeper
  // is never found.
  QTAtom parent = FindChild(c, kParentAtomIsContainer, parentType);
  *parentFound = parent != 0;
  // With no parent, *found stays false and the caller's zeroed buffer is left as it is.
  if (parent == 0) return noErr;
  return ReadLeaf(c, parent, type, bytes, size, found);
}

// Replaces the data of the first child of `type` under `parent`; a missing one is inserted (with `insertID`,
// 0 for a fresh identifier) when `insert` is set. *found tells whether it was there.
OSStatus WriteLeaf(QTAtomContainer c, QTAtom parent, OSType type, const void *bytes, SInt32 size, Boolean *found,
                   bool insert, QTAtomID insertID) {
  QTAtom atom = FindChild(c, parent, type);
  *found = atom != 0;
  // QTSetAtomData replaces all of the atom's data, so an atom that held more than `size` bytes
  // ends up exactly `size` bytes long.
  if (atom != 0) return QTSetAtomData(c, atom, size, bytes);
  if (!insert) return noErr;
  // With insertID 0, QTInsertChild picks an ID that is not yet used. The root-Boolean setters pass
  // 1 instead.
  return QTInsertChild(c, parent, type, insertID, 0, size, bytes, nullptr);
}

OSStatus WriteNested(QTAtomContainer c, OSType parentType, OSType type, const void *bytes, SInt32 size,
                     Boolean *parentFound, Boolean *found) {
  *found = false;
  QTAtom parent = FindChild(c, kParentAtomIsContainer, parentType);
  *parentFound = parent != 0;
  if (parent == 0) return noErr;
  // Nested writes never insert. A missing parent or a missing child leaves the container unchanged
  // and still returns noErr; only the found flags tell the caller.
  return WriteLeaf(c, parent, type, bytes, size, found, false, 0);
}

// Writes 4 bytes at `offset` of the present atom's data, leaving the rest of it as it is. An atom too short
// for the word counts as absent.
OSStatus WriteWordInPlace(QTAtomContainer c, QTAtom parent, OSType type, SInt32 offset, UInt32 value, Boolean *found) {
  *found = false;
  QTAtom atom = FindChild(c, parent, type);
  if (atom == 0) return noErr;
  SInt32 dataSize = 0;
  Ptr data = nullptr;
  OSStatus err = QTGetAtomDataPtr(c, atom, &dataSize, &data);
  // For example, a word at offset 4 needs at least 8 bytes of data. A shorter atom returns noErr
  // with *found false and nothing written.
  if (err != noErr || dataSize < offset + 4) return err;
  // The word is written through the data pointer, so the atom keeps its size and the bytes around
  // the word. Only those 4 bytes change.
  PL_PutBE32(reinterpret_cast<UInt8 *>(data) + offset, value);
  *found = true;
  return noErr;
}

// A parent at the root, or the root itself when it is missing (the sample rate and scaling mode may sit
// at either place).
QTAtom ParentOrRoot(QTAtomContainer c, OSType parentType, Boolean *parentFound) {
  QTAtom parent = FindChild(c, kParentAtomIsContainer, parentType);
  *parentFound = parent != 0;
  // A missing parent gives 0. The callers hand that straight on as the parent, so the lookup falls
  // back to the root. The frame-rate and time-scale setters instead stop when this is 0.
  return parent;
}

// ---- One-byte Booleans at the root ----

OSStatus GetRootBoolean(QTAtomContainer c, OSType type, Boolean *value, Boolean *atomFound) {
  Flag found(atomFound);
  UInt8 byte = 0;
  OSStatus err = ReadLeaf(c, kParentAtomIsContainer, type, &byte, 1, &*found);
  // Any non-zero byte reads as true. A missing atom reads as false and is never left untouched.
  if (value != nullptr) *value = *found ? Boolean(byte != 0) : Boolean(false);
  return err;
}

OSStatus SetRootBoolean(QTAtomContainer c, OSType type, Boolean value, Boolean *atomFound) {
  Flag found(atomFound);
  // The flag is stored as one byte, 0 or 1.
  UInt8 byte = value ? 1 : 0;
  // A missing atom is inserted with ID 1. *found still reports false in that case, because it
  // tells whether the atom was there before the write.
  return WriteLeaf(c, kParentAtomIsContainer, type, &byte, 1, &*found, true, 1);
}

OSStatus GetSizeBoolean(QTAtomContainer c, OSType type, Boolean *value, Boolean *parentFound, Boolean *atomFound) {
  Flag parent(parentFound), found(atomFound);
  UInt8 byte = 0;
  OSStatus err = ReadNested(c, kQT_ExportSettSizeAtom, type, &byte, 1, &*parent, &*found);
  // Unlike the root getter, a missing atom leaves *value untouched. Callers such as
  // DE_GetExportSizeSettingsFromExportSettContainer set a default first.
  if (*found && value != nullptr) *value = byte != 0;
  return err;
}

OSStatus SetSizeBoolean(QTAtomContainer c, OSType type, Boolean value, Boolean *parentFound, Boolean *atomFound) {
  Flag parent(parentFound), found(atomFound);
  UInt8 byte = value ? 1 : 0;
  // This never inserts: without the size atom or the child atom nothing is written and the result
  // is noErr.
  return WriteNested(c, kQT_ExportSettSizeAtom, type, &byte, 1, &*parent, &*found);
}

OSStatus GetNested32(QTAtomContainer c, OSType parentType, OSType type, UInt32 *value, bool clearWhenAbsent,
                     Boolean *parentFound, Boolean *atomFound) {
  Flag parent(parentFound), found(atomFound);
  UInt8 bytes[4] = {};
  OSStatus err = ReadNested(c, parentType, type, bytes, 4, &*parent, &*found);
  if (value != nullptr) {
    // Nothing is written when value is null. Otherwise a found atom gives its big-endian word, and
    // a missing one gives 0 only when clearWhenAbsent is set; else *value keeps what the caller
    // put there.
    if (*found)
      *value = PL_GetBE32(bytes);
    else if (clearWhenAbsent)
      *value = 0;
  }
  return err;
}

OSStatus SetNested32(QTAtomContainer c, OSType parentType, OSType type, UInt32 value, Boolean *parentFound,
                     Boolean *atomFound) {
  Flag parent(parentFound), found(atomFound);
  UInt8 bytes[4] = {};
  PL_PutBE32(bytes, value);
  // Like SetSizeBoolean, this only replaces an atom that is already there.
  return WriteNested(c, parentType, type, bytes, 4, &*parent, &*found);
}

OSStatus GetSaveBoolean(QTAtomContainer c, OSType type, Boolean *value, Boolean *parentFound, Boolean *atomFound) {
  Flag parent(parentFound), found(atomFound);
  UInt8 byte = 0;
  OSStatus err = ReadNested(c, kQT_ExportSettSaveAtom, type, &byte, 1, &*parent, &*found);
  // Unlike GetSizeBoolean, a missing atom yields false rather than leaving *value as it was.
  if (value != nullptr) *value = *found ? Boolean(byte != 0) : Boolean(false);
  return err;
}

OSStatus GetSound16(QTAtomContainer c, OSType type, UInt16 *value, Boolean *parentFound, Boolean *atomFound) {
  Flag parent(parentFound), found(atomFound);
  UInt8 bytes[2] = {};
  OSStatus err = ReadNested(c, kQT_ExportSettSoundAtom, type, bytes, 2, &*parent, &*found);
  // There are three outcomes. Without a sound atom, *value is untouched. With a sound atom but no
  // child, it is 0. With both, it is the big-endian 16-bit value.
  if (value != nullptr && *parent) *value = *found ? PL_GetBE16(bytes) : UInt16(0);
  return err;
}

// Records of 32-bit big-endian words.
void WordsFromBE(const UInt8 *bytes, UInt32 *words, size_t count) {
  // count words are read from 4 x count bytes, for example 8 words from the 32-byte clap record.
  for (size_t i = 0; i < count; ++i) words[i] = PL_GetBE32(bytes + 4 * i);
}
void WordsToBE(const UInt32 *words, size_t count, UInt8 *bytes) {
  for (size_t i = 0; i < count; ++i) PL_PutBE32(bytes + 4 * i, words[i]);
}

void ClapToWords(const QT_ClapExt &clap, UInt32 words[8]) {
  // The record order is width N/D, height N/D, horizontal offset N/D, vertical offset N/D. The
  // signed offsets go in as their 32-bit patterns, so -4 is stored as 0xFFFFFFFC.
  const UInt32 w[8] = {clap.cleanApertureWidthN, clap.cleanApertureWidthD, clap.cleanApertureHeightN,
                       clap.cleanApertureHeightD, UInt32(clap.horizOffN),  clap.horizOffD,
                       UInt32(clap.vertOffN),     clap.vertOffD};
  // The words are in native order here. WordsToBE makes them big-endian afterwards.
  std::memcpy(words, w, sizeof(w));
}
// This is the reverse of ClapToWords, with words in the same order. An all-zero array gives a
// zeroed clap, which is what the getter relies on for a missing atom.
void ClapFromWords(const UInt32 w[8], QT_ClapExt *clap) {
  clap->cleanApertureWidthN = w[0];
  clap->cleanApertureWidthD = w[1];
  clap->cleanApertureHeightN = w[2];
  clap->cleanApertureHeightD = w[3];
  // The offset words are turned back into signed values, giving negative offsets their sign again.
  clap->horizOffN = SInt32(w[4]);
  clap->horizOffD = w[5];
  clap->vertOffN = SInt32(w[6]);
  clap->vertOffD = w[7];
}

// A stored codec is a 32-bit number; the selector values are small negative numbers and keep their sign.
CodecComponent CodecFromWord(UInt32 word) {
  // The word is sign-extended through SInt32 before it widens to a pointer. So 0xFFFFFFFF becomes
  // -1 rather than 0x00000000FFFFFFFF on a 64-bit build.
  return reinterpret_cast<CodecComponent>(static_cast<intptr_t>(SInt32(word)));
}
// Only the low 32 bits are kept. For example, the value -1 is stored as 0xFFFFFFFF, which
// CodecFromWord turns back into -1.
UInt32 CodecToWord(CodecComponent codec) { return UInt32(reinterpret_cast<intptr_t>(codec)); }

}  // namespace

// ---- DV atoms at the root ----

OSStatus QT_GetExportToPAL_FromExportSettContainer(QTAtomContainer exportSett, Boolean *exportPAL, Boolean *atomFound) {
  Flag found(atomFound);
  UInt8 byte = 0;
  // The atom stores an NTSC flag, not a PAL one.
  OSStatus err = ReadLeaf(exportSett, kParentAtomIsContainer, kQT_ExportSettNTSCAtom, &byte, 1, &*found);
  // The flag is inverted here: byte 0 means PAL and byte 1 means NTSC. A missing atom reads as
  // false, meaning not PAL.
  if (exportPAL != nullptr) *exportPAL = *found ? Boolean(byte == 0) : Boolean(false);
  return err;
}

OSStatus QT_SetExportToPAL_InExportSettContainer(QTAtomContainer exportSett, Boolean exportPAL, Boolean *atomFound) {
  Flag found(atomFound);
  // PAL is stored as byte 0 and NTSC as byte 1, the reverse of the argument.
  UInt8 ntsc = exportPAL ? 0 : 1;
  // A missing atom is inserted with ID 1, the same as the root Booleans.
  return WriteLeaf(exportSett, kParentAtomIsContainer, kQT_ExportSettNTSCAtom, &ntsc, 1, &*found, true, 1);
}

OSStatus QT_Get16x9_FromExportSettContainer(QTAtomContainer exportSett, Boolean *is16x9, Boolean *atomFound) {
  // Each getter/setter pair below uses the root-Boolean helpers. A getter gives false for a
  // missing atom, and a setter inserts the atom when it is missing.
  return GetRootBoolean(exportSett, kQT_ExportSett16x9Atom, is16x9, atomFound);
}
OSStatus QT_Set16x9_InExportSettContainer(QTAtomContainer exportSett, Boolean is16x9, Boolean *atomFound) {
  return SetRootBoolean(exportSett, kQT_ExportSett16x9Atom, is16x9, atomFound);
}
OSStatus QT_GetProgressiveFromExportSettContainer(QTAtomContainer exportSett, Boolean *progressive, Boolean *atomFound) {
  return GetRootBoolean(exportSett, kQT_ExportSettProgressiveAtom, progressive, atomFound);
}
OSStatus QT_SetProgressiveInExportSettContainer(QTAtomContainer exportSett, Boolean progressive, Boolean *atomFound) {
  return SetRootBoolean(exportSett, kQT_ExportSettProgressiveAtom, progressive, atomFound);
}
OSStatus QT_GetLockedAudioFromExportSettContainer(QTAtomContainer exportSett, Boolean *lockedAudio, Boolean *atomFound) {
  return GetRootBoolean(exportSett, kQT_ExportSettLockedAudioAtom, lockedAudio, atomFound);
}
OSStatus QT_SetLockedAudioInExportSettContainer(QTAtomContainer exportSett, Boolean lockedAudio, Boolean *atomFound) {
  return SetRootBoolean(exportSett, kQT_ExportSettLockedAudioAtom, lockedAudio, atomFound);
}

OSStatus QT_GetDVTypeFromExportSettContainer(QTAtomContainer exportSett, OSType *dvType, Boolean *atomFound) {
  Flag found(atomFound);
  *found = false;
  // Unlike the other getters, a null container is an error here rather than a missing atom.
  if (exportSett == nullptr) return kGL_NilPointerErr;
  UInt8 bytes[4] = {};
  OSStatus err = ReadLeaf(exportSett, kParentAtomIsContainer, kQT_ExportSettDVTypeAtom, bytes, 4, &*found);
  // A missing atom or one shorter than 4 bytes gives dvType 0.
  if (dvType != nullptr) *dvType = *found ? PL_GetBE32(bytes) : 0;
  return err;
}

OSStatus QT_SetDVTypeInExportSettContainer(QTAtomContainer exportSett, OSType dvType, Boolean *atomFound) {
  Flag found(atomFound);
  UInt8 bytes[4] = {};
  PL_PutBE32(bytes, dvType);
  // This never inserts, unlike the other DV atoms. A container without a DV-type atom is left
  // without one, and *found reports false.
  return WriteLeaf(exportSett, kParentAtomIsContainer, kQT_ExportSettDVTypeAtom, bytes, 4, &*found, false, 0);
}

// ---- Compression switches ----

OSStatus QT_EnableVideoCompression(QTAtomContainer exportSett, Boolean enable) {
  Boolean found = false;
  UInt8 byte = enable ? 1 : 0;
  // When the atom is missing, it is inserted with an ID chosen by the container (0). The found
  // flag is only local and is dropped.
  return WriteLeaf(exportSett, kParentAtomIsContainer, kQT_ExportSettEnableVideoAtom, &byte, 1, &found, true, 0);
}

OSStatus QT_EnableVideoCompression2(QTAtomContainer exportSett, Boolean enable) {
  QTAtom atom = FindChild(exportSett, kParentAtomIsContainer, kQT_ExportSettEnableVideoAtom);
  // Disabling removes the atom instead of storing 0. A container that never had the atom is
  // already in that state.
  if (!enable) return atom != 0 ? QTRemoveAtom(exportSett, atom) : OSStatus(noErr);
  // Enabling inserts only when the atom is missing. An existing atom is kept without looking at
  // its data.
  if (atom != 0) return noErr;
  UInt8 byte = 1;
  return QTInsertChild(exportSett, kParentAtomIsContainer, kQT_ExportSettEnableVideoAtom, 0, 0, 1, &byte, nullptr);
}

OSStatus QT_IsVideoCompressionEnabled(QTAtomContainer exportSett, Boolean *enabled, Boolean *atomFound) {
  // Only the first data byte is read. After QT_SetVideoPassThroughInExportSettContainer, the
  // result comes from the first byte of that big-endian word.
  return GetRootBoolean(exportSett, kQT_ExportSettEnableVideoAtom, enabled, atomFound);
}

OSStatus QT_SetVideoPassThroughInExportSettContainer(QTAtomContainer exportSett, Boolean *atomFound) {
  Flag found(atomFound);
  UInt8 bytes[4] = {};
  PL_PutBE32(bytes, kQT_ExportSettVideoPassThrough);
  // This shares the atom with the enable flag. A 1-byte flag already there is replaced by the
  // 4-byte word, and a missing atom is inserted with an ID chosen by the container.
  return WriteLeaf(exportSett, kParentAtomIsContainer, kQT_ExportSettEnableVideoAtom, bytes, 4, &*found, true, 0);
}

OSStatus QT_EnableSoundCompression(QTAtomContainer exportSett, Boolean enable) {
  Boolean found = false;
  UInt8 byte = enable ? 1 : 0;
  // This works the same as the video switch: the flag is stored as one byte 0 or 1, and the atom
  // is inserted when missing.
  return WriteLeaf(exportSett, kParentAtomIsContainer, kQT_ExportSettEnableSoundAtom, &byte, 1, &found, true, 0);
}

OSStatus QT_IsSoundCompressionEnabled(QTAtomContainer exportSett, Boolean *enabled, Boolean *atomFound) {
  return GetRootBoolean(exportSett, kQT_ExportSettEnableSoundAtom, enabled, atomFound);
}

// ---- Size settings ----

OSStatus QT_GetModernWidthFromExportSettContainer(QTAtomContainer exportSett, SInt32 *width,
                                                  Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  // The signed width is read through the unsigned word. Because clearWhenAbsent is true, a missing
  // atom gives a width of 0.
  return GetNested32(exportSett, kQT_ExportSettSizeAtom, kQT_ExportSettWidthAtom, reinterpret_cast<UInt32 *>(width),
                     true, videoSettSizeAtomFound, atomFound);
}

OSStatus QT_GetModernHeightFromExportSettContainer(QTAtomContainer exportSett, SInt32 *height,
                                                   Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  // This works like the width: 0 when the height atom under the size atom is missing.
  return GetNested32(exportSett, kQT_ExportSettSizeAtom, kQT_ExportSettHeightAtom, reinterpret_cast<UInt32 *>(height),
                     true, videoSettSizeAtomFound, atomFound);
}

OSStatus QT_GetScalingModeFromExportSettContainer(QTAtomContainer exportSett, OSType *scalingMode,
                                                  Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  Flag parentFound(videoSettSizeAtomFound), found(atomFound);
  // The mode is read under the size atom, or at the root when there is no size atom.
  QTAtom parent = ParentOrRoot(exportSett, kQT_ExportSettSizeAtom, &*parentFound);
  UInt8 bytes[4] = {};
  OSStatus err = ReadLeaf(exportSett, parent, kQT_ExportSettScalingModeAtom, bytes, 4, &*found);
  // A missing mode leaves *scalingMode as it was. Callers that need a value set one first.
  if (*found && scalingMode != nullptr) *scalingMode = PL_GetBE32(bytes);
  return err;
}

OSStatus QT_SetScalingModeInExportSettContainer(QTAtomContainer exportSett, OSType scalingMode,
                                                Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  Flag parentFound(videoSettSizeAtomFound), found(atomFound);
  QTAtom parent = ParentOrRoot(exportSett, kQT_ExportSettSizeAtom, &*parentFound);
  UInt8 bytes[4] = {};
  // Pixels-to-pixels is stored as 0, so a stored 0 reads back as 0.
  // DE_GetExportSizeSettingsFromExportSettContainer maps that 0 back to
  // kQT_ScalingModePixelsToPixels.
  PL_PutBE32(bytes, scalingMode == kQT_ScalingModePixelsToPixels ? 0 : scalingMode);
  // This never inserts: the mode is only replaced where an atom already exists at the chosen
  // place.
  return WriteLeaf(exportSett, parent, kQT_ExportSettScalingModeAtom, bytes, 4, &*found, false, 0);
}

OSStatus QT_SetDefaultScalingModeInExportSettContainer(QTAtomContainer exportSett, Boolean *atomFound) {
  Flag found(atomFound);
  *found = false;
  Boolean parentFound = false, present = false;
  OSType mode = 0;
  OSStatus err = QT_GetScalingModeFromExportSettContainer(exportSett, &mode, &parentFound, &present);
  // Nothing changes when the mode is missing or already 0. A read error is returned as it is.
  if (err != noErr || !present || mode == 0) return err;
  QTAtom parent = ParentOrRoot(exportSett, kQT_ExportSettSizeAtom, &parentFound);
  UInt8 bytes[4] = {};
  // Unlike the setter, this writes the constant kQT_ScalingModePixelsToPixels itself, not 0, over
  // a non-zero mode.
  PL_PutBE32(bytes, kQT_ScalingModePixelsToPixels);
  return WriteLeaf(exportSett, parent, kQT_ExportSettScalingModeAtom, bytes, 4, &*found, false, 0);
}

OSStatus QT_GetDeinterlaceFromExportSettContainer(QTAtomContainer exportSett, Boolean *deinterlace,
                                                  Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  // The getters in this group leave *value untouched when the atom is missing. The setters never
  // insert.
  return GetSizeBoolean(exportSett, kQT_ExportSettDeinterlaceAtom, deinterlace, videoSettSizeAtomFound, atomFound);
}
OSStatus QT_SetDeinterlaceInExportSettContainer(QTAtomContainer exportSett, Boolean deinterlace,
                                                Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  return SetSizeBoolean(exportSett, kQT_ExportSettDeinterlaceAtom, deinterlace, videoSettSizeAtomFound, atomFound);
}
OSStatus QT_GetUseCodecEnfDimsFromExportSettContainer(QTAtomContainer exportSett, Boolean *useCodecEnfDims,
                                                      Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  return GetSizeBoolean(exportSett, kQT_ExportSettUseCodecEnfDimsAtom, useCodecEnfDims, videoSettSizeAtomFound,
                        atomFound);
}
OSStatus QT_SetUseCodecEnfDimsInExportSettContainer(QTAtomContainer exportSett, Boolean useCodecEnfDims,
                                                    Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  return SetSizeBoolean(exportSett, kQT_ExportSettUseCodecEnfDimsAtom, useCodecEnfDims, videoSettSizeAtomFound,
                        atomFound);
}

OSStatus QT_GetClapFromExportSettContainer(QTAtomContainer exportSett, QT_ClapExt *clap,
                                           Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  Flag parent(videoSettSizeAtomFound), found(atomFound);
  UInt8 bytes[32] = {};
  // The whole 32-byte record must be present. A shorter atom counts as absent.
  OSStatus err = ReadNested(exportSett, kQT_ExportSettSizeAtom, kQT_ExportSettClapAtom, bytes, 32, &*parent, &*found);
  if (clap != nullptr) {
    UInt32 words[8] = {};
    // A missing atom keeps the words zero, so *clap comes back all zero rather than keeping the
    // caller's old values.
    if (*found) WordsFromBE(bytes, words, 8);
    ClapFromWords(words, clap);
  }
  return err;
}

OSStatus QT_SetClapInExportSettContainer(QTAtomContainer exportSett, const QT_ClapExt *clap,
                                         Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  // The null check comes before the Flags are made, so the found flags stay untouched on paramErr.
  if (clap == nullptr) return paramErr;
  Flag parent(videoSettSizeAtomFound), found(atomFound);
  UInt32 words[8];
  ClapToWords(*clap, words);
  UInt8 bytes[32] = {};
  WordsToBE(words, 8, bytes);
  // Only an existing clap atom under an existing size atom is replaced.
  return WriteNested(exportSett, kQT_ExportSettSizeAtom, kQT_ExportSettClapAtom, bytes, 32, &*parent, &*found);
}

OSStatus QT_GetPaspFromExportSettContainer(QTAtomContainer exportSett, QT_PaspExt *pasp,
                                           Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  Flag parent(videoSettSizeAtomFound), found(atomFound);
  UInt8 bytes[8] = {};
  OSStatus err = ReadNested(exportSett, kQT_ExportSettSizeAtom, kQT_ExportSettPaspAtom, bytes, 8, &*parent, &*found);
  if (pasp != nullptr) {
    UInt32 words[2] = {};
    // This works like clap: a missing or short atom gives hSpacing and vSpacing of 0.
    if (*found) WordsFromBE(bytes, words, 2);
    pasp->hSpacing = words[0];
    pasp->vSpacing = words[1];
  }
  return err;
}

OSStatus QT_SetPaspInExportSettContainer(QTAtomContainer exportSett, const QT_PaspExt *pasp,
                                         Boolean *videoSettSizeAtomFound, Boolean *atomFound) {
  if (pasp == nullptr) return paramErr;
  Flag parent(videoSettSizeAtomFound), found(atomFound);
  const UInt32 words[2] = {pasp->hSpacing, pasp->vSpacing};
  UInt8 bytes[8] = {};
  WordsToBE(words, 2, bytes);
  // This replaces an existing 8-byte pasp atom and never inserts one.
  return WriteNested(exportSett, kQT_ExportSettSizeAtom, kQT_ExportSettPaspAtom, bytes, 8, &*parent, &*found);
}

// ---- Video settings ----

OSStatus QT_GetSpatialSettingsFromExportSettContainer(QTAtomContainer exportSett, SCSpatialSettings *spatialSett,
                                                      Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  Flag parent(videoSettingsAtomFound), found(atomFound);
  // The 14-byte record holds codecType at 0, the codec at 4, depth at 8 (16 bits) and
  // spatialQuality at 10, all big-endian.
  UInt8 bytes[14] = {};
  OSStatus err =
      ReadNested(exportSett, kQT_ExportSettVideoAtom, kQT_ExportSettSpatialAtom, bytes, 14, &*parent, &*found);
  // Nothing is written when the atom is missing or shorter than 14 bytes.
  if (*found && spatialSett != nullptr) {
    spatialSett->codecType = PL_GetBE32(bytes);
    // The stored 32-bit codec word is sign-extended back into a component value.
    spatialSett->codec = CodecFromWord(PL_GetBE32(bytes + 4));
    spatialSett->depth = SInt16(PL_GetBE16(bytes + 8));
    spatialSett->spatialQuality = PL_GetBE32(bytes + 10);
  }
  return err;
}

OSStatus QT_SetSpatialSettingsInExportSettContainer(QTAtomContainer exportSett, const SCSpatialSettings *spatialSett,
                                                    Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  if (spatialSett == nullptr) return paramErr;
  Flag parent(videoSettingsAtomFound), found(atomFound);
  // This uses the same 14-byte layout as the getter. The depth's 16-bit pattern is stored, so a
  // negative depth round-trips.
  UInt8 bytes[14] = {};
  PL_PutBE32(bytes, spatialSett->codecType);
  PL_PutBE32(bytes + 4, CodecToWord(spatialSett->codec));
  PL_PutBE16(bytes + 8, UInt16(spatialSett->depth));
  PL_PutBE32(bytes + 10, spatialSett->spatialQuality);
  // This only replaces an existing spatial atom under an existing video atom.
  return WriteNested(exportSett, kQT_ExportSettVideoAtom, kQT_ExportSettSpatialAtom, bytes, 14, &*parent, &*found);
}

OSStatus QT_GetTemporalSettingsFromExportSettContainer(QTAtomContainer exportSett, SCTemporalSettings *temporalSett,
                                                       Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  Flag parent(videoSettingsAtomFound), found(atomFound);
  // The 12-byte record holds temporalQuality at 0, frameRate (Fixed) at 4 and keyFrameRate at 8.
  UInt8 bytes[12] = {};
  OSStatus err =
      ReadNested(exportSett, kQT_ExportSettVideoAtom, kQT_ExportSettTemporalAtom, bytes, 12, &*parent, &*found);
  if (*found && temporalSett != nullptr) {
    temporalSett->temporalQuality = PL_GetBE32(bytes);
    temporalSett->frameRate = Fixed(PL_GetBE32(bytes + 4));
    temporalSett->keyFrameRate = SInt32(PL_GetBE32(bytes + 8));
  }
  return err;
}

OSStatus QT_GetDataRateSettingsFromExportSettContainer(QTAtomContainer exportSett, SCDataRateSettings *dataRateSett,
                                                       Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  Flag parent(videoSettingsAtomFound), found(atomFound);
  // The 16-byte record holds dataRate, frameDuration, minSpatialQuality and minTemporalQuality,
  // four big-endian words in that order.
  UInt8 bytes[16] = {};
  OSStatus err =
      ReadNested(exportSett, kQT_ExportSettVideoAtom, kQT_ExportSettDataRateSettAtom, bytes, 16, &*parent, &*found);
  if (*found && dataRateSett != nullptr) {
    dataRateSett->dataRate = SInt32(PL_GetBE32(bytes));
    dataRateSett->frameDuration = SInt32(PL_GetBE32(bytes + 4));
    dataRateSett->minSpatialQuality = PL_GetBE32(bytes + 8);
    dataRateSett->minTemporalQuality = PL_GetBE32(bytes + 12);
  }
  return err;
}

OSStatus QT_GetFrameRateInExportSettContainer(QTAtomContainer exportSett, Fixed *frameRate,
                                              Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  Flag parent(videoSettingsAtomFound), found(atomFound);
  UInt8 bytes[8] = {};
  // Only the first 8 bytes of the temporal atom are needed here. An 8-byte atom gives a frame
  // rate, although the full temporal getter treats it as absent.
  OSStatus err =
      ReadNested(exportSett, kQT_ExportSettVideoAtom, kQT_ExportSettTemporalAtom, bytes, 8, &*parent, &*found);
  // The frame rate is the second word of the temporal record, at offset 4.
  if (*found && frameRate != nullptr) *frameRate = Fixed(PL_GetBE32(bytes + 4));
  return err;
}

OSStatus QT_SetFrameRateInExportSettContainer(QTAtomContainer exportSett, Fixed frameRate,
                                              Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  Flag parentFound(videoSettingsAtomFound), found(atomFound);
  *found = false;
  QTAtom parent = ParentOrRoot(exportSett, kQT_ExportSettVideoAtom, &*parentFound);
  // Unlike the sample-rate setter, a missing video atom stops the write here. The root is never
  // written to.
  if (parent == 0) return noErr;
  // Only the frame-rate word at offset 4 is patched, so temporalQuality and keyFrameRate stay as
  // they were.
  return WriteWordInPlace(exportSett, parent, kQT_ExportSettTemporalAtom, 4, UInt32(frameRate), &*found);
}

OSStatus QT_GetDataRateFromExportSettContainer(QTAtomContainer exportSett, SInt32 *dataRate,
                                               Boolean *dataRateAtomFound) {
  QTAtom parent = FindChild(exportSett, kParentAtomIsContainer, kQT_ExportSettVideoAtom);
  // This returns before the Flag is made, so with no video atom the caller's dataRateAtomFound is
  // not written at all. It keeps whatever the caller set.
  if (parent == 0) return noErr;
  Flag found(dataRateAtomFound);
  UInt8 bytes[4] = {};
  OSStatus err = ReadLeaf(exportSett, parent, kQT_ExportSettDataRateAtom, bytes, 4, &*found);
  if (*found && dataRate != nullptr) *dataRate = SInt32(PL_GetBE32(bytes));
  return err;
}

OSStatus QT_GetCodecSettingsFromQTMovieExportSettContainer(QTAtomContainer exportSett, CodecType *codecType,
                                                           Handle *codecSett) {
  // The handle is cleared first, so every early return leaves either null or a fresh handle.
  if (codecSett != nullptr) *codecSett = nullptr;
  QTAtom video = FindChild(exportSett, kParentAtomIsContainer, kQT_ExportSettVideoAtom);
  // Without a video atom the result is noErr, *codecType is untouched and *codecSett is null.
  if (video == 0) return noErr;
  Boolean found = false;
  UInt8 bytes[4] = {};
  // Only the first word of the spatial record, the codec type, is needed here.
  OSStatus err = ReadLeaf(exportSett, video, kQT_ExportSettSpatialAtom, bytes, 4, &found);
  if (err != noErr) return err;
  if (found && codecType != nullptr) *codecType = PL_GetBE32(bytes);
  QTAtom settings = FindChild(exportSett, video, kQT_ExportSettCodecSettAtom);
  if (settings == 0 || codecSett == nullptr) return noErr;
  SInt32 size = 0;
  Ptr data = nullptr;
  err = QTGetAtomDataPtr(exportSett, settings, &size, &data);
  if (err != noErr) return err;
  Handle copy = nullptr;
  // The atom's data is copied into a new handle that the caller owns and must DisposeHandle. An
  // empty atom gives an empty handle, not null.
  err = PtrToHand(data, &copy, size);
  if (err != noErr) return err;
  *codecSett = copy;
  return noErr;
}

OSStatus QT_SetTimeScaleInExportSettContainer(QTAtomContainer exportSett, TimeScale timeScale,
                                              Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  Flag parentFound(videoSettingsAtomFound), found(atomFound);
  *found = false;
  QTAtom parent = ParentOrRoot(exportSett, kQT_ExportSettVideoAtom, &*parentFound);
  // Like the frame-rate setter, nothing is written without a video atom.
  if (parent == 0) return noErr;
  // The time scale is the word at offset 0 of its atom, patched in place.
  return WriteWordInPlace(exportSett, parent, kQT_ExportSettTimeScaleAtom, 0, UInt32(timeScale), &*found);
}

OSStatus QT_GetClassicalWidthFromExportSettContainer(QTAtomContainer exportSett, SInt32 *width,
                                                     Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  UInt32 fixed = 0;
  // The classical size is stored as Fixed. With a missing atom the word is cleared to 0, which
  // converts to 0.
  OSStatus err = GetNested32(exportSett, kQT_ExportSettVideoAtom, kQT_ExportSettClassicalWidthAtom, &fixed, true,
                             videoSettingsAtomFound, atomFound);
  // Fix2Long keeps the integer part. For example, 0x02D00000 is 720 << 16 and gives 720.
  if (width != nullptr) *width = Fix2Long(Fixed(fixed));
  return err;
}

OSStatus QT_SetClassicalWidthInxportSettContainer(QTAtomContainer exportSett, SInt32 width,
                                                  Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  // The width is stored as Fixed, for example 720 as 0x02D00000. This only replaces an existing
  // atom.
  return SetNested32(exportSett, kQT_ExportSettVideoAtom, kQT_ExportSettClassicalWidthAtom, UInt32(Long2Fix(width)),
                     videoSettingsAtomFound, atomFound);
}

OSStatus QT_GetClassicalHeightFromExportSettContainer(QTAtomContainer exportSett, SInt32 *height,
                                                      Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  UInt32 fixed = 0;
  OSStatus err = GetNested32(exportSett, kQT_ExportSettVideoAtom, kQT_ExportSettClassicalHeightAtom, &fixed, true,
                             videoSettingsAtomFound, atomFound);
  if (height != nullptr) *height = Fix2Long(Fixed(fixed));
  return err;
}

OSStatus QT_SetClassicalHeightInxportSettContainer(QTAtomContainer exportSett, SInt32 height,
                                                   Boolean *videoSettingsAtomFound, Boolean *atomFound) {
  return SetNested32(exportSett, kQT_ExportSettVideoAtom, kQT_ExportSettClassicalHeightAtom, UInt32(Long2Fix(height)),
                     videoSettingsAtomFound, atomFound);
}

OSStatus QT_GetWidthFromExportSettContainer(QTAtomContainer exportSett, SInt32 *width, Boolean *sizeAtomFound,
                                            Boolean *atomFound) {
  Flag parent(sizeAtomFound), found(atomFound);
  // The width under the size atom comes first.
  OSStatus err = QT_GetModernWidthFromExportSettContainer(exportSett, width, &*parent, &*found);
  // When it is found, or on error, that is the answer. Otherwise the classical Fixed width under
  // the video atom is read. Both lookups share the caller's flags, so after the fallback they
  // describe the video atom and the classical width instead.
  if (err != noErr || *found) return err;
  return QT_GetClassicalWidthFromExportSettContainer(exportSett, width, &*parent, &*found);
}

OSStatus QT_GetHeightFromExportSettContainer(QTAtomContainer exportSett, SInt32 *height, Boolean *sizeAtomFound,
                                             Boolean *atomFound) {
  Flag parent(sizeAtomFound), found(atomFound);
  OSStatus err = QT_GetModernHeightFromExportSettContainer(exportSett, height, &*parent, &*found);
  // This uses the same order as the width: the size-atom height, then the classical Fixed height.
  if (err != noErr || *found) return err;
  return QT_GetClassicalHeightFromExportSettContainer(exportSett, height, &*parent, &*found);
}

OSStatus QT_SetWidthInExportSettContainer(QTAtomContainer exportSett, SInt32 width, Boolean *videoSettingsAtomFound,
                                          Boolean *atomFound) {
  Boolean sizeFound = false, modernFound = false;
  // The size-atom write comes first. Its found flags are only local and are dropped.
  OSStatus err = SetNested32(exportSett, kQT_ExportSettSizeAtom, kQT_ExportSettWidthAtom, UInt32(width), &sizeFound,
                             &modernFound);
  if (err != noErr) return err;
  // The classical Fixed width is written next. Only this write sets the caller's flags. Neither
  // write inserts.
  return QT_SetClassicalWidthInxportSettContainer(exportSett, width, videoSettingsAtomFound, atomFound);
}

OSStatus QT_SetHeightInExportSettContainer(QTAtomContainer exportSett, SInt32 height, Boolean *videoSettingsAtomFound,
                                           Boolean *atomFound) {
  Boolean sizeFound = false, modernFound = false;
  OSStatus err = SetNested32(exportSett, kQT_ExportSettSizeAtom, kQT_ExportSettHeightAtom, UInt32(height), &sizeFound,
                             &modernFound);
  if (err != noErr) return err;
  // This works like the width: the size-atom height first, then the classical Fixed height, which
  // alone reports to the caller.
  return QT_SetClassicalHeightInxportSettContainer(exportSett, height, videoSettingsAtomFound, atomFound);
}

// ---- Sound settings ----

OSStatus QT_GetSampleRateFromExportSettContainer(QTAtomContainer exportSett, UnsignedFixed *sampleRate,
                                                 Boolean *soundSettingsAtomFound, Boolean *atomFound) {
  Flag parentFound(soundSettingsAtomFound), found(atomFound);
  // The rate is read under the sound atom, or at the root when there is no sound atom.
  QTAtom parent = ParentOrRoot(exportSett, kQT_ExportSettSoundAtom, &*parentFound);
  UInt8 bytes[4] = {};
  OSStatus err = ReadLeaf(exportSett, parent, kQT_ExportSettSampleRateAtom, bytes, 4, &*found);
  // A missing or short atom gives 0. The value is unsigned 16.16.
  if (sampleRate != nullptr) *sampleRate = *found ? PL_GetBE32(bytes) : 0;
  return err;
}

OSStatus QT_SetSampleRateInExportSettContainer(QTAtomContainer exportSett, UnsignedFixed sampleRate,
                                               Boolean *soundSettingsAtomFound, Boolean *atomFound) {
  Flag parentFound(soundSettingsAtomFound), found(atomFound);
  QTAtom parent = ParentOrRoot(exportSett, kQT_ExportSettSoundAtom, &*parentFound);
  // The rate is patched in place. It must already exist with at least 4 bytes, either under the
  // sound atom or, when there is none, at the root.
  return WriteWordInPlace(exportSett, parent, kQT_ExportSettSampleRateAtom, 0, sampleRate, &*found);
}

OSStatus QT_GetSampleSizeFromExportSettContainer(QTAtomContainer exportSett, UInt16 *sampleSize,
                                                 Boolean *soundSettingsAtomFound, Boolean *atomFound) {
  // The 16-bit values follow GetSound16: untouched without a sound atom, and 0 without the child.
  return GetSound16(exportSett, kQT_ExportSettSampleSizeAtom, sampleSize, soundSettingsAtomFound, atomFound);
}

OSStatus QT_GetChannelCountFromExportSettContainer(QTAtomContainer exportSett, UInt16 *channelCount,
                                                   Boolean *soundSettingsAtomFound, Boolean *atomFound) {
  return GetSound16(exportSett, kQT_ExportSettChannelCountAtom, channelCount, soundSettingsAtomFound, atomFound);
}

OSStatus QT_GetSoundComprFromExportSettContainer(QTAtomContainer exportSett, OSType *soundCompr,
                                                 Boolean *soundSettingsAtomFound, Boolean *atomFound) {
  Flag parent(soundSettingsAtomFound), found(atomFound);
  UInt8 bytes[4] = {};
  OSStatus err =
      ReadNested(exportSett, kQT_ExportSettSoundAtom, kQT_ExportSettSoundComprAtom, bytes, 4, &*parent, &*found);
  // This works like GetSound16 with a 32-bit word. *soundCompr is only written when the sound atom
  // exists.
  if (soundCompr != nullptr && *parent) *soundCompr = *found ? PL_GetBE32(bytes) : 0;
  return err;
}

// ---- Save options ----

OSStatus QT_GetFastStartFromExportSettContainer(QTAtomContainer exportSett, Boolean *fastStart,
                                                Boolean *saveOptionsAtomFound, Boolean *atomFound) {
  // These read one-byte flags under the save atom. A missing flag reads as false.
  return GetSaveBoolean(exportSett, kQT_ExportSettFastStartAtom, fastStart, saveOptionsAtomFound, atomFound);
}

OSStatus QT_GetComprMovieHeaderFromExportSettContainer(QTAtomContainer exportSett, Boolean *comprMovieHeader,
                                                       Boolean *saveOptionsAtomFound, Boolean *atomFound) {
  return GetSaveBoolean(exportSett, kQT_ExportSettComprMovieHeaderAtom, comprMovieHeader, saveOptionsAtomFound,
                        atomFound);
}

// ---- Image sequences ----

OSStatus QT_GetImageSequenceExportSett(QTAtomContainer settings, OSType *fileType, Fixed *frameRate, Boolean *addSpace) {
  Boolean found = false, parentFound = false;
  UInt8 bytes[4] = {};
  // Each output is set only when its atom is found. A missing atom leaves that output as the
  // caller left it.
  OSStatus err = ReadLeaf(settings, kParentAtomIsContainer, kQT_ExportSettFileTypeAtom, bytes, 4, &found);
  if (found && fileType != nullptr) *fileType = PL_GetBE32(bytes);
  // The frame rate sits one level down, under the time atom. The same 4-byte buffer is reused for
  // each read.
  err = ReadNested(settings, kQT_ExportSettTimeAtom, kQT_ExportSettFrameRateAtom, bytes, 4, &parentFound, &found);
  if (found && frameRate != nullptr) *frameRate = Fixed(PL_GetBE32(bytes));
  err = ReadLeaf(settings, kParentAtomIsContainer, kQT_ExportSettAddSpaceAtom, bytes, 1, &found);
  // Only the first byte is used here, and any non-zero value means true.
  if (found && addSpace != nullptr) *addSpace = bytes[0] != 0;
  return err;
}

// ---- Grouped settings ----

OSStatus QT_GetDV_SettingsFromExportSettContainer(QTAtomContainer exportSett, QT_DV_ExportSettings *dvSett) {
  if (dvSett == nullptr) return paramErr;
  Boolean found = false;
  OSStatus err = QT_GetExportToPAL_FromExportSettContainer(exportSett, &dvSett->exportPAL, &found);
  // Each of the five root atoms must be present. The first missing one gives cannotFindAtomErr and
  // stops the reads. Fields read before it have already been written.
  if (err == noErr && !found) err = cannotFindAtomErr;
  if (err == noErr) err = QT_Get16x9_FromExportSettContainer(exportSett, &dvSett->is16x9, &found);
  if (err == noErr && !found) err = cannotFindAtomErr;
  if (err == noErr) err = QT_GetProgressiveFromExportSettContainer(exportSett, &dvSett->progressive, &found);
  if (err == noErr && !found) err = cannotFindAtomErr;
  if (err == noErr) err = QT_GetDVTypeFromExportSettContainer(exportSett, &dvSett->dvType, &found);
  if (err == noErr && !found) err = cannotFindAtomErr;
  if (err == noErr) err = QT_GetLockedAudioFromExportSettContainer(exportSett, &dvSett->lockedAudio, &found);
  if (err == noErr && !found) err = cannotFindAtomErr;
  if (err != noErr) return err;
  Boolean sizeFound = false;
  // The scaling mode comes last, and its absence is no error: dvSett->scalingMode then keeps its
  // previous value.
  return QT_GetScalingModeFromExportSettContainer(exportSett, &dvSett->scalingMode, &sizeFound, &found);
}

OSStatus QT_SetDV_SettingsInExportSettContainer(QTAtomContainer exportSett, const QT_DV_ExportSettings *dvSett) {
  if (dvSett == nullptr) return paramErr;
  Boolean found = false;
  // The PAL, 16:9, progressive and locked-audio atoms are inserted when missing, so only an error
  // fails them.
  OSStatus err = QT_SetExportToPAL_InExportSettContainer(exportSett, dvSett->exportPAL, &found);
  if (err == noErr && !found) err = cannotFindAtomErr;
  if (err == noErr) err = QT_Set16x9_InExportSettContainer(exportSett, dvSett->is16x9, &found);
  if (err == noErr && !found) err = cannotFindAtomErr;
  if (err == noErr) err = QT_SetProgressiveInExportSettContainer(exportSett, dvSett->progressive, &found);
  if (err == noErr && !found) err = cannotFindAtomErr;
  // The DV-type setter never inserts. In a container without that atom, the step gives
  // cannotFindAtomErr after the three earlier atoms are already written, and locked audio is then
  // not written.
  if (err == noErr) err = QT_SetDVTypeInExportSettContainer(exportSett, dvSett->dvType, &found);
  if (err == noErr && !found) err = cannotFindAtomErr;
  if (err == noErr) err = QT_SetLockedAudioInExportSettContainer(exportSett, dvSett->lockedAudio, &found);
  if (err == noErr && !found) err = cannotFindAtomErr;
  if (err != noErr) return err;
  Boolean sizeFound = false;
  // This only replaces an existing scaling-mode atom. Without one the result is still noErr.
  return QT_SetScalingModeInExportSettContainer(exportSett, dvSett->scalingMode, &sizeFound, &found);
}

namespace {

// This class and the two IDs below are used with QTGetComponentProperty and
// QTSetComponentProperty. Each property is one Boolean byte.
constexpr OSType kDVCompressorPropertyClass = 'dvco';
constexpr OSType kDVProgressiveProperty = 'prog';
constexpr OSType kDV16x9Property = '16x9';

}  // namespace

OSStatus QT_GetDV_SettingsAsProps(ComponentInstance ci, QT_DV_ExportSettings *dvSett) {
  if (dvSett == nullptr) return paramErr;
  Boolean value = false;
  ByteCount used = 0;
  // Progressive is read first. An error stops before is16x9 is touched, and the other DV fields
  // are never read here.
  OSStatus err = QTGetComponentProperty(ci, kDVCompressorPropertyClass, kDVProgressiveProperty, 1, &value, &used);
  if (err != noErr) return err;
  dvSett->progressive = value;
  err = QTGetComponentProperty(ci, kDVCompressorPropertyClass, kDV16x9Property, 1, &value, &used);
  if (err != noErr) return err;
  dvSett->is16x9 = value;
  return noErr;
}

OSStatus QT_SetDV_SettingsAsProps(ComponentInstance ci, const QT_DV_ExportSettings *dvSett) {
  if (dvSett == nullptr) return paramErr;
  // Any non-zero input is normalised to 1 before it is passed as the one-byte property.
  Boolean progressive = dvSett->progressive ? 1 : 0, is16x9 = dvSett->is16x9 ? 1 : 0;
  OSStatus err = QTSetComponentProperty(ci, kDVCompressorPropertyClass, kDVProgressiveProperty, 1, &progressive);
  // 16:9 is set only when progressive succeeded.
  if (err == noErr) err = QTSetComponentProperty(ci, kDVCompressorPropertyClass, kDV16x9Property, 1, &is16x9);
  return err;
}

OSStatus QT_GetDV_SettingsFromQTMovieExportSettContainer(QTAtomContainer videoExportSett, QT_DV_ExportSettings *dvSett) {
  if (dvSett == nullptr) return paramErr;
  CodecType codecType = 0;
  Handle codecSett = nullptr;
  OSStatus err = QT_GetCodecSettingsFromQTMovieExportSettContainer(videoExportSett, &codecType, &codecSett);
  // For a non-DV codec type, or a container without a video atom (type stays 0), dvSett is left as
  // it was.
  if (err == noErr && QT_IsDV_CodecType(codecType)) {
    // The DV type and PAL/NTSC are derived from the codec type alone, not from the container's DV
    // atoms.
    QT_GetDV_Type(codecType, &dvSett->dvType, &dvSett->exportPAL);
    if (codecSett != nullptr) {
      ComponentInstance ci = nullptr;
      err = OpenADefaultComponent(compressorComponentType, codecType, &ci);
      // The stored codec settings are loaded into a fresh default compressor. Progressive and 16:9
      // are then read back from it as component properties.
      if (err == noErr) err = ImageCodecSetSettings(ci, codecSett);
      if (err == noErr) err = QT_GetDV_SettingsAsProps(ci, dvSett);
      CloseComponent(ci);
    }
  }
  // The copied settings handle is freed on every path, including when the settings were never
  // applied.
  if (codecSett != nullptr) DisposeHandle(codecSett);
  return err;
}

OSStatus DE_GetExportSizeSettingsFromExportSettContainer(QTAtomContainer exportSett, QT_ExportSizeSettings *sizeSett,
                                                         Boolean *isDV_Exporter) {
  if (sizeSett == nullptr) return paramErr;
  Boolean pal = false, parentFound = false, found = false;
  OSStatus err = QT_GetExportToPAL_FromExportSettContainer(exportSett, &pal, &found);
  // The presence of the NTSC/PAL atom is what marks a DV exporter. Its value is not used.
  if (isDV_Exporter != nullptr) *isDV_Exporter = found;
  // Width and height come from the size atom, with the classical video-atom values as fallback.
  // Either one is 0 when both are missing.
  if (err == noErr) err = QT_GetWidthFromExportSettContainer(exportSett, &sizeSett->width, &parentFound, &found);
  if (err == noErr) err = QT_GetHeightFromExportSettContainer(exportSett, &sizeSett->height, &parentFound, &found);
  if (err != noErr) return err;
  OSType mode = 0;
  err = QT_GetScalingModeFromExportSettContainer(exportSett, &mode, &parentFound, &found);
  if (err != noErr) return err;
  // A missing or zero mode becomes kQT_ScalingModePixelsToPixels. This undoes the 0 the setter
  // stores for it.
  sizeSett->scalingMode = mode != 0 ? mode : OSType(kQT_ScalingModePixelsToPixels);
  // This default is set first because the size-Boolean getter leaves the field alone when its atom
  // is missing. deiSrc is handled the same way below.
  sizeSett->useCodecEnfDims = false;
  err = QT_GetUseCodecEnfDimsFromExportSettContainer(exportSett, &sizeSett->useCodecEnfDims, &parentFound, &found);
  if (err != noErr) return err;
  sizeSett->deiSrc = false;
  err = QT_GetDeinterlaceFromExportSettContainer(exportSett, &sizeSett->deiSrc, &parentFound, &found);
  // Clap and pasp come back all zero when their atoms are missing.
  if (err == noErr) err = QT_GetClapFromExportSettContainer(exportSett, &sizeSett->clap, &parentFound, &found);
  if (err == noErr) err = QT_GetPaspFromExportSettContainer(exportSett, &sizeSett->pasp, &parentFound, &found);
  return err;
}

OSStatus DE_SetExportSizeSettingsInExportSettContainer(QTAtomContainer exportSett, Boolean *videoSettSizeAtomFound,
                                                       const QT_ExportSizeSettings *sizeSett) {
  if (sizeSett == nullptr) return paramErr;
  // Only the scaling-mode write reports to this caller flag. The other writes use local flags,
  // which are dropped.
  Flag sizeFound(videoSettSizeAtomFound);
  Boolean parentFound = false, found = false;
  // None of these writes inserts atoms. A container without them stays unchanged and the result is
  // still noErr.
  OSStatus err = QT_SetWidthInExportSettContainer(exportSett, sizeSett->width, &parentFound, &found);
  if (err == noErr) err = QT_SetHeightInExportSettContainer(exportSett, sizeSett->height, &parentFound, &found);
  if (err == noErr)
    err = QT_SetScalingModeInExportSettContainer(exportSett, sizeSett->scalingMode, &*sizeFound, &found);
  if (err == noErr)
    err = QT_SetDeinterlaceInExportSettContainer(exportSett, sizeSett->deiSrc, &parentFound, &found);
  if (err == noErr) err = QT_SetPaspInExportSettContainer(exportSett, &sizeSett->pasp, &parentFound, &found);
  if (err == noErr) err = QT_SetClapInExportSettContainer(exportSett, &sizeSett->clap, &parentFound, &found);
  if (err == noErr)
    err = QT_SetUseCodecEnfDimsInExportSettContainer(exportSett, sizeSett->useCodecEnfDims, &parentFound, &found);
  return err;
}

// ---- Exporters ----

namespace {

// The first 'spit' component of the subtype and manufacturer (0: any), missing ones excluded.
Component FindExporter(OSType subType, OSType manufacturer) {
  // Subtype or manufacturer 0 matches any. The flag mask with flags 0 leaves out components marked
  // missing.
  ComponentDescription looking{MovieExportType, subType, manufacturer, 0, cmpIsMissing};
  return FindNextComponent(nullptr, &looking);
}

// The first exporter whose name is compName, missing ones excluded; "AIFF" counts only from manufacturer
// 'soun'. Null when there is none.
Component FindExporterByName(const char *compName) {
  ComponentDescription looking{MovieExportType, 0, 0, 0, cmpIsMissing};
  // One handle is reused for every component's name, and it is freed after the loop.
  Handle name = NewHandle(0);
  if (name == nullptr) return nullptr;
  Component found = nullptr;
  for (Component c = FindNextComponent(nullptr, &looking); c != nullptr && found == nullptr;
       c = FindNextComponent(c, &looking)) {
    ComponentDescription cd{};
    if (GetComponentInfo(c, &cd, name, nullptr, nullptr) != noErr || GetHandleSize(name) < 1) continue;
    // The name is a length-prefixed string: the first byte is the length, capped at the handle's
    // size minus one. For example, "\x04AIFF" becomes "AIFF".
    std::string text(*name + 1, std::min<size_t>(UInt8(**name), size_t(GetHandleSize(name) - 1)));
    if (text != compName) continue;
    // Another manufacturer's exporter named "AIFF" is skipped and the search goes on.
    if (text == "AIFF" && cd.componentManufacturer != 'soun') continue;
    found = c;
  }
  DisposeHandle(name);
  return found;
}

}  // namespace

// A fresh instance's settings are the exporter's defaults.
static OSStatus DefaultSettingsOfExporter(Component component, QTAtomContainer *settings) {
  ComponentInstance ci = nullptr;
  OSStatus err = OpenAComponent(component, &ci);
  if (err != noErr) return err;
  // The settings container belongs to the caller (QTDisposeAtomContainer). The instance is closed
  // whether or not this call succeeded.
  err = MovieExportGetSettingsAsAtomContainer(ci, settings);
  CloseComponent(ci);
  return err;
}

OSStatus QT_GetExportComponentDefaultSettByType(OSType subType, OSType manufacturer, QTAtomContainer *settings) {
  if (settings == nullptr) return paramErr;
  *settings = nullptr;
  Component component = FindExporter(subType, manufacturer);
  // When no exporter of the subtype and manufacturer exists, the result is noCodecErr.
  if (component == nullptr) return noCodecErr;
  return DefaultSettingsOfExporter(component, settings);
}

OSStatus QT_GetExportComponentDefaultSettByName(const char *compName, QTAtomContainer *settings) {
  if (compName == nullptr || settings == nullptr) return paramErr;
  *settings = nullptr;
  Component component = FindExporterByName(compName);
  // Unlike the lookup by type, an unknown name is not an error. It gives noErr with *settings
  // null, so callers must check the pointer.
  if (component == nullptr) return noErr;
  return DefaultSettingsOfExporter(component, settings);
}

OSStatus QT_GetSettFromExportComponent(ComponentInstance ci, SCSpatialSettings *spatialSett,
                                       SCTemporalSettings *temporalSett, SCDataRateSettings *dataRateSett,
                                       Handle *codecSett) {
  if (codecSett != nullptr) *codecSett = nullptr;
  QTAtomContainer settings = nullptr;
  // The exporter's settings are loaded into a standard compression instance. Each requested record
  // is then read back from it.
  OSStatus err = MovieExportGetSettingsAsAtomContainer(ci, &settings);
  if (err != noErr) return err;
  ComponentInstance sc = nullptr;
  err = OpenADefaultComponent(StandardCompressionType, StandardCompressionSubType, &sc);
  if (err == noErr) err = SCSetSettingsFromAtomContainer(sc, settings);
  // Null outputs are skipped. The first failing call stops the rest, and records already read stay
  // filled.
  if (err == noErr && spatialSett != nullptr) err = SCGetInfo(sc, scSpatialSettingsType, spatialSett);
  if (err == noErr && temporalSett != nullptr) err = SCGetInfo(sc, scTemporalSettingsType, temporalSett);
  if (err == noErr && dataRateSett != nullptr) err = SCGetInfo(sc, scDataRateSettingsType, dataRateSett);
  if (err == noErr && codecSett != nullptr) {
    err = SCGetInfo(sc, scCodecSettingsType, codecSett);
    // With no codec settings, *codecSett keeps the null it was set to above. Any handle returned
    // belongs to the caller.
    if (err == scTypeNotFoundErr) err = noErr;  // no codec settings: a null handle
  }
  if (sc != nullptr) CloseComponent(sc);
  // The settings container is always freed here. The exporter instance ci stays open; it is the
  // caller's.
  QTDisposeAtomContainer(settings);
  return err;
}

Boolean QT_ExpCompCanOmitSound(const char *exportName) {
  if (exportName == nullptr) return false;
  // Only Apple's 'MooV' and 'VfW ' exporters are checked. A subtype without such an exporter is
  // skipped.
  for (OSType subType : {OSType('MooV'), OSType('VfW ')}) {
    Component component = FindExporter(subType, kAppleManufacturer);
    if (component == nullptr) continue;
    Handle name = NewHandle(0);
    if (name == nullptr) return false;
    bool same = GetComponentInfo(component, nullptr, name, nullptr, nullptr) == noErr &&
                std::string(*name + 1, size_t(UInt8(**name))) == exportName;
    DisposeHandle(name);
    if (same) return true;
  }
  return false;
}

OSStatus CA_EnableHighResolutionAudio(ComponentInstance ci) {
  const Boolean enable = 1;
  // The value is passed as a one-byte Boolean. A failure comes back as it is; the caller below
  // accepts "not supported".
  return QTSetComponentProperty(ci, kQTPropertyClass_MovieExporter,
                                kQTMovieExporterPropertyID_EnableHighResolutionAudioFeatures, sizeof(enable), &enable);
}

OSStatus QT_ExportFirstFiveSecOfSndUsingQTMovieExp(Movie movie) {
  if (movie == nullptr) return invalidMovie;
  Component component = FindExporter('MooV', kAppleManufacturer);
  if (component == nullptr) return kQT_NoComponentFoundErr;
  ComponentInstance ci = nullptr;
  OSStatus err = OpenAComponent(component, &ci);
  if (err != noErr) return err;
  // An exporter without the property, or without property calls at all, exports as it is.
  err = CA_EnableHighResolutionAudio(ci);
  if (err == kQTPropertyNotSupportedErr || err == badComponentSelector) err = noErr;
  QTAtomContainer settings = nullptr;
  if (err == noErr) err = MovieExportGetSettingsAsAtomContainer(ci, &settings);
  // Video is turned off by removing the enable atom, so the export carries the sound only.
  if (err == noErr) err = QT_EnableVideoCompression2(settings, false);
  if (err == noErr) err = MovieExportSetSettingsFromAtomContainer(ci, settings);
  if (settings != nullptr) QTDisposeAtomContainer(settings);
  FSRef file;
  bool haveFile = false;
  if (err == noErr) {
    err = GL_CreateTempFileRef(&file);
    // haveFile is set only once the temporary file exists, so the cleanup below deletes only a
    // file this call made.
    haveFile = err == noErr;
  }
  Handle dataRef = nullptr;
  OSType dataRefType = 0;
  if (err == noErr) err = QTNewDataReferenceFromFSRef(&file, 0, &dataRef, &dataRefType);
  if (err == noErr) {
    // The time scale is widened to 64 bits before multiplying, so large scales cannot overflow.
    // For example, scale 600 gives 3000.
    SInt64 fiveSeconds = 5 * SInt64(GetMovieTimeScale(movie));
    // A shorter movie is exported whole. For example, with scale 600 and a duration of 1800 the
    // duration is 1800, not 3000.
    TimeValue duration = TimeValue(std::min<SInt64>(fiveSeconds, GetMovieDuration(movie)));
    // The export starts at time 0 and covers the whole movie rather than one track (null), with
    // flags 0.
    err = MovieExportToDataRef(ci, dataRef, dataRefType, movie, nullptr, 0, duration);
  }
  if (dataRef != nullptr) DisposeHandle(dataRef);
  CloseComponent(ci);
  if (haveFile) {
    OSStatus deleteErr = FSDeleteObject(&file);
    // A failed delete is reported only when everything before it succeeded. A file already gone
    // (fnfErr) is not an error.
    if (err == noErr && deleteErr != fnfErr) err = deleteErr;
  }
  return err;
}

// ---- Input movie ----

OSStatus QT_SetInSampleRateForExport(Movie inMovie, QTAtomContainer exportSett) {
  // 48000 Hz is the default, used without a sound track or for a rate other than the three
  // accepted ones.
  UInt32 hertz = 48000;
  Track sound = QT_GetFirstEnabledSoundTrack(inMovie);
  if (sound != nullptr) {
    Fixed rate = 0;
    OSStatus err = QT_GetSoundTrackSampleRate(sound, &rate);
    // A failed rate query returns before anything is written to the settings.
    if (err != noErr) return err;
    // The rate is unsigned 16.16: 48000 Hz does not fit a signed Fixed.
    UInt32 whole = UInt32(rate) >> 16;
    // Only these three rates are kept. For example, a 22050 Hz track leaves 48000.
    if (whole == 48000 || whole == 44100 || whole == 32000) hertz = whole;
  }
  Boolean parentFound = false, found = false;
  // The rate is stored as unsigned 16.16: 48000 << 16 is 3145728000, which fits in 32 bits. The
  // setter only patches an atom that already exists.
  return QT_SetSampleRateInExportSettContainer(exportSett, hertz << 16, &parentFound, &found);
}

OSStatus QT_CorrectPAL_SettingForDV_Stream(SInt32 height, QTAtomContainer videoExportSett) {
  Boolean pal = false, found = false;
  OSStatus err = QT_GetExportToPAL_FromExportSettContainer(videoExportSett, &pal, &found);
  // Settings without a PAL/NTSC atom are not DV and are left alone.
  if (err != noErr || !found) return err;
  // A frame height of 576 forces PAL and 480 forces NTSC. Any other height, or a setting that
  // already matches, changes nothing.
  if (height == 576 && !pal) return QT_SetExportToPAL_InExportSettContainer(videoExportSett, true, &found);
  if (height == 480 && pal) return QT_SetExportToPAL_InExportSettContainer(videoExportSett, false, &found);
  return noErr;
}

// ---- The 'mdat' size of an MPEG-4 file ----

namespace {

// There are up to 11 open attempts, with 10 ticks between them. No wait follows the last attempt.
constexpr SInt32 kOpenTries = 11;
constexpr UInt32 kOpenRetryTicks = 10;
// A size below this value is written back into the 32-bit field. Anything larger needs the 64-bit
// form.
constexpr UInt64 kLargeMdat = 0x7FFFFFFF;

OSStatus ReadAt(SInt16 fork, SInt64 offset, void *bytes, ByteCount count) {
  ByteCount got = 0;
  OSStatus err = FSReadFork(fork, fsFromStart, offset, count, bytes, &got);
  // A short read counts as eofErr, so callers can trust all count bytes.
  if (err == noErr && got != count) err = eofErr;
  return err;
}

OSStatus WriteAt(SInt16 fork, SInt64 offset, const void *bytes, ByteCount count) {
  // The offset is counted from the start of the fork. The actual byte count written is not asked
  // for.
  return FSWriteFork(fork, fsFromStart, offset, count, bytes, nullptr);
}

// Finds the first top-level 'mdat' by walking the atoms in front of it; *placeholder is the offset of an
// 8-byte 'wide', 'free' or 'skip' atom right in front of it (-1 when there is none). kQT_MdatHeaderErr when
// there is no 'mdat' or an atom before it does not hold together.
OSStatus FindFirstMdat(SInt16 fork, SInt64 forkSize, SInt64 *mdat, SInt64 *placeholder) {
  *placeholder = -1;
  SInt64 previous = -1;
  UInt64 previousSize = 0;
  OSType previousType = 0;
  // At least 8 bytes must remain for a header. A fork that ends before an 'mdat' gives
  // kQT_MdatHeaderErr.
  for (SInt64 offset = 0; forkSize - offset >= 8;) {
    // There is room for 16 bytes because an atom may carry a 64-bit size after the 8-byte header.
    UInt8 header[16];
    OSStatus err = ReadAt(fork, offset, header, 8);
    if (err != noErr) return err;
    UInt64 size = PL_GetBE32(header);
    OSType type = PL_GetBE32(header + 4);
    if (type == 'mdat') {
      *mdat = offset;
      // For example, with 'ftyp' of 24 bytes at 0, 'wide' of 8 bytes at 24 and 'mdat' at 32, *mdat
      // is 32 and *placeholder is 24.
      if (previous >= 0 && previousSize == 8 &&
          (previousType == 'wide' || previousType == 'free' || previousType == 'skip'))
        *placeholder = previous;
      return noErr;
    }
    UInt64 headerSize = 8;
    // A size of 1 means the real size is the 64-bit value after the type, and the header is then
    // 16 bytes long.
    if (size == 1) {
      if (forkSize - offset < 16) return kQT_MdatHeaderErr;
      err = ReadAt(fork, offset + 8, header + 8, 8);
      if (err != noErr) return err;
      size = PL_GetBE64(header + 8);
      headerSize = 16;
    }
    // An atom that runs to the end (size 0) or does not fit leaves no 'mdat' to find behind it.
    if (size < headerSize || size > UInt64(forkSize - offset)) return kQT_MdatHeaderErr;
    previous = offset;
    previousSize = size;
    previousType = type;
    // The next atom starts right after this one. The check above keeps the offset inside the fork.
    offset += SInt64(size);
  }
  return kQT_MdatHeaderErr;
}

OSStatus FixMdat(SInt16 fork) {
  SInt64 forkSize = 0;
  OSStatus err = FSGetForkSize(fork, &forkSize);
  if (err != noErr) return err;
  SInt64 start = 0, placeholder = -1;
  err = FindFirstMdat(fork, forkSize, &start, &placeholder);
  if (err != noErr) return err;
  // The correct size is taken to be everything from the 'mdat' header to the end of the fork. For
  // example, in a fork of 1000000 bytes with 'mdat' at 40 it is 999960.
  UInt64 tail = UInt64(forkSize - start);
  UInt8 header[16];
  err = ReadAt(fork, start, header, 8);
  if (err != noErr) return err;
  UInt64 size32 = PL_GetBE32(header);
  // Otherwise noErr means only that the size already matched. Every correction below returns
  // kQT_MdatHeaderErr after writing, as does a size that cannot be corrected.
  if (size32 == 0) return noErr;  // runs to the end of the file by definition
  if (size32 == 1) {
    // Already the 64-bit form: only its 64-bit size field can be wrong.
    if (tail < 16) return kQT_MdatHeaderErr;
    err = ReadAt(fork, start + 8, header + 8, 8);
    if (err != noErr) return err;
    UInt64 size64 = PL_GetBE64(header + 8);
    if (size64 == tail) return noErr;
    // Only the 8-byte extended size is rewritten. The 32-bit field stays 1.
    PL_PutBE64(header + 8, tail);
    err = WriteAt(fork, start + 8, header + 8, 8);
    if (err != noErr) return err;
    std::printf("Orl Weftline: correcting mpg4 file: changed size in second mdat from %lld to %lld\n",
                (long long)size64, (long long)tail);
    return kQT_MdatHeaderErr;
  }
  if (size32 == tail) return noErr;
  if (tail < kLargeMdat) {
    // Only the first 4 bytes, the 32-bit size, are rewritten. The type stays as it was.
    PL_PutBE32(header, UInt32(tail));
    err = WriteAt(fork, start, header, 4);
    if (err != noErr) return err;
    std::printf("Orl Weftline: correcting mpg4 file: changed size in first mdat from %ld to %lld\n", (long)size32,
                (long long)tail);
    return kQT_MdatHeaderErr;
  }
  // Too large for 32 bits: the 64-bit form needs the 8 bytes of a placeholder atom in front; without one
  // the header cannot grow without moving media data, so the file is left as it is.
  if (placeholder < 0) return kQT_MdatHeaderErr;
  // The work is handed to QT_SetFileSizeInMdatHeaderAtMark at the placeholder's offset. The size
  // logged is tail + 8 because the header then starts 8 bytes earlier.
  err = QT_SetFileSizeInMdatHeaderAtMark(fork, placeholder);
  if (err != noErr) return err;
  std::printf("Orl Weftline: correcting mpg4 file: changed size in second mdat from %lld to %lld\n",
              (long long)size32, (long long)(tail + 8));
  return kQT_MdatHeaderErr;
}

}  // namespace

OSStatus QT_FixMpg4Mdat(const FSRef *targetFile) {
  if (targetFile == nullptr) return paramErr;
  SInt16 fork = 0;
  OSStatus err = noErr;
  for (SInt32 attempt = 1; attempt <= kOpenTries; ++attempt) {
    err = FSOpenFork(targetFile, 0, nullptr, fsRdWrPerm, &fork);
    // Only busy and permission errors are retried. Success or any other error ends the loop at
    // once.
    if (err != fBsyErr && err != opWrErr && err != wrPermErr) break;
    UInt32 finalTicks = 0;
    if (attempt < kOpenTries) Delay(kOpenRetryTicks, &finalTicks);
  }
  // After the last attempt the last error is returned, and no fork is open.
  if (err != noErr) return err;
  err = FixMdat(fork);
  OSStatus closeErr = FSCloseFork(fork);
  // The fork is closed whatever FixMdat returned. A close error is reported only when the
  // correction itself gave noErr.
  return err != noErr ? err : closeErr;
}
