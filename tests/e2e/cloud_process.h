// xinglan-cloud as a process of its own for the window end-to-end tests, and waiting with the
// window's events running.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <functional>
#include <string>

#include "platform/text.h"
#include "testkit/wait.h"

namespace xl::e2e {

using namespace std::chrono_literals;

inline void ProcessEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline bool WaitWithEvents(const std::function<bool()>& ready,
                           std::chrono::milliseconds limit = 60s) {
    return testkit::WaitUntil(ready, limit, ProcessEvents);
}

// xinglan-cloud on free ports with its data in a temporary folder; gives its web site's base.
class CloudProcess {
  public:
    explicit CloudProcess(const std::string& data) {
        process_.setProgram(QString::fromUtf8(XL_CLOUD_BINARY));
        process_.setArguments({"--web-port", "0", "--vod-port", "0", "--login-port", "0",
                               "--account-port", "0", "--movie-port", "0", "--bt-site-port", "0",
                               "--data", QString::fromStdString(data), "--allow-private-targets",
                               "on"});
        process_.start();
    }
    ~CloudProcess() {
        process_.terminate();
        process_.waitForFinished(10'000);
    }
    // "http://127.0.0.1:PORT" of the web site and the on-demand service once the service has
    // said where it listens; empty when it did not.
    Text WebBase() { return Base("program web site"); }
    Text VodBase() { return Base("cloud on-demand listing"); }
    Text LoginBase() { return Base("login service"); }
    // The account site's line names its registration page; the base ends before it.
    Text AccountBase() { return Base("account site", "/register.html"); }
    // "http://127.0.0.1:PORT/" of the movie site and its BT sub-site, with the trailing "/"
    // their settings carry.
    Text MovieBase() { return WithSlash(Base("movie site")); }
    Text BtBase() { return WithSlash(Base("BT sub-site")); }
    // The info hash of a library item, from the magnet lines of the start-up output.
    Text ItemHash(const std::string& name) {
        Output();
        const auto at = output_.find("  " + name + "\n");
        const auto link = output_.rfind("btih:", at);
        return at == std::string::npos || link == std::string::npos ? Text()
                                                                    : output_.substr(link + 5, 40);
    }

  private:
    const std::string& Output() {
        WaitWithEvents([this] {
            output_ += process_.readAllStandardOutput().toStdString();
            return output_.find("media library") != std::string::npos;
        });
        return output_;
    }
    static Text WithSlash(const Text& base) { return base.empty() ? base : base + "/"; }
    Text Base(const std::string& marker, const std::string& after = "/\n") {
        const std::string& out = Output();
        const auto at = out.find(marker);
        if (at == std::string::npos) return {};
        const auto start = out.find("http://", at);
        const auto end = out.find(after, start);
        return out.substr(start, end - start);
    }

    QProcess process_;
    std::string output_;
};

}  // namespace xl::e2e
