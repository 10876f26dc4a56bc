/*
 * Turns each curated row into a record with a derived primary name, search text and popularity,
 * and builds the whole record list once, on the first call of rows().
 */
#include "data/catalog_data.h"

#include <algorithm>
#include <cctype>

namespace gw {
namespace {

// Byte-wise case change through std::tolower and std::toupper, so the result follows the current C
// locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

CatalogRecord catalog_record(const CatalogRow& r) {
    const std::string_view name = r.common_name;
    const std::string_view messier = r.messier;
    const std::string_view ngcic = r.ngcic;
    const std::string_view other = r.other;

    // Only the first of a pair or range ("NGC 650/651") is a name to search by.
    std::vector<std::string_view> names;
    if (!messier.empty()) names.push_back(messier);
    // Only the text before the first '/' is kept; without a '/', find gives npos and the whole
    // value stays.
    if (!ngcic.empty()) names.push_back(ngcic.substr(0, ngcic.find('/')));
    if (!name.empty()) names.push_back(name);

    // Names are lower-cased and joined by " | ", then other and the id, which is not lower-cased:
    // "M 76", "NGC 650/651" and "Little Dumbbell" give "m 76 | ngc 650 | little dumbbell | "
    // followed by the id.
    std::string search;
    for (auto n : names) {
        if (!search.empty()) search += " | ";
        search += lower(n);
    }
    if (!other.empty()) search += " | " + lower(other);
    search += " | ";
    search += r.id;

    CatalogRecord rec;
    rec.id = r.id;
    // The primary name keeps the full NGC/IC text including any '/' part, and only the id fallback
    // is upper-cased.
    rec.primary = !name.empty()      ? std::string(name)
                  : !messier.empty() ? std::string(messier)
                  : !ngcic.empty()   ? std::string(ngcic)
                                     : upper(r.id);
    rec.messier = messier;
    rec.ngcic = ngcic;
    rec.other = other;
    rec.type = r.type;
    rec.ra_hours = r.ra_hours;
    rec.dec_deg = r.dec_deg;
    rec.mag = r.mag;
    rec.size = r.size;
    rec.constellation = r.constellation;
    // A null distance or wiki leaves the optional empty.
    if (r.distance) rec.distance = r.distance;
    if (r.wiki) rec.wiki = r.wiki;
    rec.blurb = r.blurb;
    rec.search = std::move(search);
    rec.popularity = popularity_of(r.id);
    return rec;
}

bool is_type_key(std::string_view key) {
    return std::any_of(TYPE_LABELS.begin(), TYPE_LABELS.end(),
                       [&](const TypeLabel& t) { return t.key == key; });
}

int popularity_of(std::string_view id) {
    for (const auto& e : POPULARITY)
        if (e.id == id) return e.score;
    return 0;
}

const std::vector<CatalogRecord>& rows() {
    // Initialisation of the function-local static is thread-safe by the language rules; if it
    // throws, the next call tries again.
    static const std::vector<CatalogRecord> records = [] {
        std::vector<CatalogRecord> out;
        out.reserve(ROWS.size());
        for (const auto& r : ROWS) out.push_back(catalog_record(r));
        return out;
    }();
    return records;
}

}  // namespace gw
