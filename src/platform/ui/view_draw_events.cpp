// Draw events for custom-drawn views, through an event filter on the view's widget.
#include "platform/ui/view_draw_events.h"

#include "platform/core/mac_errors.h"
#include "platform/ui/images/images_quartz.h"
#include "platform/ui/nib_controls_qt.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <vector>

namespace {

// Counts every draw event sent, whether or not a handler drew; PL_CountViewDrawEvents reports it.
SInt64 gDrawEvents = 0;

// Paints the view through its draw handlers; false (Qt paints as usual) when none drew.
bool DrawThroughHandlers(QWidget *widget, ControlRef control) {
  const int width = widget->width(), height = widget->height();
  if (width <= 0 || height <= 0) return false;
  // Zeroed, so areas the handlers leave undrawn come out transparent; 4 bytes per pixel, alpha
  // first.
  std::vector<UInt8> pixels(size_t(width) * size_t(height) * 4, 0);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), size_t(width), size_t(height), 8, size_t(width) * 4,
                                               space, kCGImageAlphaPremultipliedFirst);
  CGColorSpaceRelease(space);
  if (context == nullptr) return false;
  // A view's context has its origin at the top left.
  CGContextTranslateCTM(context, 0, CGFloat(height));
  CGContextScaleCTM(context, 1, -1);
  EventRef event = nullptr;
  OSStatus err = CreateEvent(nullptr, kEventClassControl, kPL_EventControlDraw, 0, kEventAttributeNone, &event);
  if (err == noErr) err = SetEventParameter(event, kEventParamDirectObject, kPL_TypeControlRef, sizeof control, &control);
  if (err == noErr) err = SetEventParameter(event, kPL_EventParamCGContextRef, kPL_TypeCGContextRef, sizeof context, &context);
  if (err == noErr) {
    ++gDrawEvents;
    err = SendEventToEventTarget(event, GetControlEventTarget(control));
  }
  if (event != nullptr) ReleaseEvent(event);
  CGContextRelease(context);
  // When no handler takes the event, the function returns false and Qt paints the view as usual.
  if (err != noErr) return false;
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height; ++y) {
    const UInt8 *src = pixels.data() + size_t(y) * size_t(width) * 4;
    auto *dst = reinterpret_cast<QRgb *>(picture.scanLine(y));
    // The context's bytes run A, R, G, B per pixel; they are repacked into Qt's premultiplied ARGB
    // words.
    for (int x = 0; x < width; ++x, src += 4) dst[x] = qRgba(src[1], src[2], src[3], src[0]);
  }
  // Painting onto the widget is allowed here because the filter runs inside that widget's Paint
  // event.
  QPainter painter(widget);
  painter.drawImage(0, 0, picture);
  return true;
}

class DrawEventFilter : public QObject {
 public:
  DrawEventFilter(QObject *parent, ControlRef control) : QObject(parent), control_(control) {}
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Paint) return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // A true result consumes the Paint event, so the widget's own painting does not cover the
    // picture.
    return widget != nullptr && DrawThroughHandlers(widget, control_);
  }

 private:
  ControlRef control_;
};

}  // namespace

OSStatus PL_EnableViewDrawEvents(WindowRef window, HIViewID viewID) {
  return PL_InstallViewFilterOnce<DrawEventFilter>(window, viewID);
}

SInt64 PL_CountViewDrawEvents() { return gDrawEvents; }
