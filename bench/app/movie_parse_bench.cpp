// Parsing the movie site's pages: a category listing and a programme's detail page from 64 KiB
// to 8 MiB, fitted to a complexity curve, so a split or marker search that starts over from the
// front of the page shows up as N^2. A listing line of half entries shows what a hostile page
// costs before the expression's match limit ends the search.
// Run: build-*/bench/app/bench_movie_parse
#include <benchmark/benchmark.h>

#include <string>

#include "app/movie_listing.h"
#include "app/programme_links.h"

namespace {

// A listing page as the site writes it: each entry in a list item with a picture and a heading.
xl::Text CategoryPage(std::size_t size) {
    xl::Text page = "<html><head><title>GvodHtml/15</title></head><body><ul>\r\n";
    for (int i = 1; page.size() < size; ++i) {
        const std::string n = std::to_string(i);
        page += "<li><a href=\"/GvodHtml/15/" + n + ".html\"><img src=\"/pic/" + n +
                ".jpg\"/></a>\r\n<h3><a href=\"GvodHtml/15/" + n + ".html\">Programme " + n +
                "</a><em>2010</em></h3><p>actors, director, a line of summary</p></li>\r\n";
    }
    return page + "</ul></body></html>";
}

// A detail page: play sources of 40 episodes each, then BT blocks of 20 torrents each; links
// long enough that 8 MiB stays below the row bound.
xl::Text DetailPage(std::size_t size) {
    const std::string path(120, 'p');
    xl::Text page = "<html><body>";
    for (int k = 0; page.size() < size / 2; ++k) {
        page += "<script>var GvodUrls = \"";
        for (int j = 1; j <= 40; ++j)
            page += (j > 1 ? "###" : "") + std::string("http://vod.example/") + std::to_string(k) +
                    "/" + path + "/" + std::to_string(j) + ".mp4";
        page += "\";</script>\r\n<script>var j=0;for(;;){}</script>\r\n";
    }
    while (page.size() < size) {
        page +=
            "<div class='playlist tmb xmlist'><dl><dd><div class='mline'><span "
            "class='mtitle'>";
        for (int j = 1; j <= 20; ++j)
            page +=
                "<a href='#' onclick='return OnDownloadClick_Simple(this,1)'><img "
                "src='/d?cid=ab&mc=" +
                path + std::to_string(j) + ".torrent'/>";
        page += "</a></span></div></dd></dl></div>\r\n";
    }
    return page + "</body></html>";
}

template <class Parse>
void Run(benchmark::State& state, const xl::Text& page, Parse parse) {
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto list = parse(page);
        rows = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.SetComplexityN(static_cast<int64_t>(page.size()));
}

void BM_CategoryPage(benchmark::State& state) {
    Run(state, CategoryPage(static_cast<std::size_t>(state.range(0))), xl::ParseListingPage);
}

void BM_DetailPage(benchmark::State& state) {
    Run(state, DetailPage(static_cast<std::size_t>(state.range(0))),
        [](const xl::Text& page) { return xl::ParseProgrammePage(page, "http://bt.example/"); });
}

void BM_ListingOfHalfEntries(benchmark::State& state) {
    xl::Text page;
    while (page.size() < static_cast<std::size_t>(state.range(0))) page += "<h3><a href=\"x\">";
    Run(state, page, xl::ParseListingPage);
}

BENCHMARK(BM_CategoryPage)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 8 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailPage)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 8 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingOfHalfEntries)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 4 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
