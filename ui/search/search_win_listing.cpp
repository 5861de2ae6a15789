// SearchWin's listings: the category buttons, the keyword search and the paging buttons, each
// filling the result list 超级列表框2 with one page of programme entries.
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVariant>

#include "platform/qt/background.h"
#include "platform/qt/qt_text.h"
#include "ui/search/list_cells.h"
#include "ui/search/search_win.h"

namespace xl {
namespace {

constexpr char kSiteUnreachable[] =
    "无法连接电影站：请检查网络连接，以及云点播服务是否在运行，然后再点一次分类或“搜索”。";

}  // namespace

void SearchWin::OnCategoryClicked(const QPushButton* button) {
    state_.MovieCategory.Set(FromByteArray(button->property("tag").toByteArray()));
    state_.MoviePage.Set(1);
    ListCategoryPage();
}

void SearchWin::OnSearchClicked() {
    state_.MoviePage.Set(1);
    ListSearchPage();
}

// A keyword search pages on the window thread, as the paging buttons always did; category pages
// still come from a worker.
void SearchWin::OnPageClicked(int step) {
    state_.MoviePage.Set(StepMoviePage(state_.MoviePage.Get(), step));
    if (SearchModeTag() == "1") {
        ListSearchPageHere();
    } else {
        ListCategoryPage();
    }
}

void SearchWin::ListCategoryPage() {
    SetSearchModeTag("");
    StartListing(CategoryPageAddress(state_.MovieSiteBase.Get(), state_.MovieCategory.Get(),
                                     state_.MoviePage.Get()));
}

// The keyword is read from the box at every listing, also when paging.
void SearchWin::ListSearchPage() {
    SetSearchModeTag("1");
    StartListing(SearchPageAddress(state_.MovieSiteBase.Get(), state_.MoviePage.Get(),
                                   qt::ToText(keyword_box_->text())));
}

// Window events run while the page is read, so another listing may start and finish meanwhile;
// this one then gives way to it.
void SearchWin::ListSearchPageHere() {
    SetSearchModeTag("1");
    const std::uint64_t run = ++listing_run_;
    const Text address = SearchPageAddress(state_.MovieSiteBase.Get(), state_.MoviePage.Get(),
                                           qt::ToText(keyword_box_->text()));
    const QPointer<SearchWin> alive(this);
    const ListingPage page = FetchListing(address);
    if (alive && run == listing_run_) ShowListing(page);
}

// The worker reads and parses the page on its own copies; the window thread shows the rows
// unless a later listing has started meanwhile.
void SearchWin::StartListing(const Text& address) {
    const std::uint64_t run = ++listing_run_;
    qt::RunInBackground(
        this, [address] { return FetchListing(address); },
        [this, run](const ListingPage& page) {
            if (run == listing_run_) ShowListing(page);
        });
}

// A site that does not answer is said in the list itself, on a line that opens nothing.
void SearchWin::ShowListing(const ListingPage& page) {
    result_list_->clear();
    if (!page.answered) {
        auto* line = new QTreeWidgetItem({QString::fromUtf8(kSiteUnreachable)});
        line->setFlags(Qt::ItemIsEnabled);
        result_list_->addTopLevelItem(line);
        line->setFirstColumnSpanned(true);
        return;
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(page.rows.size()));
    for (const MovieEntry& e : page.rows)
        items.append(MakeRow({&e.number, &e.name, &e.target, &e.year}));
    result_list_->addTopLevelItems(items);
}

}  // namespace xl
