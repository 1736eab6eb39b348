// Help pages on a desktop that cannot open them: the program's own viewer shows them, follows their links
// and goes with Ctrl+W or Escape.
#include "platform/ui/help_book.h"

#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextBrowser>

namespace {

// Each test starts with help shown in the program and ends with it switched off and the viewer
// hidden, so a viewer left by one test is never still visible in the next. The application is made
// only once for the whole suite.
struct HelpViewer : ::testing::Test {
  static void SetUpTestSuite() {
    // These are static because the application receives their addresses, so the count and the
    // array must outlive this function.
    static int argc = 1;
    static char name[] = "help_book_test";
    static char *argv[] = {name, nullptr};
    ASSERT_EQ(noErr, PL_CreateApplication(&argc, argv));
  }
  void SetUp() override { PL_ShowHelpInProgram(true); }
  void TearDown() override {
    PL_ShowHelpInProgram(false);
    if (QWidget *viewer = Viewer()) viewer->hide();
  }
  // Finds the viewer among the top-level widgets by its object name. It gives null while no page
  // has been shown yet.
  static QWidget *Viewer() {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("helpViewer")) return w;
    return nullptr;
  }
  static QTextBrowser *Browser() { return Viewer() != nullptr ? Viewer()->findChild<QTextBrowser *>("helpBrowser") : nullptr; }
};

TEST_F(HelpViewer, ShowsThePageAndItsLinksInOneWindowThatKeysClose) {
  ASSERT_EQ(AHGotoPage(nullptr, nullptr, nullptr), noErr);
  ASSERT_NE(Browser(), nullptr) << "no help viewer";
  EXPECT_TRUE(Viewer()->isVisible());
  EXPECT_TRUE(Browser()->source().toLocalFile().endsWith("help/html/General.html"));
  EXPECT_TRUE(Browser()->toPlainText().contains("Input")) << Browser()->toPlainText().toStdString();
  EXPECT_TRUE(Viewer()->windowTitle().contains("Help"));

  // Another page goes into the same window.
  QWidget *first = Viewer();
  ASSERT_EQ(AHGotoPage(nullptr, CFSTR("html/Input.html"), nullptr), noErr);
  // Comparing the pointers shows that the viewer is reused, not replaced by a second window.
  EXPECT_EQ(Viewer(), first);
  EXPECT_TRUE(Browser()->source().toLocalFile().endsWith("help/html/Input.html"));

  // Each key first reopens the viewer, because the previous pass closed it. The window must be
  // active so that the key reaches it.
  for (const QKeySequence &key : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
    ASSERT_EQ(AHGotoPage(nullptr, nullptr, nullptr), noErr);
    Viewer()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Viewer()));
    QTest::keySequence(Viewer(), key);
    EXPECT_FALSE(Viewer()->isVisible()) << key.toString().toStdString();
  }
}

TEST_F(HelpViewer, AMissingOrEscapingPageOpensNothing) {
  EXPECT_EQ(AHGotoPage(nullptr, CFSTR("html/Nothing.html"), nullptr), fnfErr);
  // A path that climbs out of the help folder gives paramErr, which is kept apart from the fnfErr
  // of a missing page.
  EXPECT_EQ(AHGotoPage(nullptr, CFSTR("../Info.plist"), nullptr), paramErr);
  // The viewer may not exist at all if no earlier call in the process opened it.
  EXPECT_TRUE(Viewer() == nullptr || !Viewer()->isVisible());
}

}  // namespace
