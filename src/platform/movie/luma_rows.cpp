// The luma plane of '2vuy' lines, scalar kernel and dispatcher.
#include "platform/movie/luma_rows.h"

#include "platform/core/processor_tier.h"

void PL_Take2vuyLumaRow(const UInt8 *line, SInt32 width, UInt8 *y) {
  for (SInt32 x = 0; x < width; ++x) y[x] = line[2 * x + 1];
}

void PL_Take2vuyLumaRowUni(bool hasSSE3, const UInt8 *line, SInt32 width, UInt8 *y) {
  if (PL_DispatchSSE(hasSSE3))
    PL_Take2vuyLumaRowAcc(line, width, y);
  else
    PL_Take2vuyLumaRow(line, width, y);
}
