// The AIFF resampler's progress bar.
#include "movie/ui/aiff_export_import_ui.h"

#include "toolkit/progress_record.h"

// Has the IA_ShowProgressProcPtr shape so that it can be handed to IA_ResampleSoundToAIFF below.
OSStatus IA_ShowProgressBar(GL_ProgrData *progressData, CFStringRef counterTitle) {
  return GL_UpdateProgressBar(progressData, counterTitle);
}

OSStatus IA_ResampleSoundToAIFFShowingProgress(const FSRef *aiffFile, Media soundMedia, SInt16 numChannels,
                                               SInt16 bytesPerSample, TimeValue mediaStart, TimeValue mediaDuration,
                                               double oldSamplingRate, Fixed newSamplingRate,
                                               GL_ProgrData *progressData) {
  // With a null record, no callback is passed at all. Otherwise every progress report goes through
  // IA_ShowProgressBar with the same record.
  return IA_ResampleSoundToAIFF(aiffFile, soundMedia, numChannels, bytesPerSample, mediaStart, mediaDuration,
                                oldSamplingRate, newSamplingRate, progressData,
                                progressData != nullptr ? IA_ShowProgressBar : nullptr);
}
