// The exporters' settings dialogs: what each shows, that OK writes the user's choice into the exporter's
// settings and Cancel leaves them as they were, and the Qt form behind them.
#include "dialog/export_settings_dialog.h"
#include "engine/runtime/working_format.h"

#include "movie/export_settings.h"
#include "platform/core/memory.h"
#include "platform/movie/components.h"
#include "platform/movie/exporters.h"
#include "platform/ui/settings_form.h"
#include "support/gui_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

// The form's answer in these tests: the labels it was shown, then the values given or a cancel.
std::vector<std::string> gLabels;
// Copied into the fields in order; fields past its end keep their own values.
std::vector<SInt32> gAnswer;
bool gCancel = false;
// Installed as the settings-form procedure in SetUp, it records every field label; on a cancel it
// leaves the fields untouched, otherwise it writes gAnswer into the first fields.
OSStatus AnswerForm(const std::string &, std::vector<PL_FormField> *fields, Boolean *canceled) {
  gLabels.clear();
  for (const PL_FormField &f : *fields) gLabels.push_back(f.label);
  if (gCancel) {
    *canceled = true;
    return noErr;
  }
  for (size_t i = 0; i < fields->size() && i < gAnswer.size(); ++i) (*fields)[i].value = gAnswer[i];
  return noErr;
}

// A fresh exporter's settings (owned: QTDisposeAtomContainer).
QTAtomContainer DefaultSettings(OSType subType) {
  MovieExportComponent exporter = nullptr;
  EXPECT_EQ(OpenADefaultComponent(MovieExportType, subType, &exporter), noErr);
  QTAtomContainer settings = nullptr;
  EXPECT_EQ(MovieExportGetSettingsAsAtomContainer(exporter, &settings), noErr);
  // The exporter is closed at once; the settings container it returned is kept and disposed by the
  // caller.
  CloseComponent(exporter);
  return settings;
}

// A byte-for-byte copy of the handle, so Cancel can be shown to leave the settings exactly as they
// were.
std::vector<char> Bytes(Handle h) { return std::vector<char>(*h, *h + GetHandleSize(h)); }

class ExportSettingsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    PL_SetSettingsFormProc(AnswerForm);
    gCancel = false;
  }
  // Reset so the answering procedure does not outlive this suite.
  void TearDown() override { PL_SetSettingsFormProc(nullptr); }
};

TEST_F(ExportSettingsDialog, OkWritesTheChoiceAndCancelKeepsTheSettings) {
  struct Case {
    OSType subType;
    std::vector<std::string> labels;
    std::vector<SInt32> answer;
    std::function<void(QTAtomContainer)> check;
  } cases[] = {
      {'MooV', {"Video codec:"}, {2},
       [](QTAtomContainer s) {
         SCSpatialSettings spatial{};
         Boolean video = false, found = false;
         ASSERT_EQ(QT_GetSpatialSettingsFromExportSettContainer(s, &spatial, &video, &found), noErr);
         EXPECT_EQ(spatial.codecType, CodecType('mjpa'));
       }},
      {kQTFileTypeDVC,
       {"Television system:", "Picture shape:", "Progressive frames", "Sound locked to the frames"},
       {2, 2, 1, 0},
       [](QTAtomContainer s) {
         // Each flag is seeded with the opposite of its expected value, so every check proves the
         // getter wrote it.
         Boolean pal = true, wide = false, progressive = false, locked = true, found = false;
         QT_GetExportToPAL_FromExportSettContainer(s, &pal, &found);
         QT_Get16x9_FromExportSettContainer(s, &wide, &found);
         QT_GetProgressiveFromExportSettContainer(s, &progressive, &found);
         QT_GetLockedAudioFromExportSettContainer(s, &locked, &found);
         EXPECT_FALSE(pal);
         EXPECT_TRUE(wide);
         EXPECT_TRUE(progressive);
         EXPECT_FALSE(locked);
         // Left as it was: the exporter's own type, which it can write.
         OSType dvType = 0;
         QT_GetDVTypeFromExportSettContainer(s, &dvType, &found);
         EXPECT_EQ(dvType, OSType('dv  '));
       }},
      {kQTFileTypeMP4, {"Video codec:", "Bit rate (kbit/s, 0: by quality):"}, {2, 2000},
       [](QTAtomContainer s) {
         SCSpatialSettings spatial{};
         Boolean video = false, found = false;
         ASSERT_EQ(QT_GetSpatialSettingsFromExportSettContainer(s, &spatial, &video, &found), noErr);
         EXPECT_EQ(spatial.codecType, CodecType('mp4v'));
         SInt32 rate = 0;
         ASSERT_EQ(QT_GetDataRateFromExportSettContainer(s, &rate, &found), noErr);
         // 2000 kbit/s comes back as 250000, that is 2000 * 1000 / 8, a rate in bytes per second.
         EXPECT_EQ(rate, 250000);
         // The size estimate reads the same rate.
         BZ_OutputSett output{};
         output.export_ = true;
         output.exportType = kQTFileTypeMP4;
         output.videoExportSett = s;
         ASSERT_EQ(BZ_GetDataRate(&output, &rate), noErr);
         EXPECT_EQ(rate, 250000);
       }},
  };
  for (const Case &c : cases) {
    QTAtomContainer settings = DefaultSettings(c.subType);
    ASSERT_NE(settings, nullptr);
    // Taken before the cancelled dialog so its bytes can be compared afterwards.
    const std::vector<char> before = Bytes(settings);
    gCancel = true;
    Boolean canceled = false;
    ASSERT_EQ(BZ_ExportSettingsDialog(c.subType, "Exporter", nullptr, settings, &canceled), noErr);
    EXPECT_TRUE(canceled);
    EXPECT_EQ(Bytes(settings), before);
    // The DV type is offered as well when the settings hold one.
    const size_t shown = std::min(gLabels.size(), c.labels.size());
    // Only the expected labels are compared, so a DV exporter's extra field does not fail the
    // case.
    EXPECT_EQ(std::vector<std::string>(gLabels.begin(), gLabels.begin() + ptrdiff_t(shown)), c.labels);

    gCancel = false;
    // Choice values count from 1, as the Qt form test shows, so 2 picks each list's second item.
    gAnswer = c.answer;
    ASSERT_EQ(BZ_ExportSettingsDialog(c.subType, "Exporter", nullptr, settings, &canceled), noErr);
    EXPECT_FALSE(canceled);
    c.check(settings);
    QTDisposeAtomContainer(settings);
  }
  // An exporter without a dialog counts as cancelled.
  Boolean canceled = false;
  QTAtomContainer any = DefaultSettings('MooV');
  // Sound exporter settings are not needed; any container serves, since no dialog is shown.
  EXPECT_EQ(BZ_ExportSettingsDialog('AIFF', "Sound", nullptr, any, &canceled), noErr);
  EXPECT_TRUE(canceled);
  QTDisposeAtomContainer(any);
}

// The Qt form: the user picks an item and presses OK.
TEST_F(ExportSettingsDialog, TheQtFormReturnsWhatTheUserPicked) {
  TD_App();
  PL_SetSettingsFormProc(nullptr);
  // The choice starts at its first item, value 1; the other two fields must come back as they went
  // in.
  std::vector<PL_FormField> fields{{"System:", kPL_FormChoice, {"PAL", "NTSC"}, 1, 0, 0},
                                   {"Progressive", kPL_FormCheck, {}, 0, 0, 1},
                                   {"Rate:", kPL_FormNumber, {}, 5, 0, 10}};
  // PL_RunSettingsForm blocks until the form ends, so a timer picks the second item and accepts
  // the form from inside its event loop; any other modal widget is left alone.
  QTimer::singleShot(50, [] {
    auto *form = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (form == nullptr || form->objectName() != "PL_SettingsForm") return;
    if (auto *combo = form->findChild<QComboBox *>("PL_FormField1")) combo->setCurrentIndex(1);
    form->accept();
  });
  Boolean canceled = true;
  ASSERT_EQ(PL_RunSettingsForm("Exporter", &fields, &canceled), noErr);
  EXPECT_FALSE(canceled);
  // Combo index 1 is the second choice, reported as 2.
  EXPECT_EQ(fields[0].value, 2);
  EXPECT_EQ(fields[1].value, 0);
  EXPECT_EQ(fields[2].value, 5);
}

}  // namespace
