// A browser control that only remembers where it was sent, so widget tests run without Chromium.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "platform/qt/browser_control.h"

namespace xl::testing {

class RecordingBrowser : public qt::BrowserControl {
  public:
    explicit RecordingBrowser(QWidget* parent) : widget_(new QWidget(parent)) {}

    QWidget* Widget() override { return widget_; }
    void Navigate(const Text& address) override { navigations.push_back(address); }
    Text Address() const override { return navigations.empty() ? Text() : navigations.back(); }
    Text DocumentTitle() const override { return title; }
    void SetPageLoadedHandler(std::function<void()> handler) override {
        page_loaded_ = std::move(handler);
    }
    void Back() override { ++backs; }
    void Forward() override { ++forwards; }
    void SetFullScreenHandler(std::function<void(bool on)> handler) override {
        full_screen_ = std::move(handler);
    }
    // As the engine does, the page then says it has left.
    void ExitFullScreen() override {
        ++exit_requests;
        RequestFullScreen(false);
    }
    // As if the page had asked to enter or leave fullscreen.
    void RequestFullScreen(bool on) {
        if (full_screen_) full_screen_(on);
    }
    // As if the last navigation had finished loading a page with this title.
    void FinishLoad(const Text& page_title) {
        title = page_title;
        if (page_loaded_) page_loaded_();
    }

    std::vector<Text> navigations;
    Text title;
    int backs = 0;
    int forwards = 0;
    int exit_requests = 0;

  private:
    QWidget* widget_;
    std::function<void()> page_loaded_;
    std::function<void(bool)> full_screen_;
};

}  // namespace xl::testing
