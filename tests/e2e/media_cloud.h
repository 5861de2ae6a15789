// xinglan-cloud as a process of its own on free ports, over a library folder the test made.
#pragma once

#include <QProcess>
#include <string>

#include "cloud_process.h"

namespace xl::e2e {

class MediaCloud {
  public:
    MediaCloud(const std::string& library, const std::string& data) {
        process_.setProgram(QString::fromUtf8(XL_CLOUD_BINARY));
        process_.setArguments({"--library",
                               QString::fromStdString(library),
                               "--data",
                               QString::fromStdString(data),
                               "--web-port",
                               "0",
                               "--vod-port",
                               "0",
                               "--login-port",
                               "0",
                               "--account-port",
                               "0",
                               "--movie-port",
                               "0",
                               "--bt-site-port",
                               "0",
                               "--bt-port",
                               "0",
                               "--allow-private-targets",
                               "on"});
        process_.start();
    }
    ~MediaCloud() {
        process_.terminate();
        process_.waitForFinished(10'000);
    }
    MediaCloud(const MediaCloud&) = delete;
    MediaCloud& operator=(const MediaCloud&) = delete;

    bool Running() const { return process_.state() == QProcess::Running; }

    // "http://127.0.0.1:PORT" of the web site; empty when the service did not say.
    std::string WebBase() {
        if (!WaitFor("program web site")) return {};
        const auto start = output_.find("http://", output_.find("program web site"));
        return output_.substr(start, output_.find("/\n", start) - start);
    }
    // The info hash of a library item from its magnet line; empty when it has none.
    std::string ItemHash(const std::string& name) {
        const std::string line_end = "  " + name + "\n";
        if (!WaitFor(line_end)) return {};
        const auto link = output_.rfind("btih:", output_.find(line_end));
        return link == std::string::npos ? std::string() : output_.substr(link + 5, 40);
    }

  private:
    bool WaitFor(const std::string& text) {
        return WaitWithEvents([&] {
            output_ += process_.readAllStandardOutput().toStdString();
            return output_.find(text) != std::string::npos;
        });
    }

    QProcess process_;
    std::string output_;
};

}  // namespace xl::e2e
