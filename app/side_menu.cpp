#include "app/side_menu.h"

#include <memory>
#include <optional>

#include "app/menu_click.h"
#include "app/play_record.h"
#include "links/codecs.h"
#include "net/http_request.h"
#include "platform/ansi_literal.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"
#include "platform/file_exists.h"

namespace xl {
namespace {

constexpr int kReloadDelayMs = 50;

}  // namespace

std::string SideMenu::FilePath(const char* name) const {
    return state_.settings.Dir() + "/" + name;
}

void SideMenu::LoadSideMenu() {
    if (FileExists(FilePath("http"))) {
        view_.SetFillSource(MenuFill::kLocalMenu);
        FillSideMenu();
        return;
    }
    DownloadSideMenu(SiteMenuAddress());
}

Text SideMenu::SiteMenuAddress() const {
    return state_.MenuSiteBase.Get() + "2011lb.asp";
}

void SideMenu::DownloadSideMenu(const Text& address) {
    view_.SetMenuControlsEnabled(false);
    // The worker touches nothing but its own copies; the window thread takes the text over.
    auto text = std::make_shared<Text>();
    view_.RunInBackground(
        [address, text] {
            HttpArgs args;
            args.max_body = kMenuTextBound;
            *text = HttpRequest(address, args);
        },
        [this, text] { FillSideMenu(*text); });
}

void SideMenu::FillSideMenu(const Text& downloaded) {
    const MenuFill source = view_.FillSource();
    std::string path;
    bool readable = true;
    switch (source) {
        case MenuFill::kLocalMenu:
            path = FilePath("http");
            break;
        case MenuFill::kPlayRecords:
            path = FilePath("bfjl");
            break;
        case MenuFill::kMenuText:
            path = FilePath("https");
            // A stale https would show the last menu instead of this one: unwritten counts as
            // unopened.
            readable = WriteFileAtomic(path, downloaded);
            break;
    }
    state_.MenuFile.Set(path);
    // A menu file is read up to the bound; what lies beyond is not a menu.
    const auto content = readable ? ReadFilePrefix(path, kMenuTextBound) : std::nullopt;
    if (content) {
        view_.ClearMenu();
        view_.AppendMenuEntries(ParseMenuText(content->bytes));
    }
    if (view_.MenuEntryCount() == 0) {
        AfterEmptyFill(source);
    } else {
        empty_reloads_ = 0;
    }
    view_.SetMenuControlsEnabled(true);
    view_.SetFillSource(MenuFill::kMenuText);
}

// An empty list reloads: the local menu again, or the site's menu list when the local menu
// itself gave nothing. A few tries in a row, then the list stays empty.
void SideMenu::AfterEmptyFill(MenuFill source) {
    if (empty_reloads_ >= kMaxEmptyReloads) {
        empty_reloads_ = 0;
        return;
    }
    ++empty_reloads_;
    view_.PostLater(
        [this, local = source == MenuFill::kLocalMenu] {
            if (!local) {
                LoadSideMenu();
                return;
            }
            DownloadSideMenu(SiteMenuAddress());
        },
        kReloadDelayMs);
}

void SideMenu::OnItemClicked(const MenuEntry& entry) {
    const MenuAction action =
        DecideMenuClick(entry, state_.MenuSiteBase.Get(), state_.SearchSiteBase.Get());
    switch (action.kind) {
        case MenuAction::kNothing:
            return;
        case MenuAction::kDownload:
            empty_reloads_ = 0;
            DownloadSideMenu(action.address);
            return;
        case MenuAction::kShowRecords:
            empty_reloads_ = 0;
            view_.SetFillSource(MenuFill::kPlayRecords);
            FillSideMenu();
            return;
        case MenuAction::kNavigate:
            view_.Navigate(action.address);
            return;
    }
}

void SideMenu::OnKeywordSearch() {
    const Text keyword = view_.KeywordText();
    if (keyword == Ansi("电影 电视 演员")) {
        view_.ShowMessage(Ansi("温馨提示"),
                          Ansi("请输入您要搜索的 电影名称，电影演员，电视频道名称！"));
        return;
    }
    empty_reloads_ = 0;
    DownloadSideMenu(state_.SearchSiteBase.Get() + "rjso1.asp?keyword=" + UrlEncodeAnsi(keyword));
}

void SideMenu::OnBackClicked() {
    empty_reloads_ = 0;
    LoadSideMenu();
}

void SideMenu::RecordPlay(const Text& address, const Text& title) {
    const std::vector<Text> servers = state_.ServerList.Get();
    xl::RecordPlay(FilePath("bfjl"), address, title, servers.empty() ? Text() : servers.front());
}

}  // namespace xl
