/*
 * Builds a Resolver from a catalogue JSON array and matches frames to its rows. normalize_row
 * copies each record into a fixed set of keys, using fallbacks for the primary name, type and
 * size. build_catalog_index splits the name fields into name keys, and the first row to claim a
 * key keeps it. build_resolver adds an id-to-row lookup, the rows with numeric coordinates, and
 * the key positions sorted by text. resolve_object tries an exact key for each hint token, then a
 * prefix match, then the nearest placed row within MATCH_RADIUS_DEG.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

#include "archive/fits_tokens.h"
#include "archive/imglib.h"
#include "common/unicode.h"

namespace gw {
namespace {

// A record's field as text: text as it is, numbers as JSON writes them, anything else empty.
std::string field_text(const Json& rec, const char* key) {
    const auto it = rec.find(key);
    if (it == rec.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    // true becomes "True" and false becomes empty. Numbers take their JSON text, so 42 gives "42".
    if (it->is_boolean()) return it->get<bool>() ? "True" : "";
    return it->dump();
}

// The first of two fields that is present and not empty (zero, false and "" count as empty).
Json first_truthy(const Json& rec, const char* key, const char* fallback) {
    const auto it = rec.find(key);
    if (it != rec.end() && is_truthy(*it)) return *it;
    const auto alt = rec.find(fallback);
    if (alt != rec.end() && is_truthy(*alt)) return *alt;
    // When neither field is truthy, the present key's own value is kept (0 or "" for example),
    // then the fallback's, else null.
    return it != rec.end() ? *it : (alt != rec.end() ? *alt : Json(nullptr));
}

Json field(const Json& rec, const char* key) {
    const auto it = rec.find(key);
    return it == rec.end() ? Json(nullptr) : *it;
}

// Words every custom target's search text carries besides its name: its type and "custom".
// Taken as keys they would catch any frame whose name holds them ("Andromeda Galaxy" would go
// to the first custom galaxy instead of M31), so a custom row's search text never gives them.
constexpr std::array<std::string_view, 9> GENERIC_KEYS{
    "galaxy",     "globular", "open_cluster", "nebula", "planetary", "supernova_remnant",
    "star_cloud", "asterism", "custom"};

bool is_generic_key(std::string_view key) {
    return std::find(GENERIC_KEYS.begin(), GENERIC_KEYS.end(), key) != GENERIC_KEYS.end();
}

// Custom targets come from their own table, which has no designation columns; their ids are
// "u_" followed by a generated id.
bool is_custom_record(const Json& rec) {
    if (!rec.is_object()) return false;
    const auto id = rec.find("id");
    if (id != rec.end() && id->is_string() && id->get_ref<const std::string&>().starts_with("u_"))
        return true;
    // A record with none of messier, _adv or primary also counts as custom, whatever its id.
    return !rec.contains("messier") && !rec.contains("_adv") && !rec.contains("primary");
}

// Splits text on '|', '/' and ','. "M 31|Andromeda" gives two pieces, each reduced to its name
// key. A key is kept only if it has at least 2 characters, is not generic when skipping, and is
// not already present. keys records the order of entry, which the prefix pass uses to break ties.
void add_keys(CatalogIndex& index, const std::string& text, const std::string& id,
              bool skip_generic) {
    std::size_t start = 0;
    // The loop runs while start equals the size too, so a trailing empty piece is visited and then
    // dropped by the length check.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("|/,", start);
        if (end == std::string::npos) end = text.size();
        std::string key = name_key(std::string_view(text).substr(start, end - start));
        if (char_count(key) >= 2 && !(skip_generic && is_generic_key(key)) &&
            !index.ids.contains(key)) {
            index.ids.emplace(key, id);
            index.keys.push_back(std::move(key));
        }
        start = end + 1;
    }
}

constexpr double DEG = std::numbers::pi / 180.0;

}  // namespace

Json normalize_row(const Json& rec) {
    Json row = Json::object();
    row["id"] = field(rec, "id");
    row["primary_name"] = first_truthy(rec, "primary_name", "primary");
    row["messier"] = field(rec, "messier");
    row["ngcic"] = field(rec, "ngcic");
    row["other"] = field(rec, "other");
    row["otype"] = first_truthy(rec, "otype", "type");
    row["size_am"] = first_truthy(rec, "size_am", "size");
    row["ra_hours"] = field(rec, "ra_hours");
    row["dec_deg"] = field(rec, "dec_deg");
    row["search"] = field(rec, "search");
    return row;
}

Json normalize_catalog(const Json& catalog) {
    Json rows = Json::array();
    if (!catalog.is_array()) return rows;
    for (const auto& rec : catalog)
        if (rec.is_object()) rows.push_back(normalize_row(rec));
    return rows;
}

CatalogIndex build_catalog_index(const Json& catalog) {
    CatalogIndex index;
    if (!catalog.is_array()) return index;
    for (const auto& rec : catalog) {
        if (!rec.is_object()) continue;
        const bool custom = is_custom_record(rec);
        const Json row = normalize_row(rec);
        const std::string id = field_text(row, "id");
        // Field order decides which field of a row claims a shared key first. Generic words are
        // dropped only from a custom row's search text.
        for (const char* name : {"messier", "ngcic", "other", "primary_name", "search", "id"}) {
            if (!is_truthy(row[name])) continue;
            add_keys(index, field_text(row, name), id,
                     custom && std::string_view(name) == "search");
        }
    }
    return index;
}

std::shared_ptr<const Resolver> build_resolver(const Json& catalog) {
    auto r = std::make_shared<Resolver>();
    r->rows = normalize_catalog(catalog);
    r->index = build_catalog_index(catalog);
    for (std::size_t i = 0; i < r->rows.size(); ++i) {
        const Json& row = r->rows[i];
        // For duplicate ids, emplace keeps the first row.
        r->row_of_id.emplace(field_text(row, "id"), i);
        if (row["ra_hours"].is_number() && row["dec_deg"].is_number()) {
            // placed and placed_at run in parallel: the row index and its coordinates.
            r->placed.push_back(i);
            r->placed_at.emplace_back(row["ra_hours"].get<double>(), row["dec_deg"].get<double>());
        }
    }
    // by_text holds key positions sorted by key text, so keys that share a prefix sit together for
    // the lower_bound in resolve_object.
    r->by_text.resize(r->index.keys.size());
    for (std::size_t i = 0; i < r->by_text.size(); ++i) r->by_text[i] = i;
    std::sort(r->by_text.begin(), r->by_text.end(),
              [&](std::size_t a, std::size_t b) { return r->index.keys[a] < r->index.keys[b]; });
    return r;
}

// Spherical law of cosines. RA hours are multiplied by 15 to give degrees. Identical points give c
// = 1 and a distance of 0.
double angular_dist(double ra1_hours, double dec1_deg, double ra2_hours, double dec2_deg) {
    const double d1 = dec1_deg * DEG;
    const double d2 = dec2_deg * DEG;
    const double dra = 15.0 * (ra1_hours - ra2_hours) * DEG;
    double c = std::sin(d1) * std::sin(d2) + std::cos(d1) * std::cos(d2) * std::cos(dra);
    // Rounding can push c just past ±1, where acos would return NaN.
    c = std::clamp(c, -1.0, 1.0);
    return std::acos(c) / DEG;
}

std::optional<Json> resolve_object(const Resolver& r, const std::optional<std::string>& hint,
                                   std::optional<double> ra_hours, std::optional<double> dec_deg) {
    // An empty catalogue resolves nothing, even from coordinates.
    if (r.rows.empty()) return std::nullopt;
    auto row_of = [&](const std::string& id) -> std::optional<Json> {
        const auto it = r.row_of_id.find(id);
        if (it == r.row_of_id.end()) return std::nullopt;
        return r.rows[it->second];
    };
    if (hint && !hint->empty()) {
        // Exact pass: the first token, in token order, whose name key is indexed wins.
        const auto tokens = extract_object_tokens(Json(*hint));
        for (const auto& token : tokens) {
            const auto it = r.index.ids.find(name_key(token));
            if (it != r.index.ids.end()) return row_of(it->second);
        }
        // Prefix pass: the longest key that begins with the first token that begins any key;
        // among equally long keys the one entered first.
        for (const auto& token : tokens) {
            // Tokens shorter than 3 characters are skipped. The token is compared as it stands,
            // without name_key.
            if (char_count(token) < 3) continue;
            auto it = std::lower_bound(
                r.by_text.begin(), r.by_text.end(), token,
                [&](std::size_t k, const std::string& t) { return r.index.keys[k] < t; });
            std::optional<std::size_t> best;
            std::size_t best_len = 0;
            for (; it != r.by_text.end() && r.index.keys[*it].starts_with(token); ++it) {
                const std::size_t len = char_count(r.index.keys[*it]);
                // Ties in length go to the lower key position, which is the key entered first.
                if (!best || len > best_len || (len == best_len && *it < *best)) {
                    best = *it;
                    best_len = len;
                }
            }
            if (best) return row_of(r.index.ids.at(r.index.keys[*best]));
        }
    }
    // Reached only when the hint matched nothing. The nearest placed row wins, and on equal
    // distance the first placed row is kept.
    if (ra_hours && dec_deg) {
        std::optional<std::size_t> best;
        double best_dist = 0.0;
        for (std::size_t k = 0; k < r.placed.size(); ++k) {
            const auto [ra, dec] = r.placed_at[k];
            const double d = angular_dist(*ra_hours, *dec_deg, ra, dec);
            if (!best || d < best_dist) {
                best = r.placed[k];
                best_dist = d;
            }
        }
        if (best && best_dist <= MATCH_RADIUS_DEG) return r.rows[*best];
    }
    return std::nullopt;
}

std::optional<Json> resolve_object(const Json& catalog, const std::optional<std::string>& hint,
                                   std::optional<double> ra_hours, std::optional<double> dec_deg) {
    // Builds a fresh resolver for every call.
    return resolve_object(*build_resolver(catalog), hint, ra_hours, dec_deg);
}

std::string designation_of(const std::optional<Json>& row, const Json& image) {
    // With no row, the designation is the image's object_name, or empty when image is not an
    // object.
    if (!row) return image.is_object() ? field_text(image, "object_name") : std::string();
    if (is_truthy(field(*row, "messier"))) return field_text(*row, "messier");
    if (is_truthy(field(*row, "ngcic"))) {
        const std::string ngcic = field_text(*row, "ngcic");
        // Keeps the part before the first '/', so "NGC 6523/6526" gives "NGC 6523"; text without
        // '/' is kept whole.
        return ngcic.substr(0, ngcic.find('/'));
    }
    return field_text(*row, "primary_name");
}

}  // namespace gw
