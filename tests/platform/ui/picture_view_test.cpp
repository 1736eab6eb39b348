// Picture views: the ARGB picture a procedure names, the control's draw handlers over it, and mouse tracking
// as events (press, moves, release) in the view's coordinates with the keyboard's modifier bits.
#include "platform/ui/movie_view.h"
#include "platform/ui/nib_controls_qt.h"
#include "platform/ui/view_track_events.h"
#include "platform/ui/window_manager.h"

#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/ui/images/images_quartz.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

// Seen holds one recorded mouse event: its kind, its position truncated to whole pixels, and its
// modifier bits. operator== lets whole vectors of them be compared in one check.
struct Seen {
  UInt32 kind;
  int x, y;
  UInt32 modifiers;
  bool operator==(const Seen &o) const { return kind == o.kind && x == o.x && y == o.y && modifiers == o.modifiers; }
};

// The handler appends to the vector passed as its user data; Install always passes &seen.
OSStatus RecordMouse(EventHandlerCallRef, EventRef event, void *data) {
  HIPoint where{};
  UInt32 modifiers = 0;
  GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
  GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
  static_cast<std::vector<Seen> *>(data)->push_back({GetEventKind(event), int(where.x), int(where.y), modifiers});
  return noErr;
}

// A red mark over the picture, whole pixels only.
OSStatus MarksTheView(EventHandlerCallRef, EventRef event, void *) {
  CGContextRef context = nullptr;
  GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof context, nullptr, &context);
  // With antialiasing off, a line of default width centred at y = 10.5 covers only pixel row 10,
  // across x 0 to 40.
  CGContextSetShouldAntialias(context, false);
  CGContextSetRGBStrokeColor(context, 1, 0, 0, 1);
  CGContextBeginPath(context);
  CGContextMoveToPoint(context, 0, 10.5f);
  CGContextAddLineToPoint(context, 40, 10.5f);
  CGContextStrokePath(context);
  return noErr;
}

// Every byte is 0x60, so the buffer holds 40 x 30 pixels of 4 bytes each.
std::vector<UInt8> gGrey(40 * 30 * 4, 0x60);
// The callback hands the view the shared buffer with row bytes of 160 (40 * 4) and a size of 40 x
// 30, and returns true.
Boolean GreyPicture(void *, const UInt8 **first, SInt32 *rowBytes, SInt32 *width, SInt32 *height) {
  *first = gGrey.data();
  *rowBytes = 40 * 4;
  *width = 40;
  *height = 30;
  return true;
}

struct PictureView : ::testing::Test {
  IBNibRef nib = nullptr;
  std::unique_ptr<QWidget> widget;
  int storage = 0;
  // window is the address of storage rather than a window from CreateNewWindow. It serves as the
  // handle under which PL_AttachNibControls registers the nib's controls.
  WindowRef window = reinterpret_cast<WindowRef>(&storage);
  std::vector<EventHandlerRef> handlers;
  std::vector<Seen> seen;
  const HIViewID id{'Orl1', 4};

  void SetUp() override {
    TD_App();
    // The bundle directory points at the fixtures, where CreateNibReference looks up "Draw
    // Events".
    PL_SetMainBundleDirectory((bz_test::SourceDir() + "/tests/platform/ui/fixtures").c_str());
    ASSERT_EQ(CreateNibReference(CFSTR("Draw Events"), &nib), noErr);
    QWidget *w = nullptr;
    ASSERT_EQ(PL_LoadNibWindowWidget(nib, CFSTR("Drawing"), &w), noErr);
    widget.reset(w);
    ASSERT_EQ(PL_AttachNibControls(window, widget.get(), nullptr), noErr);
    widget->show();
    // Waiting for exposure lets grab() render the view.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  }
  // Handlers are removed first, before the controls are detached, the widget is destroyed, the nib
  // is disposed and the bundle directory is reset.
  void TearDown() override {
    for (EventHandlerRef h : handlers) RemoveEventHandler(h);
    PL_DetachNibControls(window);
    widget.reset();
    DisposeNibReference(nib);
    PL_SetMainBundleDirectory(nullptr);
  }
  void Install(const EventTypeSpec *kinds, ItemCount count, EventHandlerUPP proc) {
    ControlRef control = nullptr;
    ASSERT_EQ(GetControlByID(window, &id, &control), noErr);
    EventHandlerRef h = nullptr;
    // Every handler receives &seen as its user data; MarksTheView ignores it.
    ASSERT_EQ(InstallEventHandler(GetControlEventTarget(control), proc, count, kinds, &seen, &h), noErr);
    handlers.push_back(h);
  }
  QWidget *View() { return TD_FindControl(window, 4); }
};

TEST_F(PictureView, DrawHandlersMarkThePictureAndTheMouseIsTrackedByEvents) {
  ASSERT_EQ(PL_SetViewARGBSource(window, id, GreyPicture, nullptr), noErr);
  static const EventTypeSpec draw{kEventClassControl, kEventControlDraw};
  Install(&draw, 1, MarksTheView);
  static const EventTypeSpec mouse[] = {
      {kEventClassMouse, kEventMouseDown}, {kEventClassMouse, kEventMouseDragged}, {kEventClassMouse, kEventMouseUp}};
  Install(mouse, 3, RecordMouse);
  // Asked twice, the view still sends each event once.
  ASSERT_EQ(PL_EnableViewTrackEvents(window, id), noErr);
  ASSERT_EQ(PL_EnableViewTrackEvents(window, id), noErr);
  // A control ID that the window lacks gives errUnknownControl.
  EXPECT_EQ(PL_EnableViewTrackEvents(window, HIViewID{'Orl1', 99}), errUnknownControl);

  // The second round runs after the picture source has been set again, so it checks that the draw
  // handler and tracking are still in place.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const QImage image = View()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Only row 10 is red; rows 9 and 11 keep the grey 0x60.
    EXPECT_EQ(image.pixel(5, 10), qRgb(255, 0, 0)) << "the mark, on its row only";
    EXPECT_EQ(image.pixel(5, 9), qRgb(0x60, 0x60, 0x60));
    EXPECT_EQ(image.pixel(5, 11), qRgb(0x60, 0x60, 0x60));

    seen.clear();
    // The expected list fixes the mapping: Qt's Control becomes cmdKey, Alt becomes optionKey and
    // Shift becomes shiftKey. A move while the button is held becomes kEventMouseDragged with no
    // modifiers.
    QTest::mousePress(View(), Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, QPoint(5, 6));
    QTest::mouseMove(View(), QPoint(10, 12));
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::ShiftModifier, QPoint(12, 14));
    const std::vector<Seen> expected = {{kEventMouseDown, 5, 6, UInt32(cmdKey | optionKey)},
                                        {kEventMouseDragged, 10, 12, 0},
                                        {kEventMouseUp, 12, 14, UInt32(shiftKey)}};
    EXPECT_EQ(seen, expected);
    // A new picture source leaves the view's other helpers (tracking, drawing) in place.
    ASSERT_EQ(PL_SetViewARGBSource(window, id, GreyPicture, nullptr), noErr);
  }
  // Without a press, moves are no track.
  seen.clear();
  // After the release, a move without a press produces no event.
  QTest::mouseMove(View(), QPoint(20, 20));
  EXPECT_TRUE(seen.empty());
}

}  // namespace
