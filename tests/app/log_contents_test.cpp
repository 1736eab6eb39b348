// The project information written into the log at project start.
#include "app/log_contents.h"

#include "app/services/app_preferences.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_preferences.h"
#include "platform/core/cf_string.h"
#include "platform/core/matrix_math.h"
#include "platform/core/testing/fault_switches.h"
#include "toolkit/log_window.h"
#include "toolkit/text_objects.h"

#include "engine/runtime/project_settings.h"
#include "general/strings_text.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/kernel_check.h"

#include "support/gui_driver.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>

namespace {

// Each test builds one source and one target file in a temporary folder and writes the project's
// information into a fresh text buffer.
class ProjectInfoInLog : public ::testing::Test {
 protected:
  void SetUp() override {
    bz_test::WriteText(dir_.File("source.mov"), "x");
    bz_test::WriteText(dir_.File("cleaned.mov"), "y");
    bz_test::DescribeSource(project_.statMovInfo(), 0, 6, 16, 5, '2vuy');
    // A 5-frame movie of 1 h 2 min 3 s at time scale 600, its media at its natural size.
    BZ_StatMovInfo &movie = project_.statMovInfo()[0];
    movie.naturalWidth = 16;
    movie.naturalHeight = 6;
    movie.movieTimeScale = 600;
    // The duration is 3723 s × 600 = 2,233,800 time units, which is the "1h 2m 3s" expected in the
    // log.
    movie.videoDuration = 3723 * 600;
    // 600 / 24 = 25 frames per second.
    movie.frameDuration = 24;  // 25 frames a second
    SetIdentityMatrix(&movie.movieMatrix);
    // The defaults are derived from the movie just described, so the settings block reflects that
    // source.
    BZ_MakeDefaultProjSett(project_.statMovInfo(), &project_->info.settings);
    project_->info.srcFileData[0].fileRef = bz_test::RefFor(dir_.File("source.mov"));
    project_->info.targetFileData[0].fileRef = bz_test::RefFor(dir_.File("cleaned.mov"));
    // The buffer starts empty. The call under test appends to it and reports the new length
    // through size_.
    ASSERT_EQ(GL_NewTextBuffer(&text_), noErr);
  }
  void TearDown() override { GL_DisposeTextBuffer(&text_); }
  // The buffer is not zero-terminated, so the string is cut at size_.
  std::string Text() const { return std::string(text_, size_t(size_)); }

  bz_test::TempDir dir_;
  bz_test::CurrentProject project_;
  Ptr text_ = nullptr;
  SInt32 size_ = 0;
};

TEST_F(ProjectInfoInLog, NamesTheFilesTheirPlaceAndTheSettingsInOrder) {
  ASSERT_EQ(BZ_AddProjectInfoToTextPtr(project_.get(), text_, &size_), noErr);
  const std::string text = Text();
  // The location line names only the last component of the temporary folder's path.
  const std::string folder = dir_.path().substr(dir_.path().rfind('/') + 1);
  const std::string head = "Name of input file: source.mov\rLocation: folder \"" + folder + "\" on disk \"";
  EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
  // The movie's description follows the location and ends its block.
  const std::string movie =
      "\"\nMovie size: 16 x 6, Frames: 5\nDuration: 1h 2m 3s, Frame rate: 25 fps\nTime scale: 600, Compressor: "
      "2vuy\nData size: ";
  const size_t movieAt = text.find(movie);
  EXPECT_NE(movieAt, std::string::npos) << text;
  const size_t settings = text.find("\r\rProject settings: \r  Input settings:\r");
  EXPECT_NE(settings, std::string::npos) << text;
  EXPECT_LT(movieAt, settings);
  // The movie lines end with LF, so the first CR after them is the one that opens the settings
  // block.
  EXPECT_EQ(text.find('\r', movieAt), settings) << "no other block between the movie and the settings";
  // The output file's name comes last, followed by two CRs.
  const std::string tail = "\rName of output file: cleaned.mov\r\r";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(ProjectInfoInLog, AnUnreadableFileNameWritesNothing) {
  for (int which : {0, 1}) {
    SCOPED_TRACE(which == 0 ? "input" : "output");
    BZ_ProjInfo &info = project_->info;
    FSRef &ref = which == 0 ? info.srcFileData[0].fileRef : info.targetFileData[0].fileRef;
    const FSRef saved = ref;
    // An all-zero reference names no file. The call fails and size_ stays 0, so nothing partial is
    // appended.
    ref = FSRef{};
    size_ = 0;
    EXPECT_NE(BZ_AddProjectInfoToTextPtr(project_.get(), text_, &size_), noErr);
    EXPECT_EQ(size_, 0);
    // The reference is restored, so the second pass breaks only the other file.
    ref = saved;
  }
}

// The fake home is made once for the suite, so the log file persists between tests. The two
// objects are deleted in reverse order of creation.
class ApplicationLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TD_App();
    home_ = new bz_test::TempDir;
    fakeHome_ = new bz_test::FakeHome(home_->path());
    BZ_SetLogWriteAlertsQuiet(true);
  }
  static void TearDownTestSuite() {
    BZ_SetLogWriteAlertsQuiet(false);
    delete fakeHome_;
    delete home_;
  }
  void SetUp() override {
    // Removing both stored values makes each test start from default preferences and with nothing
    // stored under "Log Alias".
    CFPreferencesSetAppValue(CFSTR("Log Alias"), nullptr, kCFPreferencesCurrentApplication);
    CFPreferencesSetAppValue(kBZ_AppPrefsKey, nullptr, kCFPreferencesCurrentApplication);
  }
  // The window is disposed even when a test stops early, so the next test can create it again.
  void TearDown() override { BZ_DisposeLogWindow(); }
  static std::string LogPath() { return home_->path() + "/.local/state/brizel/logs/Brizel Log"; }
  static std::string TextOf(TXNObject object) {
    CFStringRef s = nullptr;
    // Takes the whole text, from offset 0 to the end, and releases the string after copying it.
    EXPECT_EQ(TXN_GetDataAsCFStr(object, 0, kTXNEndOffset, &s), noErr);
    std::string text = PL_CFStringToUTF8(s);
    CFRelease(s);
    return text;
  }
  // The log as its file should hold it: every CR or CR LF of the text a line feed.
  static std::string AsFile(std::string text) {
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
      lines.push_back(text[i] == '\r' ? '\n' : text[i]);
      // For example, "a\r\nb\rc" becomes "a\nb\nc", because a CR LF pair collapses into one line
      // feed.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return lines;
  }
  static std::string LogText() {
    PL_CFScoped<CFStringRef> name(BZ_GetLogName());
    return TextOf(LOG_GetTXNObject(name.get()));
  }
  // The preferences block for these preferences, written into an object of its own.
  static std::string PrefsBlock(const BZ_AppPrefs &prefs) {
    // The preferences are saved first, because BZ_SetAppPrefsInLog reads them back from storage.
    BZ_SaveAppPrefs(&prefs);
    TXNObject object = nullptr;
    EXPECT_EQ(TXNCreateObject(nullptr, 0, &object), noErr);
    EXPECT_EQ(BZ_SetAppPrefsInLog(object), noErr);
    std::string text = TextOf(object);
    TXNDeleteObject(object);
    return text;
  }
  static bz_test::TempDir *home_;
  static bz_test::FakeHome *fakeHome_;
};
bz_test::TempDir *ApplicationLog::home_ = nullptr;
bz_test::FakeHome *ApplicationLog::fakeHome_ = nullptr;

TEST_F(ApplicationLog, ANewLogHasTheHeaderAndTheOpeningBlocksAndTheFileMatchesTheWindow) {
  ASSERT_EQ(BZ_CreateLogWindow(), noErr);
  const std::string text = LogText();
  const std::string header = "\nBrizel, a desktop application for cleaning digitised video.\n"
                             "This application cleans QuickTime movies in various ways.\nVersion ";
  ASSERT_EQ(text.compare(0, header.size(), header), 0) << text;
  // Four line feeds separate the header from the block that opens the application.
  const size_t opened = text.find("\n\n\n\nOpened application Brizel. Time: ");
  ASSERT_NE(opened, std::string::npos) << text;
  const size_t environment = text.find("\r\rSystem version: ", opened);
  ASSERT_NE(environment, std::string::npos) << text;
  EXPECT_NE(text.find("Physical memory: ", environment), std::string::npos);
  // What this machine and program are, not a classic processor class or a toolbox version made up here.
  for (const char *fact : {"\nProcessor: ", "\nQt version: 6.", "\nFFmpeg libraries: libavcodec ",
                           "\nOperating system: "})
    EXPECT_NE(text.find(fact, environment), std::string::npos) << fact << " in\n" << text;
  for (const char *fiction : {"Processor architecture", "Processor type", "Core 2", "QuickTime version"})
    EXPECT_EQ(text.find(fiction), std::string::npos) << fiction;
  EXPECT_NE(text.find("\nApplication preferences:\n\n    Copy sound: yes\n", environment), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  // The file on disk matches the window once each line end has been turned into LF.
  EXPECT_EQ(bz_test::ReadText(LogPath()), AsFile(text));

  ASSERT_EQ(BZ_SetProjectMessageInLog(CFSTR(" project started.")), noErr);
  std::string now = LogText();
  const size_t message = now.find(" Time: ", text.size());
  // The project message starts exactly where the old text ended, with nothing in between.
  ASSERT_EQ(message, text.size());
  EXPECT_NE(now.find(",  project started.\r\r", message), std::string::npos);
  // The length is 21: the message's leading space follows ", ", which gives two spaces, and
  // "project started." is followed by two CRs.
  EXPECT_EQ(now.substr(now.size() - 21), ",  project started.\r\r");

  ASSERT_EQ(BZ_SetAppQuitMessageInLog(), noErr);
  now = LogText();
  EXPECT_NE(now.find("Application quit. Time: "), std::string::npos);
  EXPECT_EQ(now.substr(now.size() - 2), "\r\r");
  // The file is for people: UTF-8 with LF line ends only, though the project lines end with CR in the window.
  const std::string file = bz_test::ReadText(LogPath());
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_EQ(file, AsFile(now));
  ASSERT_EQ(BZ_DisposeLogWindow(), noErr);

  // The next start appends to the same file.
  ASSERT_EQ(BZ_CreateLogWindow(), noErr);
  // The window re-reads the file and then appends new opening blocks, so only the prefix is
  // compared.
  EXPECT_EQ(LogText().compare(0, file.size(), file), 0) << "the window shows the file read back";
  EXPECT_EQ(bz_test::ReadText(LogPath()), AsFile(LogText()));
}

TEST_F(ApplicationLog, PreferencesBlockLinesFollowThePreferences) {
  BZ_AppPrefs prefs{};
  BZ_MakeDefaultAppPrefs(&prefs);
  std::string block = PrefsBlock(prefs);
  // With NTSC safe colors off by default, no Max IRE line is written.
  EXPECT_EQ(block.find("Max IRE"), std::string::npos) << block;
  EXPECT_NE(block.find("    Success sound: Hero\nOutput folder: Movies folder\n\n\n"), std::string::npos) << block;

  prefs.ntscSafeColors = true;
  prefs.maxIRE = 120;
  // Turning NTSC safe colors on adds both lines, just before the "Always convert" line.
  block = PrefsBlock(prefs);
  EXPECT_NE(block.find("    Use NTSC safe colors: yes\n    Max IRE: 120\n    Always convert"), std::string::npos)
      << block;

  struct Case {
    SInt32 option;
    const char *line;
  } cases[] = {{1, "Output folder: same as input file\n"},
               {2, "Output folder: same as previous\n"},
               {3, "Output folder: Movies folder\n"},
               {0, nullptr},
               {4, nullptr}};
  for (const Case &c : cases) {
    // Stored options outside 1 to 3 are read as the default, so the block is made from the record itself.
    prefs.outputFolderOption = c.option;
    Ptr text = nullptr;
    ASSERT_EQ(GL_NewTextBuffer(&text), noErr);
    SInt32 size = 0;
    // This call reads the record itself, without going through storage, so stored options such as
    // 0 and 4 can be tested.
    BZ_AddAppPrefsToTextPtr(&prefs, text, &size);
    block.assign(text, size_t(size));
    GL_DisposeTextBuffer(&text);
    if (c.line != nullptr)
      EXPECT_NE(block.find(c.line), std::string::npos) << c.option;
    else
      EXPECT_EQ(block.find("Output folder"), std::string::npos) << c.option;
  }
  // The record owns its success sound, which is released once after all the blocks have been made.
  if (prefs.successSound != nullptr) CFRelease(prefs.successSound);
}

TEST_F(ApplicationLog, AFailingDiskKeepsTheTextAndDisposeReportsIt) {
  ASSERT_EQ(BZ_CreateLogWindow(), noErr);
  const std::string before = bz_test::ReadText(LogPath());
  // With a limit of 0, writes fail from the first byte, as the following dskFulErr shows. A limit
  // of -1 later lets writes through again.
  PL_FailWritesAfterBytes(0);
  // The message still enters the window. Only the write to the file fails, and that failure is
  // reported when the window is disposed.
  ASSERT_EQ(BZ_SetProjectMessageInLog(CFSTR(" project finished.")), noErr);
  EXPECT_EQ(BZ_DisposeLogWindow(), dskFulErr);
  EXPECT_EQ(bz_test::ReadText(LogPath()), before);  // the old file stays whole
  PL_FailWritesAfterBytes(-1);
  // The failed dispose left the window and its text in place, so the second dispose writes
  // everything, including the unsaved message.
  const std::string text = LogText();
  ASSERT_EQ(BZ_DisposeLogWindow(), noErr);
  EXPECT_EQ(bz_test::ReadText(LogPath()), AsFile(text));
}

}  // namespace
