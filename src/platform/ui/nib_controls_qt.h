// The Qt side of the nib stand-in, for the user-interface layer and Qt-aware tests only: the toolkit and
// everything above it see no Qt type.
#pragma once

#include "platform/core/mac_errors.h"
#include "platform/ui/nib_controls.h"

#include <QWidget>

#include <string>

// The Designer file that holds the nib's window (or menu bar) inName; "" for a NULL nib.
std::string PL_GetNibFilePath(IBNibRef inNibRef, CFStringRef inName);

// *outWidget = a new widget tree of the nib's window inName, without a parent (owned by the caller).
// fnfErr when the nib has no widget of that name, paramErr for missing arguments.
OSStatus PL_LoadNibWindowWidget(IBNibRef inNibRef, CFStringRef inName, QWidget **outWidget);
// Makes a control for each widget of the tree named as a view identifier, with the widget's state, and keeps
// the two in step; hits go to hitTarget (NULL: the application target). dupFNErr when two widgets carry the
// same identifier.
OSStatus PL_AttachNibControls(WindowRef window, QWidget *root, EventTargetRef hitTarget);
// The widget of a control (borrowed); NULL when the window has none of that identifier.
QWidget *PL_GetControlWidget(WindowRef window, HIViewID id);

// Installs one event filter of type Filter (made as Filter(widget, control)) on the view's widget, once: a view
// that already has one keeps it. The filters have no meta-object of their own, so a lookup by type would find
// any child of the view; the children are tested by their dynamic type instead.
template <typename Filter>
OSStatus PL_InstallViewFilterOnce(WindowRef window, HIViewID viewID) {
  if (window == nullptr) return paramErr;
  ControlRef control = nullptr;
  OSStatus err = GetControlByID(window, &viewID, &control);
  if (err != noErr) return err;
  QWidget *widget = PL_GetControlWidget(window, viewID);
  if (widget == nullptr) return errUnknownControl;
  for (QObject *child : widget->children())
    if (dynamic_cast<Filter *>(child) != nullptr) return noErr;
  widget->installEventFilter(new Filter(widget, control));
  return noErr;
}
