/*
 * Seeds the curated table from compiled-in records and the advanced table from an optional
 * semicolon file, writes popularity scores, and serves catalogue reads. Each write here runs
 * inside a Transaction and calls catalog_changed or customs_changed before commit, which drops the
 * caches and takes a new generation. all_objects and advanced_coordinates rebuild their caches
 * under lock_ when they are empty. get_object searches the curated, then the custom, then the
 * advanced table.
 */
#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "common/numfmt.h"
#include "common/text.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "data/adv_popularity_data.h"
#include "data/catalog_data.h"
#include "store/advanced_csv.h"
#include "store/database.h"
#include "store/statement.h"

namespace gw {
namespace {

// Catalogue generations, counted over every Database of the process so that none repeats.
std::atomic<long long> generation_counter{0};

// An absent value becomes JSON null, so the column is bound as null rather than skipped.
template <typename T>
Json or_null(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// The Messier number of a curated record, absent for the others.
std::optional<long long> messier_number(const Json& rec) {
    // Only text of the form "M" plus digits counts: "M31" gives parse_int("31"), while "M", "NGC
    // 224" or a non-string give absent.
    const Json& m = rec["messier"];
    if (!m.is_string()) return std::nullopt;
    const auto& text = m.get_ref<const std::string&>();
    if (text.size() < 2 || text[0] != 'M') return std::nullopt;
    return parse_int(std::string_view(text).substr(1));
}

std::string read_whole_file(const std::filesystem::path& p) {
    // Opened in binary mode so the bytes reach the UTF-8 check unchanged; a directory or
    // unopenable path throws instead of yielding empty text.
    std::ifstream in(p, std::ios::binary);
    if (!in.is_open() || std::filesystem::is_directory(p))
        throw std::runtime_error("cannot read the advanced catalogue file " + utf8_of(p));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() after the read reports an I/O failure; reaching end of file alone is not an error.
    if (in.bad()) throw std::runtime_error("cannot read the advanced catalogue file " + utf8_of(p));
    return text;
}

}  // namespace

void Database::seed_catalog() {
    const auto& records = rows();
    Transaction tx(*this);
    const Json n = query_one("SELECT COUNT(*) AS n FROM objects")["n"];
    // Seeding is skipped once the table holds at least as many rows as there are compiled records,
    // e.g. 110 rows for 110 records; the uncommitted Transaction then rolls back an empty
    // savepoint.
    if (n.get<long long>() >= static_cast<long long>(records.size())) return;
    // OR IGNORE keeps any row whose id already exists, so a partly seeded table is filled in
    // without overwriting anything.
    Statement st(conn_,
                 "INSERT OR IGNORE INTO objects (id, primary_name, messier, ngcic, other, otype, "
                 "ra_hours, dec_deg, vmag, size_am, constellation, distance, wiki, blurb, search, "
                 "popularity) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const auto& r : records) {
        st.bind_all({r.id, r.primary, r.messier, r.ngcic, r.other, r.type, r.ra_hours, r.dec_deg,
                     or_null(r.mag), r.size, r.constellation, or_null(r.distance), or_null(r.wiki),
                     r.blurb, r.search, r.popularity});
        st.run();
        // Reset after each run so one prepared statement serves every record.
        st.reset();
    }
    catalog_changed();
    tx.commit();
}

void Database::seed_advanced_catalog() {
    std::error_code ec;
    // A missing file, or an error while checking for it, leaves the advanced table as it is
    // without failing the opening.
    if (!std::filesystem::exists(paths_.advanced_csv, ec)) return;
    // The file is read and parsed without the lock; only the insert needs the connection.
    const std::string text = read_whole_file(paths_.advanced_csv);
    if (!is_valid_utf8(text))
        throw std::runtime_error("the advanced catalogue file " + utf8_of(paths_.advanced_csv) +
                                 " is not valid UTF-8");
    // Compared with the count of non-comment, non-blank lines: a file with 500 data lines and a
    // table with 500 rows is not parsed again.
    if (advanced_count() >= static_cast<long long>(csv_adv_count(text))) return;
    const auto parsed = parse_advanced_csv(text);

    Transaction tx(*this);
    Statement st(conn_,
                 "INSERT OR IGNORE INTO advanced_objects (id, primary_name, messier, ngcic, other, "
                 "otype, ra_hours, dec_deg, vmag, size_am, constellation, distance, wiki, blurb, "
                 "search) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const auto& row : parsed) {
        for (std::size_t i = 0; i < ADV_FIELD_COUNT; ++i) {
            // Statement parameters are numbered from 1, so field i goes to parameter i + 1.
            const int index = static_cast<int>(i) + 1;
            // Positions 6, 7 and 8 are ra_hours, dec_deg and vmag in ADV_COLUMNS; they bind the
            // parsed numbers, null when empty, and the other fields bind their text verbatim.
            if (i == 6)
                st.bind(index, or_null(row.ra_hours));
            else if (i == 7)
                st.bind(index, or_null(row.dec_deg));
            else if (i == 8)
                st.bind(index, or_null(row.vmag));
            else
                st.bind(index, row.fields[i]);
        }
        st.run();
        st.reset();
    }
    catalog_changed();
    tx.commit();
}

long long Database::apply_popularity() {
    Transaction tx(*this);
    Statement curated(conn_, "UPDATE objects SET popularity = ? WHERE id = ?");
    // Each listed id gets its score; an id with no row updates nothing and causes no error.
    for (const auto& e : POPULARITY) {
        curated.bind_all({e.score, std::string(e.id)});
        curated.run();
        curated.reset();
    }
    Statement advanced(conn_, "UPDATE advanced_objects SET popularity = ? WHERE id = ?");
    for (const auto& e : ADV_POPULARITY) {
        advanced.bind_all({e.score, std::string(e.id)});
        advanced.run();
        advanced.reset();
    }
    catalog_changed();
    tx.commit();
    // The count of score entries in both lists, not the number of rows actually changed.
    return static_cast<long long>(POPULARITY.size() + ADV_POPULARITY.size());
}

Json Database::all_objects(bool advanced) {
    // The lock keeps the cache check, rebuild and copy consistent with catalog_changed.
    std::lock_guard hold(lock_);
    Json out = customs();

    // The curated table changes only when it is seeded or scored; its ordered records are kept.
    if (!curated_cache_) {
        Json curated = query("SELECT * FROM objects ORDER BY id");
        std::vector<std::pair<std::optional<long long>, Json*>> order;
        order.reserve(curated.size());
        // The pointers stay valid because curated is not resized after this loop.
        for (auto& rec : curated) order.emplace_back(messier_number(rec), &rec);
        // Messier objects by number first, then the others in id order (already sorted by the
        // query).
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            // Messier records sort before the others and by number among themselves; two
            // non-Messier records compare equal, so stable_sort keeps their query order by id. For
            // example, M1 comes before M31 whatever their ids.
            if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
            return a.first.has_value() && *a.first < *b.first;
        });
        Json sorted = Json::array();
        // Moving out of curated is fine because it is discarded once the cache is set.
        for (auto& [num, rec] : order) sorted.push_back(std::move(*rec));
        curated_cache_ = std::move(sorted);
    }
    // Custom targets come first, then the cached curated records, copied so the cache stays
    // intact.
    for (const Json& rec : *curated_cache_) out.push_back(rec);

    if (advanced) {
        // Advanced rows are read fresh on each call and marked with _adv so callers can tell them
        // apart.
        Statement st(conn_, "SELECT * FROM advanced_objects ORDER BY id");
        while (st.step()) {
            Json rec = st.row();
            rec["_adv"] = true;
            out.push_back(std::move(rec));
        }
    }
    return out;
}

// The caches are dropped inside the writing transaction, under the lock: a reader either sees the
// old rows with the old generation or rebuilds. A transaction that is rolled back afterwards
// costs one rebuild, never a stale answer.
void Database::catalog_changed() {
    std::lock_guard hold(lock_);
    curated_cache_.reset();
    advanced_coordinates_.reset();
    // The counter is shared by every Database in the process, so no two generations are ever
    // equal.
    catalog_generation_ = ++generation_counter;
}

void Database::customs_changed() {
    std::lock_guard hold(lock_);
    // The custom rows are never cached, since all_objects reads them on every call; only the
    // generation moves.
    catalog_generation_ = ++generation_counter;
}

std::shared_ptr<const AdvancedCoordinateList> Database::advanced_coordinates() {
    std::lock_guard hold(lock_);
    // Callers holding an earlier list keep it alive after catalog_changed resets the member.
    if (advanced_coordinates_) return advanced_coordinates_;
    auto list = std::make_shared<AdvancedCoordinateList>();
    Statement st(conn_,
                 "SELECT id, ra_hours, dec_deg, vmag, otype, popularity FROM advanced_objects "
                 "ORDER BY id");
    while (st.step())
        list->push_back(
            {st.column(0), st.column(1), st.column(2), st.column(3), st.column(4), st.column(5)});
    advanced_coordinates_ = std::move(list);
    return advanced_coordinates_;
}

long long Database::advanced_count() {
    // query_one takes the lock itself.
    return query_one("SELECT COUNT(*) AS n FROM advanced_objects")["n"].get<long long>();
}

std::optional<Json> Database::get_object(const std::string& oid) {
    std::lock_guard hold(lock_);
    Json rec = query_one("SELECT * FROM objects WHERE id = ?", {oid});
    // A curated match is returned as stored.
    if (!rec.is_null()) return rec;
    rec = query_one("SELECT * FROM custom_objects WHERE id = ?", {oid});
    if (rec.is_null()) rec = query_one("SELECT * FROM advanced_objects WHERE id = ?", {oid});
    if (rec.is_null()) return std::nullopt;
    // Custom and advanced records lacking these keys get empty text or null, so each result
    // carries the same keys.
    for (const char* key : {"messier", "ngcic", "other"})
        if (!rec.contains(key)) rec[key] = "";
    for (const char* key : {"distance", "wiki"})
        if (!rec.contains(key)) rec[key] = nullptr;
    return rec;
}

std::string Database::add_custom(const Json& d) {
    auto lowered = [&](const char* key) {
        const auto it = d.find(key);
        // A missing or non-text member gives empty text, which the search parts below drop.
        return it != d.end() && it->is_string() ? unicode_lower(it->get<std::string>())
                                                : std::string();
    };
    auto text_or_empty = [&](const char* key) {
        const auto it = d.find(key);
        return it != d.end() && is_truthy(*it) ? *it : Json("");
    };
    auto value_or = [&](const char* key, Json fallback) {
        const auto it = d.find(key);
        return it != d.end() ? *it : fallback;
    };
    const Json id = value_or("id", nullptr);
    if (!id.is_string()) throw std::invalid_argument("add_custom needs a text id");

    std::vector<std::string> parts;
    // The search text joins the lowercased name and type, "custom" and the id. For {id: "c1",
    // primary_name: "My Neb"} it is "my neb | custom | c1", while the stored otype falls back to
    // "galaxy".
    for (std::string part :
         {lowered("primary_name"), lowered("otype"), std::string("custom"), id.get<std::string>()})
        if (!part.empty()) parts.push_back(std::move(part));

    Transaction tx(*this);
    // OR REPLACE lets a custom target with an existing id overwrite the earlier row.
    execute(
        "INSERT OR REPLACE INTO custom_objects (id, primary_name, otype, ra_hours, dec_deg, "
        "vmag, size_am, constellation, blurb, search) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, value_or("primary_name", nullptr), value_or("otype", "galaxy"),
         value_or("ra_hours", nullptr), value_or("dec_deg", nullptr), value_or("vmag", nullptr),
         text_or_empty("size_am"), text_or_empty("constellation"), text_or_empty("blurb"),
         join(parts, " | ")});
    customs_changed();
    tx.commit();
    return id.get<std::string>();
}

void Database::delete_custom(const std::string& cid) {
    Transaction tx(*this);
    execute("DELETE FROM custom_objects WHERE id = ?", {cid});
    // The generation moves even when no row had this id.
    customs_changed();
    tx.commit();
}

Json Database::customs() {
    return query("SELECT * FROM custom_objects ORDER BY primary_name");
}

bool Database::is_custom(const std::string& cid) {
    return !query_one("SELECT 1 AS hit FROM custom_objects WHERE id = ?", {cid}).is_null();
}

}  // namespace gw
