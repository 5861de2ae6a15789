// Every line of the program's default side menu, clicked against the real service: each entry
// opens a page or downloads a menu, none a server error or an empty menu.
#include "app/default_menu.h"
#include "app/menu_click.h"
#include "app/menu_text.h"
#include "cloud_fixture.h"

namespace xl::cloud::testing {
namespace {

// The build's outside pages point at the service's default port; the test's service has its own.
Text OnTestService(const Text& address, const Text& web_base) {
    const Text default_base = "http://127.0.0.1:18600";
    return address.starts_with(default_base + "/") ? web_base + address.substr(default_base.size())
                                                   : address;
}

TEST_F(CloudTest, EveryDefaultMenuLineLeadsSomewhere) {
    const std::vector<MenuEntry> entries = ParseMenuText(DefaultMenuText());
    ASSERT_EQ(entries.size(), 143u);
    int pages = 0;
    int menus = 0;
    for (const MenuEntry& entry : entries) {
        const MenuAction action = DecideMenuClick(entry, Web("/menu/"), Web("/search/"));
        if (action.kind == MenuAction::kNothing || action.kind == MenuAction::kShowRecords)
            continue;
        const Text address = OnTestService(action.address, service_->WebBase());
        ASSERT_TRUE(address.starts_with(service_->WebBase())) << address;
        const Answer a = Fetch(address);
        EXPECT_EQ(a.status, 200) << address;
        if (action.kind == MenuAction::kDownload) {
            ++menus;
            EXPECT_FALSE(ParseMenuText(a.body).empty()) << address;
        } else {
            ++pages;
            EXPECT_NE(a.body.find("</html>"), Bytes::npos) << address;
        }
    }
    EXPECT_EQ(menus, 21);
    EXPECT_EQ(pages, 46);
}

}  // namespace
}  // namespace xl::cloud::testing
