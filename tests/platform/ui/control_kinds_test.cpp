// Every kind of control in a test window: values set by code show on the widget and raise no hit; one user
// action raises exactly one hit (or its text event) with Carbon's value.
#include "platform/ui/nib_controls_qt.h"

#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/core/menus.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

// One handled event: its class, its kind and the id number of the control in its direct object.
struct Recorded {
  UInt32 eventClass, kind;
  SInt32 item;
};

// A global because the handlers are installed with null user data. It is cleared at the end of
// SetUp and before each action being measured.
std::vector<Recorded> gEvents;

// Returns eventNotHandledErr so that the event goes on past this handler and the control's own
// handling still happens.
OSStatus Record(EventHandlerCallRef, EventRef event, void *) {
  ControlRef control = nullptr;
  GetEventParameter(event, kEventParamDirectObject, 'ctrl', nullptr, sizeof control, nullptr, &control);
  HIViewID id{0, 0};
  GetControlID(control, &id);
  gEvents.push_back({GetEventClass(event), GetEventKind(event), id.id});
  return eventNotHandledErr;
}

// Part codes passed to a control's action procedure during tracking, in call order.
std::vector<SInt16> gActionParts;
void RecordAction(ControlRef, ControlPartCode part) { gActionParts.push_back(part); }

struct ControlKindsTest : ::testing::Test {
  IBNibRef nib = nullptr;
  std::unique_ptr<QWidget> widget;
  int storage = 0;
  // The WindowRef is the address of storage: an opaque value shared by the attach, lookup and
  // detach calls. This test never reads through it.
  WindowRef window = reinterpret_cast<WindowRef>(&storage);
  // Receives the control-hit events of every attached control. It is created before attaching so
  // that PL_AttachNibControls can be given it.
  EventTargetRef hits = nullptr;
  std::vector<EventHandlerRef> handlers;

  void SetUp() override {
    TD_App();
    PL_SetMainBundleDirectory((bz_test::SourceDir() + "/tests/platform/ui/fixtures").c_str());
    ASSERT_EQ(CreateNibReference(CFSTR("Control Kinds"), &nib), noErr);
    QWidget *w = nullptr;
    ASSERT_EQ(PL_LoadNibWindowWidget(nib, CFSTR("Controls"), &w), noErr);
    widget.reset(w);
    ASSERT_EQ(PL_CreateEventTarget(nullptr, &hits), noErr);
    ASSERT_EQ(PL_AttachNibControls(window, widget.get(), hits), noErr);
    static const EventTypeSpec hit{kEventClassControl, kEventControlHit};
    EventHandlerRef h = nullptr;
    // Only hits go to the shared target. Text and combo events are recorded on the items' own
    // targets below.
    InstallEventHandler(hits, Record, 1, &hit, nullptr, &h);
    handlers.push_back(h);
    static const EventTypeSpec text[] = {{kEventClassTextField, kEventTextAccepted},
                                         {kEventClassTextField, kEventTextShouldChangeInRange},
                                         {kEventClassTextField, kEventTextDidChange},
                                         {kEventClassHIComboBox, kEventComboBoxListItemSelected}};
    // Item 7 is the edit text and item 8 the combo box, as the casts in the tests show.
    for (SInt32 item : {7, 8}) {
      InstallEventHandler(GetControlEventTarget(Item(item)), Record, 4, text, nullptr, &h);
      handlers.push_back(h);
    }
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    // Cleared after the window is shown, so events raised while loading and showing are not
    // counted.
    gEvents.clear();
    gActionParts.clear();
  }
  void TearDown() override {
    // Handlers are removed before the controls are detached, and the hit target is disposed only
    // after nothing routes to it.
    for (EventHandlerRef h : handlers) RemoveEventHandler(h);
    PL_DetachNibControls(window);
    PL_DisposeEventTarget(hits);
    DisposeNibReference(nib);
    PL_SetMainBundleDirectory(nullptr);
  }
  // Finds a control by its nib id, signature 'Orl1' with the item number. A failed lookup is
  // reported, and the caller then gets nullptr.
  ControlRef Item(SInt32 n) {
    ControlRef c = nullptr;
    const HIViewID id{'Orl1', n};
    EXPECT_EQ(GetControlByID(window, &id, &c), noErr) << n;
    return c;
  }
  QWidget *W(SInt32 n) { return TD_FindControl(window, n); }
  // Keeps only control-class events, so text-field and combo events do not count as hits.
  std::vector<Recorded> Hits() {
    std::vector<Recorded> out;
    for (auto &e : gEvents)
      if (e.eventClass == kEventClassControl) out.push_back(e);
    return out;
  }
};

TEST_F(ControlKindsTest, ValuesSetByCodeShowAndRaiseNoHit) {
  // Carbon's check box value 2 is the mixed state, shown as Qt's partially checked.
  SetControl32BitValue(Item(3), 2);
  EXPECT_EQ(qobject_cast<QCheckBox *>(W(3))->checkState(), Qt::PartiallyChecked);
  // Radio group values are 1-based, so 3 selects the third button, radioC.
  SetControl32BitValue(Item(4), 3);
  auto radios = W(4)->findChildren<QRadioButton *>();
  ASSERT_EQ(radios.size(), 3);
  EXPECT_TRUE(W(4)->findChild<QRadioButton *>("radioC")->isChecked());
  // Tab value 2 is Qt index 1, because Carbon counts tabs from 1 and Qt from 0.
  SetControl32BitValue(Item(5), 2);
  EXPECT_EQ(qobject_cast<QTabBar *>(W(5))->currentIndex(), 1);
  SetControl32BitValue(Item(10), 40);
  EXPECT_EQ(qobject_cast<QSlider *>(W(10))->value(), 40);
  SetControlTitleWithCFString(Item(7), CFSTR("12.5"));
  EXPECT_EQ(qobject_cast<QLineEdit *>(W(7))->text(), "12.5");
  // Chasing arrows are a spinner: nothing drawn while idle, turning spokes while animating.
  EXPECT_EQ(qobject_cast<QProgressBar *>(W(14)), nullptr) << "a progress bar this small looks like a check box";
  // Counts pixels that differ from the given colour. The callers take the top-left pixel as the
  // background.
  const auto inked = [](const QImage &image, const QColor &background) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) != background;
    return count;
  };
  const QImage idle = W(14)->grab().toImage();
  EXPECT_EQ(inked(idle, idle.pixelColor(0, 0)), 0);
  Boolean animating = true;
  SetControlData(Item(14), 0, kControlChasingArrowsAnimatingTag, sizeof animating, &animating);
  EXPECT_TRUE(W(14)->property("busy").toBool());
  const QImage first = W(14)->grab().toImage();
  EXPECT_GT(inked(first, first.pixelColor(0, 0)), 20);
  // Gives the animation time to advance before the next grab is compared.
  QTest::qWait(250);
  EXPECT_NE(W(14)->grab().toImage(), first) << "the spokes turn";
  animating = false;
  SetControlData(Item(14), 0, kControlChasingArrowsAnimatingTag, sizeof animating, &animating);
  EXPECT_FALSE(W(14)->property("busy").toBool());
  // None of the values set above raised any event.
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(ControlKindsTest, EachUserActionIsOneHitWithCarbonsValue) {
  struct Case {
    const char *what;
    SInt32 item;
    std::function<void()> act;
    SInt32 value;
  };
  // The cases run in order and share state. "check box off" relies on the click in "check box on",
  // and each radio case starts from the one before.
  const std::vector<Case> cases = {
      {"push button", 1, [&] { TD_Click(W(1)); }, 0},
      {"check box on", 3, [&] { TD_Click(W(3)); }, 1},
      {"check box off", 3, [&] { TD_Click(W(3)); }, 0},
      {"radio button 2", 4, [&] { TD_Click(W(4)->findChild<QRadioButton *>("radioB")); }, 2},
      {"radio button 3", 4, [&] { TD_Click(W(4)->findChild<QRadioButton *>("radioC")); }, 3},
      {"tab 3", 5, [&] { TD_ClickTab(W(5), 3); }, 3},
      {"tab 1", 5, [&] { TD_ClickTab(W(5), 1); }, 1},
  };
  for (const Case &c : cases) {
    gEvents.clear();
    c.act();
    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 1u) << c.what;
    EXPECT_EQ(hits[0].item, c.item) << c.what;
    // The push button's case value is not compared, only that its click raised one hit.
    if (c.item != 1) {
      EXPECT_EQ(GetControl32BitValue(Item(c.item)), c.value) << c.what;
    }
  }
}

TEST_F(ControlKindsTest, MixedCheckBoxTurnsOnWithOneClick) {
  // From the mixed state one click turns the box on (1), with one hit.
  SetControl32BitValue(Item(3), 2);
  TD_Click(W(3));
  EXPECT_EQ(GetControl32BitValue(Item(3)), 1);
  EXPECT_EQ(qobject_cast<QCheckBox *>(W(3))->checkState(), Qt::Checked);
  EXPECT_EQ(Hits().size(), 1u);
}

TEST_F(ControlKindsTest, PopupItemsAndSubmenuItemsAreChosenByIndex) {
  MenuRef menu = nullptr, sub = nullptr;
  ASSERT_EQ(CreateNewMenu(300, 0, &menu), noErr);
  ASSERT_EQ(CreateNewMenu(301, 0, &sub), noErr);
  AppendMenuItemTextWithCFString(menu, CFSTR("None"), 0, 0, nullptr);
  // The separator takes item 2, so "Fast" is item 3 and "Export" item 4.
  AppendMenuItemTextWithCFString(menu, CFSTR("-"), kMenuItemAttrSeparator, 0, nullptr);
  AppendMenuItemTextWithCFString(menu, CFSTR("Fast"), 0, 0, nullptr);
  AppendMenuItemTextWithCFString(menu, CFSTR("Export"), 0, 0, nullptr);
  AppendMenuItemTextWithCFString(sub, CFSTR("AIFF"), 0, 'aiff', nullptr);
  AppendMenuItemTextWithCFString(sub, CFSTR("DV"), 0, 'dv  ', nullptr);
  SetMenuItemHierarchicalMenu(menu, 4, sub);
  SetControlPopupMenuHandle(Item(6), menu);
  // The maximum equals the item count, separator included.
  SetControl32BitMaximum(Item(6), 4);
  SetControl32BitValue(Item(6), 1);
  EXPECT_EQ(qobject_cast<QPushButton *>(W(6))->text(), "None");
  EXPECT_TRUE(Hits().empty());

  ASSERT_TRUE(TD_ChoosePopupItem(W(6), 3));  // the separator counts
  ASSERT_EQ(Hits().size(), 1u);
  EXPECT_EQ(GetControl32BitValue(Item(6)), 3);
  EXPECT_EQ(qobject_cast<QPushButton *>(W(6))->text(), "Fast");

  // Static because the handler lambda captures nothing, which lets it convert to a plain function
  // pointer. It can still reach a static.
  static MenuCommand command = 0;
  command = 0;
  auto commandHandler = [](EventHandlerCallRef, EventRef event, void *) -> OSStatus {
    HICommand c{};
    GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
    command = c.commandID;
    return noErr;
  };
  static const EventTypeSpec process{kEventClassCommand, kEventCommandProcess};
  EventHandlerRef h = nullptr;
  InstallEventHandler(GetMenuEventTarget(sub), commandHandler, 1, &process, nullptr, &h);
  gEvents.clear();
  // Item 4, "Export", then item 2 of its submenu, "DV", whose command is 'dv  '.
  ASSERT_TRUE(TD_ChoosePopupItem(W(6), 4, 2));
  EXPECT_EQ(command, MenuCommand('dv  '));
  EXPECT_EQ(Hits().size(), 1u);
  // The popup's value becomes the parent item, 4, not the submenu item.
  EXPECT_EQ(GetControl32BitValue(Item(6)), 4);
  RemoveEventHandler(h);
  DisposeMenu(sub);  // the popup owns its menu, not the menus hung under its items
}

TEST_F(ControlKindsTest, TypingAcceptingAndComboListSendTextEventsToTheItem) {
  // Typing one character yields a should-change event, then a did-change event, both from item 7's
  // own target.
  TD_Type(W(7), "3");
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[0].kind, UInt32(kEventTextShouldChangeInRange));
  EXPECT_EQ(gEvents[1].kind, UInt32(kEventTextDidChange));
  EXPECT_EQ(gEvents[1].item, 7);
  CFStringRef text = nullptr;
  ASSERT_EQ(CopyControlTitleAsCFString(Item(7), &text), noErr);
  EXPECT_EQ(CFStringGetIntValue(text), 3);
  CFRelease(text);
  gEvents.clear();
  TD_Accept(W(7));
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].eventClass, UInt32(kEventClassTextField));
  EXPECT_EQ(gEvents[0].kind, UInt32(kEventTextAccepted));

  gEvents.clear();
  auto *combo = qobject_cast<QComboBox *>(W(8));
  ASSERT_NE(combo, nullptr);
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);  // opens the list
  QTest::qWait(50);
  // Emits the signal directly rather than clicking an entry in the opened list.
  emit combo->activated(1);  // the user's choice of the list's second item
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].eventClass, UInt32(kEventClassHIComboBox));
  EXPECT_EQ(gEvents[0].kind, UInt32(kEventComboBoxListItemSelected));
  ASSERT_EQ(CopyControlTitleAsCFString(Item(8), &text), noErr);
  // The combo's title becomes the text of the chosen list item.
  EXPECT_TRUE(CFStringCompare(text, CFSTR("1.00"), 0) == kCFCompareEqualTo);
  CFRelease(text);
}

TEST_F(ControlKindsTest, SliderRunsItsActionWhileDraggedAndHitsOnRelease) {
  SetControlAction(Item(10), RecordAction);
  auto *slider = qobject_cast<QSlider *>(W(10));
  // Holding the slider down makes moves count as tracking. The action runs on each move, and the
  // hit waits for the release.
  slider->setSliderDown(true);
  slider->triggerAction(QAbstractSlider::SliderMove);
  slider->setSliderPosition(30);
  slider->setSliderPosition(60);
  EXPECT_GE(gActionParts.size(), 2u);
  EXPECT_TRUE(Hits().empty());
  // The control's value already follows the drag before release.
  EXPECT_EQ(GetControl32BitValue(Item(10)), 60);
  slider->setSliderDown(false);  // released
  ASSERT_EQ(Hits().size(), 1u);
  EXPECT_EQ(Hits()[0].item, 10);
}

TEST_F(ControlKindsTest, LittleArrowsHeldRepeatTheirPart) {
  SetControlAction(Item(11), RecordAction);
  auto *up = W(11)->findChild<QToolButton *>("up");
  ASSERT_NE(up, nullptr);
  // Holding for 600 ms lets the repeat fire several times, and releasing gives one hit.
  QTest::mousePress(up, Qt::LeftButton, Qt::NoModifier, up->rect().center());
  QTest::qWait(600);
  QTest::mouseRelease(up, Qt::LeftButton, Qt::NoModifier, up->rect().center());
  ASSERT_GE(gActionParts.size(), 3u);
  for (SInt16 part : gActionParts) EXPECT_EQ(part, kControlUpButtonPart);
  EXPECT_EQ(Hits().size(), 1u);
}

TEST_F(ControlKindsTest, InactiveControlsTakeNoInputAndHelpTagsAreToolTips) {
  // An inactive control maps to a disabled widget, so the click below raises no hit.
  DeactivateControl(Item(1));
  EXPECT_FALSE(W(1)->isEnabled());
  TD_Click(W(1));
  EXPECT_TRUE(Hits().empty());
  ActivateControl(Item(1));
  EXPECT_TRUE(W(1)->isEnabled());
  EXPECT_EQ(W(1)->toolTip(), "Accept");
  HMHelpContentRec help{};
  help.version = kMacHelpVersion;
  help.content[0].contentType = kHMCFStringContent;
  help.content[0].u.tagCFString = CFSTR("Stop cleaning");
  // The second content slot is marked empty, so only the first string becomes the tool tip.
  help.content[1].contentType = kHMNoContent;
  ASSERT_EQ(HMSetControlHelpContent(Item(2), &help), noErr);
  EXPECT_EQ(W(2)->toolTip(), "Stop cleaning");
}

TEST_F(ControlKindsTest, ReturnPressesTheDefaultButtonAndEscapeTheCancelButton) {
  ASSERT_EQ(SetWindowDefaultButton(window, Item(1)), noErr);
  ASSERT_EQ(SetWindowCancelButton(window, Item(2)), noErr);
  // Focus is on the check box, not a button, so Return and Escape go to the window's default and
  // cancel buttons.
  W(3)->setFocus();
  QTest::keyClick(W(3), Qt::Key_Return);
  ASSERT_EQ(Hits().size(), 1u);
  EXPECT_EQ(Hits()[0].item, 1);
  gEvents.clear();
  QTest::keyClick(W(3), Qt::Key_Escape);
  ASSERT_EQ(Hits().size(), 1u);
  EXPECT_EQ(Hits()[0].item, 2);
  // In an edit text Return accepts the text and presses nothing.
  gEvents.clear();
  TD_Accept(W(7));
  EXPECT_TRUE(Hits().empty());
}

TEST_F(ControlKindsTest, BoundsFollowTheWidgetAndFocusShows) {
  // processEvents lets the resize and layout apply before the bounds are read.
  widget->resize(600, 500);
  QApplication::processEvents();
  Rect bounds{};
  GetControlBounds(Item(10), &bounds);
  const QWidget *slider = W(10);
  const QPoint at = slider->mapTo(widget.get(), QPoint(0, 0));
  // Bounds are in the window widget's coordinates, the slider's offset within it.
  EXPECT_EQ(bounds.left, at.x());
  EXPECT_EQ(bounds.top, at.y());
  EXPECT_EQ(bounds.right - bounds.left, slider->width());
  ASSERT_EQ(SetKeyboardFocus(window, Item(7), kControlFocusNextPart), noErr);
  // Any of the three focus reports counts as the edit text having focus.
  EXPECT_TRUE(W(7)->hasFocus() || QApplication::focusWidget() == W(7) || W(7)->window()->focusWidget() == W(7));
}

TEST_F(ControlKindsTest, SimulatedClicksTakeTheUsersRoad) {
  ControlPartCode part = 0;
  // The simulated click goes the way a user's click does: one hit, and the check box turns from 0
  // to 1.
  ASSERT_EQ(HIViewSimulateClick(Item(3), 0, 0, &part), noErr);
  ASSERT_EQ(Hits().size(), 1u);
  EXPECT_EQ(GetControl32BitValue(Item(3)), 1);
  gEvents.clear();
  ControlRef second = nullptr;
  // The second sub-control of the radio group. Its hit is reported under the group's id, 4, and
  // the group's value becomes 2.
  ASSERT_EQ(GetIndexedSubControl(Item(4), 2, &second), noErr);
  ASSERT_EQ(HIViewSimulateClick(second, 0, 0, &part), noErr);
  ASSERT_EQ(Hits().size(), 1u);
  EXPECT_EQ(Hits()[0].item, 4);
  EXPECT_EQ(GetControl32BitValue(Item(4)), 2);
}

}  // namespace
