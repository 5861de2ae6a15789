// A browser control that only remembers where it was sent, so widget tests run without Chromium.
#pragma once

#include <QWidget>
#include <vector>

#include "platform/qt/browser_control.h"

namespace xl::testing {

class RecordingBrowser : public qt::BrowserControl {
  public:
    explicit RecordingBrowser(QWidget* parent) : widget_(new QWidget(parent)) {}

    QWidget* Widget() override { return widget_; }
    void Navigate(const Text& address) override { navigations.push_back(address); }
    Text Address() const override { return navigations.empty() ? Text() : navigations.back(); }
    Text DocumentTitle() const override { return {}; }
    void SetPageLoadedHandler(std::function<void()>) override {}

    std::vector<Text> navigations;

  private:
    QWidget* widget_;
};

}  // namespace xl::testing
