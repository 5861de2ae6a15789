// MainWin's creation handler and the divider bar that switches the display mode.
#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include "app/default_menu.h"
#include "app/server_notice.h"
#include "app/settings.h"
#include "links/bt_resolver.h"
#include "platform/atomic_file.h"
#include "platform/file_exists.h"
#include "platform/qt/background.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/skin.h"
#include "ui/main/builtin_skin.h"
#include "ui/main/drop_catcher.h"
#include "ui/main/main_win.h"
#include "ui/main/main_win_texts.h"

namespace xl {
namespace {

void SetCaption(QPushButton* button, bool on, const char* on_text, const char* off_text) {
    button->setText(QString::fromUtf8(on ? on_text : off_text));
}

void Attach(const Bytes& skin) {
    SkinH_AttachRes(skin.data(), skin.size(), "", 0, 0, 0);
}

}  // namespace

void MainWin::RunStartUp() {
    if (started_) return;
    started_ = true;
    // Only the running instance gets here, so no write of ours is under way: what a killed
    // settings write left behind can go.
    RemoveStaleTempFiles(state_.settings.Dir());
    EnsureSkinLibrary();
    AttachSkin();
    LoadServerNotice(state_, *this, env_.notice_address, env_.default_notice);
    RestoreSwitches();
    RestoreGeometry();
    RegisterDropTarget();
    ResolveStartArgument();
    WriteDefaultDataFiles(state_.settings.Dir());
    StartAutoLogin();
    side_menu_.LoadSideMenu();
    // The restored geometry may leave the client size as it was, and then no resize event comes
    // to lay out the restored side menu.
    LayoutMainWin();
}

void MainWin::EnsureSkinLibrary() {
    const std::string path = state_.settings.Dir() + "/SkinH_EL.dll";
    if (FileExists(path)) return;
    // Start-up goes on without it; the skin is applied from memory all the same.
    if (!WriteFileAtomic(path, SkinLibraryPackage()))
        qWarning("could not write the skin package %s", path.c_str());
    // A copy that had to write its skin package starts with the association switch off.
    state_.settings.SetAssociation(false);
}

void MainWin::AttachSkin() {
    state_.SkinData.Set(BuiltinSkin());
    Attach(state_.SkinData.Get());
}

void MainWin::RestoreSwitches() {
    SetCaption(association_button_, state_.settings.Association(), main_texts::kAssociationOn,
               main_texts::kAssociationOff);
    const bool side_menu = state_.settings.SideMenuShown();
    const QRect menu = side_menu_list_->geometry();
    side_menu_list_->setGeometry(menu.x(), menu.y(), side_menu ? 170 : 0, menu.height());
    SetCaption(side_menu_button_, side_menu, main_texts::kSideMenuOn, main_texts::kSideMenuOff);
    const bool monitor = state_.settings.Monitor();
    SetMonitorInterval(monitor ? 1500 : 0);
    SetCaption(monitor_button_, monitor, main_texts::kMonitorOn, main_texts::kMonitorOff);
}

void MainWin::SetMonitorInterval(int ms) {
    monitor_timer_->setInterval(ms);
    if (ms > 0) {
        monitor_timer_->start();
    } else {
        monitor_timer_->stop();
    }
}

void MainWin::RestoreGeometry() {
    // The saved values are the outer frame; resize() takes the client size.
    move(state_.settings.WindowLeft(), pos().y());
    move(pos().x(), state_.settings.WindowTop());
    const int frame_w = frameGeometry().width() - width();
    resize(state_.settings.WindowWidth() - frame_w, height());
    const int frame_h = frameGeometry().height() - height();
    resize(width(), state_.settings.WindowHeight() - frame_h);
}

void MainWin::RegisterDropTarget() {
    drop_catcher_ = std::make_unique<DropCatcher>(this, [this](const QStringList& paths) {
        std::vector<Text> texts;
        for (const QString& p : paths) texts.push_back(qt::ToText(p));
        OnFilesDropped(texts);
    });
}

void MainWin::ResolveStartArgument() {
    const Text argument = state_.StartArgument.Get();
    if (argument.empty()) return;
    state_.CurrentBtSource.Set(argument);
    ResolveBt(state_, *this, env_.vod_service_base);
}

// The login runs on a worker with its own copies; its outcome reaches the window and the
// settings on the window thread.
void MainWin::StartAutoLogin() {
    if (!state_.settings.AutoLogin()) return;
    state_.XunleiAccount.Set(state_.settings.Account());
    state_.XunleiPasswordDigest.Set(state_.settings.PasswordDigest());
    qt::RunInBackground(
        this,
        [&state = state_, base = env_.login_service_base] { return XunleiLogin(state, base); },
        [this](LoginResult result) { ApplyLoginResult(state_, login_view_, result); });
}

void MainWin::OnDividerClicked() {
    const std::vector<QWidget*> controls = ModeControls();
    if (BrowserOnly()) {
        Attach(state_.SkinData.Get());
        SetWindowFlagsInPlace(windowFlags() & ~Qt::FramelessWindowHint);
        for (QWidget* w : controls) w->setVisible(true);
    } else {
        SetWindowFlagsInPlace(windowFlags() | Qt::FramelessWindowHint);
        SkinH_DetachEx(this);
        for (QWidget* w : controls) w->setVisible(false);
    }
    LayoutMainWin();
}

}  // namespace xl
