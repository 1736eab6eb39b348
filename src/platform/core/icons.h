// Icon Services stand-in: icon references made from pictures; the user-interface layer shows an icon's
// picture (a window icon, a list row). Reference counted; main thread only.
#pragma once

#include "platform/core/offscreen_worlds.h"
#include "platform/core/quickdraw_pictures.h"

struct OpaqueIconRef;
typedef OpaqueIconRef *IconRef;

// A colour icon as Color QuickDraw keeps it in memory: the pixel map (whose colour table is pmTable), the
// mask and one-bit bitmaps, the handle of the colour pixels, and after the record the mask's rows followed by
// the one-bit image's rows (iconMaskData runs on past the record: the handle is made that much longer).
struct CIcon {
  PixMap iconPMap;
  BitMap iconMask;
  BitMap iconBMap;
  Handle iconData;
  SInt16 iconMaskData[1];
};
typedef CIcon *CIconPtr, **CIconHandle;

// Releases one reference (the last disposes the icon); paramErr for a null or unknown icon.
OSErr ReleaseIconRef(IconRef theIconRef);
OSErr AcquireIconRef(IconRef theIconRef);

// ---- Our own helpers ----
// A new icon (owned: ReleaseIconRef) showing a copy of the picture; paramErr for a damaged picture.
OSStatus PL_NewIconRefFromPicture(PicHandle picture, IconRef *iconRef);
// The icon's picture (borrowed while the icon lives); null for an unknown icon.
PicHandle PL_GetIconRefPicture(IconRef iconRef);
