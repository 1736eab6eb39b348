// System sounds by name from the sounds folders, the Quit item's key and synthetic keys in the event queue.
#include "toolkit/events_clicks_sounds.h"

#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/core/menus.h"

#include "support/file_fixtures.h"
#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct SystemSounds : ::testing::Test {
  void SetUp() override { PL_SetSystemSoundsSilent(true); }
  void TearDown() override { GL_SetSystemSoundFolders(nullptr, 0); }
  static std::string Last() { return PL_GetLastSystemSoundPlayed(); }
};

// The sounds folder in the source tree is found through the BZ_SOURCE_DIR environment variable, so
// the test must run with it set.
TEST_F(SystemSounds, TheApplicationsFolderListsItsChimesInNameOrder) {
  const std::string folder = std::string(std::getenv("BZ_SOURCE_DIR")) + "/resources/sounds";
  const char *folders[] = {folder.c_str()};
  GL_SetSystemSoundFolders(folders, 1);
  FSRef *files = nullptr;
  ItemCount count = 0;
  // The list comes back as one allocated array that the caller owns and frees with DisposePtr once
  // the paths have been read.
  ASSERT_EQ(GL_GetSystemSoundFileList(&files, &count), noErr);
  ASSERT_GE(count, 3u);
  std::vector<std::string> names;
  for (ItemCount i = 0; i < count; ++i) {
    std::string path;
    ASSERT_EQ(PL_FSRefMakePathString(&files[i], &path), noErr);
    // Only the part after the last slash is kept, so the sort check below compares file names and
    // not whole paths.
    names.push_back(path.substr(path.rfind('/') + 1));
  }
  DisposePtr(reinterpret_cast<Ptr>(files));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "Hero.wav"), names.end());

  // An empty folder gives a count of zero and a null array, and asking for a sound that is absent
  // still returns noErr: a missing sound plays nothing and is not an error.
  bz_test::TempDir empty;
  const char *none[] = {empty.path().c_str()};
  GL_SetSystemSoundFolders(none, 1);
  ASSERT_EQ(GL_GetSystemSoundFileList(&files, &count), noErr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(files, nullptr);
  EXPECT_EQ(GL_PlaySystemSoundByName(CFSTR("Hero")), noErr);
}

TEST_F(SystemSounds, ANamePlaysWithoutItsExtensionOnly) {
  bz_test::TempDir dir;
  // The extensions are chosen so that only the last one is stripped: the name "Hero.wav" matches
  // the file "Hero.wav.bak", and "Hero.wav.bak" matches no file.
  for (const char *name : {"Hero.wav", "Hero.wav.bak", "Basso.aiff"}) bz_test::WriteText(dir.File(name), "RIFF");
  const char *folders[] = {dir.path().c_str()};
  GL_SetSystemSoundFolders(folders, 1);
  // Each case gives the file a name should play, or nullptr when nothing may play; "hero" shows
  // that names match only with the same case.
  struct Case {
    CFStringRef name;
    const char *plays;  // nullptr: nothing
  } cases[] = {{CFSTR("Basso"), "Basso.aiff"}, {CFSTR("Hero"), "Hero.wav"}, {CFSTR("Hero.wav"), "Hero.wav.bak"},
               {CFSTR("Hero.wav.bak"), nullptr}, {CFSTR("hero"), nullptr}, {CFSTR("Glass"), nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plays == nullptr ? "nothing" : c.plays);
    // The last played path is read first, so a case that plays nothing can be checked by seeing
    // that the path has not changed.
    const std::string before = Last();
    EXPECT_EQ(GL_PlaySystemSoundByName(c.name), noErr);
    if (c.plays != nullptr)
      EXPECT_EQ(Last(), dir.File(c.plays));
    else
      EXPECT_EQ(Last(), before);
  }
  // Each played sound's completion forgets its action ID.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Completion happens asynchronously, so the count is polled every 5 ms for up to 5 seconds
  // rather than read once.
  while (PL_CountSystemSoundActionIDs() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(PL_CountSystemSoundActionIDs(), 0u);
  // A null name is rejected with paramErr and not treated as a missing sound.
  EXPECT_EQ(GL_PlaySystemSoundByName(nullptr), paramErr);
}

// No folders are set here, so this reads the usual list that TearDown restores by passing nullptr
// and 0.
TEST_F(SystemSounds, TheUsualListHasReadableNamesEachOnce) {
  FSRef *files = nullptr;
  ItemCount count = 0;
  ASSERT_EQ(GL_GetSystemSoundFileList(&files, &count), noErr);
  std::vector<std::string> names;
  for (ItemCount i = 0; i < count; ++i) {
    CFStringRef name = nullptr;
    // Each name is a copied CFString that the caller must release, which the next lines do after
    // converting it to UTF-8.
    ASSERT_EQ(GL_CopySystemSoundName(&files[i], &name), noErr);
    names.push_back(PL_CFStringToUTF8(name));
    CFRelease(name);
  }
  DisposePtr(reinterpret_cast<Ptr>(files));
  ASSERT_NE(std::find(names.begin(), names.end(), "Hero"), names.end());
  for (const std::string &name : names) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name << " is offered more than once";
    // A readable name starts with a capital and has no hyphen; an identifier such as "complete"
    // fails this check.
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[0])) && name.find('-') == std::string::npos)
        << "\"" << name << "\" is an identifier, not a name";
  }
  const bool theme = std::filesystem::exists("/usr/share/sounds/freedesktop/stereo/complete.oga");
  // The remaining checks depend on this file from the freedesktop sound theme, so they are skipped
  // when it is missing.
  if (!theme) GTEST_SKIP() << "no desktop sound theme installed";
  EXPECT_NE(std::find(names.begin(), names.end(), "Complete"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Audio Channel Front Left"), names.end());
  // The readable name plays the theme's sound, and so does its identifier that older preferences stored;
  // the application's own Bell comes before the theme's bell.
  for (CFStringRef name : {CFSTR("Complete"), CFSTR("complete")}) {
    EXPECT_EQ(GL_PlaySystemSoundByName(name), noErr);
    EXPECT_EQ(Last(), "/usr/share/sounds/freedesktop/stereo/complete.oga");
  }
  EXPECT_EQ(GL_PlaySystemSoundByName(CFSTR("Bell")), noErr);
  // Only the file name after the last slash is compared, because the folder the application's Bell
  // comes from depends on the install.
  EXPECT_EQ(Last().substr(Last().rfind('/')), "/Bell.wav");
}

// With no Quit item in the menus, the lookup fails with menuItemNotFoundErr. Once the menu is
// inserted, the Quit item is found by its kHICommandQuit command even though it is item 2 after
// "About".
TEST(QuitKey, ReadsTheKeyOfTheQuitItem) {
  char key = 0;
  Boolean isVirtual = true;
  EXPECT_EQ(GL_GetQCharCode(&key, &isVirtual), menuItemNotFoundErr);
  MenuRef menu = nullptr;
  ASSERT_EQ(CreateNewMenu(2000, 0, &menu), noErr);
  ASSERT_EQ(AppendMenuItemTextWithCFString(menu, CFSTR("About"), 0, 'abou', nullptr), noErr);
  ASSERT_EQ(AppendMenuItemTextWithCFString(menu, CFSTR("Quit"), 0, kHICommandQuit, nullptr), noErr);
  SetItemCmd(menu, 2, 'Q');
  InsertMenu(menu, 0);
  EXPECT_EQ(GL_GetQCharCode(&key, &isVirtual), noErr);
  EXPECT_EQ(key, 'Q');
  // 'Q' is a character key equivalent and not a virtual key code, so isVirtual is cleared.
  EXPECT_FALSE(isVirtual);
  // The menu is removed from the menu bar by its ID before it is disposed.
  DeleteMenu(2000);
  DisposeMenu(menu);
}

TEST(SyntheticKeys, ACapitalIsShiftAndItsLetterInOrder) {
  // The table is indexed by character code, so it holds 128 entries, one for each 7-bit character.
  UInt8 list[128];
  ASSERT_EQ(GL_MakeKeyCodeList(list), noErr);
  EXPECT_EQ(list[UInt8('a')], 0x00);
  EXPECT_EQ(list[UInt8('q')], 0x0C);
  EXPECT_EQ(list[UInt8('.')], 0x2F);
  EXPECT_EQ(list[UInt8('\r')], 0x24);
  EXPECT_EQ(list[UInt8('A')], 0);  // no key gives it without modifiers

  // A capital is posted as shift down, the letter's down and up events with shift held, then shift
  // up. A plain character is posted as just its down and up events.
  ASSERT_EQ(GL_PostCapital(list, 'Q'), noErr);
  ASSERT_EQ(GL_PostCharacter(list, '.'), noErr);
  const EventTypeSpec keys[] = {{kEventClassKeyboard, kEventRawKeyDown}, {kEventClassKeyboard, kEventRawKeyUp}};
  struct Seen {
    UInt32 kind, code, modifiers;
    char character;
  };
  std::vector<Seen> seen;
  EventRef event = nullptr;
  // With no wait and true to pull each event from the queue, the loop drains exactly the key
  // events posted above and then stops.
  while (ReceiveNextEvent(2, keys, kEventDurationNoWait, true, &event) == noErr) {
    // Fields start at zero, so a parameter the event lacks, such as the character of a shift key
    // event, stays 0.
    Seen s{GetEventKind(event), 0, 0, 0};
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof s.code, nullptr, &s.code);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof s.modifiers, nullptr, &s.modifiers);
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &s.character);
    seen.push_back(s);
    ReleaseEvent(event);
  }
  ASSERT_EQ(seen.size(), 6u);
  // Key code 56 is the shift key. The letter events carry the lowercase 'q' with the shift
  // modifier set, and the shift-up event carries no modifiers.
  const Seen expected[] = {{kEventRawKeyDown, 56, shiftKey, 0}, {kEventRawKeyDown, 0x0C, shiftKey, 'q'},
                           {kEventRawKeyUp, 0x0C, shiftKey, 'q'}, {kEventRawKeyUp, 56, 0, 0},
                           {kEventRawKeyDown, 0x2F, 0, '.'},      {kEventRawKeyUp, 0x2F, 0, '.'}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].kind, expected[i].kind);
    EXPECT_EQ(seen[i].code, expected[i].code);
    EXPECT_EQ(seen[i].modifiers, expected[i].modifiers);
    EXPECT_EQ(seen[i].character, expected[i].character);
  }
  // A character of 128 or above lies outside the table and gives paramErr.
  EXPECT_EQ(GL_PostCharacter(list, char(200)), paramErr);
}

}  // namespace
