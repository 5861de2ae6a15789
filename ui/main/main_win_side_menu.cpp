// MainWin's side menu: the list and its keyword row as the side menu logic sees them, the
// clicks on them, the side-menu button, and the page-loaded event that records plays.
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVariant>

#include "app/settings.h"
#include "platform/qt/background.h"
#include "platform/qt/qt_text.h"
#include "ui/main/main_win.h"
#include "ui/main/main_win_texts.h"

namespace xl {
namespace {

// One column for each MenuEntry field; the click handler reads columns 0 to 3 back by number, so
// the count, MakeItem's field order and that handler must change together.
constexpr int kMenuColumns = 4;
// RestoreSwitches sets the same 170 as a literal at start-up; a new width has to go in both
// places, or the menu changes size at its first toggle.
constexpr int kSideMenuWidth = 170;

// The length is passed along, so a zero byte inside the text does not cut it short.
QByteArray ToByteArray(const Text& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Text FromBytes(const QVariant& value) {
    const QByteArray bytes = value.toByteArray();
    return Text(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Each column shows its field; the field's own bytes ride along, so a click acts on exactly what
// the menu text said.
QTreeWidgetItem* MakeItem(const MenuEntry& entry) {
    auto* item = new QTreeWidgetItem();
    // The order here is the column order, and OnSideMenuItemClicked rebuilds the entry in the same
    // order from the bytes under Qt::UserRole.
    const Text* fields[kMenuColumns] = {&entry.label, &entry.target, &entry.kind,
                                        &entry.destination};
    for (int c = 0; c < kMenuColumns; ++c) {
        item->setText(c, qt::ToQString(*fields[c]));
        item->setData(c, Qt::UserRole, ToByteArray(*fields[c]));
    }
    return item;
}

}  // namespace

void MainWin::ConnectSideMenu() {
    connect(side_menu_list_, &QTreeWidget::itemClicked, this, [this] { OnSideMenuItemClicked(); });
    connect(keyword_search_button_, &QPushButton::clicked, this,
            [this] { side_menu_.OnKeywordSearch(); });
    connect(menu_back_button_, &QPushButton::clicked, this, [this] { side_menu_.OnBackClicked(); });
    connect(side_menu_button_, &QPushButton::clicked, this, [this] { OnSideMenuButtonClicked(); });
    // Address and title are read when the page has loaded, not when this handler is set, so each
    // play is recorded under what the browser then shows.
    browser_control_->SetPageLoadedHandler([this] {
        side_menu_.RecordPlay(browser_control_->Address(), browser_control_->DocumentTitle());
    });
}

void MainWin::OnSideMenuItemClicked() {
    // The signal's item is not used: the list is asked for its current one. A Ctrl-click can leave
    // an item current yet deselected, and such a click does nothing.
    const QTreeWidgetItem* item = side_menu_list_->currentItem();
    if (!item || !item->isSelected()) return;
    side_menu_.OnItemClicked(
        {FromBytes(item->data(0, Qt::UserRole)), FromBytes(item->data(1, Qt::UserRole)),
         FromBytes(item->data(2, Qt::UserRole)), FromBytes(item->data(3, Qt::UserRole))});
}

void MainWin::OnSideMenuButtonClicked() {
    // The button's caption is the state that is toggled, so it must match the list's width. With
    // the "on" caption showing, the width goes from 170 to 0, the caption turns to "off" and false
    // is stored; the next click undoes all three.
    const bool was_on = side_menu_button_->text() == QString::fromUtf8(main_texts::kSideMenuOn);
    const QRect menu = side_menu_list_->geometry();
    side_menu_list_->setGeometry(menu.x(), menu.y(), was_on ? 0 : kSideMenuWidth, menu.height());
    side_menu_button_->setText(
        QString::fromUtf8(was_on ? main_texts::kSideMenuOff : main_texts::kSideMenuOn));
    state_.settings.SetSideMenuShown(!was_on);
    LayoutMainWin();
}

void MainWin::ClearMenu() {
    // clear() deletes the items, so a pointer to one must not be kept across this call.
    side_menu_list_->clear();
}

void MainWin::AppendMenuEntries(const std::vector<MenuEntry>& entries) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(entries.size()));
    for (const MenuEntry& entry : entries) items.append(MakeItem(entry));
    // The list takes ownership of the items here and puts them after those it already has; a
    // caller that wants to replace the menu calls ClearMenu first.
    side_menu_list_->addTopLevelItems(items);
}

int MainWin::MenuEntryCount() const {
    return side_menu_list_->topLevelItemCount();
}

void MainWin::SetMenuControlsEnabled(bool enabled) {
    // The side-menu button is left out, so the menu can still be shown or hidden while these three
    // are disabled.
    side_menu_list_->setEnabled(enabled);
    keyword_search_button_->setEnabled(enabled);
    menu_back_button_->setEnabled(enabled);
}

MenuFill MainWin::FillSource() const {
    return menu_fill_;
}

void MainWin::SetFillSource(MenuFill source) {
    menu_fill_ = source;
}

Text MainWin::KeywordText() const {
    return qt::ToText(keyword_box_->text());
}

void MainWin::RunInBackground(std::function<void()> work, std::function<void()> then) {
    qt::RunInBackground(this, std::move(work), std::move(then));
}

// A timer bound to the window goes with it, task and all.
void MainWin::PostLater(std::function<void()> task, int delay_ms) {
    QTimer::singleShot(delay_ms, this, std::move(task));
}

}  // namespace xl
