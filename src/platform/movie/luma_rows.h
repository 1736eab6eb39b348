// The luma plane of '2vuy' lines (Cb Y Cr Y per pixel pair), for the encoders that take planar pictures. Called
// by the compressors (compression.cpp) on the thread that compresses; the kernels keep no state.
#pragma once

#include "platform/core/mac_types.h"

// line: '2vuy' of at least 2 x width bytes; y: width bytes. Nothing is read or written past either.
void PL_Take2vuyLumaRow(const UInt8 *line, SInt32 width, UInt8 *y);
void PL_Take2vuyLumaRowAcc(const UInt8 *line, SInt32 width, UInt8 *y);
void PL_Take2vuyLumaRowUni(bool hasSSE3, const UInt8 *line, SInt32 width, UInt8 *y);
