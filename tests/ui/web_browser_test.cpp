// The real browser control on the offscreen platform: its cookies meet the request engine's
// both ways, against a loopback site that sets one cookie and records what comes back.
#include "platform/qt/web_browser.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QEventLoop>
#include <QKeyEvent>
#include <QStringList>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <mutex>
#include <vector>

#include "net/cookie_store.h"
#include "net/http_request.h"
#include "platform/ansi_literal.h"
#include "qt_app.h"
#include "testkit/httplib_server.h"
#include "testkit/ports.h"
#include "testkit/wait.h"
#include "ui/main/web_browser_factory.h"

namespace xl {
namespace {

// /set and /login each hand out a cookie, one for the browser and one for the request engine, and
// /echo keeps the Cookie header it was sent. The handlers run on the server's threads while the
// test reads the header, so both sides take the mutex.
class CookieSite {
  public:
    CookieSite() {
        httplib::Server& server = http_.server();
        server.Get("/set", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "fromengine=1; Path=/");
            res.set_content("<title>set</title>", "text/html");
        });
        server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "account=42; Path=/");
            res.set_content("ok", "text/plain");
        });
        server.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // A request without cookies stores an empty text, so CookieHeader tells of the last
            // visit and not of an earlier one.
            cookie_header_ = req.get_header_value("Cookie");
            res.set_content("<title>echo</title>", "text/html");
        });
        // Started after the routes are set, so no request can meet a half-built site.
        http_.Start();
    }
    std::string Base() const { return http_.base(); }
    std::string CookieHeader() const {
        std::lock_guard lock(mutex_);
        return cookie_header_;
    }

  private:
    mutable std::mutex mutex_;
    std::string cookie_header_;
    testkit::HttplibServer http_;  // stops before what its handlers touch goes
};

// Runs an event loop until the page reports itself loaded, or for 30 seconds, and then returns
// false. It takes over the browser's page-loaded handler and leaves none behind, so a test that
// wants its own must set it afterwards.
bool LoadAndWait(qt::BrowserControl& browser, const Text& address) {
    QEventLoop loop;
    bool loaded = false;
    browser.SetPageLoadedHandler([&] {
        loaded = true;
        loop.quit();
    });
    // The loop is the timer's context object: when the page loads first, the timer goes with the
    // loop and cannot fire into a dead one.
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    browser.Navigate(address);
    loop.exec();
    // The handler refers to locals of this function and must not outlive them.
    browser.SetPageLoadedHandler({});
    return loaded;
}

TEST(WebBrowser, CookiesMeetTheRequestEngineBothWays) {
    testing::App();
    CookieSite site;
    // The store is shared by the whole process, so cookies of an earlier test would still be in
    // it.
    cookies::Clear();
    // The tab-separated cookie file format: domain, subdomain flag, path, secure flag, expiry,
    // name, value. Expiry 0 makes it a session cookie. It is added before the browser is made, so
    // it has to be taken over at creation or at the first navigation.
    cookies::Add("127.0.0.1\tFALSE\t/\tFALSE\t0\tfromcurl\tx");
    QWidget window;
    const auto browser = MakeWebBrowser(&window);
    window.show();

    ASSERT_TRUE(LoadAndWait(*browser, site.Base() + "/set"));
    EXPECT_EQ(browser->DocumentTitle(), "set");
    EXPECT_EQ(browser->Address(), site.Base() + "/set");
    ASSERT_TRUE(LoadAndWait(*browser, site.Base() + "/echo"));
    const std::string sent = site.CookieHeader();
    // Searched for one by one, because the order of cookies in the header is not fixed.
    EXPECT_NE(sent.find("fromcurl=x"), std::string::npos) << sent;
    EXPECT_NE(sent.find("fromengine=1"), std::string::npos) << sent;

    bool bridged = false;
    for (const std::string& line : cookies::All()) {
        if (line.find("\tfromengine\t1") != std::string::npos) bridged = true;
    }
    EXPECT_TRUE(bridged) << "the engine's cookie reached the request engine";
}

TEST(WebBrowser, CookiesTheRequestEngineGetsLaterReachTheNextNavigation) {
    testing::App();
    CookieSite site;
    cookies::Clear();
    QWidget window;
    const auto browser = MakeWebBrowser(&window);
    window.show();
    ASSERT_TRUE(LoadAndWait(*browser, site.Base() + "/echo"));
    EXPECT_EQ(site.CookieHeader(), "");

    // A login made by request after the browser exists.
    ASSERT_EQ(HttpRequest(site.Base() + "/login"), "ok");
    ASSERT_TRUE(LoadAndWait(*browser, site.Base() + "/echo"));
    // An exact match: the login cookie arrived, once and with nothing beside it.
    EXPECT_EQ(site.CookieHeader(), "account=42");

    cookies::Add("127.0.0.1\tFALSE\t/\tFALSE\t0\tadded\tyes");
    ASSERT_TRUE(LoadAndWait(*browser, site.Base() + "/echo"));
    const std::string sent = site.CookieHeader();
    EXPECT_NE(sent.find("account=42"), std::string::npos) << sent;
    EXPECT_NE(sent.find("added=yes"), std::string::npos) << sent;
}

// Qt's messages while it lives.
class MessageLog {
  public:
    // Qt's message handler is a plain function pointer with no room for an object, which is why
    // the lines are static. They outlive the log, so a test clears them first. While the log
    // lives, messages are kept and not passed on to the former handler.
    MessageLog() { previous_ = qInstallMessageHandler(&MessageLog::Keep); }
    ~MessageLog() { qInstallMessageHandler(previous_); }
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }

  private:
    static void Keep(QtMsgType, const QMessageLogContext&, const QString& text) {
        Lines().append(text);
    }
    QtMessageHandler previous_;
};

TEST(WebBrowser, PageIsReleasedBeforeItsProfile) {
    testing::App();
    MessageLog log;
    MessageLog::Lines().clear();
    // The window's own order: the control first, then the window with the view.
    {
        QWidget window;
        // Declared after the window and so destroyed before it.
        auto browser = MakeWebBrowser(&window);
        window.show();
        ASSERT_TRUE(LoadAndWait(*browser, "about:blank"));
    }
    // A window that goes first takes the view with it.
    {
        auto window = std::make_unique<QWidget>();
        auto browser = MakeWebBrowser(window.get());
        window->show();
        ASSERT_TRUE(LoadAndWait(*browser, "about:blank"));
        // The window deletes its child view while the browser control is still alive; the control
        // is then destroyed at the end of the block with its view already gone.
        window.reset();
    }
    // Objects given to deleteLater wait for an event loop that does not run here. Deleting them
    // now brings any complaint they cause into the log before it is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString& line : MessageLog::Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("Release of profile requested")))
            << line.toStdString();
}

// Like WaitFor of the search window tests, but with 30 seconds: window events run in slices of up
// to 20 ms between looks at the condition.
bool Until(const std::function<bool()>& done) {
    return testkit::WaitUntil(done, std::chrono::seconds(30),
                              [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

TEST(WebBrowser, BackAndForwardWalkTheHistory) {
    testing::App();
    QWidget window;
    auto browser = MakeWebBrowser(&window);
    window.show();
    // Data addresses carry the page in themselves, so the history can be walked without a site.
    const Text one = "data:text/html,<title>one</title>";
    const Text two = "data:text/html,<title>two</title>";
    ASSERT_TRUE(LoadAndWait(*browser, one));
    ASSERT_TRUE(LoadAndWait(*browser, two));
    browser->Back();
    // Back returns before the page has changed, so the title is awaited.
    EXPECT_TRUE(Until([&] { return browser->DocumentTitle() == "one"; }));
    browser->Forward();
    EXPECT_TRUE(Until([&] { return browser->DocumentTitle() == "two"; }));
}

// What a page script gives back, run in the page now shown.
QString RunScript(qt::BrowserControl& browser, const QString& script) {
    // The control's widget must be the web view itself; the result is used without a check.
    auto* view = qobject_cast<QWebEngineView*>(browser.Widget());
    // Stands for a script that did not reply in time, so this cannot be mistaken for an empty
    // result.
    QString result = QStringLiteral("<no answer>");
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v.toString();
        done = true;
    });
    Until([&] { return done; });
    return result;
}

// A site that does not answer (nothing listening, a name that is not found) shows our own page
// in Chinese under the address that failed, with what to check and a link that tries again.
TEST(WebBrowser, AnUnansweredSiteShowsOurOwnPage) {
    testing::App();
    QWidget window;
    auto browser = MakeWebBrowser(&window);
    window.show();
    int loads = 0;
    const Text refused = "http://127.0.0.1:" + std::to_string(testkit::UnusedPort()) + "/play.html";
    for (const Text& address : {refused, Text("http://no-such-host.invalid/start.html")}) {
        SCOPED_TRACE(address);
        // Clears the error page of the round before. Its title is the same, so the wait below
        // would otherwise end at once.
        ASSERT_TRUE(LoadAndWait(*browser, "about:blank"));
        // Set after LoadAndWait, which removes whatever handler there was.
        browser->SetPageLoadedHandler([&loads] { ++loads; });
        browser->Navigate(address);
        ASSERT_TRUE(Until([&] { return browser->DocumentTitle() == Ansi("无法连接云点播服务"); }));
        // The failed address stays on show, not that of the page put in its place.
        EXPECT_EQ(browser->Address(), address);
        const QString text = RunScript(*browser, QStringLiteral("document.body.innerText"));
        EXPECT_TRUE(text.contains(QStringLiteral("请检查"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("This site can"))) << text.toStdString();
        EXPECT_EQ(RunScript(*browser, QStringLiteral("document.getElementById('retry').href")),
                  QString::fromStdString(address));
        // Trying again loads the address again, and fails the same way.
        const int before = loads;
        // The comma expression makes the script's value an empty text, since click() itself gives
        // undefined.
        RunScript(*browser, QStringLiteral("document.getElementById('retry').click(), ''"));
        EXPECT_TRUE(Until([&] {
            // The title was already right before the click and proves nothing alone; at least two
            // further load reports must have come in as well.
            return loads > before + 1 && browser->DocumentTitle() == Ansi("无法连接云点播服务");
        }));
    }
    // The handler counts in a local that is destroyed before the browser is.
    browser->SetPageLoadedHandler({});
}

// A page's fullscreen request is granted and heard; asked to leave, the page leaves and says so.
TEST(WebBrowser, FullScreenRequestsAreGrantedAndLeft) {
    testing::App();
    QWidget window;
    auto browser = MakeWebBrowser(&window);
    window.show();
    std::vector<bool> heard;
    browser->SetFullScreenHandler([&heard](bool on) { heard.push_back(on); });
    // Pages may ask only in answer to the user: a key press here.
    ASSERT_TRUE(LoadAndWait(*browser,
                            "data:text/html,<title>video</title><body onkeydown="
                            "'document.documentElement.requestFullscreen()'>film"));
    auto* view = qobject_cast<QWebEngineView*>(browser->Widget());
    ASSERT_NE(view, nullptr);
    window.activateWindow();
    view->setFocus();
    ASSERT_TRUE(Until([&] {
        // The view passes its keyboard input to an inner widget, its focus proxy. It is looked up
        // again on each round, because it may not be there yet. The key is repeated until the page
        // has reacted.
        QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        return !heard.empty();
    }));
    // However many key presses it took, entering must be reported once.
    EXPECT_EQ(heard, std::vector<bool>{true});
    bool page_full = false;
    // The handler may hear of the request before the page is in fullscreen. Leaving waits until
    // the page itself says that it has a fullscreen element.
    ASSERT_TRUE(Until([&] {
        view->page()->runJavaScript(QStringLiteral("document.fullscreenElement !== null"),
                                    [&page_full](const QVariant& v) { page_full = v.toBool(); });
        return page_full;
    }));
    browser->ExitFullScreen();
    // The whole sequence is compared, so a repeated or missing report fails the test too.
    EXPECT_TRUE(Until([&] { return heard == std::vector<bool>{true, false}; }));
}

}  // namespace
}  // namespace xl
