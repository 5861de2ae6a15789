// AccountWin's handlers: login, the history pages, share, registration, logout and the auto-login
// switch. History pages are fetched on workers; their rows reach the list on the window thread.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "net/http_request.h"
#include "platform/ansi_literal.h"
#include "platform/qt/background.h"
#include "platform/qt/message_box.h"
#include "platform/qt/qt_text.h"
#include "ui/account/account_win.h"

namespace xl {
namespace {

// A page lists at most 100 records of a few hundred bytes each; far more is no history page.
constexpr std::size_t kHistoryPageBound = std::size_t{4} << 20;

// A title is one line: line breaks and other control characters would show as empty boxes.
QString OneLineTitle(QString title) {
    title.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return title;
}

}  // namespace

void AccountWin::ConnectHandlers() {
    connect(login_button_, &QPushButton::clicked, this, [this] { OnLoginClicked(); });
    connect(more_button_, &QPushButton::clicked, this, [this] { OnMoreClicked(); });
    connect(share_button_, &QPushButton::clicked, this, [this] { OnShareClicked(); });
    connect(register_button_, &QPushButton::clicked, this, [this] { OnRegisterClicked(); });
    connect(logout_button_, &QPushButton::clicked, this, [this] { OnLogoutClicked(); });
    connect(auto_login_button_, &QPushButton::clicked, this, [this] { OnAutoLoginClicked(); });
    connect(history_list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnRowDoubleClicked(item); });
}

// The button's outcome is there when the handler returns: the requests run on a worker while the
// window keeps handling events; the first history page follows whatever the outcome.
void AccountWin::OnLoginClicked() {
    state_.XunleiAccount.Set(qt::ToText(account_box_->text()));
    state_.XunleiPasswordDigest.Set(PasswordDigestFromBox(qt::ToText(password_box_->text())));
    const LoginResult result = qt::WaitInBackground(
        [&state = state_, base = env_.login_service_base] { return XunleiLogin(state, base); });
    ApplyLoginResult(state_, *this, result);
    state_.HistoryOffset.Set(0);
    FetchHistoryPage();
}

void AccountWin::ShowLoginMessage(const Text& caption, const Text& text) {
    qt::ShowMessageBox(this, {qt::ToQString(caption), qt::ToQString(text)});
}

// The button stays disabled until this run's rows are in; the offset is read for the address
// here and again, on the window thread, for each row's running number.
void AccountWin::FetchHistoryPage() {
    more_button_->setEnabled(false);
    const Text address = HistoryPageAddress(env_.vod_service_base, state_.HistoryOffset.Get());
    qt::RunInBackground(
        this,
        [address] {
            HttpArgs args;
            args.max_body = kHistoryPageBound;
            return ParseHistoryPage(HttpRequest(address, args));
        },
        [this](const std::vector<HistoryRow>& rows) {
            AppendRows(rows);
            more_button_->setEnabled(true);
        });
}

void AccountWin::AppendRows(const std::vector<HistoryRow>& rows) {
    int i = 0;
    for (const HistoryRow& row : rows) {
        const int number = state_.HistoryOffset.Get() + ++i;
        new QTreeWidgetItem(history_list_, {QString::number(number), qt::ToQString(row.name),
                                            qt::ToQString(row.address)});
    }
}

void AccountWin::OnMoreClicked() {
    state_.HistoryOffset.Set(state_.HistoryOffset.Get() + 100);
    FetchHistoryPage();
}

void AccountWin::OnRowDoubleClicked(QTreeWidgetItem* item) {
    if (item == nullptr || item->text(0).isEmpty()) return;
    main_.SetLinkText(PlayableHistoryAddress(qt::ToText(item->text(2))));
    if (play_link_) play_link_();
}

// The shared values are the program-wide ones of the last login, not the boxes' contents.
void AccountWin::OnShareClicked() {
    const Text account = state_.XunleiAccount.Get();
    const Text digest = state_.XunleiPasswordDigest.Get();
    Text clip = Ansi("迅雷帐号：");
    clip += account;
    clip += Ansi("\r\n迅雷密码：");
    clip += digest;
    clip += Ansi(
        "\r\n使用方法：下载打开星澜云点播——官网列表（输入迅雷帐号及密码）——登录\r\n"
        "星澜云点播下载地址：");
    clip += env_.program_download_address;
    QGuiApplication::clipboard()->setText(qt::ToQString(clip));

    Text text = Ansi(
        "分享方法1：将已经登录过官网列表的云点播(包括目录下配置文件[pz.ini])压缩后发给需要分享"
        "的人！\r\n\r\n分享方法2：将帐号密码发送给需要分享的人(密码已加密)【分享帐号密码已复制！"
        "】\r\n\r\n迅雷帐号：");
    text += account;
    text += Ansi("\r\n迅雷密码：");
    text += digest;
    qt::ShowMessageBox(
        this, {OneLineTitle(QString::fromUtf8("分享帐号密码已复制！\r\n")), qt::ToQString(text)});
}

void AccountWin::OnRegisterClicked() {
    main_.Navigate(env_.account_site_base + "/register.html?referfrom=I_03");
}

// Nothing goes to the service and no cookie is removed: only the bar and the state change.
void AccountWin::OnLogoutClicked() {
    state_.LoginState.Set(LoginState::kLoggedOut);
    SetLoggedInBarVisible(false);
}

void AccountWin::OnAutoLoginClicked() {
    const bool was_off = !state_.settings.AutoLogin();
    state_.settings.SetAutoLogin(was_off);
    auto_login_button_->setText(QString::fromUtf8(was_off ? "自动登录[开]" : "自动登录[关]"));
}

}  // namespace xl
