// Specks under heavy grain: the detector's specks judged again where the frames next to the centre show heavy
// grain.
#pragma once

#include "outliers/speck_properties.h"
#include "platform/core/mac_errors.h"
#include "platform/core/mac_types.h"

struct BZ_OuParams;

// The detector's specks judged again under heavy grain, which the frames next to the centre tell (95 % of a
// frame's pixels, compared where the window's motion carries them, departing by 18 levels or more): every
// speck is marked underHeavyGrain; a speck with fewer than three first-degree pixels (five where its window
// is cut) is grain and is kept; one with as many that its rings rejected is dust when 65 % of them lie in its
// band or are quiet (grain throws ring pixels out of the band). Then a speck still to be removed is picture,
// and kept, when it is found with its surroundings (its bounds grown by 3) in the frame before or after,
// matched by half pixels within 1.5 of the motion of its band or of the pair's median vector, its pixels
// there departing on average by no more than the root mean square of its surroundings' (fine picture whose
// vectors grain lost). Lighter grain changes nothing. paramErr for missing arguments or a window that is not
// 4k + 1 slots.
OSStatus BZ_OuJudgeSpecksUnderGrain(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                                    void *const *mv, BZ_OuSpeckLE *speckList);
