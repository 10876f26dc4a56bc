#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

struct TypeLabel {
    std::string_view key;
    std::string_view label;
};

// The program's whole vocabulary of object types, with their display labels.
inline constexpr std::array<TypeLabel, 8> TYPE_LABELS{{
    {"globular", "Globular cluster"},
    {"open_cluster", "Open cluster"},
    {"nebula", "Nebula"},
    {"planetary", "Planetary nebula"},
    {"galaxy", "Galaxy"},
    {"supernova_remnant", "Supernova remnant"},
    {"asterism", "Asterism / double star"},
    {"star_cloud", "Star cloud"},
}};

bool is_type_key(std::string_view key);

// One curated row, the 14 columns in their stored order. Empty text is "", null is nullptr
// (distance, wiki) or an empty optional (mag). ROWS is generated from tools/curated_rows.py.
struct CatalogRow {
    const char* id;
    const char* common_name;
    const char* messier;
    const char* ngcic;
    const char* other;
    const char* type;
    double ra_hours;
    double dec_deg;
    std::optional<double> mag;
    const char* size;
    const char* constellation;
    const char* distance;
    const char* wiki;
    const char* blurb;
};

inline constexpr std::size_t CURATED_COUNT = 197;
extern const std::array<CatalogRow, CURATED_COUNT> ROWS;

struct PopularityEntry {
    std::string_view id;
    int score;
};

// Curated id to score, in descending order of score; curated rows without an entry score 0.
// The top ten, the lowest and a few others come from an online target-popularity listing;
// the rest are estimates from each object's magnitude, size, type, names and declination,
// made by tools/popularity.py (which gives the formula) when the table was generated.
inline constexpr std::size_t POPULARITY_COUNT = 193;
extern const std::array<PopularityEntry, POPULARITY_COUNT> POPULARITY;

// Score of a curated id, 0 when it has none.
int popularity_of(std::string_view id);

// A curated object in its source form: the keys the store maps onto its columns
// (primary -> primary_name, type -> otype, mag -> vmag, size -> size_am).
struct CatalogRecord {
    std::string id;
    std::string primary;
    std::string messier;
    std::string ngcic;
    std::string other;
    std::string type;
    double ra_hours = 0;
    double dec_deg = 0;
    std::optional<double> mag;
    std::string size;
    std::string constellation;
    std::optional<std::string> distance;
    std::optional<std::string> wiki;
    std::string blurb;
    std::string search;
    int popularity = 0;
};

// One row as a record: names, primary name, search text and score by the catalogue's rules.
CatalogRecord catalog_record(const CatalogRow& row);

// The curated records in row order, built on the first call and kept for the process.
const std::vector<CatalogRecord>& rows();

}  // namespace gw
