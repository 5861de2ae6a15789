#include "cloud/movie/movie_store.h"

#include <memory>

#include "cloud/movie/movie_categories.h"
#include "cloud/store/sqlite_db.h"

namespace xl::cloud {
namespace {

using sqlite::BindTexts;
using sqlite::ColumnText;
using sqlite::Exec;
using sqlite::Prepare;
using sqlite::Statement;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS programmes(number INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    " year INTEGER NOT NULL, series INTEGER NOT NULL, media TEXT NOT NULL,"
    " origin TEXT NOT NULL DEFAULT 'seed');"
    "CREATE TABLE IF NOT EXISTS categories(number INTEGER NOT NULL, category INTEGER NOT NULL,"
    " PRIMARY KEY(number, category));"
    "CREATE INDEX IF NOT EXISTS categories_by_category ON categories(category, number);"
    "CREATE TABLE IF NOT EXISTS library(name TEXT PRIMARY KEY);";

// What every listing shows: programmes that can be played, newest first.
constexpr const char* kListed = " FROM programmes p WHERE p.media IN (SELECT name FROM library)";
constexpr const char* kOrder = " ORDER BY p.year DESC, p.number ASC";

MovieProgramme RowOf(sqlite3_stmt* s) {
    MovieProgramme p;
    p.number = sqlite3_column_int(s, 0);
    p.name = ColumnText(s, 1);
    p.year = sqlite3_column_int(s, 2);
    p.series = sqlite3_column_int(s, 3) != 0;
    p.media = ColumnText(s, 4);
    return p;
}

bool InsertProgramme(sqlite3* db, const MovieProgramme& p) {
    const Statement s = Prepare(db,
                                "INSERT OR IGNORE INTO programmes(number, name, year, series, "
                                "media) VALUES(?1, ?2, ?3, ?4, ?5)");
    if (!s) return false;
    sqlite3_bind_int(s.get(), 1, p.number);
    sqlite3_bind_text(s.get(), 2, p.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s.get(), 3, p.year);
    sqlite3_bind_int(s.get(), 4, p.series ? 1 : 0);
    sqlite3_bind_text(s.get(), 5, p.media.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return false;
    if (sqlite3_changes(db) == 0) return true;  // a row of the owner's own takes the number
    for (const int category : p.categories) {
        const Statement c =
            Prepare(db, "INSERT OR IGNORE INTO categories(number, category) VALUES(?1, ?2)");
        if (!c) return false;
        sqlite3_bind_int(c.get(), 1, p.number);
        sqlite3_bind_int(c.get(), 2, category);
        if (sqlite3_step(c.get()) != SQLITE_DONE) return false;
    }
    return true;
}

bool InsertLibraryItem(sqlite3* db, const std::string& name) {
    const Statement s = Prepare(db, "INSERT OR IGNORE INTO library(name) VALUES(?1)");
    return s && BindTexts(s.get(), {name}) && sqlite3_step(s.get()) == SQLITE_DONE;
}

// "%word%" for LIKE, with the wildcards of the word itself escaped.
std::string LikePattern(const std::string& word) {
    std::string pattern = "%";
    for (const char c : word) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

}  // namespace

MovieStore::MovieStore(const std::string& path) {
    db_ = sqlite::Open(path, kSchema, &error_);
}

MovieStore::~MovieStore() {
    sqlite3_close(db_);
}

bool MovieStore::Reseed(const std::vector<MovieProgramme>& seed,
                        const std::vector<std::string>& library_items) {
    std::lock_guard lock(mutex_);
    if (!db_ || !Exec(db_, "BEGIN IMMEDIATE")) return false;
    bool ok = Exec(db_,
                   "DELETE FROM categories WHERE number IN"
                   " (SELECT number FROM programmes WHERE origin = 'seed');"
                   "DELETE FROM programmes WHERE origin = 'seed'; DELETE FROM library;");
    for (size_t i = 0; ok && i < seed.size(); ++i) ok = InsertProgramme(db_, seed[i]);
    for (size_t i = 0; ok && i < library_items.size(); ++i)
        ok = InsertLibraryItem(db_, library_items[i]);
    if (!ok) error_ = sqlite3_errmsg(db_);
    return Exec(db_, ok ? "COMMIT" : "ROLLBACK") && ok;
}

long long MovieStore::Pages(long long total) {
    return total <= 0 ? 1 : (total + kPageSize - 1) / kPageSize;
}

MovieListing MovieStore::Listing(const std::string& where, const std::vector<std::string>& texts,
                                 long long page) const {
    MovieListing listing;
    std::lock_guard lock(mutex_);
    const Statement count = Prepare(db_, std::string("SELECT COUNT(*)") + kListed + where);
    if (!count || !BindTexts(count.get(), texts) || sqlite3_step(count.get()) != SQLITE_ROW)
        return listing;
    listing.total = sqlite3_column_int64(count.get(), 0);
    if (page < 1 || page > Pages(listing.total)) return listing;
    const Statement rows =
        Prepare(db_, std::string("SELECT p.number, p.name, p.year, p.series, p.media") + kListed +
                         where + kOrder + " LIMIT " + std::to_string(kPageSize) + " OFFSET " +
                         std::to_string((page - 1) * kPageSize));
    if (!rows || !BindTexts(rows.get(), texts)) return listing;
    while (sqlite3_step(rows.get()) == SQLITE_ROW) listing.programmes.push_back(RowOf(rows.get()));
    for (auto& p : listing.programmes) p.categories = CategoriesLocked(p.number);
    return listing;
}

MovieListing MovieStore::Category(int category, long long page) const {
    if (category == kLatestCategory) return Listing("", {}, page);
    return Listing(" AND p.number IN (SELECT number FROM categories WHERE category = " +
                       std::to_string(category) + ")",
                   {}, page);
}

MovieListing MovieStore::Search(const std::vector<std::string>& words, long long page) const {
    if (words.empty()) return {};
    std::string where;
    std::vector<std::string> patterns;
    for (const auto& w : words) {
        patterns.push_back(LikePattern(w));
        where += " AND p.name LIKE ?" + std::to_string(patterns.size()) + " ESCAPE '\\'";
    }
    return Listing(where, patterns, page);
}

std::optional<MovieProgramme> MovieStore::Find(int number) const {
    std::lock_guard lock(mutex_);
    const Statement s = Prepare(db_, std::string("SELECT p.number, p.name, p.year, p.series,"
                                                 " p.media") +
                                         kListed + " AND p.number = " + std::to_string(number));
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    MovieProgramme p = RowOf(s.get());
    p.categories = CategoriesLocked(p.number);
    return p;
}

std::vector<int> MovieStore::CategoriesLocked(int number) const {
    std::vector<int> categories;
    const Statement s =
        Prepare(db_, "SELECT category FROM categories WHERE number = " + std::to_string(number) +
                         " ORDER BY category");
    while (s && sqlite3_step(s.get()) == SQLITE_ROW)
        categories.push_back(sqlite3_column_int(s.get(), 0));
    return categories;
}

}  // namespace xl::cloud
