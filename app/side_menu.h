// The side menu: filling the list from the local menu, the play records or a menu text the site
// sends, the clicks on its entries, the keyword search and the recording of played pages.
// Everything here runs on the window thread but the download itself, which hands its text back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/menu_text.h"
#include "platform/text.h"

namespace xl {

// Where the next fill of the list comes from. It is set just before a fill and goes back to
// kMenuText at the end of every fill.
enum class MenuFill {
    kMenuText,     // the menu text just downloaded
    kLocalMenu,    // the local menu file "http"
    kPlayRecords,  // the play-record file "bfjl"
};

// The controls the side menu touches. MainWin implements it; tests pass a small one.
class SideMenuView {
  public:
    virtual ~SideMenuView() = default;
    // The side menu list.
    virtual void ClearMenu() = 0;
    virtual void AppendMenuEntries(const std::vector<MenuEntry>& entries) = 0;
    virtual int MenuEntryCount() const = 0;
    // The list, the keyword search button and the menu back button together.
    virtual void SetMenuControlsEnabled(bool enabled) = 0;
    // The fill source, kept by the window.
    virtual MenuFill FillSource() const = 0;
    virtual void SetFillSource(MenuFill source) = 0;
    // The keyword box.
    virtual Text KeywordText() const = 0;
    // The browser control.
    virtual void Navigate(const Text& address) = 0;
    // A message box with an OK button only and no icon.
    virtual void ShowMessage(const Text& caption, const Text& text) = 0;
    // Runs work on a worker, then `then` on the window thread; dropped once the window has gone.
    virtual void RunInBackground(std::function<void()> work, std::function<void()> then) = 0;
    // Runs task on the window thread after delay_ms, unless the window has gone by then.
    virtual void PostLater(std::function<void()> task, int delay_ms) = 0;
};

class SideMenu {
  public:
    SideMenu(AppState& state, SideMenuView& view) : state_(state), view_(view) {}

    void LoadSideMenu();
    // Fills the list from the fill source; `downloaded` is the menu text of kMenuText. The file
    // read is kept in MenuFile.
    void FillSideMenu(const Text& downloaded = {});
    // Downloads the menu text at address on a worker; the list is filled when it is back.
    void DownloadSideMenu(const Text& address);

    void OnItemClicked(const MenuEntry& entry);
    void OnKeywordSearch();
    void OnBackClicked();
    // A page has been loaded in the browser control.
    void RecordPlay(const Text& address, const Text& title);

    // How often in a row a fill that left the list empty starts another one.
    static constexpr int kMaxEmptyReloads = 2;

  private:
    std::string FilePath(const char* name) const;
    // The site's own menu list.
    Text SiteMenuAddress() const;
    void AfterEmptyFill(MenuFill source);

    AppState& state_;
    SideMenuView& view_;
    int empty_reloads_ = 0;
};

}  // namespace xl
