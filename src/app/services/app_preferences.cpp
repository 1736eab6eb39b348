// The application preferences and their dictionary.
#include "app/services/app_preferences.h"

#include "engine/runtime/engine_host.h"
#include "general/cf_encodings.h"
#include "platform/core/cf_data.h"
#include "platform/core/cf_number.h"
#include "platform/core/cf_preferences.h"
#include "platform/core/cf_string.h"
#include "platform/core/memory.h"

namespace {

#define kCopySoundKey CFSTR("Copy sound")
#define kSuccessSoundKey CFSTR("Success sound")
#define kAnamorphic1080Key CFSTR("Anamorphic 1080")
#define kYuv2IsVideoRangeKey CFSTR("yuv2 is video range")
#define kYuvSanityCheckKey CFSTR("YUV Sanity Check")
#define kNtscSafeColorsKey CFSTR("NTSC safe colors")
#define kMaxIREKey CFSTR("Max IRE")
#define kAlwaysGamma22Key CFSTR("Always convert to gamma 2.2")
#define kPreserveHighlightsKey CFSTR("Preserve highlites")
#define kOutputFolderOptionKey CFSTR("Way to Choose Output Folder")
#define kPrevOutputFolderKey CFSTR("Previous Output Folder")

#define kDefaultSuccessSound CFSTR("Hero")

// Booleans are compared by truth, not by value, so 1 and 255 both count as on.
bool SameBool(Boolean a, Boolean b) { return (a != 0) == (b != 0); }

// A NULL sound counts as different from the default.
bool SameSound(CFStringRef sound) {
  return sound != nullptr && CFStringCompare(sound, kDefaultSuccessSound, 0) == kCFCompareEqualTo;
}

}  // namespace

// The record's defaults come from the engine's plain host rather than from values written here, so
// both must agree on them. A NULL record is ignored.
void BZ_MakeDefaultAppPrefs(BZ_AppPrefs *prefs) {
  if (prefs == nullptr) return;
  // The defaults live with the engine's plain host, which has to answer them in a run without the shell.
  BZ_GetPlainEngineHost()->getAppPrefs(nullptr, prefs);
}

// A stored value of any other type, such as a damaged entry that is not a dictionary, counts as
// nothing stored. The status of reading the dictionary is dropped here, so a failed alias
// resolution still yields the other stored fields.
void BZ_GetAppPrefs(BZ_AppPrefs *prefs) {
  if (prefs == nullptr) return;
  PL_CFScoped<CFPropertyListRef> stored(CFPreferencesCopyAppValue(kBZ_AppPrefsKey, kCFPreferencesCurrentApplication));
  if (stored.get() != nullptr && CFGetTypeID(stored.get()) == CFDictionaryGetTypeID())
    BZ_GetAppPrefsFromDict(static_cast<CFDictionaryRef>(stored.get()), prefs);
  else
    BZ_MakeDefaultAppPrefs(prefs);
}

// A NULL record makes BZ_CreateAppPrefsDict return NULL, so nothing is stored and the previous
// value stays.
void BZ_SaveAppPrefs(const BZ_AppPrefs *prefs) {
  PL_CFScoped<CFDictionaryRef> dict(BZ_CreateAppPrefsDict(prefs));
  if (dict.get() == nullptr) return;
  CFPreferencesSetAppValue(kBZ_AppPrefsKey, dict.get(), kCFPreferencesCurrentApplication);
}

// Every field is written under its own key, so a later BZ_GetAppPrefsFromDict finds a value of the
// right kind for each. A missing success sound is written as the default name, so the sound key is
// always present.
CFDictionaryRef BZ_CreateAppPrefsDict(const BZ_AppPrefs *prefs) {
  if (prefs == nullptr) return nullptr;
  PL_CFScoped<CFMutableDictionaryRef> dict(CF_DictCreateMut());
  if (dict.get() == nullptr) return nullptr;
  CF_AddBooleanToDict(dict, kCopySoundKey, prefs->copySound);
  CFDictionarySetValue(dict, kSuccessSoundKey,
                       prefs->successSound != nullptr ? prefs->successSound : kDefaultSuccessSound);
  CF_AddBooleanToDict(dict, kAnamorphic1080Key, prefs->anamorphic1080);
  CF_AddBooleanToDict(dict, kYuv2IsVideoRangeKey, prefs->yuv2IsVideoRange);
  CF_AddBooleanToDict(dict, kYuvSanityCheckKey, prefs->yuvSanityCheck);
  CF_AddBooleanToDict(dict, kNtscSafeColorsKey, prefs->ntscSafeColors);
  CF_AddSInt32ToDict(dict, kMaxIREKey, prefs->maxIRE);
  CF_AddBooleanToDict(dict, kAlwaysGamma22Key, prefs->alwaysGamma22);
  CF_AddBooleanToDict(dict, kPreserveHighlightsKey, prefs->preserveHighlights);
  CF_AddSInt32ToDict(dict, kOutputFolderOptionKey, prefs->outputFolderOption);
  CFDataRef alias = nullptr;
  // The folder's alias is added only when it can be made. On failure the key is left out, and
  // reading it back then clears prevOutputFolder.
  if (CF_FileToAliasDataRef(&prefs->prevOutputFolder, &alias) == noErr && alias != nullptr) {
    CFDictionarySetValue(dict, kPrevOutputFolderKey, alias);
    CFRelease(alias);
  }
  // The scoped holder gives up its reference here, so the caller owns the dictionary.
  return dict.release();
}

// The defaults are filled in before the dictionary is checked. Even a NULL dictionary therefore
// leaves a complete record, returned with paramErr. Each key that is missing or of the wrong kind
// keeps its default.
OSStatus BZ_GetAppPrefsFromDict(CFDictionaryRef dict, BZ_AppPrefs *prefs) {
  if (prefs == nullptr) return paramErr;
  BZ_MakeDefaultAppPrefs(prefs);
  if (dict == nullptr) return paramErr;
  CF_GetBooleanFromDict(dict, kCopySoundKey, &prefs->copySound);
  // The sound must be a non-empty string. Otherwise the default name set by BZ_MakeDefaultAppPrefs
  // stays. A good value replaces it only after the copy succeeds, releasing the default's
  // reference first so it does not leak.
  const void *sound = CFDictionaryGetValue(dict, kSuccessSoundKey);
  if (sound != nullptr && CFGetTypeID(sound) == CFStringGetTypeID() &&
      CFStringGetLength(static_cast<CFStringRef>(sound)) > 0) {
    CFStringRef copy = CFStringCreateCopy(nullptr, static_cast<CFStringRef>(sound));
    if (copy != nullptr) {
      if (prefs->successSound != nullptr) CFRelease(prefs->successSound);
      prefs->successSound = copy;
    }
  }
  CF_GetBooleanFromDict(dict, kAnamorphic1080Key, &prefs->anamorphic1080);
  CF_GetBooleanFromDict(dict, kYuv2IsVideoRangeKey, &prefs->yuv2IsVideoRange);
  CF_GetBooleanFromDict(dict, kYuvSanityCheckKey, &prefs->yuvSanityCheck);
  CF_GetBooleanFromDict(dict, kNtscSafeColorsKey, &prefs->ntscSafeColors);
  // The legaliser builds its limit from this number: a damaged one must not reach it.
  SInt32 maxIRE = 0;
  // Only values in 100..120 are taken. For example, a stored 130 or 99 leaves the default 120,
  // while 110 is kept.
  if (CF_GetSInt32FromDict(dict, kMaxIREKey, &maxIRE) && maxIRE >= kBZ_MinMaxIRE && maxIRE <= kBZ_DefaultMaxIRE)
    prefs->maxIRE = maxIRE;
  CF_GetBooleanFromDict(dict, kAlwaysGamma22Key, &prefs->alwaysGamma22);
  CF_GetBooleanFromDict(dict, kPreserveHighlightsKey, &prefs->preserveHighlights);
  SInt32 option = 0;
  // An option outside 1..3, such as 0 or 4, keeps the default.
  if (CF_GetSInt32FromDict(dict, kOutputFolderOptionKey, &option) && option >= kBZ_OutputToSourceFolder &&
      option <= kBZ_OutputToMoviesFolder)
    prefs->outputFolderOption = option;
  return CF_ResolveAliasInDict(dict, kPrevOutputFolderKey, &prefs->prevOutputFolder, nullptr);
}

// Tab 0 runs all three group checks. Tabs 1, 2 and 3 run only their own group. Any other tab
// number runs none and returns true. For example, with tab 2 a changed sound does not matter, but
// a changed NTSC flag returns false.
Boolean BZ_AppPrefsEqualDefault(const BZ_AppPrefs *prefs, SInt32 tab) {
  if (prefs == nullptr) return false;
  BZ_AppPrefs defaults{};
  BZ_MakeDefaultAppPrefs(&defaults);
  // Only the Booleans and the option of the defaults are compared. Their sound reference is
  // released at once, and the sound is compared with the default name constant instead.
  if (defaults.successSound != nullptr) CFRelease(defaults.successSound);
  if (tab == 0 || tab == 1) {
    if (!SameBool(prefs->copySound, defaults.copySound) || !SameBool(prefs->anamorphic1080, defaults.anamorphic1080) ||
        !SameSound(prefs->successSound))
      return false;
  }
  if (tab == 0 || tab == 2) {
    if (!SameBool(prefs->yuv2IsVideoRange, defaults.yuv2IsVideoRange) ||
        !SameBool(prefs->yuvSanityCheck, defaults.yuvSanityCheck) ||
        !SameBool(prefs->ntscSafeColors, defaults.ntscSafeColors) ||
        !SameBool(prefs->alwaysGamma22, defaults.alwaysGamma22) ||
        !SameBool(prefs->preserveHighlights, defaults.preserveHighlights))
      return false;
  }
  if (tab == 0 || tab == 3) {
    if (prefs->outputFolderOption != defaults.outputFolderOption) return false;
  }
  return true;
}

void BZ_FixPreferences() {
  PL_CFScoped<CFPropertyListRef> appPrefs(CFPreferencesCopyAppValue(kBZ_AppPrefsKey, kCFPreferencesCurrentApplication));
  PL_CFScoped<CFPropertyListRef> version(CFPreferencesCopyAppValue(kBZ_VersionKey, kCFPreferencesCurrentApplication));
  // Runs only when "App Prefs" is stored and "Version" is not. Every other combination returns
  // without touching anything.
  if (appPrefs.get() == nullptr || version.get() != nullptr) return;

  PL_CFScoped<CFPropertyListRef> project(
      CFPreferencesCopyAppValue(kBZ_ProjectPrefsKey, kCFPreferencesCurrentApplication));
  // Each level, from "Project Prefs" through "Cleaning Prefs" to "Remove Logo", must be a
  // dictionary. The flag must also read as a Boolean. Any miss leaves the stored preferences as
  // they were.
  if (project.get() == nullptr || CFGetTypeID(project.get()) != CFDictionaryGetTypeID()) return;
  auto projectDict = static_cast<CFDictionaryRef>(project.get());
  const void *cleaning = CFDictionaryGetValue(projectDict, CFSTR("Cleaning Prefs"));
  if (cleaning == nullptr || CFGetTypeID(cleaning) != CFDictionaryGetTypeID()) return;
  const void *logo = CFDictionaryGetValue(static_cast<CFDictionaryRef>(cleaning), CFSTR("Remove Logo"));
  if (logo == nullptr || CFGetTypeID(logo) != CFDictionaryGetTypeID()) return;
  Boolean topLeft = false;
  if (!CF_GetBooleanFromDict(static_cast<CFDictionaryRef>(logo), CFSTR("Mask at top left"), &topLeft)) return;

  // The values read from the preferences are not changed in place. Mutable copies of all three
  // levels are made, and any failed copy stops the migration before anything is written.
  PL_CFScoped<CFMutableDictionaryRef> newLogo(CF_DictCreateMutCopy(static_cast<CFDictionaryRef>(logo)));
  PL_CFScoped<CFMutableDictionaryRef> newCleaning(CF_DictCreateMutCopy(static_cast<CFDictionaryRef>(cleaning)));
  PL_CFScoped<CFMutableDictionaryRef> newProject(CF_DictCreateMutCopy(projectDict));
  if (newLogo.get() == nullptr || newCleaning.get() == nullptr || newProject.get() == nullptr) return;
  // The mask anchor: 0 top left, 3 bottom right.
  CF_AddSInt32ToDict(newLogo, CFSTR("Mask at top left"), topLeft ? 0 : 3);
  // The new logo dictionary is put back into the cleaning copy, and that into the project copy,
  // from the inside out. The whole project dictionary is then written back as one value.
  CFDictionarySetValue(newCleaning, CFSTR("Remove Logo"), newLogo.get());
  CFDictionarySetValue(newProject, CFSTR("Cleaning Prefs"), newCleaning.get());
  // "Version" is not written here, so this call by itself does not stop the same migration from
  // being attempted again.
  CFPreferencesSetAppValue(kBZ_ProjectPrefsKey, newProject.get(), kCFPreferencesCurrentApplication);
}

// *alias is set to NULL before any check, so every early return, including a stored value that is
// not data, leaves the caller with NULL.
void BZ_GetLogAlias(AliasHandle *alias) {
  if (alias == nullptr) return;
  *alias = nullptr;
  PL_CFScoped<CFPropertyListRef> stored(CFPreferencesCopyAppValue(kBZ_LogAliasKey, kCFPreferencesCurrentApplication));
  if (stored.get() == nullptr || CFGetTypeID(stored.get()) != CFDataGetTypeID()) return;
  *alias = reinterpret_cast<AliasHandle>(CF_DataRefToHandle(static_cast<CFDataRef>(stored.get())));
}

// Passing NULL as the value removes the key from the application's preferences.
void BZ_SaveLogAlias(AliasHandle alias) {
  if (alias == nullptr) {
    CFPreferencesSetAppValue(kBZ_LogAliasKey, nullptr, kCFPreferencesCurrentApplication);
    return;
  }
  PL_CFScoped<CFDataRef> data(CF_HandleToDataRef(reinterpret_cast<Handle>(alias)));
  // If the handle cannot be turned into data, the previously stored alias stays.
  if (data.get() != nullptr) CFPreferencesSetAppValue(kBZ_LogAliasKey, data.get(), kCFPreferencesCurrentApplication);
}
