// SearchWin's episode list 超级列表框1: a programme's links fetched on a double-click in the
// result list, played with a double-click and copied with a right-click.
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTreeWidget>

#include "platform/qt/qt_text.h"
#include "ui/search/list_cells.h"
#include "ui/search/search_win.h"

namespace xl {
namespace {

constexpr int kTargetColumn = 2;

EpisodeRow RowOf(const QTreeWidgetItem* item) {
    return {CellText(item, 0), CellText(item, 1)};
}

}  // namespace

// Runs on the window thread; window events run while the page is read, so a second
// double-click may fetch and show its programme first. The earlier fetch then gives way.
void SearchWin::ShowProgramme(const QTreeWidgetItem* entry) {
    const Text target = CellText(entry, kTargetColumn);
    if (target.empty()) return;
    const std::uint64_t run = ++programme_run_;
    const QPointer<SearchWin> alive(this);
    const std::vector<EpisodeRow> rows =
        FetchProgramme(state_.MovieSiteBase.Get() + target, env_.bt_site_base);
    if (alive && run == programme_run_) ShowEpisodes(rows);
}

void SearchWin::ShowEpisodes(const std::vector<EpisodeRow>& rows) {
    episode_list_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const EpisodeRow& r : rows) items.append(MakeRow({&r.caption, &r.address}));
    episode_list_->addTopLevelItems(items);
}

// The link goes through the main window's link box, like every other way of playing.
void SearchWin::OnEpisodeDoubleClicked(const QTreeWidgetItem* item) {
    const EpisodeRow row = RowOf(item);
    if (row.address.empty()) return;
    main_.SetLinkText(EpisodeLink(row));
    if (play_link_) play_link_();
}

void SearchWin::OnEpisodeRightClicked(const QPoint& at) {
    QTreeWidgetItem* item = episode_list_->itemAt(at);
    if (!item) return;
    episode_list_->setCurrentItem(item);
    const EpisodeRow row = RowOf(item);
    if (row.address.empty()) return;
    QGuiApplication::clipboard()->setText(qt::ToQString(EpisodeLink(row)));
}

}  // namespace xl
