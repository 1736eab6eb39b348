// Notification Manager stand-in: attention requests as the window manager's urgency hint.
#include "platform/ui/notifications.h"
#include "platform/ui/notifications_internal.h"

#include "platform/ui/menu_bar_qt.h"

#include <QApplication>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>
#include <vector>

std::vector<NMRecPtr> pl_detail::gInstalledNotifications;

namespace {

std::vector<NMRecPtr> &gInstalled = pl_detail::gInstalledNotifications;

// The windows to mark: the one with the menu bar (the project window), else every visible one.
std::vector<QWidget *> WindowsToMark() {
  std::vector<QWidget *> windows;
  if (QMenuBar *bar = PL_GetMenuBarWidget(); bar != nullptr && bar->window()->isVisible()) {
    windows.push_back(bar->window());
    return windows;
  }
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->isVisible() && !top->isMinimized() && top->windowType() != Qt::ToolTip) windows.push_back(top);
  return windows;
}

// Until the window is brought forward (duration 0), when Qt clears the hint; an active window is not marked.
void MarkWindows() {
  if (QCoreApplication::instance() == nullptr) return;
  for (QWidget *window : WindowsToMark()) QApplication::alert(window, 0);
}

// Qt reports the application's switch to the background before it forgets its active window, so a request
// made while that report is handled (a run that ended a moment before the user went elsewhere) would find
// the window still active and mark nothing. The windows are marked again once the switch is through, while
// the request is still installed.
void MarkWindowsAfterTheSwitch() {
  QCoreApplication *app = QCoreApplication::instance();
  if (app == nullptr || QGuiApplication::applicationState() == Qt::ApplicationActive) return;
  QMetaObject::invokeMethod(
      app, [] { if (!gInstalled.empty()) MarkWindows(); }, Qt::QueuedConnection);
}

}  // namespace

OSErr NMInstall(NMRecPtr nmReqPtr) {
  if (nmReqPtr == nullptr || nmReqPtr->qType != nmType) return paramErr;
  if (std::find(gInstalled.begin(), gInstalled.end(), nmReqPtr) == gInstalled.end()) gInstalled.push_back(nmReqPtr);
  MarkWindows();
  MarkWindowsAfterTheSwitch();
  return noErr;
}

OSErr NMRemove(NMRecPtr nmReqPtr) {
  auto it = std::find(gInstalled.begin(), gInstalled.end(), nmReqPtr);
  if (nmReqPtr == nullptr || it == gInstalled.end()) return nmTypErr;
  gInstalled.erase(it);
  return noErr;
}
