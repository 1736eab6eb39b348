// Mouse tracking for custom views, through an event filter on the view's widget.
#include "platform/ui/view_track_events.h"

#include "platform/core/mac_errors.h"
#include "platform/core/quartz_geometry.h"
#include "platform/ui/nib_controls_qt.h"
#include "platform/ui/window_manager.h"

#include <QMouseEvent>
#include <QWidget>

namespace {

// Values that fail to be set are ignored; only the result of the send is returned, and the event
// is released either way.
OSStatus SendMouse(ControlRef control, UInt32 kind, const QMouseEvent *mouse) {
  EventRef event = nullptr;
  OSStatus err = CreateEvent(nullptr, kEventClassMouse, kind, 0, kEventAttributeUserEvent, &event);
  if (err != noErr) return err;
  // The position stays in the widget's own coordinates, not the screen's.
  const HIPoint where = CGPointMake(CGFloat(mouse->position().x()), CGFloat(mouse->position().y()));
  const UInt32 modifiers = PL_ModifiersFromQt(int(mouse->modifiers()));
  SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof control, &control);
  SetEventParameter(event, kEventParamMouseLocation, typeHIPoint, sizeof where, &where);
  SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  err = SendEventToEventTarget(event, GetControlEventTarget(control));
  ReleaseEvent(event);
  return err;
}

class TrackEventFilter : public QObject {
 public:
  TrackEventFilter(QObject *parent, ControlRef control) : QObject(parent), control_(control) {}
  bool eventFilter(QObject *, QEvent *event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // Tracking starts on every left press, even when the down event is not handled, so the
        // moves and the release that follow are still sent.
        tracking_ = true;
        // Consumed only when a handler returns noErr; otherwise Qt handles the press too.
        return SendMouse(control_, kEventMouseDown, mouse) == noErr;
      }
      case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Moves before a left press, or with the left button up, pass on to Qt untouched.
        if (!tracking_ || !(mouse->buttons() & Qt::LeftButton)) return false;
        return SendMouse(control_, kEventMouseDragged, mouse) == noErr;
      }
      case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only the left button's release ends tracking; other buttons' releases go to Qt.
        if (!tracking_ || mouse->button() != Qt::LeftButton) return false;
        tracking_ = false;
        return SendMouse(control_, kEventMouseUp, mouse) == noErr;
      }
      default:
        return false;
    }
  }

 private:
  ControlRef control_;
  bool tracking_ = false;
};

}  // namespace

// Qt's Control becomes cmdKey and Meta becomes controlKey, e.g. Ctrl+Shift gives cmdKey |
// shiftKey; any other Qt modifiers are dropped.
UInt32 PL_ModifiersFromQt(int qtModifiers) {
  const auto mods = Qt::KeyboardModifiers(qtModifiers);
  UInt32 bits = 0;
  if (mods & Qt::ControlModifier) bits |= cmdKey;
  if (mods & Qt::ShiftModifier) bits |= shiftKey;
  if (mods & Qt::AltModifier) bits |= optionKey;
  if (mods & Qt::MetaModifier) bits |= controlKey;
  return bits;
}

OSStatus PL_EnableViewTrackEvents(WindowRef window, HIViewID viewID) {
  return PL_InstallViewFilterOnce<TrackEventFilter>(window, viewID);
}
