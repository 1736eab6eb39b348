// The help book, opened with the desktop's browser, else in the program's own help viewer.
#include "platform/ui/help_book.h"

#include "platform/core/cf_bundle.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"

#include "platform/ui/window_manager_qt.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

namespace {

bool gRecord = false;
std::string gLastPage;
bool gHaveLastPage = false;

bool gInProgram = false;
QPointer<QWidget> gViewer;

std::string HelpFolder() { return PL_MainBundleDirectory() + "/help"; }

// The help pages are plain HTML with links between them, which a text browser shows as well as a web
// browser; one viewer window serves every page. Ctrl+W and Escape close it.
void ShowInProgram(const QUrl &url) {
  if (gViewer == nullptr) {
    gViewer = new QWidget(nullptr, Qt::Window);
    gViewer->setObjectName(QStringLiteral("helpViewer"));
    auto *browser = new QTextBrowser(gViewer);
    browser->setObjectName(QStringLiteral("helpBrowser"));
    browser->setOpenExternalLinks(true);
    auto *layout = new QVBoxLayout(gViewer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    QObject::connect(browser, &QTextBrowser::sourceChanged, gViewer, [browser] {
      const QString title = browser->documentTitle();
      gViewer->setWindowTitle(title.isEmpty() ? QStringLiteral("Brizel Help") : title);
    });
    for (const QKeySequence &key :
         {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)})
      QObject::connect(new QShortcut(key, gViewer), &QShortcut::activated, gViewer, &QWidget::hide);
    gViewer->resize(720, 560);
    PL_PlaceWidgetByDefault(gViewer);
  }
  gViewer->findChild<QTextBrowser *>()->setSource(url);
  gViewer->show();
  gViewer->raise();
  gViewer->activateWindow();
}

}  // namespace

OSStatus AHRegisterHelpBook(const FSRef *appBundleRef) {
  if (appBundleRef == nullptr) return paramErr;
  return QFileInfo(QString::fromStdString(HelpFolder())).isDir() ? OSStatus(noErr) : OSStatus(fnfErr);
}

OSStatus AHGotoPage(CFStringRef, CFStringRef path, CFStringRef anchor) {
  std::string page = path != nullptr ? PL_CFStringToUTF8(path) : std::string();
  if (page.empty()) page = "html/General.html";
  if (page.find("..") != std::string::npos) return paramErr;
  const QString file = QString::fromStdString(HelpFolder() + "/" + page);
  if (!QFileInfo(file).isFile()) return fnfErr;
  if (gRecord) {
    gLastPage = page;
    gHaveLastPage = true;
    return noErr;
  }
  QUrl url = QUrl::fromLocalFile(file);
  if (anchor != nullptr) url.setFragment(QString::fromStdString(PL_CFStringToUTF8(anchor)));
  // Help always answers: where the desktop has no way to open a page (no xdg-open, no browser for it), the
  // program shows it itself.
  const bool launcher = !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
  if (gInProgram || !launcher || !QDesktopServices::openUrl(url)) ShowInProgram(url);
  return noErr;
}

void PL_ShowHelpInProgram(Boolean inProgram) { gInProgram = inProgram != 0; }

void PL_RecordHelpPages(Boolean record) {
  gRecord = record != 0;
  gHaveLastPage = false;
}

CFStringRef PL_CopyLastHelpPage() {
  return gHaveLastPage ? CFStringCreateWithCString(nullptr, gLastPage.c_str(), kCFStringEncodingUTF8) : nullptr;
}
