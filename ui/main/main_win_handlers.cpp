// MainWin's controls as link handling and the server notice see them, and the handlers wired to
// the form's events.
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

#include "links/bt_selector.h"
#include "links/play_link.h"
#include "platform/qt/message_box.h"
#include "platform/qt/qt_text.h"
#include "ui/main/main_win.h"

namespace xl {

void MainWin::ConnectHandlers() {
    link_box_->installEventFilter(this);
    keyword_box_->installEventFilter(this);
    connect(pin_button_, &QPushButton::clicked, this, [this] { OnPinClicked(); });
    connect(divider_bar_, &QPushButton::clicked, this, [this] { OnDividerClicked(); });
    connect(play_button_, &QPushButton::clicked, this, [this] { PlayFromLinkBox(); });
    connect(file_selector_, &QComboBox::activated, this, [this](int index) {
        OnBtSelectorChanged(state_, *this, file_selector_->itemData(index).toInt());
    });
    ConnectSideMenu();
    ConnectMonitor();
    ConnectAssociation();
    ConnectAccount();
    ConnectKeys();
}

// PlayLink on what the link box holds: the Play button, and every window that plays by writing
// the link box first. Window events run while the cloud answers; a second press for the text
// already being played would only ask again and wait twice as long.
void MainWin::PlayFromLinkBox() {
    const Text text = LinkText();
    if (std::find(playing_.begin(), playing_.end(), text) != playing_.end()) return;
    PutAwayStatus();
    playing_.push_back(text);
    const QPointer<MainWin> alive(this);
    PlayLink(state_, *this, PlayEnv{state_.settings.Dir(), env_.vod_service_base});
    if (!alive) return;
    playing_.erase(std::find(playing_.begin(), playing_.end(), text));
}

void MainWin::HandOff(const Text& text) {
    // The box shows what arrived; the handler takes the bytes as sent.
    hand_off_box_->setText(qt::ToQString(text));
    PutAwayStatus();
    OnHandOff(state_, *this, text, env_.vod_service_base);
}

void MainWin::OnFilesDropped(const std::vector<Text>& paths) {
    PutAwayStatus();
    for (const Text& path : paths) OnFileDropped(state_, *this, path, env_.vod_service_base);
}

Text MainWin::LinkText() const {
    return qt::ToText(link_box_->text());
}

void MainWin::SetLinkText(const Text& text) {
    link_box_->setText(qt::ToQString(text));
}

void MainWin::Navigate(const Text& address) {
    browser_control_->Navigate(address);
}

Text MainWin::PinCaption() const {
    return qt::ToText(pin_button_->text());
}

void MainWin::ClearSelector() {
    file_selector_->clear();
}

void MainWin::InsertSelectorEntry(int position, const Text& text, int value) {
    file_selector_->insertItem(position, qt::ToQString(text), value);
}

int MainWin::SelectorCount() const {
    return file_selector_->count();
}

void MainWin::SetSelectorCurrent(int position) {
    file_selector_->setCurrentIndex(position);
}

void MainWin::SetSelectorEnabled(bool enabled) {
    file_selector_->setEnabled(enabled);
}

Text MainWin::Title() const {
    return qt::ToText(windowTitle());
}

bool MainWin::AskYesNo(const Text& caption, const Text& text) {
    const qt::BoxRequest box{qt::ToQString(caption), qt::ToQString(text), QMessageBox::Question,
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    return qt::ShowMessageBox(this, box) == QMessageBox::Yes;
}

void MainWin::ShowMessage(const Text& caption, const Text& text) {
    const qt::BoxRequest box{qt::ToQString(caption), qt::ToQString(text), QMessageBox::NoIcon,
                             QMessageBox::Ok, QMessageBox::NoButton};
    qt::ShowMessageBox(this, box);
}

}  // namespace xl
