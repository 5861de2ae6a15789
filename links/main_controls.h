// The main-window controls that playing a link touches. The main window implements this; tests
// pass a small in-memory one.
#pragma once

#include "platform/text.h"

namespace xl {

class MainControls {
  public:
    virtual ~MainControls() = default;

    // Link box 编辑框1.
    virtual Text LinkText() const = 0;
    virtual void SetLinkText(const Text& text) = 0;

    // Browser control 超文本浏览框1: writing the address navigates.
    virtual void Navigate(const Text& address) = 0;

    // Pin button 置顶 caption, and the window's always-on-top state.
    virtual Text PinCaption() const = 0;
    virtual void SetAlwaysOnTop(bool on) = 0;

    // BT file selector 组合框1.
    virtual void ClearSelector() = 0;
    virtual void InsertSelectorEntry(int position, const Text& text, int value) = 0;
    virtual int SelectorCount() const = 0;
    virtual void SetSelectorCurrent(int position) = 0;
    virtual void SetSelectorEnabled(bool enabled) = 0;

    // While a request to the cloud is under way (true) and once it is over (false); calls nest.
    // The window shows that it is busy.
    virtual void SetWaiting(bool /*waiting*/) {}
    // Says, besides the link box's message, which torrent file could not be read and why.
    virtual void ShowTorrentProblem(const Text& /*detail*/) {}
};

// Marks a request to the cloud as under way for as long as it lives.
class WaitingScope {
  public:
    explicit WaitingScope(MainControls& controls) : controls_(controls) {
        controls_.SetWaiting(true);
    }
    ~WaitingScope() { controls_.SetWaiting(false); }
    WaitingScope(const WaitingScope&) = delete;
    WaitingScope& operator=(const WaitingScope&) = delete;

  private:
    MainControls& controls_;
};

}  // namespace xl
