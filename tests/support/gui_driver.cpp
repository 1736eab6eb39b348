// The GUI tests' driver.
#include "support/gui_driver.h"

#include "platform/core/event_loop.h"
#include "platform/core/navigation_services.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/nib_controls_qt.h"

#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWindow>
#include <QRadioButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <algorithm>

QApplication &TD_App() {
  // These are static because QApplication keeps argc and argv for its whole lifetime; the
  // application is made once and then reused.
  static int argc = 1;
  static char name[] = "gui_test";
  static char *argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  return *static_cast<QApplication *>(QApplication::instance());
}

QWidget *TD_FindControl(WindowRef window, SInt32 item, OSType signature) {
  // A control is found by the pair of signature and item number.
  return PL_GetControlWidget(window, HIViewID{signature, item});
}

void TD_Click(QWidget *widget) {
  if (widget == nullptr) return;
  QApplication::processEvents();  // pending layouts place the widget first
  // Check boxes and radio buttons take clicks on their box and text only, at the left of a stretched widget.
  const bool boxed = qobject_cast<QCheckBox *>(widget) != nullptr || qobject_cast<QRadioButton *>(widget) != nullptr;
  // A check box 300 pixels wide is clicked at x 8, and one 10 pixels wide at x 5. Other widgets
  // are clicked at their centre.
  const QPoint at = boxed ? QPoint(std::min(8, widget->width() / 2), widget->height() / 2) : widget->rect().center();
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void TD_ClickTab(QWidget *tabBar, int tab) {
  auto *bar = qobject_cast<QTabBar *>(tabBar);
  // tab counts from 1. Anything other than a QTabBar is ignored.
  if (bar != nullptr) QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab - 1).center());
}

void TD_Type(QWidget *widget, const std::string &text) {
  if (widget == nullptr) return;
  // Focus is set as a mouse click would set it, so widgets that react to focus see the keys as
  // typed text.
  widget->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(widget, QString::fromStdString(text));
}

void TD_Accept(QWidget *widget) {
  if (widget != nullptr) QTest::keyClick(widget, Qt::Key_Return);
}

bool TD_ChoosePopupItem(QWidget *popup, int item, int subItem) {
  auto *button = qobject_cast<QPushButton *>(popup);
  QMenu *menu = button != nullptr ? button->menu() : nullptr;
  if (menu == nullptr) return false;
  emit menu->aboutToShow();  // the menu is built as it opens
  const QList<QAction *> actions = menu->actions();
  // item and subItem count from 1, and a subItem of 0 or less chooses the top-level action itself.
  // Out-of-range numbers, disabled actions and separators return false without triggering
  // anything.
  if (item < 1 || item > actions.size()) return false;
  QAction *action = actions[item - 1];
  if (subItem > 0) {
    QMenu *sub = action->menu();
    if (sub == nullptr || subItem > sub->actions().size()) return false;
    action = sub->actions()[subItem - 1];
  }
  if (!action->isEnabled() || action->isSeparator()) return false;
  action->trigger();
  return true;
}

void TD_AnswerNextAlert(SInt16 item) { PL_SetNextAlertAnswer(item); }

namespace {
std::string gNextPath;
OSStatus AnswerOnce(const PL_ChooseFileRequest *, std::string *chosenPath) {
  // The proc removes itself first, so only the next file chooser is answered. Later choosers go
  // back to the normal path.
  PL_SetChooseFileProc(nullptr);
  // An empty path answers as if the user had cancelled.
  if (gNextPath.empty()) return userCanceledErr;
  *chosenPath = gNextPath;
  return noErr;
}
}  // namespace

void TD_AnswerNextFileChooser(const std::string &path) {
  gNextPath = path;
  PL_SetChooseFileProc(AnswerOnce);
}

bool TD_DropFiles(QWidget *target, const std::vector<std::string> &paths) {
  if (target == nullptr) return false;
  QApplication::processEvents();
  QWidget *top = target->window();
  QWindow *window = top->windowHandle();
  if (window == nullptr) return false;
  QMimeData mime;
  QList<QUrl> urls;
  for (const std::string &p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
  mime.setUrls(urls);
  // The drag enters near the window's bottom-left corner and then moves over the target's centre,
  // both in the top-level widget's coordinates. This way the window sees a drag arriving from
  // outside before it reaches the target.
  const QPoint outside(3, top->height() - 3);
  const QPoint over = target->mapTo(top, target->rect().center());
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(outside, offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  QDragMoveEvent move(over, offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &move);
  // A rejected move is ended with a leave event, so the window drops its drag state, and the
  // function returns false.
  if (!move.isAccepted()) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(window, &leave);
    return false;
  }
  QDropEvent drop(QPointF(over), offered, &mime, Qt::LeftButton, Qt::NoModifier);
  // The drop asks for a copy of the files, not a move.
  drop.setDropAction(Qt::CopyAction);
  QApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

bool TD_RunUntil(const std::function<bool()> &done, double timeoutSeconds) {
  QElapsedTimer clock;
  clock.start();
  // done is checked before each round, so a condition that already holds returns true at once
  // without processing any events.
  while (!done()) {
    // A timeout of 2.5 seconds allows 2500 milliseconds.
    if (clock.elapsed() > qint64(timeoutSeconds * 1000)) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Platform events are dispatched after Qt's, in each round of the loop.
    PL_DispatchPendingEvents(nullptr);
    QTest::qWait(5);
  }
  return true;
}
