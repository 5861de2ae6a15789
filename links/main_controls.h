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
};

}  // namespace xl
