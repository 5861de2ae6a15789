// MainWin's ways to its two secondary windows: 按钮5 opens the account window (and the start-up
// login shows its bar), 按钮3 the movie search window. Both play through the link box, and what
// they start in MainWin brings it to the front.
#include <QPushButton>

#include "ui/account/account_win.h"
#include "ui/main/main_win.h"
#include "ui/search/search_win.h"

namespace xl {

void MainWin::ConnectAccount() {
    connect(account_button_, &QPushButton::clicked, this, [this] { OpenAccountWin(); });
    connect(search_button_, &QPushButton::clicked, this, [this] { OpenSearchWin(); });
}

// Created on first opening, with its creation handler; later openings show the same window.
void MainWin::OpenAccountWin() {
    if (!account_win_) {
        AccountWinEnv env{env_.login_service_base, env_.vod_service_base, env_.account_site_base,
                          env_.program_download_address};
        account_win_ = std::make_unique<AccountWin>(state_, std::move(env), front_controls_,
                                                    [this] { PlayFromOtherWindow(); });
    }
    account_win_->Open();
}

// Created on first opening, which lists the first category page; later openings show it again.
void MainWin::OpenSearchWin() {
    if (!search_win_) {
        search_win_ = std::make_unique<SearchWin>(
            state_, SearchWinEnv{env_.movie_site_base, env_.bt_site_base}, front_controls_,
            [this] { PlayFromOtherWindow(); });
    }
    search_win_->Open();
}

// Forward and active, and back from the task bar, so what another window asked for is seen. The
// pin stays as the user set it.
void MainWin::BringToFront() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Activation reaches the link box only once events run, after the text has been read.
void MainWin::PlayFromOtherWindow() {
    BringToFront();
    PlayFromLinkBox();
}

// A window opened while the login ran gets its bar; before the first opening there is none.
void MainWin::StartUpLoginView::ShowLoggedInBar() {
    if (AccountWin* account = win_.AccountWindow()) account->ShowLoggedInBar();
}

}  // namespace xl
