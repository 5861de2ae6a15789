/*
 * Drives a real web engine view for the tests, turning its asynchronous answers into blocking
 * calls. Loads, script results and video conditions are waited for through WaitWithEvents, so the
 * page goes on working while a test stands still. Eval is the base: EvalJson parses its text,
 * Video fills a VideoState from that, and WaitVideo polls Video until a condition holds. Clicks
 * and keys go as Qt events to the widget that takes the engine's input.
 */
#include "media_page.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <optional>

#include "cloud_process.h"

namespace xl::e2e {
namespace {

constexpr auto kLoadLimit = 30s;

// JSON has no NaN or Infinity, so a duration that is not finite, as before the metadata is in, is
// sent as 0. A page without a video gives {}, and one without xlPlayer gives empty strings for the
// last three.
const char* const kVideoScript = R"((function () {
  var v = document.querySelector('video');
  if (!v) return '{}';
  var p = window.xlPlayer || {};
  return JSON.stringify({time: v.currentTime, duration: isFinite(v.duration) ? v.duration : 0,
      width: v.videoWidth, frames: v.webkitDecodedFrameCount,
      audio: v.webkitAudioDecodedByteCount, error: v.error ? v.error.code : 0,
      state: p.state || '', way: p.way || '', message: p.error || ''});
})())";

}  // namespace

QString VideoState::Describe() const {
    return QString("time %1 of %2, width %3, frames %4, audio bytes %5, error %6, player %7/%8 %9")
        .arg(time)
        .arg(duration)
        .arg(width)
        .arg(frames)
        .arg(audio_bytes)
        .arg(error)
        .arg(state, way, message);
}

MediaPage::MediaPage() : view_(std::make_unique<QWebEngineView>()) {
    // No storage name: nothing is kept between runs. The profile outlives its page as its child.
    auto* profile = new QWebEngineProfile;
    auto* page = new QWebEnginePage(profile, view_.get());
    profile->setParent(page);
    // As in the program: a page plays with sound as soon as it asks.
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    view_->setPage(page);
    // The handler holds its own share of the counter: loads_ is declared after view_ and so
    // destroyed first. The success flag is ignored, so a load that ended in an error counts as
    // finished too.
    QObject::connect(view_.get(), &QWebEngineView::loadFinished, view_.get(),
                     [loads = loads_](bool) { ++*loads; });
    // Shown, so the engine never treats its video as a background tab's.
    view_->resize(640, 480);
    view_->show();
}

// Defined here because unique_ptr needs the full QWebEngineView to delete it, and the header only
// declares the class.
MediaPage::~MediaPage() = default;

// The count is read before start(), so even a load that finishes at once is seen: from 3, the wait
// ends at 4.
bool MediaPage::Loaded(const std::function<void()>& start) {
    const int before = *loads_;
    start();
    return WaitWithEvents([&] { return *loads_ > before; }, kLoadLimit);
}

bool MediaPage::Open(const QUrl& url) {
    return Loaded([&] { view_->setUrl(url); });
}

bool MediaPage::OpenHtml(const QString& html, const QUrl& base) {
    return Loaded([&] { view_->setHtml(html, base); });
}

QVariant MediaPage::Eval(const QString& script, std::chrono::milliseconds limit) {
    // The answer may come after the limit: it lands in memory that still exists.
    auto result = std::make_shared<std::optional<QVariant>>();
    view_->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    // The optional tells "no answer yet" from an answer that is itself an invalid QVariant, as a
    // script without a value gives.
    if (!WaitWithEvents([&] { return result->has_value(); }, limit)) return {};
    return **result;
}

// A timeout, or text that is not a JSON object, gives an empty object, whose missing keys then
// read as 0 or "".
QJsonObject MediaPage::EvalJson(const QString& script, std::chrono::milliseconds limit) {
    return QJsonDocument::fromJson(Eval(script, limit).toString().toUtf8()).object();
}

VideoState MediaPage::Video() {
    const QJsonObject j = EvalJson(kVideoScript);
    VideoState s;
    s.time = j["time"].toDouble();
    s.duration = j["duration"].toDouble();
    s.width = j["width"].toInt();
    s.frames = j["frames"].toDouble();
    s.audio_bytes = j["audio"].toDouble();
    s.error = j["error"].toInt();
    s.state = j["state"].toString();
    s.way = j["way"].toString();
    s.message = j["message"].toString();
    return s;
}

// done() may itself block in Eval for up to 10 s, so the whole wait can outlast limit.
bool MediaPage::Poll(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return WaitWithEvents(
        [&] {
            if (done()) return true;
            // The page gets the processor between looks.
            WaitWithEvents([] { return false; }, 100ms);
            return false;
        },
        limit);
}

// *last is the very state done() judged last, not a fresh reading, and it is filled on a timeout
// too, so a failure message can describe it.
bool MediaPage::WaitVideo(const std::function<bool(const VideoState&)>& done,
                          std::chrono::milliseconds limit, VideoState* last) {
    VideoState seen;
    const bool reached = Poll(
        [&] {
            seen = Video();
            return done(seen);
        },
        limit);
    if (last) *last = seen;
    return reached;
}

void MediaPage::AllowFullScreen() {
    QWebEnginePage* page = view_->page();
    // Both steps are needed: the setting lets a page ask for fullscreen, and the handler accepts
    // what it asks.
    page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    QObject::connect(page, &QWebEnginePage::fullScreenRequested, view_.get(),
                     [](QWebEngineFullScreenRequest request) { request.accept(); });
}

QWidget* MediaPage::InputTarget() const {
    // The engine takes input through its focus proxy, the widget that draws the page.
    return view_->focusProxy() ? view_->focusProxy() : view_.get();
}

bool MediaPage::Click(const QString& selector) {
    // The box is measured after the scroll because it is relative to the viewport. With left 20
    // and width 100, x is 70.
    const QJsonObject box =
        EvalJson("(function () { var e = document.querySelector('" + selector +
                 "'); if (!e) return '{}'; e.scrollIntoView({block: 'center'});"
                 " var r = e.getBoundingClientRect(); return JSON.stringify("
                 "{x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width});"
                 " })()");
    // A missing element gives {}, so its width reads as 0, the same as for one that is not laid
    // out.
    if (box["w"].toDouble() <= 0) return false;
    QWidget* target = InputTarget();
    const QPointF at(box["x"].toDouble(), box["y"].toDouble());
    const QPointF global = target->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    // The buttons argument is the state after the event: left is down after the press, and none is
    // after the release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    return true;
}

void MediaPage::Key(int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    QWidget* target = InputTarget();
    // sendEvent delivers before it returns and takes no ownership, so the events can live on the
    // stack.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

}  // namespace xl::e2e
