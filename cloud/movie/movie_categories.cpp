/*
 * Keeps the fixed table of category numbers and names and looks entries up in it by number.
 */
#include "cloud/movie/movie_categories.h"

namespace xl::cloud {

std::span<const MovieCategory> MovieCategories() {
    static constexpr MovieCategory kCategories[] = {
        {1, "动作片"},
        {2, "喜剧片"},
        {3, "爱情片"},
        {4, "科幻片"},
        {5, "恐怖片"},
        {6, "剧情片"},
        {13, "战争片"},
        {14, "其它片"},
        {7, "动漫片"},
        {8, "综艺片"},
        {16, "电视剧"},
        {9, "国产剧"},
        {10, "港台剧"},
        {11, "欧美剧"},
        {12, "日韩剧"},
        {17, "新马泰"},
        {kLatestCategory, "最新影视"},
    };
    return kCategories;
}

// Null for an unlisted number, which callers must check; otherwise a pointer into the static
// table, valid for the whole run.
const MovieCategory* FindMovieCategory(int number) {
    for (const auto& c : MovieCategories())
        if (c.number == number) return &c;
    return nullptr;
}

}  // namespace xl::cloud
