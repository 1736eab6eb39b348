// Ways a stage's workers may split a job's rows (BZ_MvRowRunner): one row at a time from the last, and
// uneven bands on threads at once, two of them cutting the rows around the middle (some empty under 4 rows).
// A job whose result depends on the split shows it under one of them.
#pragma once

#include "outliers/motion_vectors.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

namespace bz_test {

struct RowSplit {
  const char *name;
  BZ_MvRowRunner runner;
};

inline std::vector<RowSplit> RowSplits() {
  using Rows = void (*)(const void *, SInt32, SInt32);
  return {
      {"one row at a time, last first",
       {nullptr,
        [](void *, SInt32 numRows, Rows rows, const void *job) {
          for (SInt32 r = numRows - 1; r >= 0; --r) rows(job, r, r + 1);
        }}},
      {"uneven bands on threads at once",
       {nullptr,
        [](void *, SInt32 numRows, Rows rows, const void *job) {
          SInt32 cuts[] = {0, 1, numRows / 2, numRows / 2 + 2, numRows - 1, numRows};
          // Under 4 rows some bands are empty: every row still runs once.
          for (size_t b = 1; b < std::size(cuts); ++b) cuts[b] = std::clamp(cuts[b], cuts[b - 1], numRows);
          std::vector<std::thread> threads;
          for (size_t b = 0; b + 1 < std::size(cuts); ++b)
            threads.emplace_back([=] { rows(job, cuts[b], cuts[b + 1]); });
          for (std::thread &t : threads) t.join();
        }}},
  };
}

}  // namespace bz_test
