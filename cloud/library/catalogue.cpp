/*
 * Keeps a numbered list of programmes, stored as text and tied to the library by item name. Load
 * reads the file through Parse, or builds the list with Seed, lets AddMissing append what the
 * library has gained, then has Attach point the programmes at their library items. The lookups
 * give only programmes with an item, so they find nothing before Attach has run. The list stays
 * sorted by number: Parse sorts it, AddMissing appends higher numbers, and Find's binary search
 * relies on it.
 */
#include "cloud/library/catalogue.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "cloud/library/media_library.h"
#include "cloud/pages/html.h"
#include "platform/atomic_file.h"
#include "platform/bounded_read.h"

namespace xl::cloud {
namespace {

// Parse refuses a text with a key that is not in this table, so removing or renaming a key turns
// catalogue files that still use it into broken ones, and Load then serves the seed.
constexpr MenuCategory kCategories[] = {
    {"25", "连续剧", "html/rjlb/25_1.html"},
    {"8", "国产剧", "html/rjlb/8_1.html"},
    {"9", "港台剧", "html/rjlb/9_1.html"},
    {"10", "日韩剧", "html/rjlb/10_1.html"},
    {"11", "欧美剧", "html/rjlb/11_1.html"},
    {"1", "动作片", "html/rjlb/1_1.html"},
    {"2", "科幻片", "html/rjlb/2_1.html"},
    {"3", "战争片", "html/rjlb/3_1.html"},
    {"4", "爱情片", "html/rjlb/4_1.html"},
    {"5", "喜剧片", "html/rjlb/5_1.html"},
    {"6", "剧情片", "html/rjlb/6_1.html"},
    {"7", "恐怖片", "html/rjlb/7_1.html"},
    {"12", "综艺片", "html/rjlb/12_1.html"},
    {"13", "动漫片", "html/rjlb/13_1.html"},
    {"16", "纪实类", "html/rjlb/16_1.html"},
    {"44", "高清片", "html/rjlb/44_1.html"},
    {"js7", "站长推荐电视剧", "rjtopic/?js7_1.html"},
    {"js8", "站长推荐 电影", "rjtopic/?js8_1.html"},
    {"pptvlb", "PP TV 视频", "v6/pptvlb.htm"},
    {"fzlm", "电视直播", "v6/fzlm.asp"},
    {"mhzblb", "门户网络直播", "v6/mhzblb.html"},
};

// These keys must stand in kCategories, or the text written for a seeded catalogue would fail to
// parse at the next start.
const std::vector<std::string> kFilmSeed = {"1", "44", "js8"};
const std::vector<std::string> kSeriesSeed = {"25", "8", "js7"};

// One file whose path is the item's name makes a film; a single file under another path still
// counts as a series.
bool IsFilm(const LibraryItem& item) {
    return item.files.size() == 1 && item.files.front().rel_path == item.name;
}

std::vector<std::string> SplitKeys(std::string_view keys) {
    std::vector<std::string> out;
    while (!keys.empty()) {
        const auto blank = keys.find(' ');
        // A blank at the front marks an empty piece and is skipped, so two blanks between "25" and
        // "js7" still give just those two keys. No keys at all gives an empty list, which
        // ParseLine accepts.
        if (blank != 0) out.emplace_back(keys.substr(0, blank));
        if (blank == std::string_view::npos) break;
        keys.remove_prefix(blank + 1);
    }
    return out;
}

// One programme line: number, tab, category keys, tab, name.
bool ParseLine(std::string_view line, MenuProgramme& p, std::string& why) {
    const auto tab1 = line.find('\t');
    const auto tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) {
        why = "expected number, tab, category keys, tab, name";
        return false;
    }
    const std::string_view number = line.substr(0, tab1);
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), p.number);
    if (ec != std::errc() || end != number.data() + number.size() || p.number < 1 ||
        p.number > MenuCatalogue::kMaxNumber) {
        why = "the number is not one from 1 to " + std::to_string(MenuCatalogue::kMaxNumber);
        return false;
    }
    p.categories = SplitKeys(line.substr(tab1 + 1, tab2 - tab1 - 1));
    for (const auto& key : p.categories)
        if (!FindMenuCategory(key)) {
            why = "unknown category key \"" + key + "\"";
            return false;
        }
    // The name is the rest of the line, further tabs and blanks included, since it must equal the
    // item's name exactly to be matched.
    p.name = line.substr(tab2 + 1);
    if (p.name.empty() || !IsValidUtf8(p.name)) {
        why = "the name is empty or no UTF-8";
        return false;
    }
    return true;
}

}  // namespace

std::span<const MenuCategory> MenuCategories() {
    return kCategories;
}

const MenuCategory* FindMenuCategory(std::string_view key) {
    for (const auto& c : kCategories)
        if (c.key == key) return &c;
    return nullptr;
}

MenuCatalogue MenuCatalogue::Seed(const MediaLibrary& library) {
    MenuCatalogue c;
    c.AddMissing(library);
    return c;
}

bool MenuCatalogue::AddMissing(const MediaLibrary& library) {
    bool added = false;
    // Counts on from the highest number: with 1, 2 and 7 listed the next is 8, and the gaps below
    // are not filled.
    int next = programmes_.empty() ? 1 : programmes_.back().number + 1;
    std::unordered_set<std::string> named;
    for (const auto& p : programmes_) named.insert(p.name);
    for (const auto& item : library.Items()) {
        // A programme whose item has gone still counts as named, so the item gets its old number
        // back when it returns. Past kMaxNumber nothing is added, since Parse would refuse the
        // line.
        if (named.contains(item.name) || next > kMaxNumber) continue;
        programmes_.push_back({next++, item.name, IsFilm(item) ? kFilmSeed : kSeriesSeed});
        added = true;
    }
    return added;
}

bool MenuCatalogue::Parse(std::string_view text, MenuCatalogue& out, std::string* error) {
    // Built aside and moved to out only at the end, so a broken text leaves out unchanged.
    MenuCatalogue c;
    std::unordered_set<std::string> names;
    std::unordered_set<int> numbers;
    for (int line_number = 1; !text.empty(); ++line_number) {
        const auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? "" : text.substr(eol + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        MenuProgramme p;
        std::string why;
        if (ParseLine(line, p, why)) {
            if (!numbers.insert(p.number).second)
                why = "the number is listed twice";
            else if (!names.insert(p.name).second)
                why = "the name is listed twice";
        }
        if (!why.empty()) {
            if (error) *error = "line " + std::to_string(line_number) + ": " + why;
            return false;
        }
        c.programmes_.push_back(std::move(p));
    }
    std::sort(c.programmes_.begin(), c.programmes_.end(),
              [](const MenuProgramme& a, const MenuProgramme& b) { return a.number < b.number; });
    out = std::move(c);
    return true;
}

std::string MenuCatalogue::Text() const {
    // Each header line starts with #, which Parse skips. No other # lines are written, so a
    // rewrite drops notes added to the file by hand.
    std::string text =
        "# xinglan-cloud catalogue (UTF-8): one programme a line,\n"
        "#   number <TAB> category keys separated by blanks <TAB> name of the library item\n"
        "# The number is the programme's id in addresses (html/play/<number>.html).\n"
        "# MenuCategory keys:\n";
    for (const auto& c : kCategories)
        text += "#   " + std::string(c.key) + "\t" + std::string(c.name) + "\n";
    for (const auto& p : programmes_) {
        text += std::to_string(p.number) + "\t";
        for (size_t i = 0; i < p.categories.size(); ++i) text += (i ? " " : "") + p.categories[i];
        text += "\t" + p.name + "\n";
    }
    return text;
}

void MenuCatalogue::Attach(const MediaLibrary& library) {
    // The keys are views of the items' names and the programmes keep pointers to the items, so the
    // items must stay in place while the catalogue is used. emplace keeps the first of two equal
    // names.
    std::unordered_map<std::string_view, const LibraryItem*> by_name;
    for (const auto& item : library.Items()) by_name.emplace(item.name, &item);
    for (auto& p : programmes_) {
        const auto found = by_name.find(p.name);
        p.item = found == by_name.end() ? nullptr : found->second;
    }
}

MenuCatalogue MenuCatalogue::Load(const std::filesystem::path& file, const MediaLibrary& library,
                                  std::string* log) {
    MenuCatalogue c;
    std::string broken;
    bool write = false;
    std::error_code ec;
    // Only a file known to be missing is seeded and written; when the check itself fails, ec is
    // set and control goes on to the next test instead.
    if (!std::filesystem::exists(file, ec) && !ec) {
        c = Seed(library);
        write = true;
    } else if (!std::filesystem::is_regular_file(file, ec)) {
        broken = "is no regular file";
    } else {
        const WholeFile read = ReadFile(file.string(), kMaxFileBytes);
        if (read.error == ReadError::kTooLarge)
            broken = "is larger than " + std::to_string(kMaxFileBytes) + " bytes";
        else if (read.error)
            broken = "cannot be read";
        else if (Parse(read.bytes, c, &broken))
            write = c.AddMissing(library);
    }
    if (!broken.empty()) {
        if (log)
            *log += "catalogue " + file.string() + " " + broken +
                    "; serving the seed from the library and leaving the file as it is\n";
        c = Seed(library);
        write = false;
    }
    // Must follow the seeding and merging, because the programmes they add have no item yet.
    c.Attach(library);
    if (write && !WriteFileAtomic(file.string(), c.Text()) && log)
        *log += "catalogue " + file.string() + " cannot be written\n";
    return c;
}

std::optional<MenuCatalogue> MenuCatalogue::FromText(std::string_view text,
                                                     const MediaLibrary& library,
                                                     std::string* error) {
    MenuCatalogue c;
    if (!Parse(text, c, error)) return std::nullopt;
    c.Attach(library);
    return c;
}

// The pointers lead into programmes_ and go stale when the catalogue is changed or destroyed.
std::vector<const MenuProgramme*> MenuCatalogue::Available() const {
    std::vector<const MenuProgramme*> out;
    for (const auto& p : programmes_)
        if (p.item) out.push_back(&p);
    return out;
}

std::vector<const MenuProgramme*> MenuCatalogue::InCategory(std::string_view key) const {
    std::vector<const MenuProgramme*> out;
    for (const auto& p : programmes_)
        if (p.item &&
            std::find(p.categories.begin(), p.categories.end(), key) != p.categories.end())
            out.push_back(&p);
    return out;
}

const MenuProgramme* MenuCatalogue::Find(int number) const {
    const auto it = std::lower_bound(programmes_.begin(), programmes_.end(), number,
                                     [](const MenuProgramme& p, int n) { return p.number < n; });
    // lower_bound gives the first number not below the one sought: with 1, 2 and 7, asking for 5
    // lands on 7, so equality is checked as well.
    return it != programmes_.end() && it->number == number && it->item ? &*it : nullptr;
}

}  // namespace xl::cloud
