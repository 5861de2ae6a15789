/*
 * Answers the movie site's requests by turning each address into a query on the MovieStore and the
 * result into a GBK page. Mount comes first: it opens the store, reseeds it from the shipped list
 * and the library, writes what failed to stderr and registers the routes. The category, search and
 * programme handlers check their number, page or keyword and answer with a message page and an
 * error status when it is no good. They share the one store and only read it; a programme page
 * also needs its library item, looked up by name.
 */
#include "cloud/movie/movie_site.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "cloud/bt_site/torrent_shelf.h"
#include "cloud/library/media_library.h"
#include "cloud/movie/movie_categories.h"
#include "cloud/movie/movie_pages.h"
#include "cloud/pages/html.h"
#include "cloud/store/store_source.h"
#include "platform/bounded_read.h"
#include "platform/codepage.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// Page numbers past this are all beyond the last page alike.
constexpr long long kFarPage = 1'000'000'000'000LL;

// Sends a finished page. no-store keeps browsers from showing an old listing after the catalogue
// was seeded again.
void Page(Response& res, std::string page, int status = 200) {
    res.status = status;
    res.SetHeader("Cache-Control", "no-store");
    res.SetContent(std::move(page), kPageType);
}

// A page number: an optional minus sign and digits. Numbers too long to count are far beyond
// the last page (or before the first); anything else is no number.
std::optional<long long> PageNumber(std::string_view text) {
    const bool negative = text.starts_with('-');
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Twelve digits give at most 999999999999, just below kFarPage, so from_chars cannot overflow.
    // Thirteen or more keep kFarPage: "12" gives 12, "-12" gives -12, and "-" or "12a" gives
    // nothing.
    long long value = kFarPage;
    if (digits.size() <= 12) std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return negative ? -value : value;
}

// Bytes that are all CP936 characters (ASCII included).
bool IsCp936(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        size_t used = 0;
        const char16_t c = codepage::DecodeAnsiStep(bytes.substr(at), used);
        // The decoder's "?" stands for bytes it cannot read, unless the byte itself is a question
        // mark.
        if (c == u'?' && bytes[at] != '?') return false;
        at += used;
    }
    return true;
}

// The words of a keyword, split at ASCII and full-width blanks.
std::vector<std::string> Words(std::string_view utf8) {
    constexpr std::string_view kWideBlank = "　";
    std::vector<std::string> words;
    std::string word;
    // Runs one step past the last byte, so that the end closes the last word just as a blank does.
    for (size_t at = 0; at <= utf8.size(); ++at) {
        const bool wide = utf8.substr(at).starts_with(kWideBlank);
        if (at < utf8.size() && utf8[at] != ' ' && !wide) {
            word += utf8[at];
            continue;
        }
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
        // The full-width blank is three bytes in UTF-8; two are skipped here and the loop's own
        // step takes the third.
        if (wide) at += kWideBlank.size() - 1;
    }
    return words;
}

// "N" or "N_P", the name of a category page without ".html".
void CategoryAnswer(const MovieStore& store, std::string_view name, Response& res) {
    // "5_2" is page 2 of category 5 and "5" its page 1: without an underscore, substr takes the
    // whole name as the number.
    const auto underscore = name.find('_');
    const auto number = PageNumber(name.substr(0, underscore));
    const auto page = underscore == std::string_view::npos
                          ? std::optional(1LL)
                          : PageNumber(name.substr(underscore + 1));
    // The range is checked before the cast, since a value such as kFarPage does not fit an int.
    const MovieCategory* category = number && *number > 0 && *number < 100
                                        ? FindMovieCategory(static_cast<int>(*number))
                                        : nullptr;
    if (!category || !page || name.starts_with('-'))
        return Page(res, MessagePage("找不到页面", "没有这个分类页面。"), 404);
    ListingView view;
    view.title = category->name;
    view.page = *page;
    // A page out of range is no error here: the listing comes back without programmes but with its
    // total.
    view.listing = store.Category(category->number, *page);
    view.target = [n = category->number](long long p) { return CategoryTarget(n, p); };
    Page(res, ListingPage(view));
}

void SearchAnswer(const MovieStore& store, const Request& req, Response& res) {
    // The program sends the keyword's CP936 bytes, each percent-escaped.
    const std::string bytes = req.Param("searchword");
    // The length is checked on the raw bytes, before any decoding and before a LIKE term is built
    // for each word.
    if (bytes.size() > MovieSite::kMaxKeywordBytes)
        return Page(res, MessagePage("关键词太长", "关键词太长了，请输入片名中的几个字。"), 400);
    if (!IsCp936(bytes))
        return Page(res, MessagePage("关键词无效", "关键词不是有效的 GBK 文字。"), 400);
    const std::string keyword(Trim(codepage::AnsiToUtf8(bytes), " "));
    const std::string page_text = req.Param("page");
    const auto page = page_text.empty() ? std::optional(1LL) : PageNumber(page_text);
    if (!page) return Page(res, MessagePage("页码无效", "页码应当是一个整数。", keyword), 400);
    const auto words = Words(keyword);
    // A keyword of blanks only gets the search prompt with status 200, not an error.
    if (words.empty())
        return Page(res, MessagePage("搜索", "请在上方的搜索框中输入片名。", keyword));
    ListingView view;
    view.title = "搜索“" + keyword + "”";
    view.keyword = keyword;
    view.page = *page;
    view.listing = store.Search(words, *page);
    view.target = [keyword](long long p) { return SearchTarget(keyword, p); };
    Page(res, ListingPage(view));
}

// The pointer goes into the library's own items, so it is good only while they stay unchanged.
// Null when no item has the name; the first one wins among equal names.
const LibraryItem* ItemNamed(const MediaLibrary& library, const std::string& name) {
    for (const auto& item : library.Items())
        if (item.name == name) return &item;
    return nullptr;
}

void ProgrammeAnswer(const MovieStore& store, const SiteContext& context, int number,
                     Response& res) {
    auto programme = store.Find(number);
    // The store lists by the item names it was last seeded with, so the item is looked up again in
    // the library at hand; a programme without one is answered like an unknown number.
    const LibraryItem* item = programme ? ItemNamed(context.library, programme->media) : nullptr;
    if (!item) return Page(res, MessagePage("找不到节目", "没有这个节目。"), 404);
    ProgrammeView view;
    view.sources = PlaySources(*item, programme->name, context.web_base);
    // Without a torrent shelf, or when it lacks this item, the BT fields of the view keep their
    // defaults.
    if (context.torrents && context.torrents->Has(item->info_hash)) {
        view.bt_value = BtLinkValue(item->info_hash);
        view.bt_address = context.bt_base + "/" + TorrentShelf::PathOf(item->info_hash);
    }
    // Moved last, because PlaySources above still reads the programme's name.
    view.programme = std::move(*programme);
    Page(res, ProgrammePage(view));
}

// The shipped list has a line per programme, a few KiB; a mebibyte is room for thousands.
constexpr std::size_t kMaxMovieListBytes = std::size_t{1} << 20;

// Any failure adds a line to log and gives an empty list, so the start goes on with the library's
// own programmes alone.
std::vector<MovieProgramme> ShippedList(const std::string& path, std::string* log) {
    std::vector<MovieProgramme> list;
    const WholeFile file = ReadFile(path, kMaxMovieListBytes);
    std::string error;
    if (file.error == ReadError::kTooLarge) {
        *log += "movie site: " + path + " is larger than " + std::to_string(kMaxMovieListBytes) +
                " bytes\n";
    } else if (file.error) {
        *log += "movie site: cannot read " + path + "\n";
    } else if (!ParseMovieList(file.bytes, list, &error)) {
        *log += "movie site: " + path + ": " + error + "\n";
        // The parser may have added programmes before it met the bad line; half a list must not be
        // seeded.
        list.clear();
    }
    return list;
}

// The current year in UTC. It becomes part of the seed, so the first start in a new year writes
// the library's programmes again.
int ThisYear() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

}  // namespace

void MovieSite::Mount(Router& router, const SiteContext& context) {
    std::string log;
    std::string error;
    store_ = std::make_unique<MovieStore>(context.stores->Open("movies", &error));
    // These names fill the store's library table, which decides what is listed at all.
    std::vector<std::string> items;
    for (const auto& item : context.library.Items()) items.push_back(item.name);
    const auto seed =
        SeedProgrammes(ShippedList(DefaultMovieList(), &log), context.library, ThisYear());
    // Reseed is not tried on a store that failed to open. error holds what Open reported and
    // Error() what the store itself did.
    if (!store_->Ok() || !store_->Reseed(seed, items))
        log += "movie site: catalogue: " + error + store_->Error() + "\n";
    if (!log.empty()) std::cerr << log;

    // The handlers below keep a reference to the object store_ owns, so this site has to outlive
    // the router's use of them.
    const MovieStore& store = *store_;
    router.Get("/", [](const Request&, Response& res) {
        std::string location = "/";
        location += CategoryTarget(kLatestCategory, 1);
        res.Redirect(std::move(location));
    });
    router.Get(R"(/GvodHtml/([^/]{1,40})\.html)", [&store](const Request& req, Response& res) {
        CategoryAnswer(store, req.matches[1], res);
    });
    router.Get(R"(/search\.asp)",
               [&store](const Request& req, Response& res) { SearchAnswer(store, req, res); });
    router.Get(R"(/GvodPlay/(\d{1,6})\.html)",
               [&store, context](const Request& req, Response& res) {
                   // The route lets through six digits at most, so stoi stays within int and does
                   // not throw.
                   ProgrammeAnswer(store, context, std::stoi(req.matches[1]), res);
               });
}

}  // namespace xl::cloud
