#include "ui/account/account_win.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>

#include "platform/qt/modal_keeper.h"
#include "platform/qt/qt_text.h"

namespace xl {
namespace {

using qt::U;

template <typename W>
W* Control(W* w, const char* name, QRect design) {
    w->setObjectName(U(name));
    w->setGeometry(design);
    return w;
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, QRect design) {
    return Control(new QPushButton(U(caption), parent), name, design);
}

QLabel* TransparentLabel(QWidget* parent, const char* name, const char* caption, QRect design) {
    QLabel* label = Control(new QLabel(U(caption), parent), name, design);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    return label;
}

}  // namespace

// No owner: a window of its own beside MainWin. Nothing in it follows a resize, so its size is
// fixed.
AccountWin::AccountWin(AppState& state, AccountWinEnv env, MainControls& main,
                       std::function<void()> play_link)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      state_(state),
      env_(std::move(env)),
      main_(main),
      play_link_(std::move(play_link)) {
    setObjectName(QStringLiteral("AccountWin"));
    setWindowTitle(U("迅雷官方云点播——播放列表"));
    setFixedSize(kOuterWidth, kOuterHeight);
    move(50, 50);
    CreateForm();
    ConnectHandlers();
    RunCreation();
    qt::KeepModalBoxesReachable(this);
}

// History pages that arrive later are dropped with the window.
AccountWin::~AccountWin() = default;

void AccountWin::CreateForm() {
    history_list_ = Control(new QTreeWidget(this), "超级列表框2", {0, 2, 640, 374});
    history_list_->setRootIsDecorated(false);
    history_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    history_list_->setHeaderLabels({U("序号"), U("节目名称"), U("节目地址")});
    history_list_->header()->setStretchLastSection(false);
    history_list_->setColumnWidth(0, 60);
    history_list_->setColumnWidth(1, 400);
    history_list_->setColumnWidth(2, 160);
    CreateLoginRow();
    CreateLoggedInBar();
}

void AccountWin::CreateLoginRow() {
    account_label_ = TransparentLabel(this, "透明标签1", "迅雷帐号：", {4, 381, 59, 24});
    account_box_ = Control(new QLineEdit(this), "编辑框1", {66, 381, 117, 24});
    password_label_ = TransparentLabel(this, "透明标签2", "迅雷密码：", {187, 381, 64, 24});
    password_box_ = Control(new QLineEdit(this), "编辑框2", {248, 381, 193, 24});
    // The box holds the stored digest, which logs in by itself: never shown in the clear.
    password_box_->setEchoMode(QLineEdit::Password);
    login_button_ = Button(this, "按钮3", "登录列表", {444, 382, 56, 24});
    register_button_ = Button(this, "按钮4", "立即注册", {501, 382, 56, 24});
    auto_login_button_ = Button(this, "按钮6", "自动登录[关]", {559, 382, 80, 24});
}

// Created after the login row, so it lies over it.
void AccountWin::CreateLoggedInBar() {
    more_button_ = Button(this, "按钮2", "显 示 更 多", {0, 376, 488, 34});
    share_button_ = Button(this, "按钮1", "分享列表", {487, 376, 96, 34});
    logout_button_ = Button(this, "按钮5", "退出", {582, 376, 56, 34});
}

void AccountWin::RunCreation() {
    account_box_->setText(qt::ToQString(state_.settings.Account()));
    password_box_->setText(qt::ToQString(state_.settings.PasswordDigest()));
    const bool auto_off = !state_.settings.AutoLogin();
    auto_login_button_->setText(U(auto_off ? "自动登录[关]" : "自动登录[开]"));
    state_.HistoryOffset.Set(0);
    const bool logged_in = state_.LoginState.Get() == LoginState::kLoggedIn;
    SetLoggedInBarVisible(logged_in);
    if (logged_in) FetchHistoryPage();
}

void AccountWin::Open() {
    show();
    raise();
    activateWindow();
}

// The frame is known once shown: the client shrinks by it so the outer size stays 644 x 438.
void AccountWin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (sized_) return;
    sized_ = true;
    const QSize frame = frameGeometry().size() - geometry().size();
    setFixedSize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
}

// The window, its list and its boxes live until the program ends.
void AccountWin::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

void AccountWin::SetLoggedInBarVisible(bool visible) {
    for (QPushButton* b : {more_button_, share_button_, logout_button_}) {
        b->setVisible(visible);
        if (visible) b->raise();
    }
}

void AccountWin::ShowLoggedInBar() {
    SetLoggedInBarVisible(true);
}

}  // namespace xl
