/*
 * Keeps the programmes, their categories and the names of the present library items in three
 * tables, and reads them back page by page. The constructor brings the schema up to date and
 * Reseed then fills the tables; both leave their error text in error_. Category and Search only
 * build a condition and its parameters, and Listing does the counting, paging and reading for
 * both. Every read of programmes starts from kListed, so one whose library item is gone stays
 * hidden even while its row exists.
 */
#include "cloud/movie/movie_store.h"

#include "cloud/movie/movie_categories.h"
#include "cloud/store/schema_migration.h"
#include "cloud/store/seed_once.h"
#include "platform/md5.h"

namespace xl::cloud {
namespace {

// The origin column defaults to 'seed' and InsertProgramme does not name it, which is how Reseed
// recognises its own rows. The extra index leads with the category because the primary key leads
// with the number and does not help to find a category's programmes.
constexpr SchemaStep kSchema[] = {
    {"CREATE TABLE IF NOT EXISTS programmes(number BIGINT PRIMARY KEY, name TEXT NOT NULL,"
     " year BIGINT NOT NULL, series BIGINT NOT NULL, media TEXT NOT NULL,"
     " origin TEXT NOT NULL DEFAULT 'seed');"
     "CREATE TABLE IF NOT EXISTS categories(number BIGINT NOT NULL, category BIGINT NOT NULL,"
     " PRIMARY KEY(number, category));"
     "CREATE INDEX IF NOT EXISTS categories_by_category ON categories(category, number);"
     "CREATE TABLE IF NOT EXISTS library(name TEXT PRIMARY KEY);"},
};

// What every listing shows: programmes that can be played, newest first.
constexpr const char* kListed = " FROM programmes p WHERE p.media IN (SELECT name FROM library)";
// The number settles the order within a year. Without it, rows of equal year could change places
// between queries and show up on two pages or on none.
constexpr const char* kOrder = " ORDER BY p.year DESC, p.number ASC";
// RowOf reads these columns by position, so both have to change together.
constexpr const char* kColumns = "SELECT p.number, p.name, p.year, p.series, p.media";

// Leaves categories empty; Listing and Find fill them with a query of their own.
MovieProgramme RowOf(const SqlRow& row) {
    MovieProgramme p;
    p.number = static_cast<int>(row.Int(0));
    p.name = row.Text(1);
    p.year = static_cast<int>(row.Int(2));
    p.series = row.Int(3) != 0;
    p.media = row.Text(4);
    return p;
}

// False only when a statement fails. A number already taken counts as success and leaves that row
// and its categories alone, so of two seed programmes with one number the first stays.
bool InsertProgramme(SqlSession& s, const MovieProgramme& p) {
    const std::int64_t number = p.number;
    const SqlResult put = s.Run(
        "INSERT INTO programmes(number, name, year, series, media) VALUES($1, $2, $3, $4, $5)"
        " ON CONFLICT(number) DO NOTHING",
        {number, p.name, std::int64_t{p.year}, std::int64_t{p.series ? 1 : 0}, p.media});
    if (!put) return false;
    if (put.changed == 0) return true;  // a row of the owner's own takes the number
    for (const int category : p.categories)
        if (!s.Run("INSERT INTO categories(number, category) VALUES($1, $2)"
                   " ON CONFLICT(number, category) DO NOTHING",
                   {number, std::int64_t{category}}))
            return false;
    return true;
}

// What the seed rows are made from, in a form that changes whenever they would.
std::string SeedDigest(const std::vector<MovieProgramme>& seed,
                       const std::vector<std::string>& library_items) {
    std::string all;
    for (const auto& p : seed) {
        // The separators keep neighbouring fields apart, so "ab" before "c" differs from "a"
        // before "bc". With | for 0x1F, film 7 named A of 2010 playing m in categories 1 and 3
        // gives 7|A|2010|0|m|1|3, closed by 0x1E.
        all += std::to_string(p.number) + '\x1f' + p.name + '\x1f' + std::to_string(p.year) +
               '\x1f' + (p.series ? "1" : "0") + '\x1f' + p.media;
        for (const int c : p.categories) all.append("\x1f").append(std::to_string(c));
        all += '\x1e';
    }
    for (const auto& item : library_items) all.append(item).append("\x1e");
    return Md5Hex(all);
}

// "%word%" for LIKE, with the wildcards of the word itself escaped.
std::string LikePattern(const std::string& word) {
    // "50%_a" becomes "%50\%\_a%". The backslash works as an escape only together with the ESCAPE
    // clause that Search adds.
    std::string pattern = "%";
    for (const char c : word) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

}  // namespace

// A null database leaves ok_ false and error_ empty, so the reason has to come from whoever failed
// to open it.
MovieStore::MovieStore(std::shared_ptr<Database> db) : db_(std::move(db)) {
    ok_ = db_ && MigrateSchema(*db_, "movies", kSchema, &error_);
}

bool MovieStore::Reseed(const std::vector<MovieProgramme>& seed,
                        const std::vector<std::string>& library_items) {
    if (!ok_) return false;
    return SeedOnce(
        *db_, "movies", SeedDigest(seed, library_items),
        [&](SqlSession& s) {
            // Categories go first: their rows are found through the seed programmes, which the
            // next statement deletes.
            if (!s.Run("DELETE FROM categories WHERE number IN"
                       " (SELECT number FROM programmes WHERE origin = 'seed')") ||
                !s.Run("DELETE FROM programmes WHERE origin = 'seed'") ||
                !s.Run("DELETE FROM library"))
                return false;
            for (const auto& p : seed)
                if (!InsertProgramme(s, p)) return false;
            for (const auto& item : library_items)
                if (!s.Run("INSERT INTO library(name) VALUES($1) ON CONFLICT(name) DO NOTHING",
                           {item}))
                    return false;
            return true;
        },
        &error_);
}

long long MovieStore::Pages(long long total) {
    // Rounds up: 20 programmes fill (20 + 9) / 10 = 2 pages and 21 fill 3.
    return total <= 0 ? 1 : (total + kPageSize - 1) / kPageSize;
}

// where is pasted into the SQL as it is, so it may hold only fixed text and placeholders numbered
// from $1; values from a request belong in params.
MovieListing MovieStore::Listing(const std::string& where, const SqlParams& params,
                                 long long page) const {
    MovieListing listing;
    const SqlResult count = db_->Run(std::string("SELECT COUNT(*)") + kListed + where, params);
    if (count.rows.empty()) return listing;
    listing.total = count.rows[0].Int(0);
    // Returns with the total set, so the caller can still tell how many pages there are. The check
    // also bounds the page before the offset is worked out from it.
    if (page < 1 || page > Pages(listing.total)) return listing;
    SqlParams paged = params;
    // Appended, not added: GCC 12 at -O3 warns falsely (-Wrestrict) on "x" + std::to_string(n).
    std::string limit = "$";
    // LIMIT and OFFSET take the next two placeholders: after two search words they are $3 and $4.
    // Both numbers are taken before paged grows.
    limit.append(std::to_string(paged.size() + 1));
    std::string offset = "$";
    offset.append(std::to_string(paged.size() + 2));
    paged.emplace_back(std::int64_t{kPageSize});
    // Page 3 skips 20 rows.
    paged.emplace_back(std::int64_t{(page - 1) * kPageSize});
    const SqlResult rows = db_->Run(
        std::string(kColumns) + kListed + where + kOrder + " LIMIT " + limit + " OFFSET " + offset,
        paged);
    for (const auto& row : rows.rows) listing.programmes.push_back(RowOf(row));
    // One more query for each programme, at most ten a page.
    for (auto& p : listing.programmes) p.categories = Categories(p.number);
    return listing;
}

MovieListing MovieStore::Category(int category, long long page) const {
    if (category == kLatestCategory) return Listing("", {}, page);
    return Listing(" AND p.number IN (SELECT number FROM categories WHERE category = $1)",
                   {std::int64_t{category}}, page);
}

// SQLite's LIKE ignores the case of ASCII letters; PostgreSQL's ILIKE does the same for them.
MovieListing MovieStore::Search(const std::vector<std::string>& words, long long page) const {
    // No words would mean no condition, and so the whole catalogue.
    if (words.empty()) return {};
    const char* like = db_->Kind() == Engine::kPostgres ? " ILIKE $" : " LIKE $";
    std::string where;
    SqlParams patterns;
    for (const auto& w : words) {
        // Added first, so that size() is this word's placeholder number: the first word is $1. The
        // terms are joined by AND, in any order within the name.
        patterns.emplace_back(LikePattern(w));
        where += std::string(" AND p.name").append(like).append(std::to_string(patterns.size())) +
                 " ESCAPE '\\'";
    }
    return Listing(where, patterns, page);
}

// Goes through kListed as well, so a number that no listing shows is not found here either.
std::optional<MovieProgramme> MovieStore::Find(int number) const {
    const SqlResult r =
        db_->Run(std::string(kColumns) + kListed + " AND p.number = $1", {std::int64_t{number}});
    if (r.rows.empty()) return std::nullopt;
    MovieProgramme p = RowOf(r.rows[0]);
    p.categories = Categories(p.number);
    return p;
}

std::vector<int> MovieStore::Categories(int number) const {
    std::vector<int> categories;
    const SqlResult r =
        db_->Run("SELECT category FROM categories WHERE number = $1 ORDER BY category",
                 {std::int64_t{number}});
    for (const auto& row : r.rows) categories.push_back(static_cast<int>(row.Int(0)));
    return categories;
}

}  // namespace xl::cloud
