// The application's own error numbers (5001 to 5024), declared once for every layer that reports one: the
// engine and its stages, the cleaning methods and the shell, whose error display turns them into messages.
#pragma once

#include "platform/core/mac_types.h"

enum : OSStatus {
  kBZ_SrcFileNotFoundErr = 5001,
  kBZ_UnknownProjectTypeErr = 5002,
  kBZ_TargetFileNotFoundErr = 5003,
  kBZ_AuxFileNotFoundErr = 5005,       // the logo mask file is gone
  kBZ_TempFileNotDeletedErr = 5006,    // the temporary export movie stayed
  kBZ_ProjectInfoNotFoundErr = 5007,
  kBZ_ProjectNotFoundErr = 5008,
  kBZ_DiskNotInListErr = 5009,
  kBZ_TaskError = 5010,
  kBZ_OpeningProjectErr = 5011,
  kBZ_NoFreeSpaceForTargetFileErr = 5013,
  kBZ_MovieTooShortErr = 5014,          // the frame range is shorter than the frames a sample needs
  kBZ_CouldNotMeasureTrLogoErr = 5015,  // too little difference between dark and bright backgrounds
  // Why two sources cannot be averaged (5016, 5017) or what the user is warned of (5018, 5019).
  kBZ_DiffDimensionsErr = 5016,        // the pictures differ in width or height
  kBZ_IdenticalInputMoviesErr = 5017,  // both sources are the same file
  kBZ_DiffNumFramesErr = 5018,         // the frame counts differ: only the frames both have are averaged
  kBZ_DiffFrameRateErr = 5019,         // the frame rates differ by more than 0.5 frames per second
  kBZ_LogoTooLargeErr = 5020,          // the logo rectangle or mask does not fit the movie
  kBZ_LogoEmptyErr = 5021,             // a mask image without a mask pixel
  kBZ_ExcLimNumChromaIntervOnLineErr = 5022,  // too many chroma stretches on one line
  kBZ_VbPeriodNotFndErr = 5023,               // no period table covers the movie's frames
  kBZ_OuTooManyOutliersErr = 5024,            // too many outliers in one frame
};
