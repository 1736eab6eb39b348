// Error display: every failure that reaches the user passes through BZ_ShowError, which turns the number
// into a localised message (system numbers, QuickTime numbers, the libraries' ranges, then the
// application's own numbers), shows a stop alert with it and prints a trace line. While the application is
// in the background the number is only kept in gBZ.error for the one-second timer. Main thread only.
#pragma once

#include "engine/runtime/application_errors.h"
#include "methods/average_sources.h"
#include "methods/logo_params.h"
#include "platform/core/cf_base.h"
#include "platform/core/files.h"

// Shows the error: nothing for 0 and numbers whose key is "GL NoErr" (user cancel -128 among them); in the
// background the number is kept in gBZ.error (replacing one not shown yet). In front a stop alert shows
// the localised text and "Error #" with the number's low 16 bits as a signed number, and the trace line
// "KBZ: <text>, error # <full number>" is printed.
void BZ_ShowError(OSStatus error);
// Shows an error met while opening a movie file: a movie whose file was cut short (11015) or whose structure
// is damaged (11016 to 11018), and a file without pictures (11011, -2048) whose streams can be named, is told
// with the file's name, what is wrong with it (or what it holds) and "Error #" with the number; any other
// error, or one without a file name, as BZ_ShowError shows it. In the background the alert's whole text waits
// with its number in gBZ.error and is shown in place of the number's own text when that number comes to the
// front (a movie dropped from another program is told as choosing it tells it). A movie refused for
// its odd width (11019) is told with its `width` where the caller knows it (0: not known), one of a codec
// nothing here decodes (noCodecErr) with the codec of its pictures, `cType`, where the caller knows it.
void BZ_ShowMovieFileError(OSStatus error, const FSRef *movieFile, SInt32 width = 0, OSType cType = 0);
// *errorKey = the key of the application's number (a constant; "GL UnknownErr" for numbers it does not
// know); unless the key is "GL NoErr", *errorStringRef = its localised text (owned: the caller releases it).
void BZ_GetAppErrorStringRef(OSStatus error, CFStringRef *errorKey, CFStringRef *errorStringRef);
// The localised message BZ_ShowError would show for the error and its key (owned: the caller releases the
// message); NULL message when the error shows nothing.
CFStringRef BZ_CopyErrorMessage(OSStatus error, CFStringRef *errorKey);
