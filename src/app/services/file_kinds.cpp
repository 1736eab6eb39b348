// File kinds and the default output folder.
#include "app/services/file_kinds.h"

#include "app/services/app_preferences.h"
#include "app/services/window_lookup.h"
#include "general/file_layer.h"
#include "movie/movie_files.h"
#include "platform/core/cf_base.h"

OSStatus BZ_IsOurFile(const FSRef *file, Boolean *inputMovie, Boolean *isLog) {
  if (file == nullptr || inputMovie == nullptr || isLog == nullptr) return paramErr;
  FSCatalogInfo catalog{};
  // Only the Finder information is fetched, and its type and creator codes decide the kind.
  OSStatus err = FSGetCatalogInfo(file, kFSCatInfoFinderInfo, &catalog, nullptr, nullptr, nullptr);
  if (err != noErr) return err;
  const auto *finder = reinterpret_cast<const FileInfo *>(catalog.finderInfo);
  // While a project dialog is open, no file is taken as an input movie. This applies whatever its
  // type.
  const bool noDialog = BZ_GetProjDlgWindow() == nullptr;
  switch (finder->fileType) {
    case 'MooV':
      *inputMovie = noDialog;
      *isLog = false;
      return noErr;
    case 'txtn':
      *isLog = finder->fileCreator == 'Orl1';
      *inputMovie = false;
      return noErr;
    // Files of any other type are asked of the movie library. If that call fails, its error is
    // returned and both outputs keep what the caller had in them.
    default: {
      Boolean canOpenAsMovie = false;
      if ((err = QT_CanQuickTimeOpenFile(file, nullptr, &canOpenAsMovie, nullptr, 0)) != noErr) return err;
      *inputMovie = canOpenAsMovie && noDialog;
      *isLog = false;
      return noErr;
    }
  }
}

OSStatus BZ_GetDefaultTargetFolder(const FSRef *srcFile, FSRef *defaultTargetFolder) {
  if (defaultTargetFolder == nullptr) return paramErr;
  *defaultTargetFolder = FSRef{};
  BZ_AppPrefs prefs{};
  // The record is zero-filled first. prevOutputFolder therefore stays an invalid reference when
  // nothing is stored, and option 2 then falls through to the Movies folder.
  BZ_GetAppPrefs(&prefs);
  // Only outputFolderOption and prevOutputFolder are used. The scoped holder releases the sound
  // reference BZ_GetAppPrefs handed over.
  PL_CFScoped<CFStringRef> sound(prefs.successSound);  // ours to release; only the output folder is read
  OSStatus err = noErr;
  // Option 1 takes the source file's parent folder from the catalog call's last argument. An
  // invalid or NULL source skips it.
  if (prefs.outputFolderOption == 1 && srcFile != nullptr && GL_FSRefValid(srcFile))
    err = FSGetCatalogInfo(srcFile, 0, nullptr, nullptr, nullptr, defaultTargetFolder);
  else if (prefs.outputFolderOption == 2)
    *defaultTargetFolder = prefs.prevOutputFolder;
  // Any result that is not a valid reference is replaced by the Movies folder, including a failed
  // catalog call under option 1. err then becomes the status of FSFindFolder alone.
  if (!GL_FSRefValid(defaultTargetFolder)) {
    *defaultTargetFolder = FSRef{};
    err = FSFindFolder(kUserDomain, kMovieDocumentsFolderType, kCreateFolder, defaultTargetFolder);
  }
  return err;
}
