#pragma once
// The archive's reasoning about objects and sessions: resolving a frame to a catalogue object,
// the sessions of an object's frames and the library's groups. Pure functions over records.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json.h"
#include "store/image_table.h"
#include "store/name_key.h"

namespace gw {

class Database;

inline constexpr double SESSION_GAP_H = 12.0;  // a gap this long starts a new session
inline constexpr double SESSION_GAP_S = SESSION_GAP_H * 3600.0;
inline constexpr double MATCH_RADIUS_DEG = 0.75;  // farthest header position that matches

// name_key (store/name_key.h) is the key under which unresolved names are compared.

// One catalogue record of either shape (database row or curated source form) as the fields
// resolution reads: id, primary_name, messier, ngcic, other, otype, size_am, ra_hours, dec_deg,
// search, in this order; a field the record lacks is null.
Json normalize_row(const Json& rec);
Json normalize_catalog(const Json& catalog);

// Key text -> object id; the first entry of a key wins. `keys` lists the keys in entry order.
struct CatalogIndex {
    std::unordered_map<std::string, std::string> ids;
    std::vector<std::string> keys;
};
CatalogIndex build_catalog_index(const Json& catalog);

// A catalogue prepared for resolution: built once, used for any number of frames.
struct Resolver {
    Json rows = Json::array();  // normalized rows in catalogue order
    CatalogIndex index;
    std::unordered_map<std::string, std::size_t> row_of_id;  // first row of each id
    std::vector<std::size_t> by_text;  // positions in index.keys, sorted by key text
    std::vector<std::size_t> placed;   // rows with both coordinates, in catalogue order
    std::vector<std::pair<double, double>> placed_at;  // their right ascension and declination
};
std::shared_ptr<const Resolver> build_resolver(const Json& catalog);

// The resolver of the database's full catalogue (advanced objects included), rebuilt only
// when the custom targets or the advanced catalogue changed since the last call.
std::shared_ptr<const Resolver> catalog_resolver(Database& db);

// The normalized row a frame resolves to, from its name hint, else from its header position
// within MATCH_RADIUS_DEG; no value when neither matches.
std::optional<Json> resolve_object(const Resolver& resolver, const std::optional<std::string>& hint,
                                   std::optional<double> ra_hours, std::optional<double> dec_deg);
std::optional<Json> resolve_object(const Json& catalog, const std::optional<std::string>& hint,
                                   std::optional<double> ra_hours, std::optional<double> dec_deg);

// Great-circle distance in degrees; right ascensions in hours.
double angular_dist(double ra1_hours, double dec1_deg, double ra2_hours, double dec2_deg);

// Messier designation, else NGC/IC up to its first slash, else the primary name; without a
// row the frame's object_name.
std::string designation_of(const std::optional<Json>& row, const Json& image);

// A frame with a usable date: its time in seconds and where it stands in the caller's list.
struct DatedFrame {
    double t;
    std::size_t at;
};
// The session rule, for every caller: the dated frames put in time order (equal times keep
// their order) and cut wherever SESSION_GAP_S or more passes between two frames; frames without
// a usable date form one last, undated session of their own (not part of this list). Returns
// where each session ends (one past its last frame) in the sorted list.
std::vector<std::size_t> split_sessions(std::vector<DatedFrame>& frames);

// The `start` text of the session a new frame joins, from the object's dates alone (the
// `date_obs` column of `dates`, other columns ignored): the session whose end is nearest to it,
// the earlier on ties; no value when the frame has no usable date (the undated session).
std::optional<std::string> session_start_for(const ImageTable& dates, const Json& new_date);

}  // namespace gw
