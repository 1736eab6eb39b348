// Icons of the user-interface toolkit: icon references made from pictures, picture files, Quartz images and
// icon files of the application's bundle. Main thread only.
#pragma once

#include "platform/core/files.h"
#include "platform/core/icons.h"
#include "platform/core/quartz_images.h"
#include "platform/ui/images/images_icons.h"

// *iconRef = a new icon of the picture (owned: ReleaseIconRef); null on failure (paramErr for a damaged
// or missing picture).
OSStatus IC_PicToIcon(PicHandle picture, IconRef *iconRef);
// *iconRef = NULL, then the icon of the image file (IC_GetIconRefFromCGImage); file and decoding errors as
// they come.
OSStatus IC_PictureFileToIconRef(const FSRef *file, IconRef *iconRef);
// *iconRef = NULL, then the image scaled into 256 x 256 straight-alpha ARGB pixels, set as the 'ic08' element
// of a new icon family, and its icon (owned: ReleaseIconRef).
OSStatus IC_GetIconRefFromCGImage(CGImageRef image, IconRef *iconRef);
// *iconRef = NULL, then an icon family of the image file's picture (read with straight alpha) as its 'PICT'
// element and that picture's 128 x 128 mask (IC_GetThumbnailMaskHandle) as its 't8mk' element, and the
// family's icon (owned: ReleaseIconRef). The first failure; what was made before it is released.
OSStatus IC_PictureFileToIconRefWithMask(const FSRef *file, IconRef *iconRef);
// *mask = a new handle (owned: DisposeHandle) of iconSize x iconSize bytes, one per pixel of the picture
// drawn into that square: 255 where the picture covers the pixel, 0 where it leaves it alone. paramErr for a
// missing picture or a size below 1; QuickDraw's and memory failures as they come (*mask stays NULL).
OSStatus IC_GetThumbnailMaskHandle(PicHandle picture, SInt32 iconSize, Handle *mask);
// *flatCICN = a new handle (owned: DisposeHandle) holding the colour icon in the layout of a 'cicn' resource
// (big-endian, pointers and handles written as 0): the pixel map (50 bytes), the mask and the one-bit bitmap
// (14 each), a zero icon-data field (4), the mask rows, the one-bit rows, the pixel map's colour table (as
// its handle holds it) and the colour pixels ((rowBytes & 0x3FF) x rows, from iconData). paramErr for a
// missing icon, a negative size, or rows that the icon's handles do not hold; memFullErr.
OSStatus IC_FlattenCICN(CIconHandle icon, Handle *flatCICN);
// Registers the bundle resource `name` as the icon of (creator, type): paramErr (-50) for an empty or NULL
// name; a name the bundle does not hold registers nothing and answers noErr. *iconRef (may be null) = the
// registered icon, owned by the registration.
OSStatus IC_RegisterIconInAppBundle(FourCharCode creator, FourCharCode type, const char *name, IconRef *iconRef);
// *iconRef = the icon of the bundle's icon file `name` (owned: ReleaseIconRef); fnfErr when missing.
OSStatus IC_IconFromAppBundle(CFStringRef name, IconRef *iconRef);
