// Window Manager stand-in over Qt top-level widgets.
#include "platform/ui/window_manager_qt.h"

#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/ui/menu_bar_qt.h"
#include "platform/ui/nib_controls_qt.h"
#include "platform/ui/window_pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QKeyEvent>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

struct OpaqueWindowPtr;

namespace {

class WindowWidget;

struct WindowRecord {
  WindowClass windowClass = 0;
  WindowAttributes attributes = 0;
  WindowWidget *widget = nullptr;
  EventTargetRef target = nullptr;
  EventHandlerRef standardHandler = nullptr;
  CFStringRef title = nullptr;
  bool closesOnEscape = false;
  bool placedByDefault = false;  // placed with no stored place (placed again when the main window is)
  QPoint placedAt;               // where it was placed last: a floating window the user moved stays there
};

// Front first.
std::vector<WindowRecord *> gWindows;

WindowRecord *Find(WindowRef window) {
  auto *record = reinterpret_cast<WindowRecord *>(window);
  return std::find(gWindows.begin(), gWindows.end(), record) != gWindows.end() ? record : nullptr;
}
WindowRef RefOf(WindowRecord *record) { return reinterpret_cast<WindowRef>(record); }

// The front window a window replaced when it came to the front, and since when it is in front.
WindowRecord *gReplacedFront = nullptr;
QElapsedTimer gFrontSince;
bool gHeldForMenus = false;  // the replaced window is in front while the menus are used

void MoveToFront(WindowRecord *record) {
  auto it = std::find(gWindows.begin(), gWindows.end(), record);
  if (it == gWindows.end()) return;
  gWindows.erase(it);
  gWindows.insert(gWindows.begin(), record);
}

void BringToFront(WindowRecord *record) {
  if (!gWindows.empty() && gWindows.front() != record) {
    gReplacedFront = gWindows.front();
    gFrontSince.restart();
  }
  MoveToFront(record);
}

Rect ToRect(const QRect &r);
WindowRecord *Find(WindowRef window);
WindowRef RefOf(WindowRecord *record);
void BringToFront(WindowRecord *record);
void PlaceAgainBesideMain(WindowRecord *main);
void KeepFloatingWindowsClearSoon();

// A window event with the window as direct object; `fill` sets further parameters before the sending and
// `read` reads what the handlers left in the event after it. The handlers' result.
template <class Fill, class Read>
OSStatus SendWindowEvent(WindowRecord *record, UInt32 eventClass, UInt32 kind, Fill fill, Read read) {
  EventRef event = nullptr;
  if (CreateEvent(nullptr, eventClass, kind, 0, kEventAttributeNone, &event) != noErr) return eventNotHandledErr;
  WindowRef window = RefOf(record);
  SetEventParameter(event, eventClass == kEventClassWindow ? EventParamName(kEventParamDirectObject) : EventParamName(kEventParamWindowRef),
                    typeWindowRef, sizeof window, &window);
  fill(event);
  OSStatus result = SendEventToEventTarget(event, record->target);
  read(event, result);
  ReleaseEvent(event);
  return result;
}
template <class Fill>
OSStatus SendWindowEvent(WindowRecord *record, UInt32 eventClass, UInt32 kind, Fill fill) {
  return SendWindowEvent(record, eventClass, kind, fill, [](EventRef, OSStatus) {});
}
OSStatus SendWindowEvent(WindowRecord *record, UInt32 kind) {
  return SendWindowEvent(record, kEventClassWindow, kind, [](EventRef) {});
}

// The close box asks the window's handlers, as a Carbon close event would; Qt itself never closes it. The
// user's activation, moves, resizes, drawing and mouse drags become window events.
class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(WindowRecord *record) : record_(record) {
    resizeRest_.setSingleShot(true);
    connect(&resizeRest_, &QTimer::timeout, this, [this] { SendWindowEvent(record_, kEventWindowResizeCompleted); });
  }
  bool inCloseEvent = false;

 protected:
  void changeEvent(QEvent *event) override {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || Find(RefOf(record_)) == nullptr) return;
    if (isActiveWindow()) {
      BringToFront(record_);
      SendWindowEvent(record_, kEventWindowActivated);
      PL_UpdateMenuBarEnabling();
    } else {
      SendWindowEvent(record_, kEventWindowDeactivated);
    }
  }

  void showEvent(QShowEvent *event) override {
    QWidget::showEvent(event);
    for (UInt32 kind : {UInt32(kEventWindowGetMinimumSize), UInt32(kEventWindowGetMaximumSize)}) {
      Point size{0, 0};
      SendWindowEvent(record_, kEventClassWindow, kind, [](EventRef) {}, [&](EventRef e, OSStatus result) {
        if (result == noErr)
          GetEventParameter(e, kEventParamDimensions, typeQDPoint, nullptr, sizeof size, nullptr, &size);
      });
      if (size.h <= 0 || size.v <= 0) continue;
      if (kind == kEventWindowGetMinimumSize) setMinimumSize(size.h, size.v);
      else setMaximumSize(size.h, size.v);
    }
    // The main window's place and size are final once it shows.
    PlaceAgainBesideMain(record_);
    if (record_->windowClass != kFloatingWindowClass) KeepFloatingWindowsClearSoon();
  }

  void moveEvent(QMoveEvent *event) override {
    QWidget::moveEvent(event);
    BoundsChanged(QRect(event->oldPos(), size()), kWindowBoundsChangeOriginChanged);
  }

  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    if (!adjusting_) {
      // A handler may change the size it is offered.
      Rect bounds = ToRect(geometry());
      const Rect offered = bounds;
      SendWindowEvent(
          record_, kEventClassWindow, kEventWindowBoundsChanging,
          [&](EventRef e) {
            SetEventParameter(e, kEventParamCurrentBounds, typeQDRectangle, sizeof bounds, &bounds);
            const Rect original = ToRect(QRect(pos(), event->oldSize()));
            SetEventParameter(e, kEventParamOriginalBounds, typeQDRectangle, sizeof original, &original);
            UInt32 attributes = kWindowBoundsChangeSizeChanged | kWindowBoundsChangeUserResize;
            SetEventParameter(e, kEventParamAttributes, typeUInt32, sizeof attributes, &attributes);
          },
          [&](EventRef e, OSStatus result) {
            if (result == noErr)
              GetEventParameter(e, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof bounds, nullptr, &bounds);
          });
      if (std::memcmp(&bounds, &offered, sizeof bounds) != 0 && bounds.right > bounds.left && bounds.bottom > bounds.top) {
        adjusting_ = true;
        resize(bounds.right - bounds.left, bounds.bottom - bounds.top);
        adjusting_ = false;
      }
    }
    BoundsChanged(QRect(pos(), event->oldSize()), kWindowBoundsChangeSizeChanged);
    resizeRest_.start(250);
  }

  void paintEvent(QPaintEvent *event) override {
    QWidget::paintEvent(event);
    SendWindowEvent(record_, kEventWindowDrawContent);
  }

  void mouseMoveEvent(QMouseEvent *event) override {
    QWidget::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton) SendMouse(kEventMouseDragged, event);
  }

  void mouseReleaseEvent(QMouseEvent *event) override {
    QWidget::mouseReleaseEvent(event);
    SendMouse(kEventMouseUp, event);
  }

 private:
  void BoundsChanged(const QRect &previous, UInt32 attributes) {
    const Rect current = ToRect(geometry()), before = ToRect(previous);
    SendWindowEvent(record_, kEventClassWindow, kEventWindowBoundsChanged, [&](EventRef e) {
      SetEventParameter(e, kEventParamCurrentBounds, typeQDRectangle, sizeof current, &current);
      SetEventParameter(e, kEventParamPreviousBounds, typeQDRectangle, sizeof before, &before);
      SetEventParameter(e, kEventParamAttributes, typeUInt32, sizeof attributes, &attributes);
    });
  }

  void SendMouse(UInt32 kind, QMouseEvent *event) {
    const QPoint global = event->globalPosition().toPoint();
    const Point where{SInt16(global.y()), SInt16(global.x())};
    SendWindowEvent(record_, kEventClassMouse, kind, [&](EventRef e) {
      SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof where, &where);
    });
  }

  QTimer resizeRest_;
  bool adjusting_ = false;

 protected:
  bool event(QEvent *event) override {
    // Escape is the window's own when it closes on it: a menu item's Escape (every window carries the menu
    // bar's shortcuts), enabled or not, must not take the key first.
    if (event->type() == QEvent::ShortcutOverride && record_->closesOnEscape) {
      auto *key = static_cast<QKeyEvent *>(event);
      if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        event->accept();
        return true;
      }
    }
    return QWidget::event(event);
  }

  void keyPressEvent(QKeyEvent *event) override {
    if (record_->closesOnEscape && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }

  void closeEvent(QCloseEvent *event) override {
    event->ignore();
    EventRef close = nullptr;
    if (CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, kEventAttributeNone, &close) != noErr) return;
    WindowRef window = RefOf(record_);
    SetEventParameter(close, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
    inCloseEvent = true;
    SendEventToEventTarget(close, record_->target);
    ReleaseEvent(close);
    // The record may be gone now; the widget itself stays until Qt has returned from this event.
    inCloseEvent = false;
  }

 private:
  WindowRecord *record_;
};

OSStatus StandardWindowHandler(EventHandlerCallRef, EventRef event, void *userData) {
  if (GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowClose) {
    DisposeWindow(static_cast<WindowRef>(userData));
    return noErr;
  }
  return eventNotHandledErr;
}

OSStatus CopyTitle(WindowRef window, CFStringRef *outString) {
  WindowRecord *record = Find(window);
  if (record == nullptr) return errInvalidWindowRef;
  *outString = CFStringCreateCopy(nullptr, record->title != nullptr ? record->title : CFSTR(""));
  return *outString != nullptr ? noErr : memFullErr;
}

OSStatus SetTitle(WindowRef window, CFStringRef title) {
  WindowRecord *record = Find(window);
  if (record == nullptr) return errInvalidWindowRef;
  CFStringRef copy = CFStringCreateCopy(nullptr, title);
  if (copy == nullptr) return memFullErr;
  if (record->title != nullptr) CFRelease(record->title);
  record->title = copy;
  char buffer[1024] = {};
  CFStringGetCString(copy, buffer, sizeof buffer, kCFStringEncodingUTF8);
  record->widget->setWindowTitle(QString::fromUtf8(buffer));
  return noErr;
}

void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "brizel";
  static char *argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

bool ClassMatches(const WindowRecord *record, WindowClass windowClass, Boolean mustBeVisible) {
  if (windowClass != kAllWindowClasses && record->windowClass != windowClass) return false;
  return !mustBeVisible || record->widget->isVisible();
}

Rect ToRect(const QRect &r) {
  return Rect{SInt16(r.top()), SInt16(r.left()), SInt16(r.top() + r.height()), SInt16(r.left() + r.width())};
}

}  // namespace

OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect *contentBounds,
                         WindowRef *outWindow) {
  if (outWindow == nullptr) return paramErr;
  *outWindow = nullptr;
  if (contentBounds == nullptr) return paramErr;
  EnsureApplication();
  auto record = std::make_unique<WindowRecord>();
  record->windowClass = windowClass;
  record->attributes = attributes;
  OSStatus err = PL_CreateEventTarget(GetApplicationEventTarget(), &record->target);
  if (err != noErr) return err;
  const EventTypeSpec close{kEventClassWindow, kEventWindowClose};
  err = InstallEventHandler(record->target, StandardWindowHandler, 1, &close, record.get(), &record->standardHandler);
  if (err != noErr) {
    PL_DisposeEventTarget(record->target);
    return err;
  }
  PL_InstallWindowManager();
  record->widget = new WindowWidget(record.get());
  Qt::WindowFlags flags = Qt::Window;
  // A floating window floats above the document windows, as the status window must stay seen.
  if (windowClass == kFloatingWindowClass || windowClass == kUtilityWindowClass)
    flags = Qt::Tool | Qt::WindowStaysOnTopHint;
  record->widget->setWindowFlags(flags);
  record->widget->setGeometry(contentBounds->left, contentBounds->top, contentBounds->right - contentBounds->left,
                              contentBounds->bottom - contentBounds->top);
  gWindows.insert(gWindows.begin(), record.get());
  PL_MenuBarJoinWindow(record->widget, nullptr);
  *outWindow = RefOf(record.release());
  PL_NewRootView(*outWindow);
  return noErr;
}

OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef *outWindow) {
  if (outWindow == nullptr) return paramErr;
  *outWindow = nullptr;
  if (inNibRef == nullptr || inName == nullptr) return paramErr;
  EnsureApplication();
  QWidget *content = nullptr;
  OSStatus err = PL_LoadNibWindowWidget(inNibRef, inName, &content);
  if (err != noErr) return err;
  const QSize size = content->size().isEmpty() ? content->sizeHint() : content->size();
  const Rect bounds{0, 0, SInt16(std::max(size.height(), 1)), SInt16(std::max(size.width(), 1))};
  WindowRef window = nullptr;
  // A nib window is a document window unless its widget names the floating class.
  const WindowClass windowClass =
      content->property("windowClass").toString() == QLatin1String("floating") ? kFloatingWindowClass
                                                                                : kDocumentWindowClass;
  err = CreateNewWindow(windowClass, kWindowCloseBoxAttribute, &bounds, &window);
  if (err != noErr) {
    delete content;
    return err;
  }
  WindowRecord *record = Find(window);
  const QString title = content->windowTitle();
  // The window's layout holds the content (and the menu bar above it in the window that shows the bar).
  auto *layout = new QVBoxLayout(record->widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content);
  content->setMinimumSize(content->minimumSizeHint().expandedTo(content->minimumSize()));
  PL_MenuBarJoinWindow(record->widget, content->property("showsMenuBar").toBool() ? layout : nullptr);
  record->widget->resize(size.width(), size.height() + (layout->menuBar() != nullptr ? layout->menuBar()->sizeHint().height() : 0));
  err = PL_AttachNibControls(window, content, record->target);
  PL_NewRootView(window);
  if (err == noErr && !title.isEmpty()) {
    CFStringRef cfTitle = CFStringCreateWithCString(nullptr, title.toUtf8().constData(), kCFStringEncodingUTF8);
    err = cfTitle != nullptr ? SetTitle(window, cfTitle) : OSStatus(memFullErr);
    if (cfTitle != nullptr) CFRelease(cfTitle);
  }
  if (err != noErr) {
    DisposeWindow(window);
    return err;
  }
  *outWindow = window;
  return noErr;
}

void DisposeWindow(WindowRef window) {
  WindowRecord *record = Find(window);
  if (record == nullptr) return;
  // The controls refer to widgets that go with the window. Every window's controls go, made by a nib or not:
  // a later window given the same address must not find them as its own.
  if (PL_HasNibControls(window))
    PL_DetachNibControls(window);
  else
    PL_DisposeWindowControls(window);
  gWindows.erase(std::find(gWindows.begin(), gWindows.end(), record));
  if (gReplacedFront == record) gReplacedFront = nullptr;
  PL_DisposeEventTarget(record->target);
  PL_MenuBarLeaveWindow(record->widget);
  record->widget->hide();
  // A widget cannot be deleted inside its own close event.
  if (record->widget->inCloseEvent)
    record->widget->deleteLater();
  else
    delete record->widget;
  if (record->title != nullptr) CFRelease(record->title);
  delete record;
}

void ShowWindow(WindowRef window) {
  if (WindowRecord *record = Find(window)) record->widget->show();
}

void HideWindow(WindowRef window) {
  if (WindowRecord *record = Find(window)) record->widget->hide();
}

Boolean IsWindowVisible(WindowRef window) {
  WindowRecord *record = Find(window);
  return record != nullptr && record->widget->isVisible();
}

void SelectWindow(WindowRef window) {
  WindowRecord *record = Find(window);
  if (record == nullptr) return;
  BringToFront(record);
  record->widget->raise();
  record->widget->activateWindow();
}

OSStatus GetWindowClass(WindowRef window, WindowClass *outClass) {
  WindowRecord *record = Find(window);
  if (record == nullptr) return errInvalidWindowRef;
  if (outClass == nullptr) return paramErr;
  *outClass = record->windowClass;
  return noErr;
}

OSStatus GetWindowAttributes(WindowRef window, WindowAttributes *outAttributes) {
  WindowRecord *record = Find(window);
  if (record == nullptr) return errInvalidWindowRef;
  if (outAttributes == nullptr) return paramErr;
  *outAttributes = record->attributes;
  return noErr;
}

WindowRef GetFrontWindowOfClass(WindowClass windowClass, Boolean mustBeVisible) {
  for (WindowRecord *record : gWindows)
    if (ClassMatches(record, windowClass, mustBeVisible)) return RefOf(record);
  return nullptr;
}

WindowRef GetNextWindowOfClass(WindowRef window, WindowClass windowClass, Boolean mustBeVisible) {
  auto it = std::find(gWindows.begin(), gWindows.end(), reinterpret_cast<WindowRecord *>(window));
  if (it == gWindows.end()) return nullptr;
  for (++it; it != gWindows.end(); ++it)
    if (ClassMatches(*it, windowClass, mustBeVisible)) return RefOf(*it);
  return nullptr;
}

void PL_MenuBarPressedIn(QWidget *barWindow) {
  // Within this time of the activation the press is the one that activated the window.
  constexpr qint64 kActivatingPressMs = 1000;
  if (gWindows.empty() || gWindows.front()->widget != barWindow || gReplacedFront == nullptr) return;
  WindowRecord *before = Find(RefOf(gReplacedFront));
  if (before == nullptr || !before->widget->isVisible() || before->windowClass == kFloatingWindowClass) return;
  if (!gFrontSince.isValid() || gFrontSince.elapsed() > kActivatingPressMs) return;
  MoveToFront(before);
  gHeldForMenus = true;
}

void PL_MenuBarMenusClosed() {
  if (!gHeldForMenus) return;
  // After the chosen command has run: Qt triggers it once its menu has closed.
  QTimer::singleShot(0, qApp, [] {
    if (!gHeldForMenus) return;
    gHeldForMenus = false;
    for (WindowRecord *record : gWindows)
      if (record->widget->isActiveWindow()) {
        MoveToFront(record);
        break;
      }
    PL_UpdateMenuBarEnabling();
  });
}

void PL_SetWindowClosesOnEscape(WindowRef window, Boolean closes) {
  if (WindowRecord *record = Find(window)) record->closesOnEscape = closes;
}

WindowRef FrontNonFloatingWindow() {
  for (WindowRecord *record : gWindows)
    if (record->windowClass != kFloatingWindowClass && record->widget->isVisible()) return RefOf(record);
  return nullptr;
}

EventTargetRef GetWindowEventTarget(WindowRef window) {
  WindowRecord *record = Find(window);
  return record != nullptr ? record->target : nullptr;
}

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect *globalBounds) {
  WindowRecord *record = Find(window);
  if (record == nullptr) return errInvalidWindowRef;
  if (globalBounds == nullptr) return paramErr;
  *globalBounds = ToRect(regionCode == kWindowStructureRgn ? record->widget->frameGeometry()
                                                           : record->widget->geometry());
  return noErr;
}

void MoveWindow(WindowRef window, SInt16 hGlobal, SInt16 vGlobal, Boolean front) {
  WindowRecord *record = Find(window);
  if (record == nullptr) return;
  QRect geometry = record->widget->geometry();
  geometry.moveTopLeft(QPoint(hGlobal, vGlobal));
  record->widget->setGeometry(geometry);
  if (front) SelectWindow(window);
}

void SizeWindow(WindowRef window, SInt16 width, SInt16 height, Boolean) {
  WindowRecord *record = Find(window);
  if (record == nullptr || width <= 0 || height <= 0) return;
  QRect geometry = record->widget->geometry();
  geometry.setSize(QSize(width, height));
  record->widget->setGeometry(geometry);
}

OSStatus PL_GetMainScreenBounds(Rect *bounds) {
  if (bounds == nullptr) return paramErr;
  EnsureApplication();
  QScreen *screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return errInvalidWindowRef;
  *bounds = ToRect(screen->availableGeometry());
  return noErr;
}

namespace {

// The frame a window manager adds, while the window is not shown (or the platform draws none): a title bar
// and thin borders, on the large side so that a title bar placed with it is on screen whatever the theme.
constexpr QMargins kEstimatedFrame{4, 32, 4, 4};
constexpr int kGap = 16;          // between a window and the main window, and each cascade step
constexpr int kCascadeSteps = 8;

QMargins FrameMargins(const QWidget *widget) {
  const QRect frame = widget->frameGeometry(), content = widget->geometry();
  // Only a frame with a title bar is a window manager's (the offscreen platform reports borders alone).
  if (!widget->isVisible() || frame.top() >= content.top()) return kEstimatedFrame;
  return QMargins(content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
                  frame.bottom() - content.bottom());
}

// The window that shows the menu bar; NULL before it has one.
QWidget *MainWindowWidget() {
  QMenuBar *bar = PL_GetMenuBarWidget();
  if (bar == nullptr) return nullptr;
  QWidget *top = bar->window();
  for (WindowRecord *record : gWindows)
    if (record->widget == top) return top;
  return nullptr;
}

PL_Placement PlacementFor(QWidget *widget, const Point *stored) {
  PL_Placement placement;
  QWidget *main = MainWindowWidget();
  QScreen *screen = stored != nullptr ? QGuiApplication::screenAt(QPoint(stored->h, stored->v)) : nullptr;
  if (screen == nullptr && main != nullptr && main != widget) screen = main->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) placement.available = screen->availableGeometry();
  placement.frame = FrameMargins(widget);
  placement.content = widget->size();
  placement.minimum = widget->minimumSize().expandedTo(widget->minimumSizeHint()).expandedTo(QSize(1, 1));
  placement.stored = stored != nullptr;
  if (stored != nullptr) placement.storedTopLeft = QPoint(stored->h, stored->v);
  placement.secondary = main != nullptr && main != widget;
  if (placement.secondary) {
    placement.mainFrame = QRect(main->geometry()).marginsAdded(FrameMargins(main));
    placement.mainMenuBarBottom = main->geometry().top() + PL_GetMenuBarWidget()->sizeHint().height();
  }
  // Other windows already where a new one would go.
  for (WindowRecord *record : gWindows)
    if (record->widget != widget && record->widget->isVisible()) placement.taken.push_back(record->widget->pos());
  return placement;
}

// A window whose smallest size is larger than the screen (a small screen, a large scale factor) shows its
// content in a scroll area, so that the window fits and all of its content can still be reached.
bool ScrollIfTooLarge(WindowRecord *record, const PL_Placement &placement) {
  const QSize room = placement.available.size().shrunkBy(placement.frame) - QSize(0, placement.floatingStrip);
  if (placement.minimum.width() <= room.width() && placement.minimum.height() <= room.height()) return false;
  auto *layout = qobject_cast<QVBoxLayout *>(record->widget->layout());
  if (layout == nullptr || layout->count() != 1) return false;
  QWidget *content = layout->itemAt(0)->widget();
  if (content == nullptr || qobject_cast<QScrollArea *>(content) != nullptr) return false;
  auto *scroll = new QScrollArea(record->widget);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  delete layout->replaceWidget(content, scroll);
  scroll->setWidget(content);
  layout->activate();
  return true;
}

// The program's other visible windows (its windows and the help viewer): each one's frame, and the part of
// it that must stay seen above all (its title bar, and the menu bar of the window that has it).
struct OtherWindow {
  QRect frame;
  QRect bars;
};
std::vector<OtherWindow> OtherWindows(const QWidget *except, const QWidget *alsoExcept = nullptr) {
  std::vector<OtherWindow> windows;
  const auto add = [&](QWidget *widget) {
    const QMargins margins = FrameMargins(widget);
    const QRect frame = QRect(widget->geometry()).marginsAdded(margins);
    int barsBottom = widget->geometry().top();
    if (QMenuBar *bar = PL_GetMenuBarWidget(); bar != nullptr && bar->window() == widget)
      barsBottom += bar->height();
    windows.push_back(OtherWindow{frame, QRect(frame.topLeft(), QPoint(frame.right(), barsBottom - 1))});
  };
  for (WindowRecord *record : gWindows)
    if (record->widget != except && record->widget != alsoExcept && record->widget->isVisible() &&
        record->windowClass != kFloatingWindowClass)
      add(record->widget);
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top != except && top->isVisible() && top->objectName() == QLatin1String("helpViewer")) add(top);
  return windows;
}

// Where a floating window of frame size `outer` covers the least of the others: a frame rectangle on the
// available area, empty for a screen smaller than the window; *covered says how much it covers (0: none).
QRect ClearestSpot(const PL_Placement &placement, QSize outer, const std::vector<OtherWindow> &others,
                   SInt64 *covered) {
  const QRect available = placement.available;
  std::vector<QPoint> candidates;  // frame top lefts, in the order of preference
  if (placement.secondary) {
    const QRect main = placement.mainFrame;
    candidates.push_back(QPoint(main.right() + 1 + kGap, main.bottom() + 1 - outer.height()));
    candidates.push_back(QPoint(main.left(), main.bottom() + 1 + kGap));
    candidates.push_back(QPoint(main.left() - kGap - outer.width(), main.bottom() + 1 - outer.height()));
    candidates.push_back(QPoint(main.right() + 1 + kGap, main.top()));
  }
  candidates.push_back(QPoint(available.left(), available.bottom() + 1 - outer.height()));
  candidates.push_back(QPoint(available.right() + 1 - outer.width(), available.bottom() + 1 - outer.height()));
  candidates.push_back(QPoint(available.right() + 1 - outer.width(), available.top()));
  candidates.push_back(available.topLeft());
  // Then anywhere on the screen, bottom right first, in steps of the gap.
  for (int y = available.bottom() + 1 - outer.height(); y >= available.top(); y -= kGap)
    for (int x = available.right() + 1 - outer.width(); x >= available.left(); x -= kGap)
      candidates.push_back(QPoint(x, y));
  QRect best;
  SInt64 bestCovered = -1;
  for (const QPoint &at : candidates) {
    const QRect spot(at, outer);
    if (!available.contains(spot)) continue;
    // Where nothing is free, a title or menu bar covered weighs far more than the rest of a window.
    SInt64 amount = 0;
    for (const OtherWindow &other : others) {
      const QRect common = spot.intersected(other.frame), bars = spot.intersected(other.bars);
      if (!common.isEmpty()) amount += SInt64(common.width()) * common.height();
      if (!bars.isEmpty()) amount += SInt64(bars.width()) * bars.height() * 1000;
    }
    if (bestCovered < 0 || amount < bestCovered) {
      best = spot;
      bestCovered = amount;
    }
    if (amount == 0) break;
  }
  if (covered != nullptr) *covered = bestCovered;
  return best;
}

// The frame size a floating window takes on its placement's screen.
QSize FloatingOuterSize(const PL_Placement &placement) {
  const QSize size = placement.content.boundedTo(placement.available.size().shrunkBy(placement.frame))
                         .expandedTo(placement.minimum);
  return size.grownBy(placement.frame);
}

// A floating window placed by default (the status window) floats above the others: it goes where it covers
// none of them, beside the main window or in a corner of the screen, else where it covers the least.
QRect PlaceClear(WindowRecord *record) {
  PL_Placement placement = PlacementFor(record->widget, nullptr);
  SInt64 covered = 0;
  const QRect best = ClearestSpot(placement, FloatingOuterSize(placement), OtherWindows(record->widget), &covered);
  if (covered < 0) return PL_PlaceWindowContent(placement);  // a screen smaller than the window
  return best.marginsRemoved(placement.frame);
}

// A floating window placed by default and left there by the user.
bool FloatsWhereItWasPlaced(const WindowRecord *record) {
  return record->windowClass == kFloatingWindowClass && record->placedByDefault && record->widget->isVisible() &&
         (record->widget->geometry().topLeft() - record->placedAt).manhattanLength() <= 4 * kGap;
}

// The strip a window placed at `content` leaves at the screen's bottom for the floating windows that would
// find no free place beside it and the windows shown (the status window on a small screen): the tallest such
// window's frame and a gap; 0 when each has room elsewhere.
int FloatingStripFor(const WindowRecord *record, const QRect &content, const QMargins &frame) {
  int strip = 0;
  for (WindowRecord *floating : gWindows) {
    if (floating == record || !FloatsWhereItWasPlaced(floating)) continue;
    const PL_Placement placement = PlacementFor(floating->widget, nullptr);
    // The others as they are, this window where it would go.
    std::vector<OtherWindow> others = OtherWindows(floating->widget, record->widget);
    const QRect placed = content.marginsAdded(frame);
    others.push_back(OtherWindow{placed, QRect(placed.topLeft(), QPoint(placed.right(), content.top() - 1))});
    const QSize outer = FloatingOuterSize(placement);
    SInt64 covered = 0;
    ClearestSpot(placement, outer, others, &covered);
    if (covered > 0) strip = std::max(strip, outer.height() + kGap);
  }
  return strip;
}

void Place(WindowRecord *record, const Point *stored) {
  PL_Placement placement = PlacementFor(record->widget, stored);
  if (placement.available.isEmpty()) return;
  // A window that would leave a floating window no free place yields it the bottom of the screen.
  if (record->windowClass != kFloatingWindowClass)
    placement.floatingStrip = FloatingStripFor(record, PL_PlaceWindowContent(placement), placement.frame);
  if (ScrollIfTooLarge(record, placement)) {
    const int strip = placement.floatingStrip;
    placement = PlacementFor(record->widget, stored);
    placement.floatingStrip = strip;
  }
  record->placedByDefault = stored == nullptr;
  const bool clear = stored == nullptr && record->windowClass == kFloatingWindowClass;
  record->widget->setGeometry(clear ? PlaceClear(record) : PL_PlaceWindowContent(placement));
  record->placedAt = record->widget->geometry().topLeft();
  PlaceAgainBesideMain(record);
}

// A window that shows may come under a floating window placed by default: that one moves out of its way,
// unless the user has moved it (a window manager's own small shift of a placed window is no move).
void KeepFloatingWindowsClear() {
  for (WindowRecord *record : gWindows) {
    QWidget *widget = record->widget;
    if (record->windowClass != kFloatingWindowClass || !record->placedByDefault || !widget->isVisible() ||
        (widget->geometry().topLeft() - record->placedAt).manhattanLength() > 4 * kGap)
      continue;
    const QRect frame = QRect(widget->geometry()).marginsAdded(FrameMargins(widget));
    const std::vector<OtherWindow> others = OtherWindows(widget);
    const auto covers = [&](const OtherWindow &other) { return other.frame.intersects(frame); };
    if (std::none_of(others.begin(), others.end(), covers)) continue;
    widget->setGeometry(PlaceClear(record));
    record->placedAt = widget->geometry().topLeft();
  }
}

// Once the window showing has its place (the window manager may still move it).
void KeepFloatingWindowsClearSoon() {
  QTimer::singleShot(0, qApp, [] { KeepFloatingWindowsClear(); });
}

// The windows placed by default before the main window was placed (or took its final size as it showed)
// had nothing, or not its last place, to go beside.
void PlaceAgainBesideMain(WindowRecord *main) {
  if (main->widget != MainWindowWidget()) return;
  for (WindowRecord *other : gWindows)
    if (other != main && other->placedByDefault) Place(other, nullptr);
}


bool Taken(const PL_Placement &placement, QPoint topLeft) {
  return std::any_of(placement.taken.begin(), placement.taken.end(),
                     [&](QPoint other) { return (other - topLeft).manhattanLength() < kGap / 2; });
}

}  // namespace

QRect PL_PlaceWindowContent(const PL_Placement &placement) {
  const QMargins frame = placement.frame;
  // Above the strip kept for floating windows, unless the window cannot be that short.
  QRect available = placement.available;
  if (placement.floatingStrip > 0 &&
      available.height() - placement.floatingStrip - frame.top() - frame.bottom() >= placement.minimum.height())
    available.setBottom(available.bottom() - placement.floatingStrip);
  QSize size = placement.content;
  size.setWidth(std::max(std::min(size.width(), available.width() - frame.left() - frame.right()),
                         placement.minimum.width()));
  size.setHeight(std::max(std::min(size.height(), available.height() - frame.top() - frame.bottom()),
                          placement.minimum.height()));
  const auto frameAt = [&](QPoint topLeft) { return QRect(topLeft, size).marginsAdded(frame); };
  QPoint at;
  if (placement.stored) {
    at = placement.storedTopLeft;
  } else if (placement.secondary) {
    // Right of the main window when it fits on the screen there, else cascaded inside it below the menu bar.
    const QRect main = placement.mainFrame;
    at = QPoint(main.right() + 1 + kGap + frame.left(), main.top() + frame.top());
    for (int step = 0; !available.contains(frameAt(at)) || Taken(placement, at); ++step) {
      if (step == kCascadeSteps) {
        at = QPoint(main.left() + 2 * kGap + frame.left(), placement.mainMenuBarBottom + kGap + frame.top());
        break;
      }
      at = QPoint(main.left() + (2 + step) * kGap + frame.left(),
                  placement.mainMenuBarBottom + (1 + step) * kGap + frame.top());
    }
  } else {
    QRect centred = frameAt(QPoint());
    centred.moveCenter(available.center());
    at = centred.topLeft() + QPoint(frame.left(), frame.top());
  }
  // On the available area; the title bar's edges last, so that they win when the window is too large.
  QRect placed = frameAt(at);
  if (placed.right() > available.right()) placed.moveRight(available.right());
  if (placed.bottom() > available.bottom()) placed.moveBottom(available.bottom());
  if (placed.left() < available.left()) placed.moveLeft(available.left());
  if (placed.top() < available.top()) placed.moveTop(available.top());
  if (placement.secondary && !placement.stored) {
    const QRect bar(placement.mainFrame.topLeft(),
                    QPoint(placement.mainFrame.right(), placement.mainMenuBarBottom - 1));
    if (placed.intersects(bar)) {
      // Below the menu bar, made shorter when needed and possible.
      const int height = std::min(placed.height(), available.bottom() + 1 - placement.mainMenuBarBottom);
      if (height - frame.top() - frame.bottom() >= placement.minimum.height()) {
        placed.moveTop(placement.mainMenuBarBottom);
        placed.setHeight(height);
      }
    }
  }
  return placed.marginsRemoved(frame);
}

void PL_PositionWindow(WindowRef window, const Point *storedTopLeft) {
  if (WindowRecord *record = Find(window)) Place(record, storedTopLeft);
}

QSize PL_RoomForWindowContent(const PL_Placement &placement, int floatingFrameHeight) {
  const QRect available = placement.available;
  // A window beside the main window goes below its menu bar, cascaded by a gap, when its smallest size fits
  // there; else it takes the screen's whole height.
  const int strip = floatingFrameHeight > 0 ? floatingFrameHeight + kGap : 0;
  const auto heightFrom = [&](int top) {
    return available.bottom() + 1 - top - placement.frame.top() - placement.frame.bottom() - strip;
  };
  int height = heightFrom(available.top());
  if (placement.secondary) {
    const int belowBar = heightFrom(std::max(available.top(), placement.mainMenuBarBottom + kGap));
    if (belowBar >= placement.minimum.height()) height = belowBar;
  }
  const int width = available.width() - placement.frame.left() - placement.frame.right();
  return QSize(std::max(width, 0), std::max(height, 0));
}

OSStatus PL_GetWindowRoom(WindowRef window, Point *room) {
  WindowRecord *record = Find(window);
  if (record == nullptr || room == nullptr) return record == nullptr ? OSStatus(errInvalidWindowRef) : OSStatus(paramErr);
  PL_Placement placement = PlacementFor(record->widget, nullptr);
  // The smallest size its handlers allow, which the widget learns only as it shows.
  Point smallest{0, 0};
  SendWindowEvent(record, kEventClassWindow, kEventWindowGetMinimumSize, [](EventRef) {}, [&](EventRef e, OSStatus result) {
    if (result == noErr) GetEventParameter(e, kEventParamDimensions, typeQDPoint, nullptr, sizeof smallest, nullptr, &smallest);
  });
  placement.minimum = placement.minimum.expandedTo(QSize(smallest.h, smallest.v));
  // The floating windows shown (the status window) keep a strip at the bottom, where they go clear of it.
  int floating = 0;
  for (WindowRecord *other : gWindows)
    if (other != record && other->windowClass == kFloatingWindowClass && other->widget->isVisible())
      floating = std::max(floating, QRect(other->widget->geometry()).marginsAdded(FrameMargins(other->widget)).height());
  const QSize size = PL_RoomForWindowContent(placement, floating);
  *room = Point{SInt16(std::clamp(size.height(), 0, 0x7FFF)), SInt16(std::clamp(size.width(), 0, 0x7FFF))};
  return noErr;
}

void PL_PlaceWidgetByDefault(QWidget *widget) {
  const PL_Placement placement = PlacementFor(widget, nullptr);
  if (!placement.available.isEmpty()) widget->setGeometry(PL_PlaceWindowContent(placement));
  KeepFloatingWindowsClearSoon();
}

OSStatus ConstrainWindowToScreen(WindowRef window, WindowRegionCode, WindowConstrainOptions, const Rect *,
                                 Rect *outStructure) {
  WindowRecord *record = Find(window);
  if (record == nullptr) return errInvalidWindowRef;
  QWidget *widget = record->widget;
  QScreen *screen = QGuiApplication::screenAt(widget->frameGeometry().center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    PL_Placement placement = PlacementFor(widget, nullptr);
    placement.available = screen->availableGeometry();
    placement.stored = true;
    placement.storedTopLeft = widget->geometry().topLeft();
    const QRect content = PL_PlaceWindowContent(placement);
    if (content != widget->geometry()) widget->setGeometry(content);
  }
  if (outStructure != nullptr) *outStructure = ToRect(widget->frameGeometry());
  return noErr;
}

QWidget *PL_GetWindowWidget(WindowRef window) {
  WindowRecord *record = Find(window);
  return record != nullptr ? record->widget : nullptr;
}

WindowRef PL_GetWidgetWindow(const QWidget *widget) {
  if (widget == nullptr) return nullptr;
  const QWidget *top = widget->window();
  for (WindowRecord *record : gWindows)
    if (record->widget == top) return RefOf(record);
  return nullptr;
}

void PL_InstallWindowManager() {
  static const PL_WindowProcs procs{CopyTitle, SetTitle};
  PL_SetWindowProcs(&procs);
  PL_InstallWindowPictures();
}
