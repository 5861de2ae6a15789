// MainWin's way to the account window: 按钮5 opens it, and the start-up login shows its bar.
#include <QPushButton>

#include "links/play_link.h"
#include "ui/account/account_win.h"
#include "ui/main/main_win.h"

namespace xl {

void MainWin::ConnectAccount() {
    connect(按钮5, &QPushButton::clicked, this, [this] { OpenAccountWin(); });
}

// Created on first opening, with its creation handler; later openings show the same window.
void MainWin::OpenAccountWin() {
    if (!account_win_) {
        AccountWinEnv env{env_.login_service_base, env_.vod_service_base, env_.account_site_base,
                          env_.program_download_address};
        account_win_ = std::make_unique<AccountWin>(state_, std::move(env), *this, [this] {
            PlayLink(state_, *this, PlayEnv{state_.settings.Dir(), env_.vod_service_base});
        });
    }
    account_win_->Open();
}

// A window opened while the login ran gets its bar; before the first opening there is none.
void MainWin::StartUpLoginView::ShowLoggedInBar() {
    if (AccountWin* account = win_.AccountWindow()) account->ShowLoggedInBar();
}

}  // namespace xl
