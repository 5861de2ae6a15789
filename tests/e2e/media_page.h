// A shown web view that plays media with sound and without a click, and what the tests read of
// its <video>: time, picture, decoded sound, and the play page's xlPlayer.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <Qt>
#include <chrono>
#include <functional>
#include <memory>

class QWebEngineView;
class QWidget;

namespace xl::e2e {

using namespace std::chrono_literals;

struct VideoState {
    double time = 0;
    double duration = 0;
    int width = 0;                // videoWidth: 0 until a picture is decoded
    double frames = 0;            // webkitDecodedFrameCount
    double audio_bytes = 0;       // webkitAudioDecodedByteCount
    int error = 0;                // MediaError code, 0 for none
    QString state, way, message;  // window.xlPlayer's, empty on a bare page

    bool Picture() const { return width > 0 && frames > 0; }
    bool Sound() const { return audio_bytes > 0; }
    QString Describe() const;
};

class MediaPage {
  public:
    MediaPage();
    ~MediaPage();
    MediaPage(const MediaPage&) = delete;
    MediaPage& operator=(const MediaPage&) = delete;

    // Loads and waits for the load to finish; false when it did not in time.
    [[nodiscard]] bool Open(const QUrl& url);
    [[nodiscard]] bool OpenHtml(const QString& html, const QUrl& base);
    // The value of a script, or an invalid QVariant when it gave none in time.
    QVariant Eval(const QString& script, std::chrono::milliseconds limit = 10s);
    // A script that gives JSON text, parsed.
    QJsonObject EvalJson(const QString& script, std::chrono::milliseconds limit = 10s);
    // Polls done() a tenth of a second apart, with the page's events running, until it holds.
    bool Poll(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // The first <video> of the page.
    VideoState Video();
    // Polls the video until done() holds; the last state seen goes to *last.
    bool WaitVideo(const std::function<bool(const VideoState&)>& done,
                   std::chrono::milliseconds limit, VideoState* last = nullptr);

    // The view, for what a person does to it: keys, clicks, its profile's cookies.
    QWebEngineView* View() const { return view_.get(); }
    // Grants the page's fullscreen requests, as the program's browser does.
    void AllowFullScreen();
    // A mouse click in the middle of the element the CSS selector (without quotes) finds, as a
    // person's: the page sees a user gesture. False when the page has no such element shown.
    [[nodiscard]] bool Click(const QString& selector);
    // A key pressed and let go, as a person's.
    void Key(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  private:
    bool Loaded(const std::function<void()>& start);
    QWidget* InputTarget() const;

    std::unique_ptr<QWebEngineView> view_;
    std::shared_ptr<int> loads_ = std::make_shared<int>(0);
};

}  // namespace xl::e2e
