// The main-window controls that playing touches, kept in memory. The selector behaves like a
// real drop-down list: inserting above the current entry keeps that entry current.
#pragma once

#include <vector>

#include "links/main_controls.h"
#include "platform/codepage.h"

namespace xl::testing {

struct SelectorEntry {
    Text text;
    int value;
    bool operator==(const SelectorEntry&) const = default;
};

// The overrides work directly on public fields, so a test prepares the window by assigning them
// and reads the outcome from the same place.
class RecordingControls : public MainControls {
  public:
    Text link_text;
    std::vector<Text> navigations;
    Text pin_caption = codepage::Utf8ToAnsi("置顶[关]");
    bool on_top = false;
    std::vector<bool> on_top_changes;
    std::vector<SelectorEntry> selector;
    // -1 means that no entry is current.
    int current = -1;
    bool enabled = true;

    Text LinkText() const override { return link_text; }
    void SetLinkText(const Text& text) override { link_text = text; }
    void Navigate(const Text& address) override { navigations.push_back(address); }
    Text PinCaption() const override { return pin_caption; }
    void SetAlwaysOnTop(bool on) override {
        on_top = on;
        // on_top alone would hide a raise followed by a lowering; the history keeps both.
        on_top_changes.push_back(on);
    }
    void ClearSelector() override {
        selector.clear();
        current = -1;
    }
    void InsertSelectorEntry(int position, const Text& text, int value) override {
        selector.insert(selector.begin() + position, {text, value});
        // With entry 0 current, an insertion at 0 moves current to 1, the same entry as before. -1
        // is below every valid position and stays.
        if (current >= position) ++current;
    }
    int SelectorCount() const override { return static_cast<int>(selector.size()); }
    void SetSelectorCurrent(int position) override { current = position; }
    void SetSelectorEnabled(bool on) override { enabled = on; }

    // Sets on_top directly, so preparing a test leaves no trace in on_top_changes.
    void Pin(bool pinned) {
        pin_caption = codepage::Utf8ToAnsi(pinned ? "置顶[开]" : "置顶[关]");
        on_top = pinned;
    }
};

}  // namespace xl::testing
