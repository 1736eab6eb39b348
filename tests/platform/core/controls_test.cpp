// Control references that are no live control: a disposed one, and a window's root view standing for a window
// that has no controls yet. Both are refused without reading through them (AddressSanitizer builds see a read).
#include "platform/core/controls.h"

#include "platform/core/mac_errors.h"

#include <gtest/gtest.h>

TEST(PlatformControls, StaleAndForeignReferencesAreRefusedWithoutBeingRead) {
  char holder = 0;  // a window in disguise, smaller than a control record
  const WindowRef window = reinterpret_cast<WindowRef>(&holder);
  const HIViewID id{'tst ', 1};
  ControlRef made = nullptr;
  ASSERT_EQ(noErr, PL_NewControl(window, &id, &made));  // looks for a control of that ID first
  ControlRef found = nullptr;
  EXPECT_EQ(noErr, HIViewFindByID(HIViewGetRoot(window), id, &found));
  EXPECT_EQ(made, found);

  char otherHolder = 0;
  const WindowRef other = reinterpret_cast<WindowRef>(&otherHolder);
  EXPECT_EQ(errUnknownControl, HIViewFindByID(HIViewGetRoot(other), id, &found));
  EXPECT_EQ(nullptr, found);

  PL_DisposeWindowControls(window);
  EXPECT_EQ(errUnknownControl, HIViewRemoveFromSuperview(made));
  EXPECT_EQ(errUnknownControl, HIViewFindByID(made, id, &found));
}
