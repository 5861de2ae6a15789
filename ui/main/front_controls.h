// MainWin's controls as the program's other windows use them: what they send to the browser
// happens in front of the user, not behind the window that asked.
#pragma once

#include <functional>

#include "links/main_controls.h"

namespace xl {

class FrontControls : public MainControls {
  public:
    // main does the work; to_front brings its window forward after a navigation.
    FrontControls(MainControls& main, std::function<void()> to_front)
        : main_(main), to_front_(std::move(to_front)) {}

    Text LinkText() const override { return main_.LinkText(); }
    void SetLinkText(const Text& text) override { main_.SetLinkText(text); }
    void Navigate(const Text& address) override {
        main_.Navigate(address);
        to_front_();
    }
    Text PinCaption() const override { return main_.PinCaption(); }
    void SetAlwaysOnTop(bool on) override { main_.SetAlwaysOnTop(on); }
    void ClearSelector() override { main_.ClearSelector(); }
    void InsertSelectorEntry(int position, const Text& text, int value) override {
        main_.InsertSelectorEntry(position, text, value);
    }
    int SelectorCount() const override { return main_.SelectorCount(); }
    void SetSelectorCurrent(int position) override { main_.SetSelectorCurrent(position); }
    void SetSelectorEnabled(bool enabled) override { main_.SetSelectorEnabled(enabled); }
    void SetWaiting(bool waiting) override { main_.SetWaiting(waiting); }
    void ShowTorrentProblem(const Text& detail) override { main_.ShowTorrentProblem(detail); }

  private:
    MainControls& main_;
    std::function<void()> to_front_;
};

}  // namespace xl
