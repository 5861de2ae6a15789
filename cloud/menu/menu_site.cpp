#include "cloud/menu/menu_site.h"

#include "cloud/menu/menu_lines.h"
#include "cloud/menu/menu_pages.h"
#include "cloud/pages/html.h"

namespace xl::cloud {
namespace {

// A fixed answer, the same for every request.
HttpHandler Fixed(std::string content, const char* type) {
    return [content = std::move(content), type](const Request&, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(content, type);
    };
}

}  // namespace

void MenuSite::Mount(Router& router, const SiteContext&) {
    router.Get(R"(/menu/2011lb\.asp)", Fixed(MainMenuText(), kMenuType));
    // The music and radio entries of the default menu open these pages.
    router.Get(R"(/menu/web/dj\.htm)",
               Fixed(UnofferedPage("音乐电台", "音乐电台和 DJ 舞曲服务"), kPageType));
    router.Get(R"(/menu/web/kugou\.html)",
               Fixed(UnofferedPage("酷狗音乐", "酷狗音乐服务"), kPageType));
    router.Get(R"(/menu/web/930\.htm)",
               Fixed(UnofferedPage("星澜音乐", "在线音乐和广播服务"), kPageType));
    router.Get(R"(/menu/web/mms\.asp)", [](const Request& req, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(UnknownDestinationPage(req.query), kPageType);
    });
}

}  // namespace xl::cloud
