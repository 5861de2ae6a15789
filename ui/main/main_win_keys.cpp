// MainWin's keys and fullscreen: history keys, the link box and quit keys, F11 for the window,
// and a page's own fullscreen (a video's button), where the browser alone fills the screen.
#include <QLineEdit>
#include <QShortcut>

#include "ui/main/main_win.h"

namespace xl {

void MainWin::ConnectKeys() {
    const auto on = [this](QKeySequence keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    on(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { browser_control_->Back(); });
    on(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { browser_control_->Forward(); });
    on(QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
        link_box_->setFocus(Qt::ShortcutFocusReason);
        link_box_->selectAll();
    });
    on(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
    on(QKeySequence(Qt::Key_F11), [this] { ToggleWindowFullScreen(); });
    // Esc belongs to the page except while the page fills the screen.
    leave_page_full_screen_ =
        on(QKeySequence(Qt::Key_Escape), [this] { browser_control_->ExitFullScreen(); });
    leave_page_full_screen_->setEnabled(false);
    browser_control_->SetFullScreenHandler([this](bool full) { OnPageFullScreen(full); });
}

void MainWin::ToggleWindowFullScreen() {
    if (page_full_screen_) {
        browser_control_->ExitFullScreen();
        return;
    }
    if (isFullScreen()) {
        setWindowState(window_return_state_);
        return;
    }
    window_return_state_ = windowState() & ~Qt::WindowFullScreen;
    showFullScreen();
}

void MainWin::OnPageFullScreen(bool full) {
    if (full == page_full_screen_) return;
    page_full_screen_ = full;
    leave_page_full_screen_->setEnabled(full);
    QWidget* browser = browser_control_->Widget();
    if (full) {
        page_return_state_ = windowState();
        hidden_for_page_.clear();
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child == browser || child->isWindow() || child->isHidden()) continue;
            child->hide();
            hidden_for_page_.emplace_back(child);
        }
        browser->setGeometry(rect());
        showFullScreen();
        return;
    }
    for (const QPointer<QWidget>& child : hidden_for_page_) {
        if (child) child->show();
    }
    hidden_for_page_.clear();
    setWindowState(page_return_state_);
    LayoutMainWin();
}

}  // namespace xl
