// MainWin's side menu: the list and its keyword row as the side menu logic sees them, the
// clicks on them, the side-menu button, and the page-loaded event that records plays.
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVariant>

#include "app/settings.h"
#include "platform/ansi_literal.h"
#include "platform/qt/background.h"
#include "platform/qt/qt_text.h"
#include "ui/main/main_win.h"
#include "ui/main/main_win_texts.h"

namespace xl {
namespace {

constexpr int kMenuColumns = 4;
constexpr int kSideMenuWidth = 170;
constexpr char kTagProperty[] = "tag";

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
    connect(超级列表框1, &QTreeWidget::itemClicked, this, [this] { OnSideMenuItemClicked(); });
    connect(按钮6, &QPushButton::clicked, this, [this] { side_menu_.OnKeywordSearch(); });
    connect(按钮7, &QPushButton::clicked, this, [this] { side_menu_.OnBackClicked(); });
    connect(应用列表, &QPushButton::clicked, this, [this] { OnSideMenuButtonClicked(); });
    超文本浏览框1->SetPageLoadedHandler([this] {
        side_menu_.RecordPlay(超文本浏览框1->Address(), 超文本浏览框1->DocumentTitle());
    });
}

void MainWin::OnSideMenuItemClicked() {
    const QTreeWidgetItem* item = 超级列表框1->currentItem();
    if (!item || !item->isSelected()) return;
    side_menu_.OnItemClicked(
        {FromBytes(item->data(0, Qt::UserRole)), FromBytes(item->data(1, Qt::UserRole)),
         FromBytes(item->data(2, Qt::UserRole)), FromBytes(item->data(3, Qt::UserRole))});
}

void MainWin::OnSideMenuButtonClicked() {
    const bool was_on = 应用列表->text() == QString::fromUtf8(main_texts::kSideMenuOn);
    const QRect menu = 超级列表框1->geometry();
    超级列表框1->setGeometry(menu.x(), menu.y(), was_on ? 0 : kSideMenuWidth, menu.height());
    应用列表->setText(
        QString::fromUtf8(was_on ? main_texts::kSideMenuOff : main_texts::kSideMenuOn));
    state_.settings.WriteSetting(Ansi("应用列表"), Ansi(was_on ? "关" : "开"));
    LayoutMainWin();
}

void MainWin::ClearMenu() {
    超级列表框1->clear();
}

void MainWin::AppendMenuEntries(const std::vector<MenuEntry>& entries) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(entries.size()));
    for (const MenuEntry& entry : entries) items.append(MakeItem(entry));
    超级列表框1->addTopLevelItems(items);
}

int MainWin::MenuEntryCount() const {
    return 超级列表框1->topLevelItemCount();
}

void MainWin::SetMenuControlsEnabled(bool enabled) {
    超级列表框1->setEnabled(enabled);
    按钮6->setEnabled(enabled);
    按钮7->setEnabled(enabled);
}

Text MainWin::FillSource() const {
    return FromBytes(按钮7->property(kTagProperty));
}

void MainWin::SetFillSource(const Text& source) {
    按钮7->setProperty(kTagProperty, ToByteArray(source));
}

Text MainWin::KeywordText() const {
    return qt::ToText(编辑框3->text());
}

void MainWin::RunInBackground(std::function<void()> work, std::function<void()> then) {
    qt::RunInBackground(this, std::move(work), std::move(then));
}

// A timer bound to the window goes with it, task and all.
void MainWin::PostLater(std::function<void()> task, int delay_ms) {
    QTimer::singleShot(delay_ms, this, std::move(task));
}

}  // namespace xl
