// Averaging of two captures: whether the two source movies can be averaged. The project dialog asks before
// a run and warns about differences that still allow one; the averaging stage asks again when it is set up,
// since a stored project can reach a run without the dialog.
#pragma once

#include "engine/runtime/application_errors.h"
#include "engine/runtime/project_types.h"
#include "platform/core/mac_types.h"


// Sources 0 and 1 of srcFileData and statMovInfo: kBZ_DiffDimensionsErr, kBZ_IdenticalInputMoviesErr or
// noErr; *warning (may be NULL) receives kBZ_DiffFrameRateErr, else kBZ_DiffNumFramesErr, else noErr.
// paramErr for a missing record. Shows nothing; any thread.
OSStatus BZ_AvCheckSources(const BZ_SrcFileData *srcFileData, const BZ_StatMovInfo *statMovInfo, OSStatus *warning);
// BZ_AvCheckSources, and for a warning a one-button caution alert with its localised text (through the
// engine host). Returns 0 after a warning. Main thread.
OSStatus BZ_Av_CheckInputMovies(const BZ_SrcFileData *srcFileData, const BZ_StatMovInfo *statMovInfo);
