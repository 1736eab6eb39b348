// The required Apple events.
#include "app/apple_events.h"

#include "app/app_startup.h"
#include "app/services/file_kinds.h"
#include "app/log_contents.h"
#include "general/error_keys.h"
#include "general/file_layer.h"
#include "platform/core/mac_errors.h"
#include "toolkit/navigation_dialogs.h"

// The open-application, reopen and print-documents handlers report every such event as handled and
// do nothing with it.
OSErr BZ_HandleOAppAE(const AppleEvent *, AppleEvent *, SRefCon) { return noErr; }
OSErr BZ_HandleReopenAppAE(const AppleEvent *, AppleEvent *, SRefCon) { return noErr; }
OSErr BZ_HandlePDocAE(const AppleEvent *, AppleEvent *, SRefCon) { return noErr; }

// A quit from the system does not end the application here: it posts the Quit command, so it takes
// the same road as the menu item.
OSErr BZ_HandleQuitAE(const AppleEvent *, AppleEvent *, SRefCon) { return OSErr(BZ_SendQuitEvent()); }

// If the missed-keyword attribute is present, the sender passed parameters the handler never read.
// So only errAEDescNotFound counts as success, and any other result, noErr included, yields
// errAEEventNotHandled.
OSErr BZ_HasUnusedParameters(const AppleEvent *event) {
  DescType type = 0;
  AEKeyword missed = 0;
  Size size = 0;
  const OSErr err = AEGetAttributePtr(event, keyMissedKeywordAttr, typeKeyword, &type, &missed, sizeof missed, &size);
  return err == errAEDescNotFound ? OSErr(noErr) : OSErr(errAEEventNotHandled);
}

OSErr BZ_HandleODocAE(const AppleEvent *event, AppleEvent *, SRefCon) {
  AEDescList documents{};
  OSErr err = AEGetParamDesc(event, keyDirectObject, typeAEList, &documents);
  if (err != noErr) return err;
  if ((err = BZ_HasUnusedParameters(event)) != noErr) {
    AEDisposeDesc(&documents);
    return err;
  }
  long count = 0;
  OSStatus status = AECountItems(&documents, &count);
  OSStatus firstFailure = noErr;
  long failures = 0;
  for (long i = 1; i <= count; ++i) {
    FSRef file{};
    SInt16 kind = 0;
    Boolean inputMovie = false, isLog = false;
    status = NS_GetNthFileObjectFromAEDescList(&documents, i, &file);
    if (status == noErr) status = GL_GetFileObjectType(&file, &kind);
    // Folders and volumes are skipped without counting as failures.
    if (status == noErr && (kind == kGL_FileObjectFolder || kind == kGL_FileObjectVolume)) continue;
    if (status == noErr) status = BZ_IsOurFile(&file, &inputMovie, &isLog);
    if (status == noErr && isLog) status = BZ_ShowHideLog();
    if (status != noErr) {
      // Only the first failing item's status is kept; later failures are only counted.
      if (failures++ == 0) firstFailure = status;
    }
  }
  AEDisposeDesc(&documents);
  // For example, two failing items give kGL_MultipleOpenErr and one gives its own status. With
  // none, status is the last item's result, or AECountItems' error when the list was empty.
  if (failures >= 2) return OSErr(kGL_MultipleOpenErr);
  if (failures == 1) return OSErr(firstFailure);
  return OSErr(status);
}

// Installs the five core handlers and stops at the first failure, leaving those installed before
// it in place.
OSStatus BZ_InstallRequiredAEHandlers() {
  const struct {
    AEEventID id;
    AEEventHandlerUPP handler;
  } handlers[] = {{kAEOpenApplication, BZ_HandleOAppAE}, {kAEReopenApplication, BZ_HandleReopenAppAE},
                  {kAEOpenDocuments, BZ_HandleODocAE}, {kAEPrintDocuments, BZ_HandlePDocAE},
                  {kAEQuitApplication, BZ_HandleQuitAE}};
  for (const auto &h : handlers)
    if (OSErr err = AEInstallEventHandler(kCoreEventClass, h.id, h.handler, nullptr, false); err != noErr) return err;
  return noErr;
}
