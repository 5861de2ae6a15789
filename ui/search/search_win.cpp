/*
 * Builds the film search window and keeps it for reuse. The constructor creates the controls,
 * connects them, puts the starting site, category and page into the shared state, and then asks
 * for the first listing; the controls must exist before they are connected. Category buttons carry
 * their page path as a property, and the search button carries a mode tag the same way. Closing
 * hides the window, so Open brings back the same lists.
 */
#include "ui/search/search_win.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVariant>

#include "platform/qt/qt_text.h"
#include "ui/search/list_cells.h"
#include "xl/endpoints.h"

namespace xl {
namespace {

// One property name serves two uses: the page path on a category button and the search mode on the
// search button.
constexpr char kTagProperty[] = "tag";

using qt::U;

// The category buttons: caption (also the name), left edge and the category page path.
struct Category {
    const char* caption;
    int left;
    const char* path;
};
// A row's position is its button's index, not its page number: the seventh row leads to
// GvodHtml/13. Buttons are 45 wide, so the left edges must be at least that far apart; the last
// one ends at 712 + 45 = 757, just before the keyword box at 760.
constexpr Category kCategories[SearchWin::kCategoryCount] = {
    {"动作片", 2, "GvodHtml/1"},    {"喜剧片", 51, "GvodHtml/2"},   {"爱情片", 98, "GvodHtml/3"},
    {"科幻片", 145, "GvodHtml/4"},  {"恐怖片", 192, "GvodHtml/5"},  {"剧情片", 239, "GvodHtml/6"},
    {"战争片", 286, "GvodHtml/13"}, {"其它片", 333, "GvodHtml/14"}, {"动漫片", 380, "GvodHtml/7"},
    {"综艺片", 427, "GvodHtml/8"},  {"电视剧", 474, "GvodHtml/16"}, {"国产剧", 521, "GvodHtml/9"},
    {"港台剧", 568, "GvodHtml/10"}, {"欧美剧", 615, "GvodHtml/11"}, {"日韩剧", 662, "GvodHtml/12"},
    {"新马泰", 712, "GvodHtml/17"},
};

QPushButton* Button(QWidget* parent, const char* name, QRect design) {
    auto* b = new QPushButton(U(name), parent);
    b->setObjectName(U(name));
    b->setGeometry(design);
    b->setAutoDefault(false);
    return b;
}

struct Column {
    const char* title;
    int width;
};

QTreeWidget* ReportList(QWidget* parent, const char* name, QRect design,
                        std::initializer_list<Column> columns) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(U(name));
    list->setGeometry(design);
    list->setRootIsDecorated(false);
    // Rows hold single lines of text, so the view can measure one row and use its height for the
    // rest, which keeps long lists quick.
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    for (const Column& c : columns) titles.append(U(c.title));
    list->setHeaderLabels(titles);
    list->header()->setStretchLastSection(false);
    // Without this the style's minimum would widen a column that asks for width 0, and the address
    // column of the result list would show.
    list->header()->setMinimumSectionSize(0);
    int index = 0;
    for (const Column& c : columns) list->setColumnWidth(index++, c.width);
    return list;
}

}  // namespace

SearchWinEnv SearchWinEnv::BuiltIn() {
    // The values are matched by position: the movie site comes first, the BT site second.
    return {endpoints::MovieSiteBase, endpoints::BtSiteBase};
}

// No parent: a window of its own, non-modal, that the main window does not own.
SearchWin::SearchWin(AppState& state, SearchWinEnv env, MainControls& main,
                     std::function<void()> play_link)
    : QWidget(nullptr, Qt::Window),
      state_(state),
      env_(std::move(env)),
      main_(main),
      play_link_(std::move(play_link)) {
    setObjectName(QStringLiteral("SearchWin"));
    setWindowTitle(U("电影搜索利器"));
    // The client size until the frame is known at the first showing.
    resize(kOuterWidth, kOuterHeight);
    move(kLeft, kTop);
    CreateForm();
    ConnectHandlers();

    // The shared state is set before ListCategoryPage is called, so the first listing starts from
    // page 1 of the first category on this window's site.
    state_.MovieSiteBase.Set(env_.movie_site_base);
    state_.MovieCategory.Set(kFirstMovieCategory);
    state_.MoviePage.Set(1);
    ListCategoryPage();
}

// Listings that finish later are dropped with the window.
SearchWin::~SearchWin() = default;

void SearchWin::CreateForm() {
    CreateCategoryButtons();
    keyword_box_ = new QLineEdit(this);
    keyword_box_->setObjectName(QStringLiteral("搜索框"));
    keyword_box_->setGeometry(760, 8, 104, 20);
    search_button_ = Button(this, "搜索", {871, 8, 48, 20});
    // The third column has width 0: the address is part of each row without being seen.
    result_list_ =
        ReportList(this, "超级列表框2", {5, 34, 915, 296},
                   {{"序号", 100}, {"节目名称", 700}, {"节目地址", 0}, {"上映年代", 90}});
    previous_button_ = Button(this, "上一页", {9, 334, 128, 24});
    next_button_ = Button(this, "下一页", {791, 333, 128, 24});
    episode_list_ = ReportList(
        this, "超级列表框1", {9, 364, 911, 152},
        {{"序号", 50}, {"下载地址    【双击节目地址打开播放】     【右键单击复制节目地址】", 830}});
    // Qt emits customContextMenuRequested under this policy alone; with the default one the
    // right-click handler would not be called.
    episode_list_->setContextMenuPolicy(Qt::CustomContextMenu);
}

void SearchWin::CreateCategoryButtons() {
    for (int i = 0; i < kCategoryCount; ++i) {
        const Category& c = kCategories[i];
        QPushButton* b = Button(this, c.caption, {c.left, 8, 45, 20});
        // The path is stored as bytes, the form in which FromByteArray reads a tag back.
        b->setProperty(kTagProperty, ToByteArray(c.path));
        category_buttons[static_cast<size_t>(i)] = b;
    }
}

void SearchWin::ConnectHandlers() {
    // Each connection captures its own button, so one handler serves them all and can tell which
    // was clicked. The array must be filled by now, as CreateForm does.
    for (QPushButton* b : category_buttons)
        connect(b, &QPushButton::clicked, this, [this, b] { OnCategoryClicked(b); });
    connect(search_button_, &QPushButton::clicked, this, [this] { OnSearchClicked(); });
    // Enter in the keyword box takes the same path as the search button.
    connect(keyword_box_, &QLineEdit::returnPressed, this, [this] { OnSearchClicked(); });
    // The argument is a step relative to the current page, -1 back and 1 forward.
    connect(previous_button_, &QPushButton::clicked, this, [this] { OnPageClicked(-1); });
    connect(next_button_, &QPushButton::clicked, this, [this] { OnPageClicked(1); });
    connect(result_list_, &QTreeWidget::itemDoubleClicked, this,
            [this](const QTreeWidgetItem* item) { ShowProgramme(item); });
    connect(episode_list_, &QTreeWidget::itemDoubleClicked, this,
            [this](const QTreeWidgetItem* item) { OnEpisodeDoubleClicked(item); });
    connect(episode_list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { OnEpisodeRightClicked(at); });
}

Text SearchWin::SearchModeTag() const {
    // Until SetSearchModeTag has been called the property does not exist, and the result is an
    // empty Text.
    return FromByteArray(search_button_->property(kTagProperty).toByteArray());
}

void SearchWin::SetSearchModeTag(const Text& tag) {
    search_button_->setProperty(kTagProperty, ToByteArray(tag));
}

void SearchWin::Open() {
    // show() alone would leave a minimised window minimised, so that case needs showNormal().
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    // The window may already be open behind another one: raise() brings it to the front, and
    // activateWindow() asks for the keyboard focus.
    raise();
    activateWindow();
}

// The frame is known once shown: the client shrinks by it so the outer size is 931 x 553 with
// the frame's corner at (50, 50). Later showings keep what the user made of the window.
void SearchWin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (sized_) return;
    sized_ = true;
    // Frame size is the outer size less the client size. If the frame adds 16 by 39, the client
    // becomes 931 - 16 = 915 by 553 - 39 = 514.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
    move(kLeft, kTop);
}

// The window and its lists live until the program ends; closing only hides them.
void SearchWin::closeEvent(QCloseEvent* event) {
    // Ignoring the event stops Qt from carrying out the close itself; the hide() that follows is
    // what the user sees.
    event->ignore();
    hide();
}

}  // namespace xl
