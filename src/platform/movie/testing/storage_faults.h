// Test-only switch of the movie storage. Kept out of the program (this library is linked by tests only).
#pragma once

#include "platform/core/mac_types.h"

// The next `count` CreateMovieStorage calls fail with `err` (as a busy file would) before they touch the file;
// 0 switches it off.
void PL_FailMovieStorageCreates(SInt32 count, OSErr err);
