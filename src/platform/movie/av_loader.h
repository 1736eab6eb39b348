// FFmpeg's libraries, loaded on first use. The movie library calls libavutil, libavcodec, libavformat,
// libswscale and libswresample by their own names; those names resolve here, and the first call into a
// library loads it (with the libraries it needs) and looks the function up once. A process that never
// decodes, encodes or imports through FFmpeg (an uncompressed QuickTime movie read and written by our own
// code) so never maps the hundred-odd libraries behind libavcodec, which would otherwise cost every
// start tens of milliseconds.
//
// A library that cannot be loaded is an installation fault, not an input one: its first use writes the
// loader's reason to the standard error and ends the process with status 127, as a missing library at
// start would.
//
// Threads: any thread may make the first call; the loading happens once.
#pragma once

#include <string>

enum PL_AvLibrary {
  kPL_AvUtil,
  kPL_AvCodec,
  kPL_AvFormat,
  kPL_SwScale,
  kPL_SwResample,
  kPL_NumAvLibraries
};

// The address of `name` in `library`, loading the library on the first call.
void *PL_AvSymbol(PL_AvLibrary library, const char *name);

// Whether `library` has been loaded by now (by a call into it, or into a library that needs it).
bool PL_AvLibraryLoaded(PL_AvLibrary library);

// The FFmpeg libraries this program was built against, for people to read: "libavcodec 59.37.100,
// libavformat 59.27.100, ..." (the versions of the headers; loading a library just to ask it would cost every
// start the time this loader saves).
std::string PL_AvLibraryVersions();
