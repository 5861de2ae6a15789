/*
 * Reads the shipped programme list and joins it with the media library into the first set of
 * programmes. ParseMovieList checks the text line by line and stops at the first bad one.
 * SeedProgrammes then gives each listed programme a library item to play and adds one further
 * programme for every library item. The two groups share one number space, split at
 * kLibraryNumbers.
 */
#include "cloud/movie/movie_seed.h"

#include <charconv>
#include <set>

#include "cloud/library/media_library.h"
#include "cloud/movie/movie_categories.h"
#include "cloud/pages/html.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// Keeps empty parts, so n separators give n + 1 parts and an empty text gives one. The parts are
// views into text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool Number(std::string_view digits, int low, int high, int& value) {
    // The end check refuses trailing characters, as in "12a". On failure value may already have
    // been overwritten, so use it only after true.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() && value >= low &&
           value <= high;
}

// The reason a line's fields are no programme; empty when they are one.
std::string ReadLine(std::string_view line, MovieProgramme& p) {
    const auto fields = Split(line, '\t');
    if (fields.size() != 5) return "not five fields";
    // Numbers from kLibraryNumbers on are left for the entries SeedProgrammes makes from library
    // items.
    if (!Number(fields[0], 1, kLibraryNumbers - 1, p.number)) return "bad number";
    p.name = std::string(Trim(fields[1]));
    if (p.name.empty() || p.name.size() > 120 || !IsValidUtf8(p.name)) return "bad name";
    if (!Number(fields[2], 1900, 2100, p.year)) return "bad year";
    for (const auto key : Split(fields[3], ' ')) {
        int category = 0;
        // Doubled blanks between categories give empty parts, which are passed over.
        if (key.empty()) continue;
        if (!Number(key, 1, 99, category) || !FindMovieCategory(category) ||
            category == kLatestCategory)
            return "bad category";
        p.categories.push_back(category);
    }
    if (p.categories.empty()) return "no category";
    if (fields[4] != "影片" && fields[4] != "剧集") return "kind is neither 影片 nor 剧集";
    p.series = fields[4] == "剧集";
    return {};
}

// Chooses by remainder, so the same number and library give the same item: number 7 among 3 films
// takes index 1. Falls back to any when the wanted kind is empty; any itself must not be empty.
const LibraryItem* Pick(const std::vector<const LibraryItem*>& kind,
                        const std::vector<const LibraryItem*>& any, int number) {
    const auto& from = kind.empty() ? any : kind;
    return from[static_cast<size_t>(number) % from.size()];
}

// "a.b.mkv" becomes "a.b"; a name whose only dot comes first stays whole, as nothing would be
// left.
std::string WithoutExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

bool ParseMovieList(std::string_view text, std::vector<MovieProgramme>& out, std::string* error) {
    std::set<int> numbers;
    int line_number = 0;
    for (auto line : Split(text, '\n')) {
        ++line_number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        MovieProgramme p;
        std::string reason = ReadLine(line, p);
        if (reason.empty() && !numbers.insert(p.number).second) reason = "repeated number";
        if (!reason.empty()) {
            if (error) *error = "line " + std::to_string(line_number) + ": " + reason;
            // Programmes from earlier lines stay in out after a failure.
            return false;
        }
        out.push_back(std::move(p));
    }
    return true;
}

std::vector<MovieProgramme> SeedProgrammes(const std::vector<MovieProgramme>& shipped,
                                           const MediaLibrary& library, int year) {
    std::vector<const LibraryItem*> films, folders, any;
    for (const auto& item : library.Items()) {
        (item.files.size() == 1 ? films : folders).push_back(&item);
        any.push_back(&item);
    }
    std::vector<MovieProgramme> seed;
    // Without this return, Pick would take a remainder by zero.
    if (any.empty()) return seed;
    for (auto p : shipped) {
        p.media = Pick(p.series ? folders : films, any, p.number)->name;
        seed.push_back(std::move(p));
    }
    for (size_t i = 0; i < any.size(); ++i) {
        MovieProgramme p;
        // The number follows the item's position in the library, so another item order gives other
        // numbers.
        p.number = kLibraryNumbers + static_cast<int>(i);
        p.series = any[i]->files.size() > 1;
        p.name = p.series ? any[i]->name : WithoutExtension(any[i]->name);
        p.year = year;
        p.categories = p.series ? std::vector<int>{9, 16} : std::vector<int>{1};
        p.media = any[i]->name;
        seed.push_back(std::move(p));
    }
    return seed;
}

std::string DefaultMovieList() {
    return XL_CLOUD_MOVIE_LIST;
}

}  // namespace xl::cloud
