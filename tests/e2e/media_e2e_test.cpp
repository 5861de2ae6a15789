// Media end to end: the real Qt web engine plays a library of generated files from the real
// xinglan-cloud. The engine's own format table must match what the service plays directly;
// every format plays and seeks through the play page; a second audio track, subtitles inside
// and beside a video, and broken files behave as a viewer sees them.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "media_cloud.h"
#include "media_page.h"
#include "media_samples.h"
#include "net/http_request.h"
#include "testkit/temp_dir.h"
#include "ui/qt_app.h"

namespace xl {
namespace {

using namespace e2e;

constexpr auto kStartLimit = 40s;
constexpr auto kFailLimit = 15s;

// The loudest frequency the page hears from its video, through WebAudio.
const char* const kToneSetup = R"((function () {
  if (window.xlTone) return 'ok';
  try {
    var c = new AudioContext();
    var a = c.createAnalyser();
    a.fftSize = 4096;
    c.createMediaElementSource(document.getElementById('player')).connect(a);
    a.connect(c.destination);
    c.resume();
    window.xlTone = {c: c, a: a};
    return 'ok';
  } catch (e) { return 'blocked: ' + e; }
})())";
const char* const kTonePeak = R"((function () {
  var t = window.xlTone, d = new Float32Array(t.a.frequencyBinCount);
  t.a.getFloatFrequencyData(d);
  var best = 1;
  for (var i = 2; i < d.length; i++) if (d[i] > d[best]) best = i;
  return JSON.stringify({hz: best * t.c.sampleRate / t.a.fftSize, db: d[best], ctx: t.c.state});
})())";

// Every text track; their cues and active cues.
const char* const kTracks = R"((function () {
  var v = document.getElementById('player'), out = [];
  for (var i = 0; i < v.textTracks.length; i++) {
    var t = v.textTracks[i], cues = [], active = [];
    for (var k = 0; t.cues && k < t.cues.length; k++)
      cues.push({start: t.cues[k].startTime, end: t.cues[k].endTime, text: t.cues[k].text});
    for (var k = 0; t.activeCues && k < t.activeCues.length; k++) active.push(t.activeCues[k].text);
    out.push({label: t.label, cues: cues, active: active});
  }
  return JSON.stringify({tracks: out});
})())";

// What the page's bar shows: the audio and subtitle menus, the status line, and each text
// track's mode and active cues.
const char* const kMenus = R"((function () {
  var v = document.getElementById('player'), a = document.getElementById('audio');
  var s = document.getElementById('subtitle'), tracks = [], options = [];
  for (var i = 0; i < v.textTracks.length; i++) {
    var t = v.textTracks[i], active = [];
    for (var k = 0; t.activeCues && k < t.activeCues.length; k++) active.push(t.activeCues[k].text);
    tracks.push({language: t.language, mode: t.mode, active: active});
  }
  for (var k = 0; s && k < s.options.length; k++) options.push(s.options[k].textContent);
  return JSON.stringify({audio: a.value, audioText: a.selectedIndex >= 0 ? a.options[a.selectedIndex].textContent : '',
      subtitle: s ? s.value : '', subtitles: options, tracks: tracks,
      status: document.getElementById('status').textContent});
})())";

// Chooses in a menu (by id) the option whose text holds %2, as a viewer does; gives the time
// the video was at. window.xlResumedAt gets the time the next source first plays at.
const char* const kChoose = R"((function () {
  var v = document.getElementById('player'), menu = document.getElementById('%1');
  var old = xlPlayer.source, at = v.currentTime;
  window.xlResumedAt = -1;
  v.addEventListener('playing', function mark() {
    if (xlPlayer.source === old) return;
    window.xlResumedAt = v.currentTime;
    v.removeEventListener('playing', mark);
  });
  for (var i = 0; i < menu.options.length; i++)
    if (menu.options[i].textContent.indexOf('%2') >= 0) menu.selectedIndex = i;
  menu.dispatchEvent(new Event('change'));
  return at;
})())";

bool HasHanzi(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff) return true;
    return false;
}

class MediaEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::App();
        dir_ = new testkit::TempDir;
        made_ = MakeMediaLibrary(dir_->str() + "/library");
        if (!made_.empty()) return;
        cloud_ = new MediaCloud(dir_->str() + "/library", dir_->str() + "/data");
        web_ = cloud_->WebBase();
        page_ = new MediaPage;
    }
    static void TearDownTestSuite() {
        delete page_;
        delete cloud_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_TRUE(made_.empty()) << "could not make the library: " << made_;
        ASSERT_FALSE(web_.empty()) << "xinglan-cloud did not start";
    }

    static std::string Src(const std::string& item) {
        const std::string hash = cloud_->ItemHash(item);
        EXPECT_EQ(hash.size(), 40u) << item;
        return "/media/" + hash + "/0";
    }
    // The service's own word on how the item's first file plays.
    static QJsonObject Info(const std::string& item) {
        const Text body = HttpRequest(web_ + "/media-info.json?src=" + Src(item));
        return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    }
    static QUrl PlayPage(const std::string& item) {
        const QByteArray link = QByteArray::fromStdString("bt://" + cloud_->ItemHash(item) + "/0");
        return QUrl(QString::fromStdString(web_ + "/play.html?url=") +
                    QString::fromLatin1(link.toBase64()));
    }
    // The play page of an item, playing with picture and sound past from seconds.
    static VideoState StartPlaying(const std::string& item, double from = 1) {
        EXPECT_TRUE(page_->Open(PlayPage(item))) << item;
        VideoState s;
        page_->WaitVideo(
            [from](const VideoState& v) {
                return v.state == "failed" ||
                       (v.state == "playing" && v.time > from && v.Picture() && v.Sound());
            },
            kStartLimit, &s);
        return s;
    }

    // Whether the page hears hz as its loudest tone within a while; *peak is the last look.
    static bool Hears(double hz, QJsonObject* peak) {
        return page_->Poll(
            [&] {
                *peak = page_->EvalJson(kTonePeak);
                return std::abs((*peak)["hz"].toDouble() - hz) < hz / 20 &&
                       (*peak)["db"].toDouble() > -90;
            },
            30s);
    }
    static std::string Show(const QJsonObject& j) {
        return QJsonDocument(j).toJson().toStdString();
    }

    static inline testkit::TempDir* dir_ = nullptr;
    static inline std::string made_;
    static inline MediaCloud* cloud_ = nullptr;
    static inline std::string web_;
    static inline MediaPage* page_ = nullptr;
};

// The engine's own table: a bare <video> on the service's origin plays each file as it is. The
// service must send exactly those it plays fully (picture and sound) as they are.
TEST_F(MediaEndToEnd, EngineTableMatchesWhatTheServicePlaysDirectly) {
    std::ostringstream table;
    table << "format               picture sound way\n";
    for (const auto& f : MediaFormats()) {
        const QString html = QString::fromStdString("<!doctype html><video src=\"" + Src(f.file) +
                                                    "\" autoplay></video>");
        ASSERT_TRUE(page_->OpenHtml(html, QUrl(QString::fromStdString(web_ + "/")))) << f.file;
        VideoState s;
        page_->WaitVideo(
            [](const VideoState& v) {
                return v.error != 0 || v.time > 3 || (v.time > 0.5 && v.Picture() && v.Sound());
            },
            20s, &s);
        const bool plays = s.time > 0.5 && s.Picture() && s.Sound();
        const QString way = Info(f.file)["way"].toString();
        char row[128];
        std::snprintf(row, sizeof row, "%-20s %-7s %-5s %s\n", f.label.c_str(),
                      s.Picture() ? "yes" : "no", s.Sound() ? "yes" : "no",
                      way.toStdString().c_str());
        table << row;
        EXPECT_EQ(way == "direct", plays) << f.label << ": the service says " << way.toStdString()
                                          << ", the engine shows " << s.Describe().toStdString();
    }
    std::cout << table.str();
}

// Each format through the play page: the way the service chose, picture and sound, and a seek
// to three quarters that plays on from there.
TEST_F(MediaEndToEnd, EveryFormatPlaysAndSeeksThroughThePlayPage) {
    for (const auto& f : MediaFormats()) {
        SCOPED_TRACE(f.label);
        EXPECT_EQ(Info(f.file)["way"].toString().toStdString(), f.way);
        const VideoState s = StartPlaying(f.file);
        ASSERT_EQ(s.state, "playing") << s.Describe().toStdString();
        ASSERT_TRUE(s.time > 1 && s.Picture() && s.Sound()) << s.Describe().toStdString();
        EXPECT_EQ(s.way.toStdString(), f.way);

        const double duration = page_->Eval("xlPlayer.info.duration").toDouble();
        ASSERT_GT(duration, 6) << "media-info gave no duration";
        const double target = duration * 0.75;
        page_->Eval(QString("(function () { var v = document.getElementById('player');"
                            " window.xlSeeked = -1; window.xlFrames = v.webkitDecodedFrameCount;"
                            " v.addEventListener('seeked', function () {"
                            " window.xlSeeked = v.currentTime; }, {once: true});"
                            " v.currentTime = %1; return 0; })()")
                        .arg(target));
        VideoState after;
        EXPECT_TRUE(page_->WaitVideo(
            [target](const VideoState& v) { return v.time > target + 0.5 && v.width > 0; },
            kStartLimit, &after))
            << after.Describe().toStdString();
        EXPECT_GE(page_->Eval("window.xlSeeked").toDouble(), target - 0.5)
            << "the video did not land where it was sent";
        EXPECT_GT(after.frames, page_->Eval("window.xlFrames").toDouble())
            << "no picture after the seek";
    }
}

// Two AC3 tracks: the page lists both, and choosing the second one changes the tone heard.
TEST_F(MediaEndToEnd, SecondAudioTrackChangesTheToneHeard) {
    const VideoState s = StartPlaying(kTwoAudioFile, 0.5);
    ASSERT_EQ(s.state, "playing") << s.Describe().toStdString();
    const QJsonObject info = page_->EvalJson("JSON.stringify(xlPlayer.info)");
    const QJsonArray audio = info["audio"].toArray();
    ASSERT_EQ(audio.size(), 2);
    EXPECT_EQ(audio[0].toObject()["language"].toString().toStdString(), "chi");
    EXPECT_EQ(audio[0].toObject()["title"].toString().toStdString(), "国语");
    EXPECT_EQ(audio[1].toObject()["language"].toString().toStdString(), "eng");
    EXPECT_EQ(audio[1].toObject()["title"].toString().toStdString(), "English");
    const QString first_playlist = info["playlist"].toString();

    const bool listening = page_->Eval(kToneSetup).toString() == "ok";
    QJsonObject peak;
    if (listening) {
        EXPECT_TRUE(Hears(440, &peak)) << Show(peak);
    }

    const double at = page_->Video().time;
    page_->Eval("xlPlayer.selectAudio(1)");
    VideoState switched;
    EXPECT_TRUE(page_->WaitVideo(
        [&](const VideoState& v) {
            return v.state == "playing" && v.time > at + 1 && v.Sound() &&
                   page_->Eval("xlPlayer.info.playlist").toString() != first_playlist;
        },
        kStartLimit, &switched))
        << switched.Describe().toStdString();
    EXPECT_EQ(page_->Eval("xlPlayer.audio").toInt(), 1);
    const QString playlist = page_->Eval("xlPlayer.info.playlist").toString();
    EXPECT_NE(playlist, first_playlist);
    if (listening) {
        EXPECT_TRUE(Hears(1760, &peak)) << Show(peak);
    } else {
        std::cout << "WebAudio is blocked here: the tone was not measured\n";
    }
}

// mkvmerge's file flags the second of three tones as its default: that one is heard first and
// the menu says so; choosing the third in the menu goes on from the same place with it.
TEST_F(MediaEndToEnd, DefaultTrackPlaysFirstAndAMenuSwitchGoesOnFromThere) {
    if (!HaveMkvmerge()) GTEST_SKIP() << "mkvmerge (mkvtoolnix) is not installed";
    const VideoState s = StartPlaying(kThreeToneFile, 0.5);
    ASSERT_EQ(s.state, "playing") << s.Describe().toStdString();
    QJsonObject menus = page_->EvalJson(kMenus);
    EXPECT_EQ(menus["audio"].toString(), "1") << Show(menus);
    EXPECT_TRUE(menus["audioText"].toString().contains("eng")) << Show(menus);
    const bool listening = page_->Eval(kToneSetup).toString() == "ok";
    QJsonObject peak;
    if (listening) {
        EXPECT_TRUE(Hears(660, &peak)) << Show(peak);
    }

    const double at = page_->Eval(QString(kChoose).arg("audio", "jpn")).toDouble();
    VideoState after;
    EXPECT_TRUE(page_->WaitVideo(
        [&](const VideoState& v) {
            return v.state == "failed" || (v.state == "playing" && v.time > at + 1 && v.Sound() &&
                                           !page_->Eval("xlPlayer.switching").toBool());
        },
        60s, &after))
        << after.Describe().toStdString();
    ASSERT_EQ(after.state, "playing") << after.Describe().toStdString();
    EXPECT_GE(page_->Eval("window.xlResumedAt").toDouble(), at - 1) << "the switch started over";
    EXPECT_EQ(page_->EvalJson(kMenus)["audio"].toString(), "2");
    EXPECT_EQ(page_->Eval("xlPlayer.audio").toInt(), 2);
    if (listening) {
        EXPECT_TRUE(Hears(880, &peak)) << Show(peak);
    }
}

// A converted file says why in the status line. Its forced Chinese subtitle shows with the
// Chinese audio though the menu stays on 关; choosing the English one shows that one alone.
TEST_F(MediaEndToEnd, WhyLineAndForcedSubtitleShow) {
    const VideoState s = StartPlaying(kForcedSubFile, 0.5);
    ASSERT_EQ(s.state, "playing") << s.Describe().toStdString();
    const QString why = page_->Eval("xlPlayer.info.why || ''").toString();
    EXPECT_TRUE(HasHanzi(why)) << "media-info says not why the file is converted";
    QJsonObject menus;
    EXPECT_TRUE(page_->Poll(
        [&] {
            menus = page_->EvalJson(kMenus);
            return !why.isEmpty() && menus["status"].toString().startsWith(why);
        },
        10s))
        << Show(menus);

    // Each track as "language=mode", and whether a shown one has the forced cue up.
    const auto modes = [&] {
        menus = page_->EvalJson(kMenus);
        QString all;
        for (const auto t : menus["tracks"].toArray())
            all +=
                t.toObject()["language"].toString() + "=" + t.toObject()["mode"].toString() + " ";
        return all.trimmed();
    };
    EXPECT_TRUE(page_->Poll([&] { return modes() == "chi=showing eng=disabled"; }, 10s))
        << Show(menus);
    EXPECT_EQ(menus["subtitle"].toString(), "off") << Show(menus);
    EXPECT_EQ(menus["subtitles"].toArray().size(), 3) << Show(menus);
    page_->Eval(
        "(function () { var v = document.getElementById('player'); v.pause();"
        " v.currentTime = 2; return 0; })()");
    EXPECT_TRUE(page_->Poll(
        [&] {
            modes();
            const QJsonArray active = menus["tracks"].toArray()[0].toObject()["active"].toArray();
            return !active.isEmpty() &&
                   active[0].toString().contains(QString::fromUtf8(kForcedSubText));
        },
        30s))
        << Show(menus);

    page_->Eval(QString(kChoose).arg("subtitle", "English"));
    EXPECT_TRUE(page_->Poll([&] { return modes() == "chi=disabled eng=showing"; }, 10s))
        << Show(menus);
}

// A subtitle track inside the video and a GBK one beside it in its folder both show their cue.
TEST_F(MediaEndToEnd, SubtitlesInsideAndBesideShowTheirCue) {
    struct Case {
        const char* item;
        const char* text;
    };
    for (const Case item :
         {Case{kInnerAssFile, kInnerAssText}, Case{kSidecarFolder, kSidecarText}}) {
        SCOPED_TRACE(item.item);
        const QString text = QString::fromUtf8(item.text);
        ASSERT_TRUE(page_->Open(PlayPage(item.item)));
        QJsonObject tracks;
        // A cue with the text that covers the second second.
        const auto has_cue = [&](const QString& list) {
            tracks = page_->EvalJson(kTracks);
            for (const auto t : tracks["tracks"].toArray())
                for (const auto c : t.toObject()[list].toArray()) {
                    const QJsonObject cue = c.toObject();
                    if (c.isString()
                            ? c.toString().contains(text)
                            : cue["text"].toString().contains(text) &&
                                  cue["start"].toDouble() <= 2 && cue["end"].toDouble() >= 2)
                        return true;
                }
            return false;
        };
        EXPECT_TRUE(page_->Poll([&] { return has_cue("cues"); }, 30s))
            << QJsonDocument(tracks).toJson().toStdString();
        page_->Eval(
            "(function () { var v = document.getElementById('player'); v.pause();"
            " v.currentTime = 2; return 0; })()");
        EXPECT_TRUE(page_->Poll([&] { return has_cue("active"); }, 30s))
            << QJsonDocument(tracks).toJson().toStdString();
    }
}

// Random bytes and a cut-off MP4: the page says in Chinese that it cannot play them, and the
// service goes on answering.
TEST_F(MediaEndToEnd, BrokenFilesFailPlainlyAndTheServiceGoesOn) {
    for (const char* item : {kRandomFile, kTruncatedFile}) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(page_->Open(PlayPage(item)));
        VideoState s;
        EXPECT_TRUE(page_->WaitVideo([](const VideoState& v) { return v.state == "failed"; },
                                     kFailLimit, &s))
            << s.Describe().toStdString();
        EXPECT_TRUE(HasHanzi(s.message)) << s.Describe().toStdString();
        EXPECT_TRUE(cloud_->Running());
        EXPECT_EQ(Info(MediaFormats().front().file)["state"].toString(), "ok");
    }
}

}  // namespace
}  // namespace xl
