// The Output pane offscreen: the codec pop-up's vocabulary, the DV rule, the size estimate, a codec chosen
// from the pop-up, the DV exporter chosen from its submenu with its settings dialog, and the result and
// noise choosers' names, replacement and cancel.
#include "dialog/output_tab.h"

#include "dialog/open_dialog_fixture.h"

#include "app/services/window_lookup.h"
#include "dialog/project_dialog.h"
#include "engine/closing_saving.h"
#include "engine/runtime/working_format.h"
#include "general/file_layer.h"
#include "general/unicode_strings.h"
#include "movie/export_settings.h"
#include "platform/core/cf_string.h"
#include "platform/core/standard_alerts.h"
#include "platform/movie/exporters.h"
#include "platform/ui/nib_controls.h"
#include "platform/ui/window_manager_qt.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"
#include "toolkit/dialog_items.h"

#include <gtest/gtest.h>

#include <QLayout>

#include <QLabel>
#include <QTest>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

std::string Text(CFStringRef s) {
  char buffer[2048] = {};
  if (s != nullptr) CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

TEST(OutputCodecs, PopUpItemsAndCodecTypesBothWays) {
  const struct {
    CodecType cType;
    SInt32 item;
  } toItem[] = {{'dvc ', 1}, {'dvcp', 1}, {'mjpa', 2}, {'2vuy', 3}, {'icod', 4}, {'y420', 5}, {'jpeg', 0}, {0, 0}};
  for (const auto &c : toItem) EXPECT_EQ(BZ_ProjDialogCodecTypeToPopupMenuItem(c.cType), c.item) << c.item;
  const CodecType toCodec[] = {0, 'dvc ', 'mjpa', '2vuy', 'icod', 'y420', 0, 0, 0};
  for (SInt32 item = 0; item <= 8; ++item) EXPECT_EQ(BZ_ProjDialogPopupMenuItemToCodecType(item), toCodec[item]) << item;
}

TEST(OutputCodecs, CroppedSourceRectangleOfAnInterlacedFrame) {
  BZ_InputSett input{};
  input.interlaced = true;
  Rect r{};
  BZ_GetCroppedSourceRect(&input, 576, 720, 0, &r);
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 16);
  EXPECT_EQ(r.right, 728);
  EXPECT_EQ(r.bottom, 592);
}

// The exporter dialog the tests answer: it records what it was shown and accepts NTSC (or cancels).
struct ExportDialogLog {
  int calls = 0;
  OSType subType = 0;
  bool shownPAL = false;
  bool cancel = false;
  std::string estimateShown;  // the Output pane's estimate while the dialog was up
  CodecType codec = 0;        // a video codec the user picks (0: the dialog's own)
};
ExportDialogLog gExportDialog;
OSErr AnswerExportDialog(OSType subType, const char *, Movie, QTAtomContainer settings, Boolean *canceled) {
  ++gExportDialog.calls;
  gExportDialog.subType = subType;
  Boolean pal = false, found = false;
  QT_GetExportToPAL_FromExportSettContainer(settings, &pal, &found);
  gExportDialog.shownPAL = pal;
  QT_SetExportToPAL_InExportSettContainer(settings, false, &found);
  if (auto *estimate = qobject_cast<QLabel *>(TD_FindControl(BZ_GetProjDlgWindow(), 2079)))
    gExportDialog.estimateShown = estimate->text().toStdString();
  if (gExportDialog.codec != 0) {
    SCSpatialSettings spatial{};
    Boolean video = false;
    QT_GetSpatialSettingsFromExportSettContainer(settings, &spatial, &video, &found);
    spatial.codecType = gExportDialog.codec;
    QT_SetSpatialSettingsInExportSettContainer(settings, &spatial, &video, &found);
  }
  *canceled = gExportDialog.cancel;
  return noErr;
}

// The user's save dialog: records the name offered and answers a path ("" cancels).
std::string gSaveAnswer, gOfferedName, gChooserTitle;
bool gSaveReplacing = true;  // an existing file chosen is agreed to be replaced in the dialog
OSStatus AnswerSave(const PL_PutFileRequest *request, PL_PutFileAnswer *answer) {
  gOfferedName = Text(request->fileName);
  gChooserTitle = Text(request->clientName);
  if (gSaveAnswer.empty()) return userCanceledErr;
  const size_t slash = gSaveAnswer.find_last_of('/');
  answer->folderPath = gSaveAnswer.substr(0, slash);
  answer->name = gSaveAnswer.substr(slash + 1);
  answer->replacing = gSaveReplacing && bz_test::Exists(gSaveAnswer);  // the dialog asked the user
  return noErr;
}

class OutputTab : public OpenDialogTest {
 protected:
  void SetUp() override {
    OpenDialogTest::SetUp();
    if (HasFatalFailure()) return;
    TD_ClickTab(W(kBZ_MainTabItem), 3);
    PL_SetPutFileProc(AnswerSave);
    PL_SetMovieExportDialogProc(AnswerExportDialog);
    gExportDialog = ExportDialogLog{};
  }
  void TearDown() override {
    PL_SetPutFileProc(nullptr);
    PL_SetMovieExportDialogProc(nullptr);
    OpenDialogTest::TearDown();
  }
  MenuRef CodecMenu() {
    MenuRef menu = nullptr;
    EXPECT_EQ(GL_GetPopupMenuByID(window_, Item(2078), &menu), noErr);
    return menu;
  }
  // A source movie of that size and length (an existing file; its information as described).
  void SetSource(SInt32 height, SInt32 width, SInt32 frames, CodecType cType = '2vuy') {
    const std::string path = dir_.File("source.mov");
    bz_test::WriteText(path, "movie");
    Info().srcFileData[0].fileRef = bz_test::RefFor(path);
    bz_test::DescribeSource(Info().statMovInfo, 0, height, width, frames, cType);
  }
};

TEST_F(OutputTab, ThePopUpListsTheCodecsAndTheExporters) {
  MenuRef menu = CodecMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(CountMenuItems(menu), 7);
  MenuItemAttributes attributes = 0;
  GetMenuItemAttributes(menu, 6, &attributes);
  EXPECT_TRUE(attributes & kMenuItemAttrSeparator);
  EXPECT_FALSE(IsMenuItemEnabled(menu, 4));  // no encoder for it here
  MenuRef exporters = nullptr;
  ASSERT_EQ(BZ_GetVideoExportMenu(window_, &exporters), noErr);
  MenuItemIndex dv = 0;
  EXPECT_EQ(GetIndMenuItemWithCommandID(exporters, kQTFileTypeDVC, 1, nullptr, &dv), noErr);
  EXPECT_GT(dv, 0);
}

TEST_F(OutputTab, DvOnlyForAFullPalOrNtscPicture) {
  struct Case {
    const char *what;
    bool source;
    SInt32 height;
    Boolean cropping, mask;
    bool dvEnabled;
  } cases[] = {
      {"no source counts as PAL", false, 0, false, false, true},
      {"PAL", true, 576, false, false, true},
      {"NTSC", true, 480, false, false, true},
      {"PAL cut by 10 lines top and bottom", true, 576, true, false, false},
      {"PAL with masked margins", true, 576, true, true, true},
      {"another height", true, 540, false, false, false},
  };
  for (const Case &c : cases) {
    Info().srcFileData[0] = BZ_SrcFileData{};
    Info().statMovInfo[0] = BZ_StatMovInfo{};
    if (c.source) SetSource(c.height, 720, 100);
    BZ_InputSett &input = Info().settings.input;
    input.cropping = c.cropping;
    input.maskBlackBars = c.mask;
    input.cropRect = Rect{10, 0, 10, 0};
    Info().settings.output.cType = 'dvc ';
    ASSERT_EQ(BZ_ActivateDV_Compression(window_), noErr) << c.what;
    EXPECT_EQ(bool(IsMenuItemEnabled(CodecMenu(), 1)), c.dvEnabled) << c.what;
    EXPECT_EQ(Info().settings.output.cType, c.dvEnabled ? CodecType('dvc ') : CodecType('mjpa')) << c.what;
  }
}

TEST_F(OutputTab, TheSizeEstimateFollowsTheCodec) {
  EXPECT_EQ(ItemText(2079), "Estimated size: ?");
  struct Case {
    CodecType cType;
    SInt32 height;
    SInt64 bytes;
  } cases[] = {
      {'2vuy', 480, 691200000},
      {'dvc ', 480, SInt64(120000) * 1000},
      {'dvc ', 576, SInt64(144000) * 1000},
      {'y420', 480, SInt64(720) * 480 * 3 / 2 * 1000},
      // Motion JPEG's frames are as large as their pictures are busy: measured on the movie's own frames,
      // and without a movie to draw them from there is no honest figure (not DV's size).
      {'mjpa', 480, 0},
  };
  for (const Case &c : cases) {
    SetSource(c.height, 720, 1000);
    Info().settings.output.cType = c.cType;
    ASSERT_EQ(BZ_SetOutputSize(window_), noErr);
    PL_CFScoped<CFStringRef> size{GL_GetByteSizeString(c.bytes)};
    EXPECT_EQ(ItemText(2079), "Estimated size: " + (c.bytes > 0 ? Text(size.get()) : std::string("?"))) << c.bytes;
  }
}

// The bytes an estimate's text names ("Estimated size: 1.25 MB", binary units); -1 for "?".
double EstimatedBytes(const std::string &text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("([0-9]+(\\.[0-9]+)?) (bytes|kB|MB|GB)"))) return -1;
  const double factor = m[3] == "kB" ? 1024.0 : m[3] == "MB" ? 1048576.0 : m[3] == "GB" ? 1073741824.0 : 1;
  return std::stod(m[1]) * factor;
}

// A Motion JPEG A estimate is the movie's own: measured on its frames, a busy noisy picture is estimated
// far larger than a plain one of the same size, both well below the uncompressed size and neither at the
// fixed DV-like figure of before.
TEST_F(OutputTab, MotionJpegIsEstimatedFromTheMoviesOwnFrames) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  const auto estimateFor = [&](const std::string &name, const std::string &picture) {
    const std::string path = dir_.File(name);
    EXPECT_EQ(bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i " + bz_test::ShellQuote(picture) +
                                  " -frames:v 20 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " +
                                  bz_test::ShellQuote(path)),
              0);
    TD_ClickTab(W(kBZ_MainTabItem), 1);
    TD_AnswerNextFileChooser(path);
    TD_Click(W(2022));
    EXPECT_EQ(Info().statMovInfo[0].numFrames, 20) << name;
    TD_ClickTab(W(kBZ_MainTabItem), 3);
    EXPECT_TRUE(TD_ChoosePopupItem(W(2078), BZ_ProjDialogCodecTypeToPopupMenuItem('mjpa')));
    return EstimatedBytes(ItemText(2079));
  };
  const double plain = estimateFor("plain.mov", "color=c=0x808080:s=320x240:r=25");
  const double busy = estimateFor("busy.mov", "testsrc2=s=320x240:r=25,noise=alls=30:allf=t");
  const double uncompressed = 320.0 * 240 * 2 * 20, formula = 320.0 * 240 * 120000 / 345600 * 20;
  EXPECT_GT(plain, 0) << "no estimate for a movie with frames";
  EXPECT_GT(busy, 4 * plain) << "the estimate does not follow the pictures";
  EXPECT_LT(busy, uncompressed);
  EXPECT_NE(plain, formula);
  // The uncompressed codec keeps its exact size.
  ASSERT_TRUE(TD_ChoosePopupItem(W(2078), BZ_ProjDialogCodecTypeToPopupMenuItem('2vuy')));
  PL_CFScoped<CFStringRef> exact{GL_GetByteSizeString(SInt64(uncompressed))};
  EXPECT_EQ(ItemText(2079), "Estimated size: " + Text(exact.get()));
}

// Every readout's label says what its value is, once: the label beside each measured value of the noise
// and outlier panes, and the size estimate whose own text carries its label; a value with a unit is
// followed by it.
TEST_F(OutputTab, ReadoutsAreLabelledOnceAndByWhatTheyShow) {
  SetSource(480, 720, 1000);
  Info().settings.output.cType = '2vuy';
  ASSERT_EQ(BZ_SetOutputSize(window_), noErr);
  QWidget *dialog = PL_GetWindowWidget(window_);
  int estimates = 0;
  for (QLabel *label : dialog->findChildren<QLabel *>()) estimates += label->text().count("Estimated size");
  EXPECT_EQ(estimates, 1) << ItemText(2079);
  // The label in front of each value in its row.
  const struct {
    SInt32 item;
    const char *label;
  } values[] = {{2180, "Noise left:"}, {2179, "Difference:"}, {2178, "Changed:"}, {2085, "Result noise:"}, {2087, "Difference:"},
                {2086, "Changed:"},
                {2513, "Difference:"}, {2512, "Changed:"}};
  for (const auto &v : values) {
    QWidget *value = W(v.item);
    QLabel *label = nullptr;
    for (QLayout *l : value->parentWidget()->findChildren<QLayout *>()) {
      const int at = l->indexOf(value);
      if (at > 0) label = qobject_cast<QLabel *>(l->itemAt(at - 1)->widget());
    }
    ASSERT_NE(label, nullptr) << v.item;
    EXPECT_EQ(label->text().toStdString(), v.label) << v.item;
  }
  // The brightness pane's measured values are a time and a share: their unit follows them.
  const struct {
    SInt32 item;
    const char *unit;
  } units[] = {{2402, "s"}, {2405, "%"}};
  for (const auto &u : units) {
    QWidget *value = W(u.item);
    QLabel *unit = nullptr;
    for (QLayout *l : value->parentWidget()->findChildren<QLayout *>()) {
      const int at = l->indexOf(value);
      if (at >= 0 && at + 1 < l->count()) unit = qobject_cast<QLabel *>(l->itemAt(at + 1)->widget());
    }
    ASSERT_NE(unit, nullptr) << u.item;
    EXPECT_EQ(unit->text().toStdString(), u.unit) << u.item;
  }
}

// The three noise figures of the window are told apart: the source's noise on the Input tab, the filter's
// level on the noise pane, and the noise left after noise reduction (measured as the source's is); each label
// and tooltip says which. The averaging shift is horizontal, in pixels.
TEST_F(OutputTab, EachNoiseFigureSaysWhatItIs) {
  const auto labelBefore = [&](SInt32 item) {
    QWidget *value = W(item);
    for (QLayout *l : value->parentWidget()->findChildren<QLayout *>())
      if (const int at = l->indexOf(value); at > 0)
        if (auto *label = qobject_cast<QLabel *>(l->itemAt(at - 1)->widget())) return label->text().remove('&').toStdString();
    return std::string();
  };
  const struct {
    SInt32 item;
    const char *label;
    std::vector<std::string> tooltipSays;
  } figures[] = {
      {2029, "Source noise:", {"source", "sample frames"}},
      {2153, "Filter level Y:", {"filter", "own scale", "Not the scale of the source noise"}},
      {2180, "Noise left:", {"after noise reduction", "as the source noise"}},
      {2085, "Result noise:", {"result", "as the source noise"}},
  };
  std::set<std::string> labels;
  for (const auto &f : figures) {
    SCOPED_TRACE(f.item);
    EXPECT_EQ(labelBefore(f.item), f.label);
    labels.insert(labelBefore(f.item));
    const std::string tip = W(f.item)->toolTip().toStdString();
    for (const std::string &says : f.tooltipSays) EXPECT_NE(tip.find(says), std::string::npos) << says << " in " << tip;
  }
  EXPECT_EQ(labels.size(), std::size(figures)) << "two figures bear the same label";
  const std::string shift = W(2104)->toolTip().toStdString();
  EXPECT_NE(shift.find("Horizontal shift"), std::string::npos) << shift;
  EXPECT_NE(shift.find("pixels"), std::string::npos) << shift;
  EXPECT_EQ(shift.find("lines"), std::string::npos) << shift;
}

TEST_F(OutputTab, ChoosingACodecEndsTheExport) {
  SetSource(480, 720, 1000);
  Info().settings.output.export_ = true;
  Info().settings.output.cType = '2vuy';
  ASSERT_TRUE(TD_ChoosePopupItem(W(2078), 5));
  EXPECT_FALSE(Info().settings.output.export_);
  EXPECT_EQ(Info().settings.output.cType, CodecType('y420'));
  PL_CFScoped<CFStringRef> size{GL_GetByteSizeString(SInt64(720) * 480 * 3 / 2 * 1000)};
  EXPECT_EQ(ItemText(2079), "Estimated size: " + Text(size.get()));
}

TEST_F(OutputTab, TheDvExporterAsksForItsSettingsAndFitsThemToTheMovieOnce) {
  // A PAL movie is open: the settings the dialog first shows are PAL; the user makes them NTSC.
  const std::string path = dir_.File("pal.mov");
  bz_test::FixtureMovieSpec spec;
  spec.width = 720;
  spec.height = 576;
  spec.frames = 2;
  bz_test::FixtureMovieInfo written;
  ASSERT_EQ(bz_test::WriteFixtureMovie(path, spec, &written), noErr);
  ASSERT_EQ(bz_test::OpenMovieAtPath(path, &Info().dynMovieInfo.sourceMovie[0]), noErr);
  Info().srcFileData[0].fileRef = bz_test::RefFor(path);
  bz_test::DescribeSource(Info().statMovInfo, 0, 576, 720, 2);
  MenuRef exporters = nullptr;
  ASSERT_EQ(BZ_GetVideoExportMenu(window_, &exporters), noErr);
  MenuItemIndex dv = 0;
  ASSERT_EQ(GetIndMenuItemWithCommandID(exporters, kQTFileTypeDVC, 1, nullptr, &dv), noErr);

  ASSERT_TRUE(TD_ChoosePopupItem(W(2078), kBZ_ExportMenuItem, dv));
  EXPECT_EQ(gExportDialog.calls, 1);
  EXPECT_EQ(gExportDialog.subType, OSType(kQTFileTypeDVC));
  EXPECT_TRUE(gExportDialog.shownPAL);
  const BZ_OutputSett &output = Info().settings.output;
  EXPECT_TRUE(output.export_);
  EXPECT_EQ(output.exportType, OSType(kQTFileTypeDVC));
  EXPECT_EQ(output.cType, CodecType('2vuy'));
  EXPECT_EQ(ItemText(2080), "DV Stream");
  SInt32 item = 0;
  EXPECT_EQ(GL_GetDialogItemValueByID(window_, Item(2078), &item), noErr);
  EXPECT_EQ(item, kBZ_ExportMenuItem);

  // Chosen again for the same movie, the user's NTSC stays.
  ASSERT_TRUE(TD_ChoosePopupItem(W(2078), kBZ_ExportMenuItem, dv));
  EXPECT_EQ(gExportDialog.calls, 2);
  EXPECT_FALSE(gExportDialog.shownPAL);

  // A cancelled dialog keeps what was chosen before and shows no error.
  gExportDialog.cancel = true;
  ASSERT_TRUE(TD_ChoosePopupItem(W(2078), kBZ_ExportMenuItem, dv));
  EXPECT_EQ(gExportDialog.calls, 3);
  EXPECT_TRUE(output.export_);
  EXPECT_EQ(BZ_HandleVideoExportChoice(window_, kQTFileTypeDVC), userCanceledErr);
}

// The estimate is the exporter's as soon as it is chosen, while its dialog is still up, and an exporter
// without a data rate is estimated by its video codec; a cancel shows the estimate of before again.
TEST_F(OutputTab, TheEstimateIsTheExportersAsSoonAsItIsChosen) {
  SetSource(576, 720, 50);
  Info().settings.output.cType = 'y420';
  ASSERT_EQ(BZ_SetOutputSize(window_), noErr);
  const auto estimate = [](SInt64 bytes) {
    PL_CFScoped<CFStringRef> size{GL_GetByteSizeString(bytes)};
    return "Estimated size: " + Text(size.get());
  };
  const std::string y420 = estimate(SInt64(720) * 576 * 3 / 2 * 50);
  EXPECT_EQ(ItemText(2079), y420);
  MenuRef exporters = nullptr;
  ASSERT_EQ(BZ_GetVideoExportMenu(window_, &exporters), noErr);
  const auto choose = [&](OSType subType) {
    MenuItemIndex index = 0;
    EXPECT_EQ(GetIndMenuItemWithCommandID(exporters, subType, 1, nullptr, &index), noErr);
    EXPECT_TRUE(TD_ChoosePopupItem(W(2078), kBZ_ExportMenuItem, index));
  };
  const struct {
    const char *what;
    OSType exporter;
    CodecType codecPicked;
    bool cancel;
    std::string whileUp, after;
  } cases[] = {
      {"DV stream", kQTFileTypeDVC, 0, false, estimate(SInt64(144000) * 50), estimate(SInt64(144000) * 50)},
      // Without a data rate an MPEG-4 file is as large as its encoder makes it: no figure, and not DV's.
      {"MPEG-4 without a data rate", kQTFileTypeMP4, 0, false, "Estimated size: ?", "Estimated size: ?"},
      {"movie copied as it is", 'MooV', 0, false, estimate(SInt64(720) * 576 * 2 * 50),
       estimate(SInt64(720) * 576 * 2 * 50)},
      // Motion JPEG is measured on the movie's frames, which a described source has not.
      {"movie in Motion JPEG", 'MooV', 'mjpa', false, estimate(SInt64(720) * 576 * 2 * 50), "Estimated size: ?"},
      {"DV stream cancelled", kQTFileTypeDVC, 0, true, estimate(SInt64(144000) * 50), "Estimated size: ?"},
  };
  for (const auto &c : cases) {
    gExportDialog.cancel = c.cancel;
    gExportDialog.codec = c.codecPicked;
    gExportDialog.estimateShown.clear();
    choose(c.exporter);
    EXPECT_EQ(gExportDialog.estimateShown, c.whileUp) << c.what;
    EXPECT_EQ(ItemText(2079), c.after) << c.what;
  }
  // The cancelled choice left the exporter of before with its settings.
  EXPECT_EQ(Info().settings.output.exportType, OSType('MooV'));
  EXPECT_EQ(ItemText(2080), "QuickTime Movie");
}

TEST_F(OutputTab, TheResultChooserSuggestsANameAndReplacesOnlyWithConsent) {
  // Without a source the name is the new project's; with one it follows the source.
  gSaveAnswer = "";
  TD_Click(W(2072));
  EXPECT_EQ(gOfferedName, "New project.mov");
  const BZ_TargetFileData &result = Info().targetFileData[0];
  EXPECT_FALSE(GL_FSRefValid(&result.parentRef));
  EXPECT_EQ(result.fileName.length, 0);

  SetSource(480, 720, 10);
  gChooserTitle.clear();
  TD_Click(W(2072));
  EXPECT_EQ(gOfferedName, "source proj.mov");
  EXPECT_EQ(gChooserTitle, "Brizel") << "the result chooser's title is the application's name";
  gChooserTitle.clear();
  ASSERT_EQ(BZ_PutNoiseFile(window_), noErr);
  EXPECT_EQ(gOfferedName, "source nm.mov");
  EXPECT_EQ(gChooserTitle, "Brizel") << "the noise movie chooser's title is the application's name";

  // An existing file the user agreed to replace in the chooser goes at once.
  const std::string taken = dir_.File("taken.mov");
  bz_test::WriteText(taken, "somebody's movie");
  gSaveAnswer = taken;
  TD_Click(W(2072));
  EXPECT_FALSE(bz_test::Exists(taken));
  EXPECT_EQ(bz_test::Utf8(result.fileName), "taken.mov");
  EXPECT_EQ(ItemText(2071).rfind("Result movie: \"taken.mov\" in folder \"", 0), 0u) << ItemText(2071);

  // Choosing the source itself as the result never touches the source: the result gets another name.
  gSaveAnswer = dir_.File("source.mov");
  TD_Click(W(2072));
  EXPECT_TRUE(bz_test::Exists(dir_.File("source.mov")));
  EXPECT_NE(bz_test::Utf8(result.fileName), "source.mov");
}

// A choice of an existing file whose question about it cannot be asked (the alert fails) ends with no result:
// the Output tab shows none, Start stays off, and no later Start writes over that file.
TEST_F(OutputTab, AResultChoiceThatFailsLeavesNoResultSet) {
  SetSource(480, 720, 10);
  const std::string taken = dir_.File("taken.mov");
  bz_test::WriteText(taken, "somebody's movie");
  gSaveAnswer = taken;
  gSaveReplacing = false;
  PL_SetAlertRunProc([](DialogRef, DialogItemIndex *) { return OSStatus(memFullErr); });
  TD_Click(W(2072));
  PL_SetAlertRunProc(nullptr);
  gSaveReplacing = true;
  const BZ_TargetFileData &result = Info().targetFileData[0];
  EXPECT_FALSE(BZ_TargetFileChosen(&result));
  EXPECT_EQ(ItemText(2071), "Movie name & location");
  EXPECT_FALSE(IsControlActive(C(kBZ_StartButtonItem)));
  EXPECT_EQ(bz_test::ReadText(taken), "somebody's movie");
}

}  // namespace
