// Test-only switch of the movie storage (see the header).
#include "platform/movie/testing/storage_faults.h"

#include "platform/movie/movie_storage_internal.h"

void PL_FailMovieStorageCreates(SInt32 count, OSErr err) {
  pl_detail::gFailCreatesErr.store(err);
  pl_detail::gFailCreates.store(count < 0 ? 0 : count);
}
