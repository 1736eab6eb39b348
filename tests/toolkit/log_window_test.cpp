// The log library offscreen: the file found through its alias or made anew (also when it went to the
// Trash), blocks reaching the file as they are written, a failing disk, and the window's events.
#include "toolkit/log_window.h"

#include "platform/core/cf_object.h"
#include "platform/core/cf_preferences.h"
#include "platform/core/cf_string.h"
#include "platform/core/files.h"
#include "platform/core/mac_errors.h"
#include "platform/core/testing/fault_switches.h"
#include "platform/ui/text_views_qt.h"
#include "platform/ui/window_manager_qt.h"
#include "toolkit/text_objects.h"

#include "support/file_fixtures.h"
#include "support/kernel_check.h"

#include "support/gui_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTextEdit>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Collects every status the log passes to its writeFailureProc. SetUp clears it before each test.
std::vector<OSStatus> gFailures;
void RecordFailure(OSStatus err) { gFailures.push_back(err); }

class LogWindow : public ::testing::Test {
 protected:
  // One fake home serves the whole suite, so the logs folder and the preferences live under a
  // temporary folder. Menu 2003 is made once, because Create names it as the window menu.
  static void SetUpTestSuite() {
    TD_App();
    home_ = new bz_test::TempDir;
    fakeHome_ = new bz_test::FakeHome(home_->path());
    // The application's Window menu with its show/hide item.
    MenuRef window = nullptr;
    ASSERT_EQ(CreateNewMenu(2003, 0, &window), noErr);
    // The item's command matches showLogCommandID. Its text switches between "Show Log" and "Hide
    // Log", as the close test checks.
    ASSERT_EQ(AppendMenuItemTextWithCFString(window, CFSTR("Show Log"), 0, 'SLog', nullptr), noErr);
    InsertMenu(window, 0);
  }
  static void TearDownTestSuite() {
    // Deleted in reverse order of creation: the fake home goes before the folder it points into.
    delete fakeHome_;
    delete home_;
  }
  void SetUp() override {
    // Removing the alias preference and the logs folder makes every test a first start.
    CFPreferencesSetAppValue(CFSTR("Log Alias"), nullptr, kCFPreferencesCurrentApplication);
    std::filesystem::remove_all(LogsFolder());
    gFailures.clear();
    location_ = Point{0, 0};
  }
  void TearDown() override {
    // -1 turns the write fault off before disposing, so a test that left writes failing still lets
    // the window go.
    PL_FailWritesAfterBytes(-1);
    LOG_DisposeWindow(Name());
  }
  static CFStringRef Name() { return CFSTR("Test Log"); }
  static std::string LogsFolder() { return home_->path() + "/.local/state/brizel/logs"; }
  static std::string LogPath() { return LogsFolder() + "/Test Log"; }
  OSStatus Create() {
    LOG_InitData init{};
    // The window writes its position back through this pointer, as the close and quit test checks.
    init.location = &location_;
    init.creator = 'Orl1';
    init.name = Name();
    init.formatStr = "Format line.\n";
    init.descriptionStr = "Description line.\n";
    init.versionStr = "Version 1\n\n";
    init.windowMenuID = 2003;
    init.viewID = 2000;
    init.scrollID = 2001;
    init.showLogCommandID = 'SLog';
    init.placardHeight = 0;
    init.writeFailureProc = RecordFailure;
    return LOG_CreateWindow(&init);
  }
  std::string Text() {
    CFStringRef s = nullptr;
    // Reads the whole text of the view, from 0 to kTXNEndOffset, as UTF-8.
    EXPECT_EQ(TXN_GetDataAsCFStr(LOG_GetTXNObject(Name()), 0, kTXNEndOffset, &s), noErr);
    std::string text = PL_CFStringToUTF8(s);
    CFRelease(s);
    return text;
  }
  // Writes through the log's data, which puts the text in the view and in the file.
  OSStatus Append(const std::string &line) { return LOG_AppendReadOnlyText(LOG_GetData(Name()), line.data(), long(line.size())); }
  OSStatus SendCommand(UInt32 commandID) {
    EventRef event = nullptr;
    // Builds a command event and sends it to the log window's target. The status tells whether the
    // window handled it.
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeNone, &event);
    HICommand command{};
    command.commandID = commandID;
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    OSStatus result = SendEventToEventTarget(event, GetWindowEventTarget(LOG_GetWindow(Name())));
    ReleaseEvent(event);
    return result;
  }

  static bz_test::TempDir *home_;
  static bz_test::FakeHome *fakeHome_;
  Point location_{0, 0};
};
bz_test::TempDir *LogWindow::home_ = nullptr;
bz_test::FakeHome *LogWindow::fakeHome_ = nullptr;

// What a new log starts with: the three init strings framed by newlines, as both the file and the
// view read back.
const std::string kHeader = "\nFormat line.\nDescription line.\nVersion 1\n\n\n\n";

TEST_F(LogWindow, FirstStartMakesTheFileWithItsHeaderAndTheNextFindsItThroughTheAlias) {
  ASSERT_EQ(Create(), noErr);
  WindowRef window = LOG_GetWindow(Name());
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(bz_test::ReadText(LogPath()), kHeader);
  CFPropertyListRef alias = CFPreferencesCopyAppValue(CFSTR("Log Alias"), kCFPreferencesCurrentApplication);
  ASSERT_NE(alias, nullptr);
  CFRelease(alias);
  FSRef ref = bz_test::RefFor(LogPath());
  FSCatalogInfo info{};
  // The Finder type and creator are checked only where the file system keeps them. A type of 0
  // skips the check.
  if (FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) == noErr &&
      reinterpret_cast<FileInfo *>(info.finderInfo)->fileType != 0) {
    EXPECT_EQ(reinterpret_cast<FileInfo *>(info.finderInfo)->fileType, OSType('txtn'));
    EXPECT_EQ(reinterpret_cast<FileInfo *>(info.finderInfo)->fileCreator, OSType('Orl1'));
  }

  // Each block is in the file as soon as it is written; the file has LF line ends whatever the writer used
  // (CR, CR LF).
  ASSERT_EQ(Append("Opened. Time: now\r\r"), noErr);
  EXPECT_EQ(bz_test::ReadText(LogPath()), kHeader + "Opened. Time: now\n\n");
  ASSERT_EQ(LOG_DisposeWindow(Name()), noErr);

  // The second start finds the file through the alias and loads its text into the view without
  // writing the header again.
  ASSERT_EQ(Create(), noErr);
  EXPECT_EQ(Text(), kHeader + "Opened. Time: now\n\n");
  // Both CR LF and LF reach the file as LF.
  ASSERT_EQ(Append("Second start\r\nthird line\n"), noErr);
  EXPECT_EQ(bz_test::ReadText(LogPath()), kHeader + "Opened. Time: now\n\nSecond start\nthird line\n");
}

TEST_F(LogWindow, AFileMovedToTheTrashGivesANewLog) {
  ASSERT_EQ(Create(), noErr);
  ASSERT_EQ(Append("old\r"), noErr);
  ASSERT_EQ(LOG_DisposeWindow(Name()), noErr);
  const std::string trash = home_->path() + "/.local/share/Trash/files";
  std::filesystem::create_directories(trash);
  // The file is moved into the fake home's Trash, where the alias could still lead.
  std::filesystem::rename(LogPath(), trash + "/Test Log");

  ASSERT_EQ(Create(), noErr);
  // The new log starts with only the header, so the trashed file was not reused.
  EXPECT_EQ(Text(), kHeader);
  EXPECT_EQ(bz_test::ReadText(LogPath()), kHeader);
  // The trashed file keeps its old content, already in LF form.
  EXPECT_EQ(bz_test::ReadText(trash + "/Test Log"), kHeader + "old\n");
}

TEST_F(LogWindow, AFailingDiskIsReportedOnceAndTheTextReachesTheFileLater) {
  ASSERT_EQ(Create(), noErr);
  // Zero bytes means every write fails from the first byte.
  PL_FailWritesAfterBytes(0);
  ASSERT_EQ(Append("lost for now\r"), noErr);  // the text is kept; the failure is told
  ASSERT_EQ(Append("and this\r"), noErr);
  // Two failing appends produce a single report.
  ASSERT_EQ(gFailures.size(), 1u);
  EXPECT_EQ(gFailures[0], dskFulErr);
  // The view keeps the CR line ends as written. Only the file gets LF, as the last check shows.
  EXPECT_EQ(Text(), kHeader + "lost for now\rand this\r");
  // Still failing at dispose: the window stays and the error comes back.
  EXPECT_EQ(LOG_DisposeWindow(Name()), dskFulErr);
  // The window is still there after the failed dispose, so its text is kept.
  EXPECT_NE(LOG_GetWindow(Name()), nullptr);
  PL_FailWritesAfterBytes(-1);
  ASSERT_EQ(LOG_DisposeWindow(Name()), noErr);
  // The text held back while writes failed reaches the file once dispose can write.
  EXPECT_EQ(bz_test::ReadText(LogPath()), kHeader + "lost for now\nand this\n");
}

TEST_F(LogWindow, CloseAndQuitHideItAndKeepItsPlaceShowLogShowsIt) {
  ASSERT_EQ(Create(), noErr);
  WindowRef window = LOG_GetWindow(Name());
  // The window starts hidden, and ShowHide toggles it.
  ASSERT_EQ(LOG_ShowHide(LOG_GetData(Name())), noErr);
  EXPECT_TRUE(IsWindowVisible(window));
  // Reads the text of item 1 of the Window menu.
  auto itemText = [] {
    CFStringRef text = nullptr;
    EXPECT_EQ(CopyMenuItemTextAsCFString(GetMenuHandle(2003), 1, &text), noErr);
    std::string utf8 = PL_CFStringToUTF8(text);
    CFRelease(text);
    return utf8;
  };
  EXPECT_EQ(itemText(), "Hide Log");
  MoveWindow(window, 123, 87, false);
  EventRef close = nullptr;
  CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, kEventAttributeNone, &close);
  SetEventParameter(close, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
  // The close is handled (noErr), but it only hides the window: the window still exists and its
  // place is stored.
  EXPECT_EQ(SendEventToEventTarget(close, GetWindowEventTarget(window)), noErr);
  ReleaseEvent(close);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_NE(LOG_GetWindow(Name()), nullptr);
  EXPECT_EQ(location_.h, 123);
  EXPECT_EQ(location_.v, 87);
  EXPECT_EQ(itemText(), "Show Log");

  ASSERT_EQ(LOG_ShowHide(LOG_GetData(Name())), noErr);
  MoveWindow(window, 140, 90, false);
  // eventNotHandledErr lets later handlers go on quitting. The log only hides and records its
  // position.
  EXPECT_EQ(SendCommand(kHICommandQuit), eventNotHandledErr);  // quitting goes on
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(location_.h, 140);
  // Quitting while the log is hidden leaves it hidden.
  EXPECT_EQ(SendCommand(kHICommandQuit), eventNotHandledErr);
  EXPECT_FALSE(IsWindowVisible(window));  // a hidden log is not shown by quitting
}

TEST_F(LogWindow, ResizingKeepsTheWidthAndAMinimumHeight) {
  ASSERT_EQ(Create(), noErr);
  WindowRef window = LOG_GetWindow(Name());
  ASSERT_EQ(LOG_ShowHide(LOG_GetData(Name())), noErr);
  Rect before{};
  GetWindowBounds(window, kWindowContentRgn, &before);
  // A 600 x 100 request keeps the old width and is raised to a height of 200.
  SizeWindow(window, 600, 100, true);
  Rect after{};
  GetWindowBounds(window, kWindowContentRgn, &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, 200);
  // A height of 500 is above the minimum and is kept, while the width still stays the same.
  SizeWindow(window, 380, 500, true);
  GetWindowBounds(window, kWindowContentRgn, &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, 500);
  // The text follows the window's height.
  HIViewRef text = nullptr;
  // The text view is found by the 'LOGT' signature and the viewID 2000 given in Create.
  ASSERT_EQ(HIViewFindByID(HIViewGetRoot(window), HIViewID{'LOGT', 2000}, &text), noErr);
  EXPECT_EQ(PL_GetTextViewWidget(text)->parentWidget()->height(), 500);
}

TEST_F(LogWindow, CopyTakesTheSelectionAndPrintingWithoutOneTakesEverything) {
  ASSERT_EQ(Create(), noErr);
  ASSERT_EQ(Append("alpha\rbeta\r"), noErr);
  LOG_DataPtr data = LOG_GetData(Name());
  // The selection starts right after the header and spans five characters, "alpha".
  const TXNOffset start = TXNOffset(kHeader.size());
  ASSERT_EQ(TXNSetSelection(data->txnObject, start, start + 5), noErr);
  EXPECT_EQ(SendCommand('copy'), noErr);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alpha"));

  bz_test::TempDir dir;
  const std::string pdf = dir.File("log.pdf");
  PL_SetPrintOutputFile(pdf.c_str());
  ASSERT_EQ(LOG_PrintTextView(Name()), noErr);
  // With a selection, printing takes only the selection.
  EXPECT_EQ(std::string(PL_GetLastPrintedText()), "alpha");
  // A collapsed selection at (3, 3) counts as none, so the whole text is printed.
  ASSERT_EQ(TXNSetSelection(data->txnObject, 3, 3), noErr);
  // Page setup runs between the two print jobs. The second job sends the whole text, with its CRs
  // printed as LF.
  ASSERT_EQ(LOG_PageSetup(Name()), noErr);
  ASSERT_EQ(LOG_PrintTextView(Name()), noErr);
  // Resets the print output file after the second job.
  PL_SetPrintOutputFile(nullptr);
  EXPECT_EQ(std::string(PL_GetLastPrintedText()), kHeader + "alpha\nbeta\n");
  EXPECT_TRUE(bz_test::Exists(pdf));
}

TEST_F(LogWindow, LongMessagesAreAppendedWhole) {
  ASSERT_EQ(Create(), noErr);
  const std::string message(40000, 'x');
  LOG_DataPtr data = LOG_GetData(Name());
  ASSERT_EQ(LOG_SetMessage(data->txnObject, message.c_str()), noErr);
  ASSERT_EQ(LOG_SetMessageAppendTime(data->txnObject, message.c_str()), noErr);
  const std::string text = Text();
  // Only 2 * 40000 + 7 characters after the header are compared, 7 being the length of " Time: ".
  // This checks that both 40000-character messages arrived whole and the second was followed by
  // the time label.
  EXPECT_EQ(text.compare(kHeader.size(), message.size() * 2 + 7, message + message + " Time: "), 0);
}

}  // namespace
