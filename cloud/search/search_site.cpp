/*
 * Connects the search site's addresses to its menus, pages and request board. SearchSite::Mount
 * loads the catalogue, opens the board, and then registers handlers that hold references to them.
 * Menu requests go through CategoryAnswer, TopicAnswer or KeywordAnswer and come back as menu
 * text, while browser requests come back as HTML through Page. Handlers see the catalogue as
 * const; what changes while serving is the board and the rate counter for posts. A request is
 * parsed and checked here before the code that builds the answer sees it.
 */
#include "cloud/search/search_site.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "cloud/accounts/visitor_rate.h"
#include "cloud/http/same_origin.h"
#include "cloud/menu/menu_lines.h"
#include "cloud/menu/menu_pages.h"
#include "cloud/pages/form_text.h"
#include "cloud/pages/html.h"
#include "cloud/search/board_page.h"
#include "cloud/search/catalogue_pages.h"
#include "cloud/search/catalogue_store.h"
#include "cloud/search/category_menus.h"
#include "cloud/search/programme_page.h"
#include "cloud/service_config.h"
#include "cloud/store/store_source.h"
#include "cloud/web/start_page.h"
#include "platform/codepage.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// A number of at most six digits, or -1.
int SmallNumber(std::string_view digits) {
    // from_chars must consume the whole text: "12a" stops early and an empty text is an error, so
    // both give -1. It accepts a minus sign, which is why callers test the sign of the result
    // rather than compare it with -1.
    int n = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return ec == std::errc() && end == digits.data() + digits.size() && digits.size() <= 6 ? n : -1;
}

// The no-store header keeps browsers from showing an old copy, such as a board without the newest
// post.
void Page(Response& res, std::string page, int status = 200) {
    res.status = status;
    res.SetHeader("Cache-Control", "no-store");
    res.SetContent(std::move(page), kPageType);
}

void Menu(Response& res, std::string text, int status = 200) {
    res.status = status;
    res.SetHeader("Cache-Control", "no-store");
    res.SetContent(std::move(text), kMenuType);
}

// A category page that does not exist is a 404 whose body is still a menu text, so the
// program shows one line instead of falling back to its local menu.
void CategoryAnswer(const MenuCatalogue& catalogue, std::string_view key, int page, Response& res) {
    // An unknown key and a page past the end both leave text empty and share the 404 answer.
    const MenuCategory* category = FindMenuCategory(key);
    auto text = category ? CategoryMenu(catalogue, *category, page) : std::nullopt;
    if (text)
        Menu(res, std::move(*text));
    else
        Menu(res, NothingHereMenu(), 404);
}

// "rjtopic/?js7_1.html": the category and page travel in the query.
void TopicAnswer(const MenuCatalogue& catalogue, std::string_view query, Response& res) {
    const auto underscore = query.find('_');
    // The "js" prefix puts the underscore at 2 or later and the last test leaves room for ".html",
    // so neither length below can wrap. For "js7_1.html", ten characters with the underscore at 3,
    // number is "7", page is 10 - 3 - 6 = 1 character, "1", and the key passed on is "js7".
    if (query.starts_with("js") && query.ends_with(".html") && underscore != std::string::npos &&
        underscore + 5 < query.size()) {
        const std::string_view number = query.substr(2, underscore - 2);
        const std::string_view page = query.substr(underscore + 1, query.size() - underscore - 6);
        if (SmallNumber(number) >= 0 && SmallNumber(page) >= 0)
            return CategoryAnswer(catalogue, query.substr(0, underscore), SmallNumber(page), res);
    }
    Menu(res, NothingHereMenu(), 404);
}

void KeywordAnswer(const MenuCatalogue& catalogue, const Request& req, Response& res) {
    // The program sends the keyword's CP936 bytes, percent-escaped.
    const std::string keyword = req.Param("keyword");
    // The limit counts the bytes as received, before the conversion to UTF-8, which makes Chinese
    // text longer: two bytes become three.
    if (keyword.size() > kMaxKeywordBytes) return Menu(res, KeywordTooLongMenu(), 400);
    Menu(res, ResultsMenu(FindProgrammes(catalogue, codepage::AnsiToUtf8(keyword))));
}

void ProgrammeAnswer(const MenuCatalogue& catalogue, const MediaLibrary& library,
                     const Request& req, Response& res) {
    const MenuProgramme* programme = catalogue.Find(SmallNumber(req.matches[1]));
    const std::string ep = req.Param("ep");
    // -1 has two meanings here: without ep it asks ProgrammePage for the first file, but with an
    // ep such as "abc" it means a bad number. The test below tells them apart by ep.empty(), so a
    // bad number gets the 404 page instead of the first file.
    const int index = ep.empty() ? -1 : SmallNumber(ep);
    auto page = programme && (ep.empty() || index >= 0) ? ProgrammePage(*programme, index, library)
                                                        : std::nullopt;
    if (page)
        Page(res, std::move(*page));
    else
        Page(res, NotFoundPage(), 404);
}

void SearchFormAnswer(const MenuCatalogue& catalogue, const Request& req, Response& res) {
    const std::string q = req.Param("q");
    // Measured on the raw field, before decoding. The refused text is not sent back; the form
    // returns empty with its notice.
    if (q.size() > kMaxKeywordBytes) return Page(res, SearchFormPage(catalogue, "", true), 400);
    const std::string query = FormText(q, req.Param("_charset_"));
    Page(res, SearchFormPage(catalogue, Trim(query), false));
}

// Line breaks become LF; other control characters go.
std::string CleanText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The CR of a CR LF pair is dropped and its LF makes the break, so the pair counts once; a
        // lone CR becomes LF below. "a\r\nb\rc" ends as three lines.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\r' || text[i] == '\n')
            out += '\n';
        else if (byte >= 0x20 && byte != 0x7F)
            out += text[i];
        else if (text[i] == '\t')
            out += ' ';
    }
    return std::string(Trim(out, " \n"));
}

// The board's pages hold its form: no other site may show them in a frame.
void UnframedPage(Response& res, std::string page, int status = 200) {
    ForbidFraming(res);
    Page(res, std::move(page), status);
}

// Checks run from the cheapest to the one with an effect: origin, then name and text, then the
// rate, then the store. A visitor's token is spent only on a post that is otherwise acceptable, so
// correcting a text that was too long costs nothing.
void BoardPostAnswer(RequestBoard& board, ClientRate& posts, const Request& req, Response& res) {
    if (!FromOwnPage(req))
        return UnframedPage(res, BoardRefusalPage("请在留言板的页面上留言。"), 403);
    const std::string charset = BodyField(req.body, "_charset_");
    // The fields are converted by the charset the browser named and then cleaned, so the limits
    // below count characters of the text that will be stored.
    std::string name = CleanText(FormText(BodyField(req.body, "name"), charset));
    const std::string text = CleanText(FormText(BodyField(req.body, "text"), charset));
    // Comes after cleaning, so a name of nothing but blanks or control characters also gets the
    // default.
    if (name.empty()) name = "匿名";
    if (name.find('\n') != std::string::npos || CharCount(name) > RequestBoard::kMaxNameChars)
        return UnframedPage(res, BoardRefusalPage("称呼最多 32 个字，且只能有一行。"), 400);
    if (text.empty()) return UnframedPage(res, BoardRefusalPage("请写下想看的节目。"), 400);
    if (CharCount(text) > RequestBoard::kMaxTextChars)
        return UnframedPage(res, BoardRefusalPage("留言最多 500 个字，请删减后再提交。"), 400);
    if (!SpendVisitorToken(posts, req, res))
        return UnframedPage(res, BoardRefusalPage("留言太频繁，请过一会儿再来。"), 429);
    if (!board.Add(name, text, std::time(nullptr)))
        return UnframedPage(res, BoardRefusalPage("留言板暂时无法保存留言，请稍后再试。"));
    // A 303 makes the browser fetch the board with GET, so reloading the page afterwards does not
    // send the post again. The form and the board share one path, hence req.path.
    res.status = 303;
    res.SetHeader("Location", req.path);
}

// The "so" entries for services this cloud cannot offer.
void MountUnoffered(Router& router) {
    struct Unoffered {
        const char* pattern;
        const char* title;
        const char* what;
    };
    static constexpr Unoffered kPages[] = {
        {R"(/search/v6/cctvx/cctvzbhb\.html)", "中国网络电视", "电视台的网络直播"},
        {R"(/search/v6/cctvx/cntvdb\.html)", "电视 30 日回看", "电视节目的回看"},
        {R"(/search/v6/kuwo\.html)", "酷我音乐", "酷我音乐服务"},
        {R"(/search/v6/yyt\.html)", "MTV 欣赏", "MTV 音乐视频服务"},
    };
    for (const auto& p : kPages) {
        // Each page is built once at mounting and copied into its handler, which then owns it; the
        // handler keeps no reference to p.
        router.Get(p.pattern, [page = UnofferedPage(p.title, p.what)](
                                  const Request&, Response& res) { Page(res, page); });
    }
}

}  // namespace

// The members must be filled before the routes are added, because the handlers refer to what they
// hold. Problems on the way are collected in log and written out together; none of them stops the
// mounting.
void SearchSite::Mount(Router& router, const SiteContext& context) {
    const std::filesystem::path data(context.data_dir);
    std::string log;
    std::string error;
    auto own = MenuCatalogue::Load(data / "catalogue.txt", context.library, &log);
    // Without a database the node serves the catalogue it loaded itself. own is moved in either
    // branch and not used afterwards.
    if (const auto db = context.stores->Open("catalogue", &error))
        catalogue_ = SharedCatalogue(*db, std::move(own), context.library, &log);
    else
        catalogue_ = std::move(own);
    board_ = std::make_unique<RequestBoard>(context.stores->Open("board", &error));
    if (!error.empty()) log += "search site: " + error + "\n";
    if (!board_->Ok()) log += "request board: " + board_->Error() + "\n";
    const VisitorLimits& limits = context.config.visitors;
    posts_ = std::make_unique<ClientRate>(limits.post_burst, limits.post_every);
    if (!log.empty()) std::cerr << log;

    // The handlers capture these by reference and outlive this call, so the SearchSite and the
    // context's library must live as long as the router serves requests, and board_ and posts_
    // must not be replaced.
    const MenuCatalogue& catalogue = catalogue_;
    const MediaLibrary& library = context.library;
    RequestBoard& board = *board_;
    ClientRate& posts = *posts_;
    // The pattern admits one to six digits, so SmallNumber cannot fail here. The category stays
    // text and is looked up as written; page 0 matches too and ends in the 404 menu.
    router.Get(R"(/search/html/rjlb/(\d{1,6})_(\d{1,6})\.html)",
               [&catalogue](const Request& req, Response& res) {
                   CategoryAnswer(catalogue, req.matches[1], SmallNumber(req.matches[2]), res);
               });
    // The path alone is matched; the category and page are taken from req.query.
    router.Get(R"(/search/rjtopic/)", [&catalogue](const Request& req, Response& res) {
        TopicAnswer(catalogue, req.query, res);
    });
    // Only one of the three alternatives matches and the other groups are empty, so joining them
    // gives the key: "pptvlb", "fzlm" or "mhzblb". These addresses carry no page number, so page 1
    // is asked for.
    router.Get(R"(/search/v6/(pptvlb)\.htm|/search/v6/(fzlm)\.asp|/search/v6/(mhzblb)\.html)",
               [&catalogue](const Request& req, Response& res) {
                   const std::string key = req.matches[1] + req.matches[2] + req.matches[3];
                   CategoryAnswer(catalogue, key, 1, res);
               });
    router.Get(R"(/search/rjso1\.asp)", [&catalogue](const Request& req, Response& res) {
        KeywordAnswer(catalogue, req, res);
    });
    // The optional ep parameter is not part of the pattern; ProgrammeAnswer reads it from the
    // request.
    router.Get(R"(/search/html/play/(\d{1,6})\.html)",
               [&catalogue, &library](const Request& req, Response& res) {
                   ProgrammeAnswer(catalogue, library, req, res);
               });
    router.Get(R"(/search/ymsy\.html)", [&catalogue](const Request&, Response& res) {
        Page(res, CatalogueIndexPage(catalogue));
    });
    router.Get(R"(/search/kc\.html)", [&catalogue](const Request& req, Response& res) {
        SearchFormAnswer(catalogue, req, res);
    });
    router.Get(R"(/search/Player/index1\.html)", [&catalogue](const Request&, Response& res) {
        Page(res, PlayerIndexPage(catalogue));
    });
    MountUnoffered(router);
    router.Get(R"(/search/rjbook\.asp)", [&board](const Request&, Response& res) {
        UnframedPage(res, BoardPage(board.Latest(RequestBoard::kShownPosts), board.Ok()));
    });
    // Same address as the route above, told apart by the method: GET shows the board and POST adds
    // to it. All posts draw on the one rate counter.
    router.Post(R"(/search/rjbook\.asp)", [&board, &posts](const Request& req, Response& res) {
        BoardPostAnswer(board, posts, req, res);
    });
}

}  // namespace xl::cloud
