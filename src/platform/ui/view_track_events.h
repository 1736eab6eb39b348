// Mouse tracking for custom views, event-driven: a view so marked sends its left-button press, the moves
// while the button is down and the release as mouse events (class kEventClassMouse: down 1, dragged 6,
// up 2) to its control's own event target, one event per Qt event, never in a loop of its own. Each carries
// the control (direct object, typeControlRef), the mouse in the view's coordinates (kEventParamMouseLocation,
// typeHIPoint: origin at the top left, y down) and the keyboard modifiers (kEventParamKeyModifiers,
// typeUInt32) as event-record bits: Ctrl is cmdKey, Shift shiftKey, Alt optionKey, Meta controlKey.
// Main thread.
#pragma once

#include "platform/core/classic_events.h"
#include "platform/core/controls.h"
#include "platform/core/event_loop.h"

enum : EventParamType { typeHIPoint = 'hipt' };

// From now on the view of that identifier sends its mouse events (once is enough; again does nothing).
// paramErr for a NULL window, errUnknownControl when the window has no such view.
OSStatus PL_EnableViewTrackEvents(WindowRef window, HIViewID viewID);
// The event-record modifier bits of Qt's keyboard modifiers (an int holding Qt::KeyboardModifiers).
UInt32 PL_ModifiersFromQt(int qtModifiers);
