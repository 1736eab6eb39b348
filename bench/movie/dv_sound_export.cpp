// The sound of a DV file exported to AIFF as a run does it for a DV source, with the process's peak memory
// and the time taken; bench/movie/dv_sound_memory.sh runs it over DV files of several lengths.
//
//   bz_dv_sound_export <source.dv> <out.aiff>
// prints "seconds=<movie seconds> peak_kb=<peak resident kB> wall=<s>" and exits 0, or names the error.
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/components.h"
#include "platform/movie/exporters.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/sound_files.h"
#include "support/movie_fixtures.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <source.dv> <out.aiff>\n", argv[0]);
    return 2;
  }
  Movie movie = nullptr;
  OSStatus err = bz_test::OpenMovieAtPath(argv[1], &movie);
  MovieExportComponent exporter = nullptr;
  if (err == noErr) err = OpenADefaultComponent(MovieExportType, kQTFileTypeAIFF, &exporter);
  Handle dataRef = nullptr;
  OSType dataRefType = 0;
  if (err == noErr) err = PL_NewDataReferenceFromPath(argv[2], &dataRef, &dataRefType);
  const auto begun = std::chrono::steady_clock::now();
  if (err == noErr) err = MovieExportToDataRef(exporter, dataRef, dataRefType, movie, nullptr, 0, GetMovieDuration(movie));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  const double seconds = movie != nullptr ? double(GetMovieDuration(movie)) / GetMovieTimeScale(movie) : 0;
  if (dataRef != nullptr) DisposeHandle(dataRef);
  if (exporter != nullptr) CloseComponent(exporter);
  if (movie != nullptr) DisposeMovie(movie);
  if (err != noErr) {
    std::fprintf(stderr, "export failed, error %ld\n", long(err));
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.1f peak_kb=%ld wall=%.1f\n", seconds, long(usage.ru_maxrss), wall);
  return 0;
}
