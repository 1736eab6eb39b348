// Notification Manager stand-in: a request for the user's attention while the application is not the
// active one. On Linux it is the window manager's urgency hint (the taskbar entry flashes or is marked) on the
// window that shows the menu bar, else on every visible window. The hint goes when the user brings the window
// forward; a request is installed until NMRemove. Main thread.
#pragma once

#include "platform/core/mac_errors.h"
#include "platform/core/mac_types.h"

enum : SInt16 { nmType = 8 };
enum : OSErr { nmTypErr = -299 };  // not a request that is installed

// The request record, as far as it is used here; the caller keeps it while it is installed.
struct NMRec {
  void *qLink;
  SInt16 qType;     // nmType
  SInt16 nmFlags;
  SInt32 nmPrivate;
  SInt16 nmReserved;
  SInt16 nmMark;    // 1: the application is the one to be marked (the only kind here)
  void *nmIcon;     // not used: the application's own icon is marked
  void *nmSound;    // not used: no sound is played
  StringPtr nmStr;  // not used: no alert is shown
  void *nmResp;     // not used: nothing is called back
  SInt32 nmRefCon;
};
typedef NMRec *NMRecPtr;

// Installs the request: asks for attention on the application's windows. paramErr for NULL or a record whose
// qType is not nmType; noErr without windows (nothing to mark). Installing a record twice marks once.
OSErr NMInstall(NMRecPtr nmReqPtr);
// Removes an installed request; nmTypErr (-299) for a record not installed.
OSErr NMRemove(NMRecPtr nmReqPtr);
