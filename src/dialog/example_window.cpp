// The example window and the Example button.
#include "dialog/example_window.h"

#include "app/services/window_lookup.h"
#include "dialog/input_tab.h"
#include "dialog/project_dialog.h"
#include "engine/runtime/project_types.h"
#include "movie/pictures.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/core/quickdraw_pictures.h"
#include "platform/ui/window_manager.h"
#include "toolkit/dialog_items.h"
#include "toolkit/windows.h"

namespace {

// Main tab value of the pane on which the Example button applies.
constexpr SInt32 kProcessPane = 2;
// Method tab value without an example: the button stays off and BZ_ShowExample opens nothing.
constexpr SInt32 kVarBrTab = 5;

HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

// Each handle is set to null after KillPicture, so a later call, such as the error path of
// BZ_ShowExample or a second close, leaves it alone; without dlgData nothing is done.
void DisposePictures() {
  if (gBZ.dlgData == nullptr) return;
  for (PicHandle *picture : {&gBZ.dlgData->beforePic, &gBZ.dlgData->afterPic})
    if (*picture != nullptr) {
      KillPicture(*picture);
      *picture = nullptr;
    }
}

OSStatus LoadPicture(CFStringRef name, PicHandle *picture) {
  // The resource is looked up in the main bundle's Before-after folder; the scoped holder releases
  // the URL on every return.
  PL_CFScoped<CFURLRef> url{CFBundleCopyResourceURL(CFBundleGetMainBundle(), name, nullptr, CFSTR("Before-after"))};
  if (url.get() == nullptr) return fnfErr;
  return QT_GetPictureFromURL(url.get(), picture);
}

// Whether the dialog shows a method that has an example.
OSStatus ExampleExists(WindowRef dialog, bool *exists) {
  // exists is false whenever a read fails, and that read's error is returned with it.
  SInt32 mainTab = 0, methodTab = 0;
  OSStatus err = GL_GetDialogItemValueByID(dialog, Item(kBZ_MainTabItem), &mainTab);
  if (err == noErr) err = GL_GetDialogItemValueByID(dialog, Item(kBZ_MethodTabItem), &methodTab);
  *exists = err == noErr && mainTab == kProcessPane && methodTab != kVarBrTab;
  return err;
}

}  // namespace

void BZ_GetExamplePictureNames(SInt32 methodTab, CFStringRef *before, CFStringRef *after) {
  // Tabs 1 to 4 have named pictures; any other tab gets ?.tiff for both, which LoadPicture reports
  // as fnfErr unless such a resource exists.
  switch (methodTab) {
    case 1: *before = CFSTR("Average before.tiff"), *after = CFSTR("Average after.tiff"); break;
    case 2: *before = CFSTR("Reduce noise before.tiff"), *after = CFSTR("Reduce noise after.tiff"); break;
    case 3: *before = CFSTR("Remove Logo before.tiff"), *after = CFSTR("Remove Logo after.tiff"); break;
    case 4: *before = CFSTR("CrossLuma before.tiff"), *after = CFSTR("CrossLuma after.tiff"); break;
    default: *before = *after = CFSTR("?.tiff"); break;
  }
}

OSStatus BZ_SetExamplePictures(WindowRef exampleWindow) {
  WindowRef dialog = BZ_GetProjDlgWindow();
  if (exampleWindow == nullptr || dialog == nullptr || gBZ.dlgData == nullptr) return paramErr;
  SInt32 methodTab = 0;
  OSStatus err = GL_GetDialogItemValueByID(dialog, Item(kBZ_MethodTabItem), &methodTab);
  if (err != noErr) return err;
  // The wells show the pictures held: they leave the wells before they are disposed of.
  GL_SetPictureInImageWell(exampleWindow, Item(kBZ_ExampleBeforeWell), nullptr);
  GL_SetPictureInImageWell(exampleWindow, Item(kBZ_ExampleAfterWell), nullptr);
  // Old pictures are disposed of before the new ones load; if a load fails the wells stay empty
  // and a picture already loaded stays in dlgData until the next disposal.
  DisposePictures();
  CFStringRef beforeName = nullptr, afterName = nullptr;
  BZ_GetExamplePictureNames(methodTab, &beforeName, &afterName);
  if ((err = LoadPicture(beforeName, &gBZ.dlgData->beforePic)) != noErr) return err;
  if ((err = LoadPicture(afterName, &gBZ.dlgData->afterPic)) != noErr) return err;
  if ((err = GL_SetPictureInImageWell(exampleWindow, Item(kBZ_ExampleBeforeWell), gBZ.dlgData->beforePic)) != noErr)
    return err;
  if ((err = GL_SetNeedsDisplayByID(exampleWindow, Item(kBZ_ExampleBeforeWell), true)) != noErr) return err;
  if ((err = GL_SetPictureInImageWell(exampleWindow, Item(kBZ_ExampleAfterWell), gBZ.dlgData->afterPic)) != noErr)
    return err;
  return GL_SetNeedsDisplayByID(exampleWindow, Item(kBZ_ExampleAfterWell), true);
}

OSStatus BZ_SetExampleImageWellBackground(WindowRef exampleWindow) {
  if (exampleWindow == nullptr) return paramErr;
  // The wells draw like the project dialog's: picture first, the window's background around it. The
  // handlers go with the wells when the window is disposed.
  static const EventTypeSpec draw{kEventClassControl, kEventControlDraw};
  for (SInt32 item : {kBZ_ExampleBeforeWell, kBZ_ExampleAfterWell}) {
    HIViewRef well = nullptr;
    OSStatus err = HIViewFindByID(HIViewGetRoot(exampleWindow), Item(item), &well);
    if (err == noErr) err = InstallEventHandler(GetControlEventTarget(well), BZ_ImageWellEventHandler, 1, &draw, nullptr, nullptr);
    if (err != noErr) return err;
  }
  return noErr;
}

OSStatus BZ_CloseExampleWindow(WindowRef exampleWindow) {
  // A failed position save is ignored; noErr is returned in every case.
  if (exampleWindow == nullptr) return noErr;
  GL_SetPictureInImageWell(exampleWindow, Item(kBZ_ExampleBeforeWell), nullptr);
  GL_SetPictureInImageWell(exampleWindow, Item(kBZ_ExampleAfterWell), nullptr);
  DisposePictures();
  Point location{};
  if (GL_SaveWindowPosition(exampleWindow, &location) == noErr) gBZ.savedWindowLoc[kBZ_ExampleWindowID] = location;
  return noErr;
}

// Returns eventNotHandledErr after its own work, so the standard handler still closes the window.
// The Example button is turned back on only on the process pane while no project opens or
// executes.
OSStatus BZ_ExampleWindowEventHandler(EventHandlerCallRef, EventRef event, void *userData) {
  if (GetEventClass(event) != kEventClassWindow || GetEventKind(event) != kEventWindowClose) return eventNotHandledErr;
  BZ_CloseExampleWindow(static_cast<WindowRef>(userData));
  WindowRef dialog = BZ_GetProjDlgWindow();
  if (dialog == nullptr) return eventNotHandledErr;
  SInt32 mainTab = 0;
  if (OSStatus err = GL_GetDialogItemValueByID(dialog, Item(kBZ_MainTabItem), &mainTab); err != noErr) return err;
  const bool idle = gBZ.project == nullptr || gBZ.project->state.exec < kBZ_ProjStateBeingOpened;
  if (mainTab == kProcessPane && idle) GL_ActivateDialogItemByID(dialog, Item(kBZ_ExampleButtonItem), true);
  return eventNotHandledErr;
}

OSStatus BZ_ShowExample(WindowRef dialog) {
  if (dialog == nullptr) return paramErr;
  SInt32 methodTab = 0;
  OSStatus err = GL_GetDialogItemValueByID(dialog, Item(kBZ_MethodTabItem), &methodTab);
  // On the tab without an example the read's noErr is returned and no window opens.
  if (err != noErr || methodTab == kVarBrTab) return err;
  // Only one example window: an open one is brought to the front.
  if (WindowRef open = BZ_GetExampleWindow()) {
    SelectWindow(open);
    return noErr;
  }
  WindowRef window = nullptr;
  if ((err = CreateWindowFromNib(gBZ.nibRef, CFSTR("Example"), &window)) != noErr) return err;
  EventHandlerRef handler = nullptr;
  err = BZ_SetExampleImageWellBackground(window);
  if (err == noErr) err = BZ_SetExamplePictures(window);
  if (err == noErr) {
    static const EventTypeSpec closeEvent{kEventClassWindow, kEventWindowClose};
    err = InstallEventHandler(GetWindowEventTarget(window), BZ_ExampleWindowEventHandler, 1, &closeEvent, window, &handler);
  }
  if (err == noErr) PL_SetWindowClosesOnEscape(window, true);
  // On any failure the pictures are disposed of along with the window, and the handlers installed
  // on it and its wells go with it.
  if (err != noErr) {
    DisposePictures();
    DisposeWindow(window);
    return err;
  }
  const Point saved = gBZ.savedWindowLoc[kBZ_ExampleWindowID];
  GL_PositionWindow(window, saved);
  SelectWindow(window);
  ShowWindow(window);
  // The button stays off while the window is open; the close handler turns it back on.
  return GL_ActivateDialogItemByID(dialog, Item(kBZ_ExampleButtonItem), false);
}

OSStatus BZ_ActivateExampleButton(WindowRef dialog) {
  if (dialog == nullptr) return noErr;
  bool exists = false;
  OSStatus err = ExampleExists(dialog, &exists);
  if (err != noErr) return err;
  WindowRef example = BZ_GetExampleWindow();
  // With an example to show, the button is active only while no example window is open.
  if (exists) return GL_ActivateDialogItemByID(dialog, Item(kBZ_ExampleButtonItem), example == nullptr);
  err = GL_ActivateDialogItemByID(dialog, Item(kBZ_ExampleButtonItem), false);
  // Without an example an open window is closed through a close event, so its handler disposes of
  // the pictures and saves the position.
  if (err == noErr && example != nullptr) err = GL_SendWindowCloseEvent(example);
  return err;
}
