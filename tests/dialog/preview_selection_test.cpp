// Selection rectangles in the preview: dragging them on the image views (offscreen, through QTest), the
// marching ants, accepting them into the noise and logo panes, moving and sizing them, the crop edges and the
// noise frame range by command, the Preview menus' enabling, and clicks that edit specks.
#include "dialog/preview_selection.h"

#include "dialog/method_types.h"
#include "dialog/preview_fixture.h"
#include "dialog/settings_transfer.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/frame_selection.h"
#include "engine/runtime/working_format.h"
#include "general/memory_lists.h"
#include "outliers/outlier_stage.h"
#include "outliers/speck_properties.h"
#include "platform/core/menus.h"
#include "platform/core/window_refcons.h"
#include "toolkit/dialog_items.h"
#include "toolkit/edit_text_alerts.h"
#include "toolkit/menus.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Formats a Rect in the order its brace initializer takes (top, left, bottom, right), so an
// expected string such as "30,20,71,61" reads like Rect{30, 20, 71, 61}, and a failed comparison
// prints all four edges at once.
std::string RectText(const Rect &r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}

TEST(PreviewSelectionGeometry, EitherCornerMayComeFirst) {
  BZ_PreviewData data{};
  // Point is {v, h}: the view starts 10 rows down and 20 columns across, so the view rectangle is
  // expected to subtract h from x and v from y.
  data.previewTopLeft = Point{10, 20};  // v, h
  struct Case {
    const char *what;
    HIPoint start, end;
    Rect rect;     // movie pixels
    CGRect view;   // view coordinates
  } cases[] = {
      {"top left first", {30, 40}, {70.7f, 90.2f}, {40, 30, 90, 70}, {{10, 30}, {40.7f, 50.2f}}},
      {"bottom right first", {70.7f, 90.2f}, {30, 40}, {40, 30, 90, 70}, {{10, 30}, {40.7f, 50.2f}}},
      {"bottom left first", {30, 90}, {70, 40}, {40, 30, 90, 70}, {{10, 30}, {40, 50}}},
      {"a point", {25, 15}, {25, 15}, {15, 25, 15, 25}, {{5, 5}, {0, 0}}},
  };
  // Slot 2 of the per-pane arrays is used here and slot 6 below, the same numbers ShowTab gives
  // the noise and outlier panes. In the "a point" case start equals end: an empty Rect at row 15,
  // column 25, and a view origin of (25 - 20, 15 - 10) = (5, 5) with zero size.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    data.selRectStartPt[2] = c.start;
    data.selRectEndPt[2] = c.end;
    EXPECT_EQ(RectText(BZ_PreviewGetSelRect(&data, 2)), RectText(c.rect));
    const CGRect v = BZ_PreviewSelectionPointsToCGRect(&data, 2);
    EXPECT_FLOAT_EQ(v.origin.x, c.view.origin.x);
    EXPECT_FLOAT_EQ(v.origin.y, c.view.origin.y);
    // Width and height are differences of floats, so they get a small tolerance rather than float
    // equality.
    EXPECT_NEAR(v.size.width, c.view.size.width, 1e-4);
    EXPECT_NEAR(v.size.height, c.view.size.height, 1e-4);
  }
  // Half-open: the smaller edges belong to the rectangle, the larger ones do not.
  data.selRectStartPt[6] = HIPoint{70, 90};
  // Start and end are given reversed, so the half-open test also covers a drag made from the
  // bottom right.
  data.selRectEndPt[6] = HIPoint{30, 40};
  const struct {
    HIPoint p;
    bool in;
  } points[] = {{{30, 40}, true}, {{69.9f, 89.9f}, true}, {{70, 50}, false}, {{50, 90}, false}, {{29.9f, 50}, false}};
  // (30, 40) is the top-left corner and (69.9, 89.9) lies just short of the far edges, so both are
  // inside; x = 70 on the right edge, y = 90 on the bottom edge and x = 29.9 just left of the left
  // edge are outside.
  for (const auto &p : points) EXPECT_EQ(BZ_PreviewPtInSelRect(&data, 6, p.p), p.in) << p.p.x << "," << p.p.y;
}

// Adds to the preview fixture a zeroed noise task record owned by the test and the menu bar, so
// that the Preview menus exist for Command and Enabled.
class PreviewSelection : public PreviewFixture {
 protected:
  void SetUp() override {
    PreviewFixture::SetUp();
    // The base SetUp skips without ffmpeg or may fail; going on would work on a dialog that never
    // opened.
    if (IsSkipped() || HasFatalFailure()) return;
    // The global points into this fixture; TearDown clears it only after the preview and the
    // dialog are gone, and only if it still points here.
    gBZ.dlgTaskData.rnDlgTaskData = &noise_;
    ASSERT_EQ(GL_SetMenuBarFromNibByName(CFSTR("BZ main"), CFSTR("MenuBar")), noErr);
  }
  void TearDown() override {
    PreviewFixture::TearDown();
    if (gBZ.dlgTaskData.rnDlgTaskData == &noise_) gBZ.dlgTaskData.rnDlgTaskData = nullptr;
  }
  // Noise reduction measured automatically inside a rectangle, its pane shown, the preview open.
  WindowRef OpenOnNoisePane() {
    // Automatic measuring inside a rectangle is the one noise setting under which a drag makes a
    // selection; 40,40,80,80 is the rectangle the cancel tests expect to find unchanged.
    Cleaning().noiseRed.automatic = true;
    Cleaning().noiseRed.useSelRect = true;
    Cleaning().noiseRed.selRect = Rect{40, 40, 80, 80};
    // The settings go into the dialog before the pane is shown, so the dialog's next reading of
    // its fields keeps them.
    SettingsIntoDialog();
    ShowTab(2);
    return OpenPreview();
  }
  // Runs a Preview menu item as if the user chose it; the item numbers in the tests are indices in
  // that menu.
  static OSStatus Command(MenuID menu, MenuItemIndex item) {
    return BZ_HandlePreviewCommand(GetMenuHandle(menu), item);
  }
  // Has the preview code update the item's enabling first, so the answer reflects the current tab,
  // settings and selection rather than an earlier menu update.
  static bool Enabled(MenuID menu, MenuItemIndex item) {
    BZ_EnablePreviewItem(GetMenuHandle(menu), item);
    return IsMenuItemEnabled(GetMenuHandle(menu), item);
  }
  // An item that is not a line edit reads as empty text, so a wrong item number shows up as a
  // mismatch.
  std::string Text(SInt32 item) {
    auto *edit = qobject_cast<QLineEdit *>(W(item));
    return edit != nullptr ? edit->text().toStdString() : std::string();
  }
  // Joins four consecutive edit fields; the tests compare the result with RectText strings, so the
  // fields from `first` run top, left, bottom, right.
  std::string Texts(SInt32 first) {
    return Text(first) + "," + Text(first + 1) + "," + Text(first + 2) + "," + Text(first + 3);
  }
  // True once the dialog's edit-text hit flags mark the field as changed, as a user's typing
  // would; a missing refcon or flag array counts as not changed.
  bool Edited(SInt32 item) {
    auto *refCon = reinterpret_cast<DI_DlgRefCon *>(GetWRefCon(window_));
    return refCon != nullptr && refCon->etiHit != nullptr && refCon->etiHit[BZ_ProjDlgItemToEtiIndex(item)].hit;
  }
  // The before view as it is painted now, over grey pictures.
  QImage BeforeView(WindowRef preview) {
    // Item 2011 is the before view; grab paints it offscreen, and the RGB32 conversion lets
    // pixel() values be compared directly.
    QWidget *view = TD_FindControl(preview, 2011);
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  void GreyPictures() {
    // With every picture one grey, any pixel that differs from a grab taken before the selection
    // is drawing laid over the picture.
    std::memset(Preview().buffersRGB, 0xA0, size_t(Preview().buffersRGBSize));
    // The views show images made from the pictures, remade whenever the pictures change.
    for (SInt32 i = 0; i < 3; ++i) ASSERT_EQ(BZ_RefreshPreviewImage(&Preview(), i), noErr);
  }

  // Zeroed; the drag test sets its noise levels to 5 to see accepting reset them.
  BZ_RnDlgTaskData noise_{};
};

// Both drags must give the same selection, 30,20,71,61: the smaller coordinates become top and
// left whichever end came first.
TEST_F(PreviewSelection, ADragOnTheNoisePaneMakesTheSelectionTheReverseDragTheSame) {
  WindowRef preview = OpenOnNoisePane();
  ASSERT_NE(preview, nullptr);
  // With previewTopLeft at 0 and one view pixel per movie pixel, the expected rectangle is read
  // straight off the drag's points.
  ASSERT_EQ(Preview().previewTopLeft.h, 0);
  ASSERT_EQ(Preview().previewTopLeft.v, 0);
  const struct {
    const char *what;
    QPoint from, to;
  } drags[] = {{"top left to bottom right", {20, 30}, {61, 71}}, {"bottom right to top left", {61, 71}, {20, 30}}};
  for (const auto &d : drags) {
    SCOPED_TRACE(d.what);
    // The levels are set again before each drag, so the zeros checked after accepting show that
    // accepting cleared them in that round.
    for (int c = 0; c < 3; ++c) noise_.eqNoiseLevel16H[c] = noise_.eqNoiseLevel16V[c] = noise_.eqNoiseLevel2D[c] = 5;
    Drag(preview, 2011, d.from, d.to);
    ASSERT_TRUE(Preview().hasSelectionRect[2]);
    // Only the horizontal edges move to the grid of 8 on accepting; the top 30 and the bottom 71
    // stay as dragged.
    EXPECT_EQ(RectText(BZ_PreviewGetSelRect(&Preview(), 2)), "30,20,71,61");
    EXPECT_TRUE(Enabled(2008, 13)) << "accepting is offered";
    ASSERT_EQ(Command(2008, 13), noErr);
    EXPECT_FALSE(Preview().hasSelectionRect[2]);
    // Corrected to the grid of 8 and inside the picture: left 20 -> 24, right 61 -> 64.
    EXPECT_EQ(RectText(Cleaning().noiseRed.selRect), "30,24,71,64");
    EXPECT_EQ(Texts(2170), "30,24,71,64");
    // The accepted rectangle counts as the user's edit of the fields, as if typed.
    EXPECT_TRUE(Edited(2170));
    EXPECT_EQ(noise_.eqNoiseLevel16H[0], 0.0f);
    EXPECT_EQ(noise_.eqNoiseLevel2D[2], 0.0f);
    // Accepting removed the selection, so the accept item turns off.
    EXPECT_FALSE(Enabled(2008, 13)) << "nothing left to accept";
  }
}

// Each of the two cancel items (15 and 16) is tried after the same drag, and each must restore the
// plain picture.
TEST_F(PreviewSelection, TheAntsMoveAndCancellingRemovesThemAndKeepsTheSettings) {
  WindowRef preview = OpenOnNoisePane();
  ASSERT_NE(preview, nullptr);
  GreyPictures();
  // The reference grab, taken before any selection exists.
  const QImage plain = BeforeView(preview);
  for (MenuItemIndex cancel : {MenuItemIndex(15), MenuItemIndex(16)}) {
    SCOPED_TRACE(cancel);
    Drag(preview, 2011, {20, 30}, {60, 70});
    ASSERT_TRUE(Preview().hasSelectionRect[2]);
    // The 0.1 s timer redraws the view; each drawing moves the ants on.
    const SInt32 phase = Preview().maPhase;
    ASSERT_TRUE(TD_RunUntil([&] { return Preview().maPhase != phase; }, 2));
    const SInt32 next = Preview().maPhase;
    ASSERT_TRUE(TD_RunUntil([&] { return Preview().maPhase != next; }, 2));
    // The ants lie on the rectangle's outer pixels only, whole pixels (no antialiasing).
    const QImage ants = BeforeView(preview);
    int changed = 0, outside = 0;
    for (int y = 0; y < ants.height(); ++y)
      for (int x = 0; x < ants.width(); ++x) {
        if (ants.pixel(x, y) == plain.pixel(x, y)) continue;
        ++changed;
        // The drag from (20, 30) to (60, 70) gives a half-open rectangle, so its outer pixels are
        // columns 20 and 59 and rows 30 and 69; a changed pixel anywhere else counts as outside.
        const bool onEdge = ((x == 20 || x == 59) && y >= 30 && y <= 69) || ((y == 30 || y == 69) && x >= 20 && x <= 59);
        if (!onEdge) ++outside;
      }
    // The outline has 156 pixels; more than 40 changed shows the ants were really drawn, dashed or
    // not.
    EXPECT_GT(changed, 40);
    EXPECT_EQ(outside, 0);
    ASSERT_EQ(Command(2008, cancel), noErr);
    EXPECT_FALSE(Preview().hasSelectionRect[2]);
    // Cancelling leaves both the settings' rectangle and the fields as they were before the drag.
    EXPECT_EQ(RectText(Cleaning().noiseRed.selRect), "40,40,80,80");
    EXPECT_EQ(Texts(2170), "40,40,80,80");
    EXPECT_TRUE(BeforeView(preview) == plain) << "the ants are gone";
  }
}

TEST_F(PreviewSelection, CropEdgesShowAsAntsOnTheInputPane) {
  Info().settings.input.cropping = true;
  Info().settings.input.autoDetectBlackBars = false;
  Info().settings.input.cropRect = Rect{0, 0, 0, 0};
  SettingsIntoDialog();
  ShowTab(0);
  // The preview as a user left it at its smallest: its views show 100 of the movie's 120 rows.
  gBZ.previewSize = Point{kBZ_PreviewMinHeight, kBZ_PreviewMinWidth};
  WindowRef preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  GreyPictures();
  const QImage plain = BeforeView(preview);
  // Top 4, left 8, right 10 cut: the last row and column cut at the top and right, the first kept at the
  // left (the bottom edge lies below the 100 rows shown).
  Info().settings.input.cropRect = Rect{4, 8, 6, 10};
  // Waiting for one phase change makes sure the view was redrawn after the crop amounts changed.
  const SInt32 phase = Preview().maPhase;
  ASSERT_TRUE(TD_RunUntil([&] { return Preview().maPhase != phase; }, 2));
  const QImage ants = BeforeView(preview);
  // 160 by 100 is one view pixel per movie pixel, so view columns and rows are movie columns and
  // rows.
  ASSERT_EQ(ants.size(), QSize(160, 100));
  int changed = 0, outside = 0;
  for (int y = 0; y < ants.height(); ++y)
    for (int x = 0; x < ants.width(); ++x) {
      if (ants.pixel(x, y) == plain.pixel(x, y)) continue;
      ++changed;
      // Changed pixels are expected only on row 3 and on columns 8 and 149, the three crop edges
      // that fall inside the 100 rows shown.
      if (y != 3 && x != 8 && x != 149) ++outside;
    }
  EXPECT_GT(changed, 100);
  EXPECT_EQ(outside, 0);
}

// From the drag's 30,20,70,60, items 3 to 6 move the whole selection up, down, left or right by
// one pixel, and items 8 to 11 move only the bottom or right edge by one.
TEST_F(PreviewSelection, ArrowCommandsMoveOrSizeBySinglePixels) {
  WindowRef preview = OpenOnNoisePane();
  ASSERT_NE(preview, nullptr);
  const struct {
    MenuItemIndex item;
    const char *rect;  // after the command, from 30,20,70,60
  } cases[] = {{3, "29,20,69,60"}, {4, "31,20,71,60"}, {5, "30,19,70,59"}, {6, "30,21,70,61"},
               {8, "30,20,69,60"}, {9, "30,20,71,60"}, {10, "30,20,70,59"}, {11, "30,20,70,61"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    // The drag is repeated for each case, so every command starts from the same selection.
    Drag(preview, 2011, {20, 30}, {60, 70});
    ASSERT_EQ(Command(2008, c.item), noErr);
    EXPECT_EQ(RectText(BZ_PreviewGetSelRect(&Preview(), 2)), c.rect);
    // A move keeps the 40-pixel width, so start x is end x minus 40 (item 5: 59 - 40 = 19); sizing
    // moves only the end point, and start x stays 20.
    EXPECT_EQ(Preview().selRectStartPt[2].x, c.item >= 8 ? 20 : Preview().selRectEndPt[2].x - 40)
        << "sizing keeps the start";
  }
}

// A drag from (100, 50) to (150, 95) on the logo pane gives 50,100,95,150; twelve presses of item
// 11 take the right edge to 162, past the movie's 160 columns.
TEST_F(PreviewSelection, ALogoRectangleBeyondTheMovieIsAcceptedCorrected) {
  Cleaning().removeLogo.logoRect = Rect{20, 20, 40, 60};
  SettingsIntoDialog();
  ShowTab(3);
  WindowRef preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  Drag(preview, 2011, {100, 50}, {150, 95});
  ASSERT_TRUE(Preview().hasSelectionRect[3]);
  // Sized past the movie's right edge (160): 150 + 12.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(Command(2008, 11), noErr);
  EXPECT_EQ(RectText(BZ_PreviewGetSelRect(&Preview(), 3)), "50,100,95,162");
  // Accepting clamps the right edge to 160 - 2 = 158, and the fields show the clamped rectangle.
  ASSERT_EQ(Command(2008, 14), noErr);
  // At most width - 2 and height - 2.
  EXPECT_EQ(RectText(Cleaning().removeLogo.logoRect), "50,100,95,158");
  EXPECT_EQ(Texts(2300), "50,100,95,158");

  // From the settings (option-Enter): the rectangle as the settings have it.
  ASSERT_EQ(Command(2008, 1), noErr);
  ASSERT_TRUE(Preview().hasSelectionRect[3]);
  EXPECT_EQ(RectText(BZ_PreviewGetSelRect(&Preview(), 3)), "50,100,95,158");
}

// Each pane and setting is tried on all three image views; the flag is reset after each drag, so
// each view is judged on its own.
TEST_F(PreviewSelection, DragsMakeSelectionsOnlyWhereTheyMeanSomething) {
  struct Case {
    const char *what;
    SInt32 tab;
    bool automatic, useSelRect, outliersOnly;
    bool made;
  } cases[] = {
      {"noise measured in a rectangle", 2, true, true, false, true},
      {"noise measured everywhere", 2, true, false, false, false},
      {"noise not measured", 2, false, true, false, false},
      {"logo without a mask picture", 3, false, false, false, true},
      {"outliers the only method", 6, false, false, true, true},
      {"outliers with noise reduction", 6, false, false, false, false},
      {"input pane", 0, true, true, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The preview is closed before each case, so it opens again under that case's settings and
    // pane.
    if (WindowRef open = BZ_GetPreviewWindow()) BZ_ClosePreview(open);
    Cleaning().noiseRed.automatic = c.automatic;
    Cleaning().noiseRed.useSelRect = c.useSelRect;
    // Outlier removal is always on; noise reduction is off only in the outliers-only cases, which
    // makes outliers the only method there.
    Cleaning().ou.apply = true;
    Cleaning().noiseRed.apply = !c.outliersOnly;
    SettingsIntoDialog();
    ShowTab(c.tab);
    WindowRef preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    for (SInt32 item : {2011, 2012, 2013}) {
      Drag(preview, item, {10, 10}, {50, 40});
      EXPECT_EQ(Preview().hasSelectionRect[c.tab], c.made) << item;
      Preview().hasSelectionRect[c.tab] = false;
    }
  }
}

// Starting from crop amounts top 0, left 8, bottom 6, right 10 in fields 2038 to 2041, each item
// of menu 2007 moves one edge by one (item 2: top 0 to 1, item 1: back to 0, item 8: right 10 to
// 11), and lastCropEdgeMove records the item.
TEST_F(PreviewSelection, CropCommandsMoveOneEdgeAndTheCheckCorrectsIt) {
  Info().settings.input.cropping = true;
  Info().settings.input.autoDetectBlackBars = false;
  Info().settings.input.cropRect = Rect{0, 8, 6, 10};
  SettingsIntoDialog();
  ShowTab(0);
  WindowRef preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(Enabled(2007, 1));
  const struct {
    MenuItemIndex item;
    SInt32 field;
    const char *text;
    MenuItemIndex code;
  } cases[] = {{2, 2038, "1", 2}, {1, 2038, "0", 1}, {4, 2039, "9", 4}, {3, 2039, "8", 3},
               {6, 2040, "7", 6}, {7, 2040, "6", 7}, {8, 2041, "11", 8}, {9, 2041, "10", 9}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_EQ(Command(2007, c.item), noErr);
    EXPECT_EQ(Text(c.field), c.text);
    EXPECT_TRUE(Edited(c.field));
    EXPECT_EQ(Preview().lastCropEdgeMove, c.code);
  }
  // The top edge up from 0 shows -1 until the item's check (5/3 s later) brings it back.
  ASSERT_EQ(Command(2007, 1), noErr);
  EXPECT_EQ(Text(2038), "-1");
  EXPECT_TRUE(TD_RunUntil([&] { return Text(2038) == "0"; }, 4));
  EXPECT_EQ(Info().settings.input.cropRect.top, 0);

  // Found automatically, the black bars are not the keys' to move.
  Info().settings.input.autoDetectBlackBars = true;
  EXPECT_FALSE(Enabled(2007, 1));
  ASSERT_EQ(Command(2007, 2), noErr);
  EXPECT_EQ(Text(2038), "0");
}

TEST_F(PreviewSelection, TheNoiseFrameRangeFollowsThePreviewFrame) {
  Cleaning().noiseRed.automatic = true;
  Cleaning().noiseRed.useSelRect = false;
  SettingsIntoDialog();
  ShowTab(2);
  WindowRef preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  // The smallest gap allowed between the first and the last measured frame; the bounds keep the
  // table's arithmetic inside the movie's 12 frames.
  const SInt32 d = BZ_GetMinEndstartFrameDiffForNrAutosettCalc(&gBZ.project->info.settings.cleaning);
  ASSERT_GE(d, 1);
  ASSERT_LT(d, 10);
  const SInt32 n = 12;
  const struct {
    const char *what;
    MenuItemIndex item;
    SInt32 frame;  // 0-based preview frame
    SInt32 start, end;  // before
    SInt32 wantStart, wantEnd;
  } cases[] = {
      {"first at the last frame", 3, n - 1, 1, 5, std::max(n - d, 1), n},
      {"first with room before the end", 3, 2, 1, n, 3, n},
      {"first pushing the end", 3, 2, 1, 4, 3, std::min(3 + d, n)},
      {"last at the first frame", 4, 0, 3, n, 1, std::min(d + 1, n)},
      {"last with room after the start", 4, 9, 1, 4, 1, 10},
      {"last pushing the start", 4, 9, 9, 12, 10 - d, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Cleaning().noiseRed.startFrame = c.start;
    Cleaning().noiseRed.endFrame = c.end;
    Preview().frameNum = c.frame;
    // Cleared, so the check below shows that the command itself asks for a new analysis.
    gBZ.dlgData->state.needMovieAnalysis = false;
    ASSERT_TRUE(Enabled(2006, c.item));
    ASSERT_EQ(Command(2006, c.item), noErr);
    EXPECT_EQ(Cleaning().noiseRed.startFrame, c.wantStart);
    EXPECT_EQ(Cleaning().noiseRed.endFrame, c.wantEnd);
    SInt32 shown = 0;
    // These two frame controls use the signature 'Orl1', not the dialog's usual one; their value
    // and the paired text field (2160 or 2163) must both show the new frame.
    GL_GetDialogItemValueByID(window_, HIViewID{'Orl1', c.item == 3 ? 2159 : 2162}, &shown);
    EXPECT_EQ(shown, c.item == 3 ? c.wantStart : c.wantEnd);
    EXPECT_EQ(Text(c.item == 3 ? 2160 : 2163), std::to_string(shown));
    EXPECT_TRUE(gBZ.dlgData->state.needMovieAnalysis);
    // The dialog records the command as a hit on that control, as if the user had changed it.
    EXPECT_EQ(gBZ.dlgData->itemHit, c.item == 3 ? 2159 : 2162);
  }
  // Without automatic measuring there is no frame range to set, so both items turn off.
  Cleaning().noiseRed.automatic = false;
  EXPECT_FALSE(Enabled(2006, 3));
  EXPECT_FALSE(Enabled(2006, 4));
}

TEST_F(PreviewSelection, SelectionItemsAreEnabledByTabSettingsAndSelection) {
  struct Case {
    const char *what;
    SInt32 tab;
    bool automatic, useSelRect, hasSelection;
    bool fromSettings, move, cancel;
  } cases[] = {
      {"noise in a rectangle, selected", 2, true, true, true, true, true, true},
      {"noise in a rectangle, none", 2, true, true, false, true, false, false},
      {"noise everywhere, left selected", 2, true, false, true, false, false, true},
      {"logo, selected", 3, false, false, true, true, true, true},
      {"input pane", 0, true, true, false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (WindowRef open = BZ_GetPreviewWindow()) BZ_ClosePreview(open);
    Cleaning().noiseRed.automatic = c.automatic;
    Cleaning().noiseRed.useSelRect = c.useSelRect;
    SettingsIntoDialog();
    ShowTab(c.tab);
    ASSERT_NE(OpenPreview(), nullptr);
    // The flag is set directly, without a drag, to test enabling alone.
    Preview().hasSelectionRect[c.tab] = c.hasSelection;
    EXPECT_EQ(Enabled(2008, 1), c.fromSettings);
    // Moving, sizing and accepting items turn on and off together; a selection left over from
    // another setting ("noise everywhere, left selected") can still be cancelled, though not
    // moved.
    for (MenuItemIndex item : {3, 6, 8, 11, 13, 14}) EXPECT_EQ(Enabled(2008, item), c.move) << item;
    for (MenuItemIndex item : {15, 16}) EXPECT_EQ(Enabled(2008, item), c.cancel) << item;
    // A command of a disabled item does nothing.
    const Rect before = Cleaning().noiseRed.selRect;
    // Item 13 is run even when it is off; when it is off the settings' rectangle must stay as it
    // was.
    ASSERT_EQ(Command(2008, 13), noErr);
    if (!c.move) {
      EXPECT_EQ(RectText(Cleaning().noiseRed.selRect), RectText(before));
    }
  }
}

// Raw key events offer the menus' commands; arrows with Shift (as the menus bind them) or Alt size.
TEST_F(PreviewSelection, RawKeysOfferTheSameCommands) {
  WindowRef preview = OpenOnNoisePane();
  ASSERT_NE(preview, nullptr);
  // The frame range and preview frame matter only for the last key: command-option-1 is expected
  // to take frame 4 (0-based) as the first measured frame, 5.
  Cleaning().noiseRed.startFrame = 1;
  Cleaning().noiseRed.endFrame = 12;
  Preview().frameNum = 4;
  struct Case {
    const char *what;
    char character;
    UInt32 keyCode, modifiers;
    OSStatus result;
    bool selected;
    const char *rect;  // the selection left, or the settings' rectangle
  } cases[] = {
      {"escape", 27, 53, 0, noErr, false, "40,40,80,80"},
      {"delete", 127, 117, 0, noErr, false, "40,40,80,80"},
      {"backspace", 8, 51, 0, noErr, false, "40,40,80,80"},
      {"command-period", '.', 47, cmdKey, noErr, false, "40,40,80,80"},
      {"command-up moves", 30, 126, cmdKey, noErr, true, "29,20,69,60"},
      {"command-shift-down sizes", 31, 125, cmdKey | shiftKey, noErr, true, "30,20,71,60"},
      {"command-option-left sizes", 28, 123, cmdKey | optionKey, noErr, true, "30,20,70,59"},
      {"option-enter takes the settings", 3, 76, optionKey, noErr, true, "40,40,80,80"},
      {"a letter", 'x', 7, 0, eventNotHandledErr, true, "30,20,70,60"},
      {"return accepts", 13, 36, 0, noErr, false, "30,24,70,64"},
  };
  // Each case starts from the same selection (20, 30)-(60, 70) and the settings' rectangle
  // 40,40,80,80. Escape, delete, backspace and command-period cancel; return accepts, snapping
  // left 20 to 24 and right 60 to 64; a letter is not handled and leaves the selection.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Cleaning().noiseRed.selRect = Rect{40, 40, 80, 80};
    Preview().hasSelectionRect[2] = true;
    Preview().selRectStartPt[2] = HIPoint{20, 30};
    Preview().selRectEndPt[2] = HIPoint{60, 70};
    EventRef event = nullptr;
    ASSERT_EQ(CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, kEventAttributeNone, &event), noErr);
    // The character code goes in as one byte; the key code and modifiers go in as UInt32
    // parameters.
    SetEventParameter(event, kEventParamKeyMacCharCodes, 'TEXT', 1, &c.character);
    SetEventParameter(event, kEventParamKeyCode, typeUInt32, sizeof c.keyCode, &c.keyCode);
    SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof c.modifiers, &c.modifiers);
    EXPECT_EQ(BZ_PreviewHandleRawKeyDown(event, &Preview()), c.result);
    ReleaseEvent(event);
    EXPECT_EQ(bool(Preview().hasSelectionRect[2]), c.selected);
    // While a selection remains it is compared; otherwise the settings' rectangle is, which
    // cancelling leaves alone and accepting overwrites.
    EXPECT_EQ(c.selected ? RectText(BZ_PreviewGetSelRect(&Preview(), 2)) : RectText(Cleaning().noiseRed.selRect),
              c.rect);
  }
  // Command-option-1 (key code 18) takes the preview frame as the first measured frame.
  const UInt32 keyCode = 18, modifiers = cmdKey | optionKey;
  const char one = '1';
  EventRef event = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, kEventAttributeNone, &event), noErr);
  SetEventParameter(event, kEventParamKeyMacCharCodes, 'TEXT', 1, &one);
  SetEventParameter(event, kEventParamKeyCode, typeUInt32, sizeof keyCode, &keyCode);
  SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  EXPECT_EQ(BZ_PreviewHandleRawKeyDown(event, &Preview()), noErr);
  ReleaseEvent(event);
  EXPECT_EQ(Cleaning().noiseRed.startFrame, 5);
}

// ---- Speck clicks ----

BZ_OuSpeckLE *AddSpeck(BZ_OuSpeckLE **list, SInt32 width, const std::vector<SInt32> &pixels) {
  // Appends a speck numbered by its place in the list (count after adding, minus 1) whose region
  // is the given pixel indices into a buffer `width` wide.
  BZ_OuSpeckLE *s = nullptr;
  EXPECT_EQ(LL_AddNewPtr(sizeof(BZ_OuSpeckLE), nullptr, list, &s), noErr);
  s->speck.number = LL_PtrListCount(*list) - 1;
  RG_Region &rgn = s->speck.rgn;
  rgn.numPixels = rgn.pixelsSize = SInt32(pixels.size());
  EXPECT_EQ(GL_NewPtrClear(sizeof(SInt32) * pixels.size(), &rgn.pixels), noErr);
  std::copy(pixels.begin(), pixels.end(), rgn.pixels);
  // The bounds start inverted, so the first pixel sets all four edges. Each pixel p lies at row p
  // / width and column p % width and widens the bounds by one half-open pixel; with width 100, p =
  // 205 gives 2,5,3,6.
  rgn.bounds = Rect{32767, 32767, -32768, -32768};
  for (SInt32 p : pixels) {
    const SInt16 v = SInt16(p / width), h = SInt16(p % width);
    rgn.bounds = Rect{std::min(rgn.bounds.top, v), std::min(rgn.bounds.left, h),
                      std::max<SInt16>(rgn.bounds.bottom, SInt16(v + 1)), std::max<SInt16>(rgn.bounds.right, SInt16(h + 1))};
  }
  return s;
}

// Sets up outliers as the only method, on the outlier pane, with one previewed frame: grey, with a
// dark square over rows and columns 43 to 56.
class SpeckClicks : public PreviewSelection {
 protected:
  void SetUp() override {
    PreviewSelection::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The record already installed is kept aside and put back in TearDown.
    savedOu_ = gBZ.dlgTaskData.ouDlgTaskData;
    ASSERT_EQ(BZ_OuInitDlgTaskData(&ou_), noErr);
    gBZ.dlgTaskData.ouDlgTaskData = ou_;
    host_ = *BZ_GetEngineHost();
    // A captureless lambda, so it converts to the host's plain function pointer; it hands back the
    // dialog's preview data.
    host_.getPreviewDataPtr = [](void *) { return &gBZ.dlgData->previewData; };
    BZ_SetEngineHost(&host_);
    Cleaning().ou.apply = true;
    Cleaning().noiseRed.apply = false;
    Info().settings.input.interlaced = false;
    SettingsIntoDialog();
    ShowTab(6);
    preview_ = OpenPreview();
    ASSERT_NE(preview_, nullptr);
    // The outlier stage's planes for the previewed frame: a grey frame with a dark square.
    const BZ_StatMovInfo &info = Info().statMovInfo[0];
    SInt64 size = 0;
    // Gives the padded height_ and width_ that Padded and the plane use, and the frame's byte
    // size.
    ASSERT_EQ(BZ_GetBufferSize(info.height, info.width, false, &height_, &width_, &size), noErr);
    const SInt32 k = Cleaning().ou.numConstPix;
    ASSERT_EQ(GL_NewPtrClear(size_t(height_ * width_) * sizeof(UInt16), &ou_->ouData[2 * k]), noErr);
    plane_ = ou_->ouData[2 * k];
    ASSERT_EQ(GL_NewPtrClear(size_t(height_ * width_) * sizeof(SInt32), &ou_->ouScratch), noErr);
    // Every byte starts at 128; inside the square only the byte at 2 × index + 1 of each padded
    // pixel is set to 20.
    frame_.assign(size_t(size), 128);
    for (SInt32 y = 43; y < 57; ++y)
      for (SInt32 x = 43; x < 57; ++x) frame_[2 * size_t(Padded(x, y)) + 1] = 20;
    // inBuffers points into frame_; TearDown clears every slot that still points there before
    // disposing of the speck list and the record.
    Ou()->inBuffers[k] = frame_.data();
  }
  void TearDown() override {
    // ou_ is still null when SetUp stopped before the record was made, and then there is nothing
    // to undo.
    if (ou_ != nullptr) {
      if (BZ_OuPreviewData *ou = Ou()) {
        for (UInt8 *&b : ou->inBuffers)
          if (b == frame_.data()) b = nullptr;
        BZ_OuDisposeSpeckList(&ou->speckList);
        LL_DisposeLinkedList(&ou->frameOutlierEditList.firstOe);
      }
      BZ_SetEngineHost(nullptr);
      // The record frees only the block at a cache's first slot; the plane made here may sit further on.
      for (UInt16 *&slot : ou_->ouData)
        if (plane_ != nullptr && slot == plane_ && slot != ou_->ouData[0]) GL_DisposePtr(&slot);
      BZ_OuDisposeDlgTaskDataRecord(&ou_);
      gBZ.dlgTaskData.ouDlgTaskData = savedOu_;
    }
    PreviewSelection::TearDown();
  }
  BZ_OuPreviewData *Ou() { return Preview().ouPreviewData; }
  // Single-pixel specks side by side across and down, each clicked where the view draws it: the click
  // toggles that speck alone, whatever the shape of the movie's pixels.
  void ClicksHitTheSpeckDrawnUnderThePointer() {
    // The scales give view pixels per movie pixel across and down.
    double sh = 0, sv = 0;
    BZ_GetPreviewViewScales(&Preview(), &sh, &sv);
    ASSERT_EQ(Preview().previewTopLeft.h, 0);
    ASSERT_EQ(Preview().previewTopLeft.v, 0);
    // Points are {v, h}: two specks side by side across (columns 30 and 31 on row 80) and two one
    // above the other (rows 60 and 61 in column 50), so a click that lands one movie pixel off
    // hits the wrong speck.
    const Point at[] = {{80, 30}, {80, 31}, {60, 50}, {61, 50}};  // v, h
    std::vector<BZ_OuSpeckLE *> specks;
    for (const Point &p : at) specks.push_back(AddSpeck(&Ou()->speckList, width_, {Padded(p.h, p.v)}));
    for (size_t i = 0; i < specks.size(); ++i) {
      SCOPED_TRACE(std::to_string(at[i].h) + "," + std::to_string(at[i].v));
      for (BZ_OuSpeckLE *s : specks) s->speck.remove = false;
      // The view pixel that shows the middle of the movie pixel.
      const QPoint where(int(std::floor((at[i].h + 0.5) * sh)), int(std::floor((at[i].v + 0.5) * sv)));
      QTest::mouseClick(TD_FindControl(preview_, 2011), Qt::LeftButton, Qt::NoModifier, where);
      // Only the clicked speck turns; the others stay unchanged.
      for (size_t j = 0; j < specks.size(); ++j) EXPECT_EQ(Boolean(specks[j]->speck.remove), i == j) << "speck " << j;
    }
  }
  // Linear index into the padded plane: padded row × width_ + padded column.
  SInt32 Padded(SInt32 x, SInt32 y) {
    Point p{};
    BZ_PadPoint(false, Point{SInt16(y), SInt16(x)}, &p);
    return p.v * width_ + p.h;
  }
  // The edit types recorded for the preview frame, in list order.
  std::vector<SInt32> Edits() {
    std::vector<SInt32> types;
    for (BZ_OuOeLE *e = Ou()->frameOutlierEditList.firstOe; e != nullptr; e = e->next)
      types.push_back(e->outlierEdit.oeType);
    return types;
  }

  BZ_OuDlgTaskData *ou_ = nullptr, *savedOu_ = nullptr;
  BZ_EngineHost host_{};
  WindowRef preview_ = nullptr;
  SInt32 height_ = 0, width_ = 0;
  std::vector<UInt8> frame_;
  UInt16 *plane_ = nullptr;  // the outlier plane made for the previewed frame
};

// Speck a (two pixels at (20, 80) and (21, 80)) lies outside the selection; speck b at (41, 41)
// lies inside the selection from 40 to 60 but off the square from 43 to 56. The table pairs view
// and modifiers with the edit each click must record.
TEST_F(SpeckClicks, ModifiersChooseTheEditInsideAndOutsideTheSelection) {
  // Speck a outside the selection, b inside it (but off the dark square).
  BZ_OuSpeckLE *a = AddSpeck(&Ou()->speckList, width_, {Padded(20, 80), Padded(21, 80)});
  BZ_OuSpeckLE *b = AddSpeck(&Ou()->speckList, width_, {Padded(41, 41)});
  Drag(preview_, 2011, {40, 40}, {60, 60});
  ASSERT_TRUE(Preview().hasSelectionRect[6]);
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
  struct Case {
    const char *what;
    SInt32 view;
    QPoint at;
    Qt::KeyboardModifiers modifiers;
    std::vector<SInt32> edits;  // types recorded by the click alone
    bool aRemove, aInterpolate, bRemove, bInterpolate;
  } cases[] = {
      {"plain click on a", 2011, {20, 80}, Qt::NoModifier, {kBZ_OuToggleRemove}, true, false, false, false},
      {"shift-click on a", 2013, {21, 80}, shift, {kBZ_OuToggleInterpolation}, false, true, false, false},
      {"ctrl-click outside", 2011, {20, 80}, ctrl, {}, false, false, false, false},
      {"ctrl+shift-click outside", 2011, {20, 80}, ctrl | shift, {}, false, false, false, false},
      {"click on the after view", 2012, {20, 80}, Qt::NoModifier, {}, false, false, false, false},
      {"plain click in the selection", 2011, {50, 50}, Qt::NoModifier, {kBZ_OuToggleRemove}, false, false, true, false},
      {"shift-click in the selection", 2013, {50, 50}, shift, {kBZ_OuToggleInterpolation}, false, false, false, true},
      {"alt-click in the selection", 2011, {50, 50}, alt, {}, false, false, false, false},
      {"ctrl-click in the selection", 2011, {50, 50}, ctrl, {kBZ_OuNewSpeck}, false, false, false, false},
      {"ctrl+alt-click in the selection", 2011, {50, 50}, ctrl | alt, {kBZ_OuScratchNW}, false, false, false, false},
      {"ctrl+alt+shift-click in the selection", 2013, {50, 50}, ctrl | alt | shift, {kBZ_OuScratchSW}, false, false,
       false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The edit list is emptied each round, so Edits() shows only what this click recorded.
    LL_DisposeLinkedList(&Ou()->frameOutlierEditList.firstOe);
    a->speck.remove = a->speck.interpolateSpatially = b->speck.remove = b->speck.interpolateSpatially = false;
    const SInt32 specks = LL_PtrListCount(Ou()->speckList);
    QTest::mouseClick(TD_FindControl(preview_, c.view), Qt::LeftButton, c.modifiers, c.at);
    EXPECT_EQ(Edits(), c.edits);
    EXPECT_EQ(Boolean(a->speck.remove), c.aRemove);
    EXPECT_EQ(Boolean(a->speck.interpolateSpatially), c.aInterpolate);
    EXPECT_EQ(Boolean(b->speck.remove), c.bRemove);
    EXPECT_EQ(Boolean(b->speck.interpolateSpatially), c.bInterpolate);
    EXPECT_TRUE(Preview().hasSelectionRect[6]) << "a click is no drag";
    // Edit types from kBZ_OuNewSpeck upward are taken to add a speck, one per click, whose edit
    // rectangle is the selection 40,40,60,60.
    const bool made = !c.edits.empty() && c.edits[0] >= kBZ_OuNewSpeck;
    EXPECT_EQ(LL_PtrListCount(Ou()->speckList), specks + (made ? 1 : 0));
    if (made) {
      EXPECT_EQ(RectText(Ou()->frameOutlierEditList.firstOe->outlierEdit.rect), "40,40,60,60");
    }
  }
}

// With noise reduction applied as well, outliers are not the only method, and a plain click on
// speck a neither turns it nor records an edit.
TEST_F(SpeckClicks, WithAnotherMethodSelectedClicksDoNothing) {
  BZ_OuSpeckLE *a = AddSpeck(&Ou()->speckList, width_, {Padded(20, 80)});
  Cleaning().noiseRed.apply = true;
  SettingsIntoDialog();
  ShowTab(6);
  QTest::mouseClick(TD_FindControl(preview_, 2011), Qt::LeftButton, Qt::NoModifier, QPoint(20, 80));
  EXPECT_FALSE(a->speck.remove);
  EXPECT_TRUE(Edits().empty());
}

// Outlier removal alone: a click turns the speck whichever pane the dialog shows (a run's end and a chosen
// movie bring back the Input pane, the result is chosen on the Output pane), and a second click turns it back
// and leaves no edit.
TEST_F(SpeckClicks, WhicheverPaneIsShownAClickTurnsTheSpeckAndASecondTurnsItBack) {
  BZ_OuSpeckLE *a = AddSpeck(&Ou()->speckList, width_, {Padded(20, 80)});
  // The speck starts out removed, so the first click keeps it and records one toggle; the second
  // turns it back and the two edits cancel out.
  a->speck.remove = a->speck.initiallyRemoved = true;
  struct Pane {
    const char *name;
    SInt32 mainTab, methodTab;  // methodTab 0: the main tab alone
  };
  // Each entry is a main tab and, where not 0, a method tab inside the main tab 2.
  const Pane panes[] = {{"Input", 1, 0}, {"Output", 3, 0}, {"cross-luma", 2, 4}, {"noise", 2, 2}, {"outliers", 2, 6}};
  for (const Pane &pane : panes) {
    SCOPED_TRACE(pane.name);
    TD_ClickTab(W(kBZ_MainTabItem), pane.mainTab);
    if (pane.methodTab != 0) TD_ClickTab(W(kBZ_MethodTabItem), pane.methodTab);
    QTest::mouseClick(TD_FindControl(preview_, 2011), Qt::LeftButton, Qt::NoModifier, QPoint(20, 80));
    EXPECT_FALSE(a->speck.remove) << "the first click keeps the speck";
    EXPECT_EQ(Edits(), std::vector<SInt32>{kBZ_OuToggleRemove});
    QTest::mouseClick(TD_FindControl(preview_, 2013), Qt::LeftButton, Qt::NoModifier, QPoint(20, 80));
    EXPECT_TRUE(a->speck.remove) << "the second click removes it again";
    EXPECT_TRUE(Edits().empty());
  }
}

// Specks are clicked where they show: on square pixels, on wide ones (16:9 PAL, stretched across) and on
// tall ones (4:3 NTSC, stretched down).
TEST_F(SpeckClicks, AClickHitsTheSpeckDrawnUnderThePointer) { ClicksHitTheSpeckDrawnUnderThePointer(); }

class SpeckClicksOnWidePixels : public SpeckClicks {
 protected:
  // Each subclass replaces the shared movie with its own pixel shape; the base's TearDownTestSuite
  // deletes it after the suite.
  static void SetUpTestSuite() { MakeMovie("160x120", "64/45"); }
};

TEST_F(SpeckClicksOnWidePixels, AClickHitsTheSpeckDrawnUnderThePointer) {
  // A sample aspect of 64/45 is expected to stretch the view across by that factor.
  ASSERT_NEAR(Preview().aspectH, 64.0 / 45, 1e-6);
  ClicksHitTheSpeckDrawnUnderThePointer();
}

class SpeckClicksOnTallPixels : public SpeckClicks {
 protected:
  static void SetUpTestSuite() { MakeMovie("160x120", "8/9"); }
};

TEST_F(SpeckClicksOnTallPixels, AClickHitsTheSpeckDrawnUnderThePointer) {
  // Pixels of 8/9 are expected to stretch the view down by 9/8 rather than to narrow it across.
  ASSERT_NEAR(Preview().aspectV, 9.0 / 8, 1e-6);
  ClicksHitTheSpeckDrawnUnderThePointer();
}

// A selection dragged on stretched pixels covers the movie pixels drawn under it.
class PreviewSelectionOnWidePixels : public PreviewSelection {
 protected:
  static void SetUpTestSuite() { MakeMovie("160x120", "64/45"); }
};

// View columns 32 and 96 divided by 64/45 give 22.5 and 67.5, expected as movie columns 22 and 67;
// rows are unscaled, 30 to 71, and the ants are expected at the dragged view width of 64, not one
// rounded to movie pixels.
TEST_F(PreviewSelectionOnWidePixels, ADragSelectsTheMoviePixelsUnderIt) {
  WindowRef preview = OpenOnNoisePane();
  ASSERT_NE(preview, nullptr);
  // 64 / 45 of a view pixel per movie pixel across: view 32 .. 96 is movie 22.5 .. 67.5.
  Drag(preview, 2011, {32, 30}, {96, 71});
  ASSERT_TRUE(Preview().hasSelectionRect[2]);
  EXPECT_EQ(RectText(BZ_PreviewGetSelRect(&Preview(), 2)), "30,22,71,67");
  const CGRect shown = BZ_PreviewSelectionPointsToCGRect(&Preview(), 2);
  EXPECT_NEAR(shown.origin.x, 32, 1e-3) << "the ants run where the drag went";
  EXPECT_NEAR(shown.size.width, 64, 1e-3);
  EXPECT_NEAR(shown.size.height, 41, 1e-3);
}

}  // namespace
