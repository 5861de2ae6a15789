// MainWin: the browser control, the divider bar, the file selector, the link box with the
// command buttons and the side menu with its keyword row. The controls carry their form names.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/server_notice.h"
#include "app/side_menu.h"
#include "app/xunlei_login.h"
#include "links/main_controls.h"
#include "platform/qt/browser_control.h"
#include "platform/text.h"
#include "ui/main/front_controls.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTimer;
class QTreeWidget;

namespace xl {

class AccountWin;
class DropCatcher;
class PromptWin;
class SearchWin;
class StatusNote;

struct MainWinEnv {
    Text notice_address;    // the page that carries the server notice
    Text default_notice;    // the built-in notice, Base64
    Text vod_service_base;  // the on-demand service
    // Makes the browser control as a child of the window.
    std::function<std::unique_ptr<qt::BrowserControl>(QWidget* parent)> make_browser;
    Text login_service_base;        // the Xunlei login service
    Text account_site_base;         // the Xunlei account site, with the registration page
    Text program_download_address;  // where this program can be downloaded, for sharing
    Text movie_site_base;           // the movie site, with its trailing "/"
    Text bt_site_base;              // its BT sub-site, the same
};

class MainWin : public QWidget, public MainControls, public NoticeView, public SideMenuView {
  public:
    MainWin(AppState& state, MainWinEnv env);
    ~MainWin() override;

    // The creation handler: brings the program into its working state. Runs once.
    void RunStartUp();
    // A text handed over by a second instance.
    void HandOff(const Text& text);
    void LayoutMainWin();
    bool BrowserOnly() const;
    // Runs after a close has saved the position; the entry ends the process there.
    void SetCloseAction(std::function<void()> action) { close_action_ = std::move(action); }

    // MainControls
    Text LinkText() const override;
    void SetLinkText(const Text& text) override;
    void Navigate(const Text& address) override;
    Text PinCaption() const override;
    void SetAlwaysOnTop(bool on) override;
    void ClearSelector() override;
    void InsertSelectorEntry(int position, const Text& text, int value) override;
    int SelectorCount() const override;
    void SetSelectorCurrent(int position) override;
    void SetSelectorEnabled(bool enabled) override;
    void SetWaiting(bool waiting) override;
    void ShowTorrentProblem(const Text& detail) override;

    // NoticeView
    Text Title() const override;
    bool AskYesNo(const Text& caption, const Text& text) override;
    void ShowMessage(const Text& caption, const Text& text) override;

    // SideMenuView
    void ClearMenu() override;
    void AppendMenuEntries(const std::vector<MenuEntry>& entries) override;
    int MenuEntryCount() const override;
    void SetMenuControlsEnabled(bool enabled) override;
    MenuFill FillSource() const override;
    void SetFillSource(MenuFill source) override;
    Text KeywordText() const override;
    void RunInBackground(std::function<void()> work, std::function<void()> then) override;
    void PostLater(std::function<void()> task, int delay_ms) override;

    SideMenu& SideMenuLogic() { return side_menu_; }
    // The account window once its button has opened it, else null.
    AccountWin* AccountWindow() { return account_win_.get(); }
    // The movie search window once its button has opened it, else null.
    SearchWin* SearchWindow() { return search_win_.get(); }

    // The monitor timer's tick: offers a new marked clipboard text in PromptWin.
    void OnMonitorTick();
    // Test seam: runs with each PromptWin once it is open, e.g. to press one of its buttons.
    void SetPromptHook(std::function<void(class PromptWin&)> hook) {
        prompt_hook_ = std::move(hook);
    }

    // The form, in creation order. Each control keeps its form name as its object name, which the
    // skin and the tests find it by.
    QPushButton* account_button_;
    qt::BrowserControl* browser_control_;
    QPushButton* divider_bar_;
    QPushButton* side_menu_button_;
    QPushButton* pin_button_;
    QComboBox* file_selector_;
    QTreeWidget* side_menu_list_;
    QPushButton* keyword_search_button_;
    QLineEdit* keyword_box_;
    QPushButton* menu_back_button_;
    QPushButton* association_button_;
    QPushButton* monitor_button_;
    QLineEdit* hand_off_box_;
    QTimer* monitor_timer_;
    QPushButton* search_button_;
    QPushButton* play_button_;
    QLineEdit* link_box_;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateForm();
    void CreateSideMenu();
    void CreateBottomRow();
    void ConnectHandlers();
    void ConnectKeys();
    void ToggleWindowFullScreen();
    void OnPageFullScreen(bool full);
    void ApplyFonts();

    // Start-up steps.
    void EnsureSkinLibrary();
    void AttachSkin();
    void RestoreSwitches();
    void RestoreGeometry();
    void RegisterDropTarget();
    void ResolveStartArgument();
    void StartAutoLogin();

    void ConnectSideMenu();
    void ConnectMonitor();
    void OnMonitorClicked();
    Text ClipboardText();
    void ConnectAssociation();
    void OnAssociationClicked();
    void OnSideMenuItemClicked();
    void OnSideMenuButtonClicked();
    void ConnectAccount();
    void OpenAccountWin();
    void OpenSearchWin();
    void PlayFromLinkBox();
    // What another window of the program asks of MainWin happens in front of the user.
    void BringToFront();
    void PlayFromOtherWindow();
    // The status note over the browser's corner: away at a new play, along with a new layout.
    void PutAwayStatus();
    void PlaceStatusNote();

    void OnPinClicked();
    void OnDividerClicked();
    void OnFilesDropped(const std::vector<Text>& paths);
    void SetMonitorInterval(int ms);
    void SetWindowFlagsInPlace(Qt::WindowFlags flags);
    std::vector<QWidget*> ModeControls() const;

    AppState& state_;
    MainWinEnv env_;
    std::unique_ptr<qt::BrowserControl> browser_;
    std::unique_ptr<DropCatcher> drop_catcher_;
    std::unique_ptr<AccountWin> account_win_;
    std::unique_ptr<SearchWin> search_win_;
    std::function<void()> close_action_;
    SideMenu side_menu_{state_, *this};
    MenuFill menu_fill_ = MenuFill::kMenuText;
    // The clipboard is read again only when it has changed (or now and then, for platforms that
    // do not say): a huge clipboard costs one transfer, not one every tick.
    Text clipboard_text_;
    bool clipboard_changed_ = true;
    int ticks_since_read_ = 0;
    bool prompt_open_ = false;
    std::function<void(PromptWin&)> prompt_hook_;
    // What the start-up login shows: its boxes over MainWin, and the logged-in bar of the
    // account window if that is open by then.
    class StartUpLoginView : public LoginView {
      public:
        explicit StartUpLoginView(MainWin& win) : win_(win) {}
        void ShowLoggedInBar() override;
        void ShowLoginMessage(const Text& caption, const Text& text) override {
            win_.ShowMessage(caption, text);
        }

      private:
        MainWin& win_;
    };
    StartUpLoginView login_view_{*this};
    bool started_ = false;
    // While a page fills the screen: what it hid and the window state to go back to.
    bool page_full_screen_ = false;
    Qt::WindowStates page_return_state_;
    std::vector<QPointer<QWidget>> hidden_for_page_;
    QShortcut* leave_page_full_screen_ = nullptr;
    Qt::WindowStates window_return_state_;  // before F11 went fullscreen
    StatusNote* status_note_ = nullptr;
    FrontControls front_controls_{*this, [this] { BringToFront(); }};
    int waiting_ = 0;  // requests to the cloud under way, nested
    // Link texts being played now: pressing Play again for one of them does nothing.
    std::vector<Text> playing_;
};

}  // namespace xl
