// The navigation dialogs' error keys.
#include "toolkit/navigation_dialogs.h"

#include "support/cf_check.h"

#include <gtest/gtest.h>

namespace {

// 24001 and 24002 have their own keys. Every other code here, 24000, 24003 and 22000, falls back
// to "GL UnknownErr".
TEST(ToolkitNavigationDialogs, ErrorKeyTable) {
  struct Case {
    OSStatus error;
    const char *key;
  };
  const Case cases[] = {{24000, "GL UnknownErr"},
                        {24001, "NS NoNavServicesErr"},
                        {24002, "NS NoEventProcErr"},
                        {24003, "GL UnknownErr"},
                        {22000, "GL UnknownErr"}};
  for (const Case &c : cases) {
    CFStringRef key = nullptr;
    // The status is not checked. The key is compared as text.
    NS_GetLibErrorKey(c.error, &key);
    EXPECT_EQ(bz_test::CFText(key), c.key) << c.error;
  }
}

}  // namespace

// ---- Choosing a file ----

#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "support/file_fixtures.h"
#include "support/kernel_check.h"

#include <cstring>
#include <string>

namespace {

// Globals that drive Answer: the path and status it returns, and the message and client name it
// records from the request.
std::string gChosen;
OSStatus gResult = noErr;
CFStringRef gMessage = nullptr;
std::string gClientName;

// The chooser procedure installed with PL_SetChooseFileProc. It records the request and answers
// with gChosen and gResult.
OSStatus Answer(const PL_ChooseFileRequest *request, std::string *path) {
  gMessage = request->message;
  // A null client name is recorded as empty.
  gClientName = request->clientName != nullptr ? PL_CFStringToUTF8(request->clientName) : "";
  *path = gChosen;
  return gResult;
}

// Shows an item only if its descriptor holds an FSRef whose path ends in ".txt" and is longer than
// four characters. Other data is not shown.
Boolean OnlyTextFiles(AEDesc *item, void *, NavCallBackUserData, NavFilterModes) {
  FSRef ref;
  if (AEGetDescData(item, &ref, sizeof(ref)) != noErr) return false;
  std::string path = bz_test::PathOf(ref);
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
}

TEST(ToolkitNavigationDialogs, SingleFileChooserAnswers) {
  bz_test::TempDir dir;
  bz_test::WriteText(dir.File("a.txt"), "a");
  FSRef file;
  // The ref is filled with 0xAB so that IsZeroRef proves a failing call clears it.
  std::memset(&file, 0xAB, sizeof(file));
  PL_SetChooseFileProc(nullptr);
  // A null event procedure is refused with kNS_NoEventProcErr before any chooser is asked, and the
  // ref is cleared.
  EXPECT_EQ(kNS_NoEventProcErr, NS_GetSingleFileFromUser(nullptr, nullptr, nullptr, nullptr, nullptr, &file));
  EXPECT_TRUE(bz_test::IsZeroRef(file));
  // With an event procedure but no chooser procedure installed, the result is
  // kNS_NoNavServicesErr.
  EXPECT_EQ(kNS_NoNavServicesErr,
            NS_GetSingleFileFromUser(NS_DummyEventHandler, nullptr, nullptr, nullptr, nullptr, &file));

  PL_SetChooseFileProc(Answer);
  struct Case {
    std::string chosen;
    OSStatus result;
    OSStatus expected;
  };
  // A cancel passes through as it is. The chooser returns noErr in the last two cases, yet a
  // missing file gives fnfErr and a folder gives notAFileErr.
  const Case cases[] = {{dir.File("a.txt"), noErr, noErr},
                        {"", userCanceledErr, userCanceledErr},
                        {dir.File("gone.txt"), noErr, fnfErr},
                        {dir.path(), noErr, notAFileErr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chosen);
    gChosen = c.chosen;
    gResult = c.result;
    EXPECT_EQ(c.expected, NS_GetSingleFileFromUser(NS_DummyEventHandler, nullptr, nullptr, nullptr,
                                                   CFSTR("Pick one"), &file));
    if (c.expected == noErr) {
      EXPECT_EQ(c.chosen, bz_test::PathOf(file));
    } else {
      EXPECT_TRUE(bz_test::IsZeroRef(file));
    }
  }
  // The message reaches the chooser as the same CFString pointer, since EXPECT_EQ compares the
  // pointers.
  EXPECT_EQ(CFSTR("Pick one"), gMessage);
  // The client name, which titles the chooser, is the strings file's text for a key and a plain name as given.
  for (const auto &[given, shown] : {std::pair<CFStringRef, std::string>{CFSTR("kBZ_AppName"), "Brizel"},
                                     {CFSTR("Orl Brizel"), "Orl Brizel"}}) {
    // Each pass answers with the existing file so that only the client name differs.
    gChosen = dir.File("a.txt");
    gResult = noErr;
    EXPECT_EQ(noErr, NS_GetSingleFileFromUser(NS_DummyEventHandler, nullptr, nullptr, given, CFSTR("Pick"), &file));
    EXPECT_EQ(shown, gClientName);
  }
  PL_SetChooseFileProc(nullptr);

  // Runs the filter for a path. The folder is hidden because it has no ".txt" ending.
  EXPECT_TRUE(PL_NavFilterShowsPath(OnlyTextFiles, nullptr, dir.File("a.txt").c_str()));
  EXPECT_FALSE(PL_NavFilterShowsPath(OnlyTextFiles, nullptr, dir.path().c_str()));
  EXPECT_FALSE(PL_NavFilterShowsPath(OnlyTextFiles, nullptr, dir.File("gone.txt").c_str()));
}

TEST(ToolkitNavigationDialogs, FileObjectFromDescriptors) {
  bz_test::TempDir dir;
  bz_test::WriteText(dir.File("doc.txt"), "d");
  FSRef ref = bz_test::RefFor(dir.File("doc.txt"));
  AEDesc fsref{}, url{}, text{};
  ASSERT_EQ(noErr, AECreateDesc(typeFSRef, &ref, sizeof(ref), &fsref));
  // The FSRef descriptor is coerced to a file URL, so both forms are tried.
  ASSERT_EQ(noErr, AECoerceDesc(&fsref, typeFileURL, &url));
  ASSERT_EQ(noErr, AECreateDesc(typeChar, "doc", 3, &text));
  FSRef out;
  ASSERT_EQ(noErr, NS_GetFileObjectFromAEDesc(&fsref, &out));
  EXPECT_EQ(dir.File("doc.txt"), bz_test::PathOf(out));
  ASSERT_EQ(noErr, NS_GetFileObjectFromAEDesc(&url, &out));
  EXPECT_EQ(dir.File("doc.txt"), bz_test::PathOf(out));
  // Plain text cannot be turned into a file object.
  EXPECT_EQ(errAECoercionFail, NS_GetFileObjectFromAEDesc(&text, &out));
  // A short 'fsrf' descriptor is refused, not read past its end.
  AEDesc shortRef{};
  // Ten bytes are fewer than sizeof(FSRef).
  ASSERT_EQ(noErr, AECreateDesc(typeFSRef, &ref, 10, &shortRef));
  EXPECT_EQ(errAECoercionFail, NS_GetFileObjectFromAEDesc(&shortRef, &out));
  // Every descriptor made above is disposed of, the short one included.
  for (AEDesc *d : {&fsref, &url, &text, &shortRef}) AEDisposeDesc(d);
}

}  // namespace

// ---- Saving a file ----

namespace {

// What AnswerPut returns to NS_PutFile. suggested records the file name the request offered.
struct PutAnswer {
  std::string folder, name;
  bool replacing = false;
  OSStatus result = noErr;
  std::string suggested;
} gPut;

std::string gPutTitle;
// Copies the request's names into zeroed buffers, so a missing name is recorded as empty.
OSStatus AnswerPut(const PL_PutFileRequest *request, PL_PutFileAnswer *answer) {
  char name[256] = {}, title[256] = {};
  if (request->fileName != nullptr) CFStringGetCString(request->fileName, name, sizeof name, kCFStringEncodingUTF8);
  if (request->clientName != nullptr) CFStringGetCString(request->clientName, title, sizeof title, kCFStringEncodingUTF8);
  gPut.suggested = name;
  gPutTitle = title;
  answer->folderPath = gPut.folder;
  answer->name = gPut.name;
  answer->replacing = gPut.replacing;
  return gPut.result;
}

TEST(ToolkitNavigationDialogs, PutFileCreatesReplacesAndCancels) {
  bz_test::TempDir dir;
  PL_SetPutFileProc(AnswerPut);
  FSRef parent{}, file{};
  HFSUniStr255 name{};
  // Both flags start true so the tests can see the call change them.
  Boolean mayDelete = true, hidden = true;
  // With the flag true, a null file result is refused. In the next call, with the flag false, a
  // null parent is refused.
  EXPECT_EQ(paramErr, NS_PutFile(nullptr, nullptr, NS_DummyEventHandler, nullptr, nullptr, true, &mayDelete, &parent,
                                 &name, nullptr, &hidden));
  EXPECT_EQ(paramErr, NS_PutFile(nullptr, nullptr, NS_DummyEventHandler, nullptr, nullptr, false, &mayDelete, nullptr,
                                 &name, nullptr, &hidden));

  // The chooser names a file that does not exist yet in the temporary folder.
  gPut = PutAnswer{dir.path(), "new.txt", false, noErr, ""};
  ASSERT_EQ(noErr, NS_PutFile(nullptr, CFSTR("Suggested"), NS_DummyEventHandler, CFSTR("msg"), CFSTR("app"), true,
                              &mayDelete, &parent, &name, &file, &hidden));
  EXPECT_EQ("Suggested", gPut.suggested);
  EXPECT_EQ("app", gPutTitle) << "a plain client name titles the chooser as given";
  // mayDelete is false for a new file and becomes true after a confirmed replacement.
  EXPECT_FALSE(mayDelete);
  // With the flag true, the file is created and its ref and name are returned.
  EXPECT_TRUE(bz_test::Exists(dir.File("new.txt")));
  EXPECT_EQ(dir.File("new.txt"), bz_test::PathOf(file));
  EXPECT_EQ("new.txt", bz_test::Utf8(name));

  // An existing file is replaced only when the user confirmed it.
  bz_test::WriteText(dir.File("old.txt"), "keep me");
  // An existing name without replacing gives dupFNErr and leaves the content alone.
  gPut = PutAnswer{dir.path(), "old.txt", false, noErr, ""};
  EXPECT_EQ(dupFNErr, NS_PutFile(nullptr, nullptr, NS_DummyEventHandler, nullptr, nullptr, true, &mayDelete, &parent,
                                 &name, &file, &hidden));
  EXPECT_EQ("keep me", bz_test::ReadText(dir.File("old.txt")));
  gPut.replacing = true;
  // With replacing set, the file is made anew and empty.
  ASSERT_EQ(noErr, NS_PutFile(nullptr, nullptr, NS_DummyEventHandler, nullptr, nullptr, true, &mayDelete, &parent,
                              &name, &file, &hidden));
  EXPECT_TRUE(mayDelete);
  EXPECT_EQ("", bz_test::ReadText(dir.File("old.txt")));

  // A key of the strings file titles the chooser with its text, as the open chooser does.
  gPut = PutAnswer{dir.path(), "titled.txt", false, noErr, ""};
  ASSERT_EQ(noErr, NS_PutFile(nullptr, nullptr, NS_DummyEventHandler, nullptr, CFSTR("kBZ_AppName"), true, &mayDelete,
                              &parent, &name, &file, &hidden));
  EXPECT_EQ("Brizel", gPutTitle);

  // A cancel from the chooser passes through and clears the file ref.
  gPut.result = userCanceledErr;
  EXPECT_EQ(userCanceledErr, NS_PutFile(nullptr, nullptr, NS_DummyEventHandler, nullptr, nullptr, true, &mayDelete,
                                        &parent, &name, &file, &hidden));
  EXPECT_TRUE(bz_test::IsZeroRef(file));
  PL_SetPutFileProc(nullptr);
  // Without a put procedure, the result is kNS_NoNavServicesErr.
  EXPECT_EQ(kNS_NoNavServicesErr, NS_PutFile(nullptr, nullptr, NS_DummyEventHandler, nullptr, nullptr, true, &mayDelete,
                                             &parent, &name, &file, &hidden));
}

}  // namespace

// ---- The save chooser through the real dialog ----

#include "general/file_layer.h"
#include "platform/ui/file_choosers.h"
#include "support/gui_driver.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// The real dialog: it offers the name in the start folder and asks itself before replacing a file.
TEST(PutFileDialog, TheQtDialogOffersTheNameAndConfirmsAReplacement) {
  bz_test::TempDir dir_;
  TD_App();
  // Installs the Qt choosers in place of any procedures. Both are reset at the end.
  PL_InstallQtFileChooser();
  bz_test::WriteText(dir_.File("taken.mov"), "keep");
  std::string offered;
  bool confirmed = false;
  // Once the dialog runs: read what it offers, type the taken name, accept, and agree to replace.
  QTimer::singleShot(50, [&] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    // Without a modal file dialog nothing is done, and the checks below fail.
    if (dialog == nullptr) return;
    // "fileNameEdit" is the name field in Qt's own, non-native file dialog.
    auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
    if (edit != nullptr) offered = edit->text().toStdString();
    if (edit != nullptr) edit->setText("taken.mov");
    QTimer::singleShot(50, [&] {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box != nullptr && box->isVisible()) {
          confirmed = true;
          // Clicks Yes on each visible message box, agreeing to replace.
          box->button(QMessageBox::Yes)->click();
        }
    });
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  // The parent is the start folder and name is the suggestion. On return, name holds the chosen
  // name.
  FSRef parent = bz_test::RefFor(dir_.path());
  HFSUniStr255 name = bz_test::Name("suggested.mov");
  Boolean mayDelete = false;
  // With the flag false and no file result, only the name and mayDelete come back.
  ASSERT_EQ(NS_PutFile(nullptr, nullptr, nullptr, CFSTR("Choose the result"), CFSTR("App"), false, &mayDelete, &parent,
                       &name, nullptr, nullptr),
            noErr);
  EXPECT_EQ(offered, "suggested.mov");
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(bz_test::Utf8(name), "taken.mov");
  // mayDelete is true because a replacement was confirmed.
  EXPECT_TRUE(mayDelete);
  PL_SetChooseFileProc(nullptr);
  PL_SetPutFileProc(nullptr);
}

}  // namespace

// ---- Folders, volumes, several files, aliases, filters and the questions about changes ----

#include "platform/core/aliases.h"
#include "platform/core/memory.h"
#include "platform/core/standard_alerts.h"

#include <sys/stat.h>

namespace {

// An empty answer makes AnswerChoose cancel. gAskedKind records the kind of chooser requested.
std::string gChooseAnswer;
SInt16 gAskedKind = -1;
OSStatus AnswerChoose(const PL_ChooseFileRequest *request, std::string *path) {
  gAskedKind = request->kind;
  if (gChooseAnswer.empty()) return userCanceledErr;
  *path = gChooseAnswer;
  return noErr;
}

class MoreChoosers : public ::testing::Test {
 protected:
  void SetUp() override {
    PL_SetChooseFileProc(AnswerChoose);
    // mkdir returns 0 on success. Each test gets a fresh folder and two files.
    ASSERT_EQ(::mkdir(dir_.File("folder").c_str(), 0755), 0);
    bz_test::WriteText(dir_.File("a.mov"), "a");
    bz_test::WriteText(dir_.File("b.mov"), "b");
  }
  void TearDown() override { PL_SetChooseFileProc(nullptr); }
  bz_test::TempDir dir_;
};

TEST_F(MoreChoosers, FoldersAndVolumesAreWhatTheyClaim) {
  // Cases: the volume chooser accepts only a volume root, so "/" passes and a folder gives nsvErr.
  // The folder chooser gives dirNFErr for a file.
  struct Case {
    const char *what;
    bool volume;
    std::string answer;
    OSStatus result;
  } cases[] = {
      {"a folder", false, dir_.File("folder"), noErr},
      {"a file for a folder", false, dir_.File("a.mov"), dirNFErr},
      {"cancelled", false, "", userCanceledErr},
      {"the root volume", true, "/", noErr},
      {"a folder inside a volume", true, dir_.File("folder"), nsvErr},
  };
  for (const Case &c : cases) {
    gChooseAnswer = c.answer;
    // chosen starts as a real ref, so each failing case must zero it.
    FSRef chosen = bz_test::RefFor(dir_.path());
    // The volume chooser is called with a null event procedure and still runs. The folder chooser
    // refuses a null one, as the last check shows.
    const OSStatus err = c.volume ? NS_GetSingleVolumeFromUser(nullptr, CFSTR("Pick"), &chosen)
                                  : NS_GetSingleFolderFromUser(NS_DummyEventHandler, CFSTR("Pick"), &chosen);
    EXPECT_EQ(err, c.result) << c.what;
    // The kind is recorded even for the cancelled case, because the chooser is asked before it
    // cancels.
    EXPECT_EQ(gAskedKind, c.volume ? kPL_ChooseVolume : kPL_ChooseFolder) << c.what;
    if (c.result == noErr)
      EXPECT_EQ(bz_test::PathOf(chosen), bz_test::PathOf(bz_test::RefFor(c.answer))) << c.what;
    else
      EXPECT_TRUE(bz_test::IsZeroRef(chosen)) << c.what;
  }
  FSRef none{};
  EXPECT_EQ(NS_GetSingleFolderFromUser(nullptr, nullptr, &none), kNS_NoEventProcErr);
}

TEST_F(MoreChoosers, SeveralFilesComeAsAReplyThatCopiesWhole) {
  // Several paths come as newline-separated lines, with a trailing newline.
  gChooseAnswer = dir_.File("a.mov") + "\n" + dir_.File("b.mov") + "\n";
  NavReplyRecord reply{};
  ASSERT_EQ(NS_GetFilesFromUser(NS_DummyEventHandler, nullptr, nullptr, nullptr, nullptr, &reply), noErr);
  EXPECT_EQ(gAskedKind, kPL_ChooseFiles);
  EXPECT_TRUE(reply.validRecord);
  NavReplyRecord copy{};
  // The original is disposed of before the copy is read, so the copy must hold its own selection.
  ASSERT_EQ(NS_CopyReply(&reply, &copy), noErr);
  NavDisposeReply(&reply);
  long count = 0;
  ASSERT_EQ(AECountItems(&copy.selection, &count), noErr);
  ASSERT_EQ(count, 2);
  FSRef second{};
  // Item indexes start at 1, so 2 is b.mov.
  ASSERT_EQ(NS_GetNthFileObjectFromAEDescList(&copy.selection, 2, &second), noErr);
  EXPECT_EQ(bz_test::PathOf(second), bz_test::PathOf(bz_test::RefFor(dir_.File("b.mov"))));
  NavDisposeReply(&copy);

  // One file as an alias that finds it again.
  gChooseAnswer = dir_.File("a.mov");
  AliasHandle alias = nullptr;
  // A single file comes back as an alias, which FSResolveAlias finds again.
  ASSERT_EQ(NS_GetSingleFileDataRefFromUser(NS_DummyEventHandler, nullptr, nullptr, nullptr, nullptr, &alias), noErr);
  FSRef resolved{};
  Boolean changed = false;
  ASSERT_EQ(FSResolveAlias(nullptr, alias, &resolved, &changed), noErr);
  EXPECT_EQ(bz_test::PathOf(resolved), bz_test::PathOf(bz_test::RefFor(dir_.File("a.mov"))));
  DisposeHandle(reinterpret_cast<Handle>(alias));
}

TEST_F(MoreChoosers, FiltersShowFoldersAndTheFilesOfTheirKinds) {
  // Sets the Finder file type through the catalog info.
  auto setType = [](const std::string &path, OSType type) {
    FSRef ref = bz_test::RefFor(path);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
    reinterpret_cast<FileInfo *>(info.finderInfo)->fileType = type;
    ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), noErr);
  };
  bz_test::WriteText(dir_.File("tool"), "x");
  setType(dir_.File("tool"), 'APPL');
  setType(dir_.File("a.mov"), 'MooV');
  // A count followed by the file types, the list NS_FileListFilter takes as its user data.
  struct {
    SInt16 count;
    OSType types[2];
  } movies{2, {'MooV', 'MPEG'}};
  // appl is what NS_ApplOnlyFilter should answer and listed is what NS_FileListFilter should
  // answer. The list filter passes only the folder and the 'MooV' file.
  struct Case {
    const char *what;
    std::string path;  // "" for an item that is no file-system object
    bool appl, listed;
  } cases[] = {
      {"no file-system object", "", true, false},
      {"a folder", dir_.File("folder"), true, true},
      {"an application", dir_.File("tool"), true, false},
      {"a movie", dir_.File("a.mov"), false, true},
      {"a file of no listed kind", dir_.File("b.mov"), false, false},
  };
  for (const Case &c : cases) {
    AEDesc item{};
    if (c.path.empty()) {
      // Text data that holds no FSRef stands for an item with no file-system object.
      ASSERT_EQ(AECreateDesc(typeChar, "text", 4, &item), noErr);
    } else {
      FSRef ref = bz_test::RefFor(c.path);
      ASSERT_EQ(AECreateDesc(typeFSRef, &ref, sizeof ref, &item), noErr);
    }
    EXPECT_EQ(bool(NS_ApplOnlyFilter(&item, nullptr, nullptr, kNavFilteringBrowserList)), c.appl) << c.what;
    EXPECT_EQ(bool(NS_FileListFilter(&item, nullptr, &movies, kNavFilteringBrowserList)), c.listed) << c.what;
    AEDisposeDesc(&item);
  }
}

TEST(AskChanges, TheAnswersMapToActions) {
  const struct {
    DialogItemIndex button;
    bool revert;
    NavUserAction action;
  } cases[] = {{kAlertStdAlertOKButton, true, kNavUserActionSaveChanges},
               {kAlertStdAlertCancelButton, false, kNavUserActionCancel},
               {kAlertStdAlertOtherButton, false, kNavUserActionDontSaveChanges}};
  for (const auto &c : cases) {
    PL_SetNextAlertAnswer(c.button);
    // revert starts as the opposite of the expected value, so the check proves it was written.
    Boolean revert = !c.revert;
    ASSERT_EQ(NS_AskDiscardChangesDialog(nullptr, CFStringCreateCopy(nullptr, CFSTR("App")), &revert), noErr);
    // For the Other button, revert is not checked.
    if (c.button != kAlertStdAlertOtherButton) {
      EXPECT_EQ(bool(revert), c.revert) << c.button;
    }
    PL_SetNextAlertAnswer(c.button);
    NavUserAction action = kNavUserActionNone;
    ASSERT_EQ(NS_AskSaveChangesDialog(nullptr, CFStringCreateCopy(nullptr, CFSTR("App")), &action), noErr);
    // OK saves, Cancel cancels, and the Other button means do not save.
    EXPECT_EQ(action, c.action) << c.button;
    ASSERT_NE(PL_GetLastRunAlert(), nullptr);
    // The last alert run must be the save question, which its message text shows.
    EXPECT_NE(bz_test::CFText(PL_GetLastRunAlert()->message).find("save the changes"), std::string::npos);
  }
}

}  // namespace
