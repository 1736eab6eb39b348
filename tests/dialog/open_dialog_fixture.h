// A project dialog opened offscreen for a test, over a project of its own and a home folder of its own:
// errors are shown at once (the application counts as in front); widgets are found by item number.
#pragma once

#include "app/services/window_lookup.h"
#include "dialog/project_dialog.h"
#include "dialog/static_movie_info.h"
#include "engine/runtime/engine_host.h"
#include "engine/closing_saving.h"
#include "platform/core/cf_string.h"
#include "platform/core/memory.h"
#include "platform/ui/nib_controls.h"
#include "platform/ui/window_manager_qt.h"
#include "toolkit/progress_record.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <string>

// The project's sources go through the dialog's disposal, which empties the poster's well before the poster
// goes, as the application's host does; the plain host knows no window.
inline void DisposeSourceThroughDialog(void *, BZ_StatMovInfo *statMovInfo, SInt32 fileNum) {
  if (gBZ.project != nullptr && statMovInfo == gBZ.project->info.statMovInfo) {
    BZ_DisposeStaticMovieInfo(BZ_GetProjDlgWindow(), fileNum);
    return;
  }
  const BZ_EngineHost *plain = BZ_GetPlainEngineHost();
  plain->disposeStaticMovieInfo(plain->refCon, statMovInfo, fileNum);
}

// A project that goes takes its progress display's pictures along, as the application's host frees them: opening
// a movie makes them.
inline void DisposeProgressAsTheApplication(void *, BZ_ProjPtr project) {
  if (project != nullptr) GL_DisposeProgressData(&project->progress, true);
}

class OpenDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BZ_EngineHost host = *BZ_GetEngineHost();
    host.disposeStaticMovieInfo = DisposeSourceThroughDialog;
    host.disposeProgressData = DisposeProgressAsTheApplication;
    BZ_SetEngineHost(&host);
    TD_App();
    savedSwitchedIn_ = gBZ.switchedIn;
    gBZ.switchedIn = true;
    ASSERT_EQ(CreateNibReference(CFSTR("BZ main"), &gBZ.nibRef), noErr);
    ASSERT_EQ(BZ_OpenProjectDialog(), noErr);
    window_ = BZ_GetProjDlgWindow();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(PL_GetWindowWidget(window_)));
  }
  void TearDown() override {
    if (window_ == nullptr) return;
    // The sources first, through the dialog, whatever host a test left installed.
    for (SInt32 fileNum : {0, 1}) BZ_DisposeStaticMovieInfo(window_, fileNum);
    // The progress display's pictures too, as the application's host frees them (the plain host has none).
    GL_DisposeProgressData(&project_->progress, true);
    BZ_DisposeProject(window_);
    // The settings own the exporter's settings a test chose; they outlive the project's disposal.
    Handle &exportSett = Info().settings.output.videoExportSett;
    if (exportSett != nullptr) DisposeHandle(exportSett);
    exportSett = nullptr;
    BZ_DisposeDialog();
    DisposeNibReference(gBZ.nibRef);
    gBZ.nibRef = nullptr;
    gBZ.switchedIn = savedSwitchedIn_;
  }

  QWidget *W(SInt32 n) { return TD_FindControl(window_, n); }
  ControlRef C(SInt32 n) {
    ControlRef c = nullptr;
    const HIViewID id{kBZ_DialogItemSignature, n};
    EXPECT_EQ(GetControlByID(window_, &id, &c), noErr) << n;
    return c;
  }
  std::string ItemText(SInt32 n) {
    auto *label = qobject_cast<QLabel *>(W(n));
    return label != nullptr ? label->text().toStdString() : std::string();
  }
  BZ_ProjInfo &Info() { return project_->info; }

  bz_test::TempDir dir_;
  bz_test::FakeHome home_{dir_.path()};
  bz_test::CurrentProject project_;
  WindowRef window_ = nullptr;
  Boolean savedSwitchedIn_ = false;
};
