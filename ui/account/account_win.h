// AccountWin: the Xunlei account's cloud play history, with the login row below the list and the
// logged-in bar that covers that row while the user is logged in. Created on first opening and
// from then on only hidden and shown.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/app_state.h"
#include "app/history_page.h"
#include "app/xunlei_login.h"
#include "links/main_controls.h"
#include "platform/text.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace xl {

struct AccountWinEnv {
    Text login_service_base;
    Text vod_service_base;
    Text account_site_base;
    Text program_download_address;
};

class AccountWin : public QWidget, public LoginView {
  public:
    static constexpr int kOuterWidth = 644;
    static constexpr int kOuterHeight = 438;

    // main is the main window's link box and browser; play_link runs PlayLink on them.
    AccountWin(AppState& state, AccountWinEnv env, MainControls& main,
               std::function<void()> play_link);
    ~AccountWin() override;

    // Shows the window (again) and brings it forward.
    void Open();

    // LoginView: what a login shows here.
    void ShowLoggedInBar() override;
    void ShowLoginMessage(const Text& caption, const Text& text) override;

    // Starts one page of the history on a worker; its rows arrive on the window thread.
    void FetchHistoryPage();

    // The form, in creation order. Each control keeps its form name as its object name, which the
    // skin and the tests find it by.
    QTreeWidget* history_list_;
    QLabel* account_label_;
    QLineEdit* account_box_;
    QLabel* password_label_;
    QLineEdit* password_box_;
    QPushButton* login_button_;
    QPushButton* register_button_;
    QPushButton* auto_login_button_;
    QPushButton* more_button_;
    QPushButton* share_button_;
    QPushButton* logout_button_;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateForm();
    void CreateLoginRow();
    void CreateLoggedInBar();
    void ConnectHandlers();
    void RunCreation();

    void OnLoginClicked();
    void OnMoreClicked();
    void OnShareClicked();
    void OnRegisterClicked();
    void OnLogoutClicked();
    void OnAutoLoginClicked();
    void OnRowDoubleClicked(QTreeWidgetItem* item);

    void SetLoggedInBarVisible(bool visible);
    void AppendRows(const std::vector<HistoryRow>& rows);

    AppState& state_;
    AccountWinEnv env_;
    MainControls& main_;
    std::function<void()> play_link_;
    bool sized_ = false;
};

}  // namespace xl
