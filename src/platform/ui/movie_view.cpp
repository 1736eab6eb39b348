// Movie views and picture views (see the header).
#include "platform/ui/movie_view.h"

#include "platform/core/mac_errors.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/movie/movie_drawing.h"
#include "platform/movie/movie_properties.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/toolbox_time.h"
#include "platform/ui/images/images_quartz_qt.h"
#include "platform/ui/nib_controls_qt.h"
#include "platform/ui/window_manager_qt.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Height of the controller bar under the picture; the picture's height and the bar's hit area are
// both measured from it while the controller is visible.
constexpr int kBar = kPL_ControllerBarHeight;
// Width of the play/pause hit area at the bar's left edge; the scrub track starts here, both in
// Scrub and in DrawBar.
constexpr int kPlayButtonWidth = 20;
// Width kept free at the bar's right end for the timecode; the scrub track ends this far from the
// right edge.
constexpr int kTimeWidth = 84;

// ARGB bytes (A, R, G, B) into an RGB32 image: the alpha byte is ignored.
QImage ImageFromARGB(const UInt8 *first, SInt32 rowBytes, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // Row y starts y * rowBytes bytes after first, computed in 64 bits; rowBytes may span more
    // pixels than width, so only the first width pixels of each row are read.
    const UInt8 *s = first + SInt64(y) * rowBytes;
    auto *d = reinterpret_cast<QRgb *>(image.scanLine(y));
    // Of each four bytes, bytes 1, 2 and 3 become red, green and blue and byte 0 is skipped, so
    // the result is always opaque.
    for (int x = 0; x < width; ++x, s += 4) d[x] = qRgb(s[1], s[2], s[3]);
  }
  return image;
}

// Draws the frame twice, white and then black at half opacity, with the black dashes shifted by 6
// so they fill the white ones' gaps and the outline shows on light and dark pictures alike.
void DrawDashedFrame(QPainter &painter, const QRect &frame) {
  if (frame.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The half-pixel inset puts a 1-pixel pen without antialiasing exactly on the frame's outer
  // pixels: a 10 x 10 frame at 0,0 is stroked from 0.5 to 9.5.
  const QRectF r(frame.left() + 0.5, frame.top() + 0.5, frame.width() - 1.0, frame.height() - 1.0);
  for (int pass = 0; pass < 2; ++pass) {
    QPen pen(pass == 0 ? QColor(255, 255, 255, 128) : QColor(0, 0, 0, 128));
    pen.setWidth(1);
    pen.setDashPattern({6, 6});
    pen.setDashOffset(pass == 0 ? 0 : 6);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
  }
  painter.restore();
}

// The movie control's widget: paints the controller's movie at its present time plus the bar,
// forwards keys and bar clicks to the controller through MCDoAction, and runs a timer that
// advances the controller while its rate is not 0.
class MovieView : public QWidget {
 public:
  MovieView(QWidget *parent, MovieController mc) : QWidget(parent), mc_(mc) {
    // Strong focus lets a click or Tab give the view the keyboard, so keyPressEvent sees space,
    // the arrows, Home and End.
    setFocusPolicy(Qt::StrongFocus);
    setObjectName("Orl1_movieView");
    // A precise timer, because its interval is one frame's duration, e.g. 40 ms at 25 frames a
    // second, which a coarse timer would stretch.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  }
  // The offscreen world is made lazily by Decode, so it may never have been created.
  ~MovieView() override {
    if (world_ != nullptr) DisposeGWorld(world_);
  }
  MovieController Controller() const { return mc_; }
  // A null proc turns dragging off: mousePressEvent only starts a drag while dragProc_ is set.
  void SetDragProc(PL_MovieControlDragProcPtr proc, void *refCon) {
    dragProc_ = proc;
    dragRefCon_ = refCon;
  }
  void SetFrameRect(const QRect &r) {
    frame_ = r;
    update();
  }
  void Refresh() {
    // -1 is no movie time, so the next Decode draws again even if the time and size are unchanged.
    shownTime_ = -1;
    update();
  }
  // The rate may have changed through the controller's actions: start or stop the timer.
  void FollowRate() {
    Fixed rate = 0;
    MCDoAction(mc_, mcActionGetPlayRate, &rate);
    if (rate == 0) {
      timer_.stop();
    } else {
      // Rate is 16.16 fixed, so rate / fixed1 is the speed; e.g. a 1/25 s frame at rate 0x20000
      // (2.0) gives 1000 * 0.04 / 2 = 20 ms. Negative rates use their magnitude.
      const double interval = 1000.0 * FrameSeconds() / std::fabs(double(rate) / fixed1);
      // At least 1 ms, so a very short frame or a high rate never makes a 0 ms timer that fires
      // continuously.
      timer_.start(std::max(1, int(interval)));
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    // The picture takes the whole widget minus the bar when the controller is visible; clamped at
    // 0 for a widget shorter than the bar.
    const QRect picture(0, 0, width(), std::max(0, height() - (MCGetVisible(mc_) ? kBar : 0)));
    painter.fillRect(rect(), Qt::black);
    // Decoding before drawing keeps image_ in step with the time; if the world cannot be made, the
    // black fill shows (or the last picture decoded).
    Decode(picture.size());
    if (!image_.isNull()) painter.drawImage(picture.topLeft(), image_);
    DrawDashedFrame(painter, frame_);
    if (MCGetVisible(mc_)) DrawBar(painter, QRect(0, picture.bottom() + 1, width(), kBar));
  }
  void keyPressEvent(QKeyEvent *event) override {
    Boolean keys = false;
    MCDoAction(mc_, mcActionGetKeysEnabled, &keys);
    // With keys disabled, every key goes to the base class, so a parent can still handle it.
    if (!keys) return QWidget::keyPressEvent(event);
    switch (event->key()) {
      case Qt::Key_Space: TogglePlay(); break;
      case Qt::Key_Left: Step(-1); break;
      case Qt::Key_Right: Step(1); break;
      case Qt::Key_Home: GoTo(0); break;
      // End goes to the start of the last frame, not to the duration, so the picture shows that
      // frame rather than nothing.
      case Qt::Key_End: GoTo(LastFrameTime()); break;
      default: return QWidget::keyPressEvent(event);
    }
  }
  void mousePressEvent(QMouseEvent *event) override {
    setFocus(Qt::MouseFocusReason);
    // The bar's top is taken from the full height even when the bar is hidden; the drag test below
    // uses it either way.
    const int barTop = height() - kBar;
    const QPoint at = event->position().toPoint();
    // A drag has precedence: a press inside the dashed frame and above the bar starts one, and no
    // scrub or play happens.
    if (dragProc_ != nullptr && frame_.contains(at) && at.y() < barTop) {
      dragging_ = true;
      lastDrag_ = at;
      return;
    }
    // Presses above the bar, or anywhere when the bar is hidden, go to the base class untouched.
    if (!MCGetVisible(mc_) || event->position().y() < barTop) return QWidget::mousePressEvent(event);
    if (event->position().x() < kPlayButtonWidth) {
      TogglePlay();
      return;
    }
    // Scrubbing stays on until release, so moves keep scrubbing even when the pointer leaves the
    // bar.
    scrubbing_ = true;
    Scrub(int(event->position().x()));
  }
  void mouseMoveEvent(QMouseEvent *event) override {
    if (dragging_) {
      const QPoint at = event->position().toPoint();
      const QPoint delta = at - lastDrag_;
      lastDrag_ = at;
      // Only the change since the last move is reported, so the deltas add up to the whole drag;
      // moves of zero pixels are not reported.
      if (!delta.isNull()) dragProc_(dragRefCon_, delta.x(), delta.y(), false);
    } else if (scrubbing_) {
      Scrub(int(event->position().x()));
    } else {
      QWidget::mouseMoveEvent(event);
    }
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    // A release ends both a scrub and a drag; the drag's end is reported as a zero move with ended
    // true.
    scrubbing_ = false;
    if (dragging_) {
      dragging_ = false;
      if (dragProc_ != nullptr) dragProc_(dragRefCon_, 0, 0, true);
    }
    QWidget::mouseReleaseEvent(event);
  }

 private:
  Movie TheMovie() const { return MCGetMovie(mc_); }
  double FrameSeconds() const {
    Movie movie = TheMovie();
    const OSType visual = VisualMediaCharacteristic;
    TimeValue next = -1, duration = 0;
    // Searching forward from time 0 with edges allowed yields the first visual sample and its
    // duration in movie time units.
    GetMovieNextInterestingTime(movie, nextTimeStep | nextTimeEdgeOK, 1, &visual, 0, fixed1, &next, &duration);
    const TimeScale scale = std::max<TimeScale>(GetMovieTimeScale(movie), 1);
    // E.g. a duration of 24 at scale 600 is 0.04 s; without a visual sample the frame is taken as
    // 1/25 s. The scale is at least 1, so there is no division by zero.
    return duration > 0 ? double(duration) / scale : 1.0 / 25.0;
  }
  TimeValue LastFrameTime() const {
    Movie movie = TheMovie();
    const OSType visual = VisualMediaCharacteristic;
    TimeValue last = -1;
    // Searching backward (rate -fixed1) from the movie's duration gives the start time of the last
    // visual sample; -1 (none) is clamped to 0.
    GetMovieNextInterestingTime(movie, nextTimeStep, 1, &visual, GetMovieDuration(movie), -fixed1, &last, nullptr);
    return std::max<TimeValue>(last, 0);
  }
  void GoTo(TimeValue time) {
    Movie movie = TheMovie();
    TimeRecord record{};
    record.value.hi = 0;
    // Negative times are clamped to 0, so the non-negative value fits the low 32 bits with hi 0.
    record.value.lo = UInt32(std::max<TimeValue>(time, 0));
    record.scale = GetMovieTimeScale(movie);
    record.base = GetMovieTimeBase(movie);
    // The move goes through the controller rather than to the movie directly, so the controller's
    // action filter sees it.
    MCDoAction(mc_, mcActionGoToTime, &record);
    update();
  }
  void Step(int direction) {
    Movie movie = TheMovie();
    const OSType visual = VisualMediaCharacteristic;
    TimeValue next = -1;
    GetMovieNextInterestingTime(movie, nextTimeStep, 1, &visual, GetMovieTime(movie, nullptr),
                                direction < 0 ? -fixed1 : fixed1, &next, nullptr);
    // No step when there is no next sample in that direction or it lies at or past the end.
    if (next < 0 || next >= GetMovieDuration(movie)) return;
    // Playback stops first, so the timer does not advance the movie past the frame stepped to.
    StopPlaying();
    GoTo(next);
  }
  void StopPlaying() {
    Fixed rate = 0;
    MCDoAction(mc_, mcActionGetPlayRate, &rate);
    // mcActionPlay takes its rate as the parameter; a null one is rate 0, which stops the movie.
    if (rate != 0) MCDoAction(mc_, mcActionPlay, nullptr);
    // FollowRate then stops the timer and repaints the button as a play triangle.
    FollowRate();
  }
  void TogglePlay() {
    Fixed rate = 0;
    MCDoAction(mc_, mcActionGetPlayRate, &rate);
    if (rate != 0) {
      StopPlaying();
      return;
    }
    // Playing from the end starts again at the beginning.
    Movie movie = TheMovie();
    // At or past the last frame's start, play restarts from time 0 rather than ending at once.
    if (GetMovieTime(movie, nullptr) >= LastFrameTime()) GoTo(0);
    // The rate travels in the pointer itself: fixed1 is normal speed.
    MCDoAction(mc_, mcActionPrerollAndPlay, reinterpret_cast<void *>(intptr_t(fixed1)));
    FollowRate();
  }
  void Scrub(int x) {
    // The track runs from the play button to the timecode; right is at least left + 1, so a narrow
    // widget never divides by zero.
    const int left = kPlayButtonWidth, right = std::max(left + 1, width() - kTimeWidth);
    const double fraction = std::clamp(double(x - left) / double(right - left), 0.0, 1.0);
    const TimeValue duration = GetMovieDuration(TheMovie());
    // E.g. a 304-pixel view gives a track from 20 to 220; x = 120 is 0.5, which for a duration of
    // 600 goes to time 300. The result is capped at duration - 1, so a scrub to the right end
    // stays inside the movie.
    GoTo(std::min<TimeValue>(TimeValue(fraction * duration), std::max<TimeValue>(duration - 1, 0)));
  }
  void Tick() {
    Movie movie = TheMovie();
    const TimeScale scale = GetMovieTimeScale(movie);
    // One frame of movie time per tick, rounded and at least 1: at scale 600 with 0.04 s frames,
    // 24 units.
    const TimeValue delta = std::max<TimeValue>(1, TimeValue(std::lround(FrameSeconds() * scale)));
    PL_MCAdvanceTime(mc_, delta);
    Fixed rate = 0;
    MCDoAction(mc_, mcActionGetPlayRate, &rate);
    // The timer stops once the controller's rate is 0 after the advance.
    if (rate == 0) timer_.stop();
    update();
  }
  // Decodes only when the time or the size changed.
  void Decode(const QSize &size) {
    Movie movie = TheMovie();
    const TimeValue now = GetMovieTime(movie, nullptr);
    // An empty size returns before any world is made.
    if (size.isEmpty()) return;
    // The picture is decoded again only when the time or the size changed since the last decode.
    if (now == shownTime_ && size == image_.size()) return;
    // The world is recreated only when the picture's size changes; the old one is disposed first.
    if (world_ == nullptr || worldSize_ != size) {
      if (world_ != nullptr) DisposeGWorld(world_);
      world_ = nullptr;
      const Rect bounds{0, 0, SInt16(size.height()), SInt16(size.width())};
      // On failure world_ stays null and image_ keeps its previous picture; the next paint tries
      // again.
      if (QTNewGWorld(&world_, k32BGRAPixelFormat, &bounds, nullptr, nullptr, 0) != noErr) return;
      worldSize_ = size;
    }
    // The movie box lies in the window; the world is the picture alone.
    Rect savedBox{};
    // The movie's box is saved and restored around the drawing, so the box that places the movie
    // elsewhere is left as it was.
    GetMovieBox(movie, &savedBox);
    const Rect box{0, 0, SInt16(size.height()), SInt16(size.width())};
    SetMovieBox(movie, &box);
    SetMovieGWorld(movie, world_, nullptr);
    // UpdateMovie marks the movie to be drawn and MoviesTask(0) draws its frame at the present
    // time into the world.
    UpdateMovie(movie);
    MoviesTask(movie, 0);
    // The movie is detached from the world right away, so it never draws into the world outside
    // this decode.
    SetMovieGWorld(movie, nullptr, nullptr);
    SetMovieBox(movie, &savedBox);
    PixMapHandle pm = GetGWorldPixMap(world_);
    const auto *base = reinterpret_cast<const uchar *>(GetPixBaseAddr(pm));
    // copy() is needed because a QImage built over the world's pixels only wraps them, and they
    // are overwritten by the next decode or freed with the world.
    image_ = QImage(base, size.width(), size.height(), GetPixRowBytes(pm), QImage::Format_RGB32).copy();
    // The decoded time is kept only after a successful draw, so a failed world creation leaves the
    // cache key unchanged.
    shownTime_ = now;
  }
  void DrawBar(QPainter &painter, const QRect &bar) {
    painter.fillRect(bar, QColor(60, 60, 60));
    Fixed rate = 0;
    MCDoAction(mc_, mcActionGetPlayRate, &rate);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::white);
    const QRect button(bar.left() + 5, bar.top() + 3, 10, 10);
    // While playing, two 3-pixel bars (pause); stopped, a triangle (play), both inside the 10 x 10
    // square at 5,3 of the bar.
    if (rate != 0) {
      painter.fillRect(QRect(button.left(), button.top(), 3, 10), Qt::white);
      painter.fillRect(QRect(button.left() + 6, button.top(), 3, 10), Qt::white);
    } else {
      const QPoint triangle[] = {button.topLeft(), QPoint(button.right(), button.center().y()), button.bottomLeft()};
      painter.drawPolygon(triangle, 3);
    }
    // The same track bounds as Scrub, so the knob sits where a click would have gone.
    const int left = kPlayButtonWidth, right = std::max(left + 1, bar.width() - kTimeWidth);
    painter.fillRect(QRect(left, bar.top() + 7, right - left, 2), QColor(160, 160, 160));
    Movie movie = TheMovie();
    // The duration is at least 1, so an empty movie does not divide by zero.
    const TimeValue duration = std::max<TimeValue>(GetMovieDuration(movie), 1);
    const TimeValue now = GetMovieTime(movie, nullptr);
    // E.g. time 300 of 600 on a 200-pixel track puts the knob at left + 100.
    const int x = left + int(double(now) / duration * (right - left));
    painter.fillRect(QRect(x - 2, bar.top() + 3, 5, 10), Qt::white);
    const TimeScale scale = std::max<TimeScale>(GetMovieTimeScale(movie), 1);
    // A timecode, hours:minutes:seconds:frames, the frames counted from 0 within the second, so that the time
    // moves with every frame (whole seconds alone stay 0:00:00 for a second's frames).
    const long seconds = long(now / scale);
    // E.g. scale 600 and time 1230: seconds is 2 and the remainder 30 is 0.05 s, which at 0.04 s a
    // frame rounds to frame 1, so the bar shows 0:00:02:01.
    const long frames = std::lround(double(now % scale) / scale / FrameSeconds());
    painter.drawText(QRect(right + 4, bar.top(), kTimeWidth - 4, bar.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::asprintf("%ld:%02ld:%02ld:%02ld", seconds / 3600, (seconds / 60) % 60, seconds % 60,
                                       frames));
  }

  // The controller is not owned by the view; PL_DisposeMovieControl disposes it after deleting the
  // view.
  MovieController mc_;
  QTimer timer_;
  // The dashed rectangle in view coordinates; an empty one draws nothing and starts no drags.
  QRect frame_;
  QImage image_;
  // Owned offscreen world for decoding, made at worldSize_; disposed by the destructor or when the
  // size changes.
  GWorldPtr world_ = nullptr;
  QSize worldSize_;
  // The movie time that image_ shows; -1 when nothing has been decoded or a redraw is forced.
  TimeValue shownTime_ = -1;
  bool scrubbing_ = false;
  bool dragging_ = false;
  // Pointer position at the last reported drag move, for the next delta.
  QPoint lastDrag_;
  PL_MovieControlDragProcPtr dragProc_ = nullptr;
  void *dragRefCon_ = nullptr;
};

// What a movie control owns; the QPointer becomes null if the widget is destroyed with its parent,
// which each lookup checks.
struct MovieControlRecord {
  WindowRef window;
  MovieController controller;
  QPointer<MovieView> view;
};

// A function-local static, so the registry exists on first use; keyed by the control.
std::map<ControlRef, MovieControlRecord> &MovieControls() {
  static std::map<ControlRef, MovieControlRecord> controls;
  return controls;
}

MovieView *ViewOf(ControlRef control) {
  auto it = MovieControls().find(control);
  // Null both for a control that is not registered and for one whose widget is already gone.
  return it != MovieControls().end() ? it->second.view.data() : nullptr;
}

// The widget follows its control's bounds and visibility.
void FollowControl(WindowRef, HIViewID, ControlRef control) {
  // Called for every control's change; controls that are not movie controls are ignored.
  if (control == nullptr) return;
  auto it = MovieControls().find(control);
  if (it == MovieControls().end()) return;
  MovieView *view = it->second.view.data();
  if (view == nullptr) return;
  Rect r{};
  GetControlBounds(control, &r);
  // Bounds with no height or width are skipped, so a fresh control does not shrink its widget to
  // nothing.
  if (r.bottom <= r.top || r.right <= r.left) return;  // not placed yet
  const QRect geometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  // The geometry and the controller's bounds are set only when they change, so repeated
  // notifications cost nothing.
  if (view->geometry() != geometry) {
    view->setGeometry(geometry);
    MCSetControllerBoundsRect(view->Controller(), &r);
  }
  view->setVisible(IsControlVisible(control));
  // Visibility and rate are followed on every notification, restarting or stopping the timer as
  // the rate requires.
  view->FollowRate();
}

// Dynamic properties on the picture view's widget: written by PL_SetViewARGBScale, read by
// ViewScale while painting.
constexpr char kViewScaleHProperty[] = "bzViewScaleH";
constexpr char kViewScaleVProperty[] = "bzViewScaleV";

double ViewScale(const QWidget *view, const char *property) {
  const QVariant scale = view->property(property);
  const double value = scale.isValid() ? scale.toDouble() : 1.0;
  // A missing or out-of-range scale reads as 1, the same range PL_SetViewARGBScale accepts.
  return value > 0 && value <= 16 ? value : 1.0;
}

// Paints a view from its ARGB source.
// Then the control's draw handlers, when it has any, draw over the picture (marks, selections).
class ARGBPainter : public QObject {
 public:
  // Parented to the view, so it is deleted with it; PL_SetViewARGBSource installs it as the view's
  // event filter.
  ARGBPainter(QWidget *view, ControlRef control, PL_ARGBSourceProcPtr proc, void *refCon)
      : QObject(view), control_(control), proc_(proc), refCon_(refCon) {}

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Only paint events are taken; returning true below means the view's own paintEvent does not
    // run while a source is set.
    if (event->type() != QEvent::Paint) return false;
    auto *view = static_cast<QWidget *>(watched);
    QPainter painter(view);
    // The window colour first, so any area the source does not cover shows the background.
    painter.fillRect(view->rect(), view->palette().window());
    const UInt8 *first = nullptr;
    SInt32 rowBytes = 0, width = 0, height = 0;
    // The source is asked on every paint, so what it names may change between paints.
    if (proc_(refCon_, &first, &rowBytes, &width, &height) && first != nullptr) {
      const double scaleH = ViewScale(view, kViewScaleHProperty), scaleV = ViewScale(view, kViewScaleVProperty);
      if (scaleH == 1 && scaleV == 1) {
        // Unscaled, only what fits is converted: a 1000 x 800 source in a 300 x 200 view converts
        // 300 x 200 pixels.
        const int w = std::min<int>(width, view->width()), h = std::min<int>(height, view->height());
        if (w > 0 && h > 0) painter.drawImage(0, 0, ImageFromARGB(first, rowBytes, w, h));
      } else {
        // The source pixels that fill the view at the scales, drawn smoothly into it.
        const int w = std::min<int>(width, int(std::ceil(view->width() / scaleH)));
        const int h = std::min<int>(height, int(std::ceil(view->height() / scaleV)));
        if (w > 0 && h > 0) {
          painter.setRenderHint(QPainter::SmoothPixmapTransform);
          painter.drawImage(QRectF(0, 0, w * scaleH, h * scaleV), ImageFromARGB(first, rowBytes, w, h));
        }
      }
    }
    // The draw handlers run even when the source gave nothing, over the background alone.
    DrawHandlersOver(view, &painter);
    return true;
  }

 private:
  void DrawHandlersOver(QWidget *view, QPainter *painter) {
    // The control is null when its lookup failed in PL_SetViewARGBSource; then no handlers run.
    EventTargetRef target = control_ != nullptr ? PL_PeekControlEventTarget(control_) : nullptr;
    // Nothing is made unless the control's target has a handler for the control-draw event.
    if (target == nullptr || !PL_EventTargetHandles(target, kEventClassControl, kEventControlDraw)) return;
    CGContextRef context = PL_CGContextCreateForView(view->width(), view->height());
    if (context == nullptr) return;
    EventRef event = nullptr;
    if (CreateEvent(nullptr, kEventClassControl, kEventControlDraw, 0, kEventAttributeNone, &event) == noErr) {
      SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof control_, &control_);
      SetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, sizeof context, &context);
      PL_SendEventToTargetOnly(event, target);
      ReleaseEvent(event);
      // What the handlers drew into the context goes over the picture, only when the event could
      // be created.
      painter->drawImage(0, 0, PL_CGContextCopyQImage(context));
    }
    // The context is released whether or not the event was made.
    CGContextRelease(context);
  }

  ControlRef control_;
  PL_ARGBSourceProcPtr proc_;
  void *refCon_;
};

}  // namespace

OSStatus CreateMovieControl(WindowRef theWindow, const Rect *localRect, Movie theMovie, UInt32 options,
                            ControlRef *returnedControl) {
  // The result is cleared first, so every error return leaves it null.
  if (returnedControl != nullptr) *returnedControl = nullptr;
  if (theWindow == nullptr || localRect == nullptr || theMovie == nullptr || returnedControl == nullptr)
    return paramErr;
  QWidget *windowWidget = PL_GetWindowWidget(theWindow);
  if (windowWidget == nullptr) return paramErr;
  // Each creation takes the next serial, so provisional identifiers differ between controls.
  static SInt32 serial = 0;
  static bool observing = false;
  // The observer is registered once, on the first creation.
  if (!observing) {
    PL_AddControlObserver(FollowControl);
    observing = true;
  }
  MovieController mc = NewMovieController(theMovie, localRect, mcScaleMovieToFit);
  // The controller comes first; if the control cannot be made, it is disposed again.
  if (mc == nullptr) return memFullErr;
  // A provisional identifier: the caller gives the control its own.
  const HIViewID id{'mcvw', ++serial};
  ControlRef control = nullptr;
  OSStatus err = PL_NewControl(theWindow, &id, &control);
  if (err != noErr) {
    DisposeMovieController(mc);
    return err;
  }
  // The content widget (the window's only child widget) holds the views, in the same coordinates.
  QWidget *content = windowWidget->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
  // The view goes into the content widget when there is one, else into the window's widget itself.
  auto *view = new MovieView(content != nullptr ? content : windowWidget, mc);
  // The registry entry ties the control to its window, controller and widget, for lookups and
  // disposal.
  MovieControls()[control] = MovieControlRecord{theWindow, mc, view};
  Boolean keys = (options & kMovieControlOptionSetKeysEnabled) != 0;
  // The Boolean travels in the pointer value itself.
  MCDoAction(mc, mcActionSetKeysEnabled, reinterpret_cast<void *>(intptr_t(keys)));
  // The controller pointer is stored as the control's data under the movie control tag, for
  // callers that read it back with GetControlData.
  SetControlData(control, kControlEntireControl, kMovieControlDataTag, sizeof(mc), &mc);
  // The widget's geometry is set when FollowControl sees these bounds.
  SetControlBounds(control, localRect);
  view->show();
  // Raised above its siblings so other widgets of the window do not cover the movie.
  view->raise();
  *returnedControl = control;
  return noErr;
}

void PL_DisposeMovieControl(ControlRef control) {
  auto it = MovieControls().find(control);
  // Controls that are not movie controls are left alone.
  if (it == MovieControls().end()) return;
  MovieController mc = it->second.controller;
  // The widget is deleted before the controller is disposed, so its timer and painting can no
  // longer use the controller; a widget already gone is a null pointer here.
  delete it->second.view.data();
  MovieControls().erase(it);
  DisposeMovieController(mc);
  DisposeControl(control);
}

// True only for registered controls whose widget still exists.
Boolean PL_IsMovieControl(ControlRef control) { return ViewOf(control) != nullptr; }

OSStatus PL_MovieControlSetFrameRect(ControlRef control, const Rect *frame) {
  MovieView *view = ViewOf(control);
  if (view == nullptr || frame == nullptr) return paramErr;
  // Rect's right and bottom are exclusive, so width is right - left.
  view->SetFrameRect(QRect(frame->left, frame->top, frame->right - frame->left, frame->bottom - frame->top));
  return noErr;
}

OSStatus PL_MovieControlSetDragProc(ControlRef control, PL_MovieControlDragProcPtr proc, void *refCon) {
  MovieView *view = ViewOf(control);
  if (view == nullptr) return paramErr;
  view->SetDragProc(proc, refCon);
  return noErr;
}

OSStatus PL_MovieControlUpdate(ControlRef control) {
  MovieView *view = ViewOf(control);
  if (view == nullptr) return paramErr;
  // FollowRate first restarts or stops the timer, then Refresh forces a fresh decode.
  view->FollowRate();
  view->Refresh();
  return noErr;
}

OSStatus PL_SetViewARGBScale(WindowRef window, HIViewID id, double scaleH, double scaleV) {
  QWidget *view = PL_GetControlWidget(window, id);
  if (view == nullptr) return errUnknownControl;
  // The same range ViewScale accepts; written negated so a NaN, for which every comparison is
  // false, is refused too.
  if (!(scaleH > 0 && scaleH <= 16 && scaleV > 0 && scaleV <= 16)) return paramErr;
  view->setProperty(kViewScaleHProperty, scaleH);
  view->setProperty(kViewScaleVProperty, scaleV);
  view->update();
  return noErr;
}

OSStatus PL_SetViewARGBSource(WindowRef window, HIViewID id, PL_ARGBSourceProcPtr proc, void *refCon) {
  QWidget *view = PL_GetControlWidget(window, id);
  if (view == nullptr) return errUnknownControl;
  // The painter has no meta-object of its own: a lookup by type would take the view's other helpers too.
  for (QObject *child : view->children()) {
    if (auto *old = dynamic_cast<ARGBPainter *>(child)) {
      view->removeEventFilter(old);
      delete old;
    }
  }
  // With a null procedure the view goes back to its own painting once the old painters are gone.
  if (proc == nullptr) return noErr;
  ControlRef control = nullptr;
  // The lookup may fail; the painter then simply skips the draw handlers.
  GetControlByID(window, &id, &control);
  auto *painter = new ARGBPainter(view, control, proc, refCon);
  view->installEventFilter(painter);
  view->update();
  return noErr;
}
