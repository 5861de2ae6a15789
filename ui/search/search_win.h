// SearchWin: browses the movie site by category or keyword, page by page, and lists a
// programme's episode and BT links for playing or copying. Created on first opening; closing
// only hides it, so its lists and paging state stay for the next opening.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/app_state.h"
#include "app/movie_listing.h"
#include "app/programme_links.h"
#include "links/main_controls.h"
#include "platform/text.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace xl {

struct SearchWinEnv {
    Text movie_site_base;  // scheme, host and a trailing "/"
    Text bt_site_base;     // the same for the BT sub-site
    // The built-in endpoint settings.
    static SearchWinEnv BuiltIn();
};

class SearchWin : public QWidget {
  public:
    // main: the main window's controls, whose link box a double-clicked episode goes into;
    // play_link: plays that link box. Lists the first category page at once.
    SearchWin(AppState& state, SearchWinEnv env, MainControls& main,
              std::function<void()> play_link);
    ~SearchWin() override;

    // Shows the window (again) and brings it to the front.
    void Open();

    static constexpr int kOuterWidth = 931;
    static constexpr int kOuterHeight = 553;
    static constexpr int kLeft = 50;
    static constexpr int kTop = 50;
    static constexpr int kCategoryCount = 16;

    // The form; category buttons are named with their captions (动作片 ... 新马泰), the other
    // controls keep their form names as object names.
    std::array<QPushButton*, kCategoryCount> category_buttons{};
    QLineEdit* keyword_box_;
    QPushButton* search_button_;
    QTreeWidget* result_list_;
    QPushButton* previous_button_;
    QPushButton* next_button_;
    QTreeWidget* episode_list_;

    // The search-mode tag, kept on 搜索: "1" while paging a keyword search.
    Text SearchModeTag() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateForm();
    void CreateCategoryButtons();
    void ConnectHandlers();
    void SetSearchModeTag(const Text& tag);

    // Listings (search_win_listing.cpp).
    void OnCategoryClicked(const QPushButton* button);
    void OnSearchClicked();
    void OnPageClicked(int step);
    void ListCategoryPage();
    void ListSearchPage();
    void ListSearchPageHere();
    void StartListing(const Text& address);
    void ShowListing(const ListingPage& page);

    // Episodes (search_win_episodes.cpp).
    void ShowProgramme(const QTreeWidgetItem* entry);
    void ShowEpisodes(const std::vector<EpisodeRow>& rows);
    void OnEpisodeDoubleClicked(const QTreeWidgetItem* item);
    void OnEpisodeRightClicked(const QPoint& at);

    AppState& state_;
    SearchWinEnv env_;
    MainControls& main_;
    std::function<void()> play_link_;
    // Each listing and each programme fetch is numbered; what a superseded one brings back is
    // dropped, so when runs overlap the list shows the last one the user asked for.
    std::uint64_t listing_run_ = 0;
    std::uint64_t programme_run_ = 0;
    bool sized_ = false;
};

}  // namespace xl
