// The per-number library error mapper.
#include "general/error_strings/library_error_strings.h"

#include "general/error_keys.h"
#include "general/unicode_strings.h"
#include "movie/aiff_export_import.h"
#include "movie/atom_containers.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "toolkit/navigation_dialogs.h"

// Maps a status number to a localization key and message: the first library whose number range
// holds it supplies the key through its own mapper, and the key is then looked up in the main
// bundle's localized strings. Numbers outside every range keep the unknown key.
void GL_GetLibraryErrorStringRef(OSStatus error, CFStringRef *errorKey, CFStringRef *errorStringRef) {
  CFStringRef key = CFSTR("GL UnknownErr");
  if (error >= kGL_FirstLibErr && error <= kGL_LastLibErr) {
    GL_GetLibErrorKey(error, &key);
  } else if (error >= kQT_FirstLibErr && error <= kQT_LastLibErr) {
    QT_GetLibErrorKey(error, &key);
  } else if (error >= kCO_FirstLibErr && error <= kCO_LastLibErr) {
    CO_GetLibErrorKey(error, &key);
  } else if (error >= kIA_FirstLibErr && error <= kIA_LastLibErr) {
    IA_GetLibErrorKey(error, &key);
  } else if (error >= kNS_FirstLibErr && error <= kNS_LastLibErr) {
    NS_GetLibErrorKey(error, &key);
  } else if (error >= kNR_FirstLibErr && error <= kNR_LastLibErr) {
    NR_GetLibErrorKey(error, &key);
  }
  // The key is reported even when unknown, so callers always get a key.
  if (errorKey != nullptr) *errorKey = key;
  // No library table yields "GL NoErr", so only the unknown key goes without a message.
  if (GL_EqualCFStr(key, CFSTR("GL UnknownErr"))) return;
  if (errorStringRef != nullptr) {
    *errorStringRef = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
  }
}
