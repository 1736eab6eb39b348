// The decoder of a media's pictures by time, which drawing a movie, the read stage and the exporters build on:
// the media's samples indexed in decode and display order, one codec kept open, and the codec's own output
// order counted where the media's times give no display order. Pictures are drawn into offscreen worlds as the
// decompression sequences draw theirs (same formats, same levels, same chroma resampling).
//
// Threads: a decoder is used by one thread at a time; different ones run in parallel.
#pragma once

#include "platform/core/offscreen_worlds.h"
#include "platform/core/quickdraw_geometry.h"
#include "platform/movie/movie_types.h"

// The pictures of a media, decoded by media (display) time: one decoder kept open, sequential times
// decoded on from the previous picture, other times from the sync sample before them. Descriptions that
// change between samples reopen the decoder.
struct PL_MediaDecoder;
// Owned: PL_DisposeMediaDecoder. invalidMedia for a null or non-video media.
OSErr PL_NewMediaDecoder(Media media, PL_MediaDecoder **decoder);
void PL_DisposeMediaDecoder(PL_MediaDecoder *decoder);
// The decoder's codec decodes on the calling thread alone, without threads of its own: for a caller that
// decodes on a task of its own while the other cores are busy with other frames. Takes effect when the codec
// is next opened (the first picture); the pictures are the same.
void PL_MediaDecoderUseOneThread(PL_MediaDecoder *decoder);
// The caller asks for pictures mostly in display order (a whole movie read from start to end): the codec works
// on the samples that follow while earlier pictures are drawn, each on a thread of its own, also where every
// sample stands alone. Takes effect when the codec is next opened; the pictures are the same.
void PL_MediaDecoderDecodeAhead(PL_MediaDecoder *decoder);
// Decodes the picture shown at media time `mediaTime` and draws all of it onto dstRect of the map
// (clipped to the map). *gamma (may be NULL) gets the gamma of the picture's description.
// invalidTime outside the media; codecDroppedFrameErr for a picture the codec does not give (its sample damaged,
// or leaning on a picture the codec never had), the map left as it was; read errors and codec errors as above.
OSErr PL_MediaDecoderDraw(PL_MediaDecoder *decoder, TimeValue64 mediaTime, PixMapHandle dst, const Rect *dstRect,
                          Fixed *gamma);
// Where PL_MediaDecoderDraw found the picture at `mediaTime` lost (codecDroppedFrameErr), draws the nearest
// picture shown before it that the codec gives, for a view that must show something there; a run never writes
// it. codecDroppedFrameErr when no earlier picture is given (looked for within a bound); other errors as above.
OSErr PL_MediaDecoderDrawNearestEarlier(PL_MediaDecoder *decoder, TimeValue64 mediaTime, PixMapHandle dst,
                                        const Rect *dstRect, Fixed *gamma);
// The pixel format the codec of the media's first picture gives natively, decoded to find out:
// kYUV420PixelFormat for planar 4:2:0, k2vuyPixelFormat for 4:2:2, 0 for anything else (4:1:1, RGB...).
// invalidMedia for a media without video samples; read and codec errors as the decompression calls give them.
OSErr PL_GetMediaDecodedPixelFormat(Media media, OSType *pixelFormat);
// The field structure that the codec's own stream states for the media's first picture, decoded to find out
// (libavcodec reports it per picture: H.264, MPEG-2, MPEG-4, Motion-JPEG field pictures, ProRes...): *known
// true with *interlaced and, when interlaced, *topFieldFirst. *known false, the other two untouched, for
// pictures our own code reads (uncompressed 4:2:2 and 4:2:0 carry nothing) and for DV, whose standard makes
// every frame interlaced. invalidMedia for a media without video samples; read and codec errors as the decompression calls give them.
OSErr PL_GetMediaStreamFieldOrder(Media media, Boolean *known, Boolean *interlaced, Boolean *topFieldFirst);
