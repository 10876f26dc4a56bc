/*
 * Groups a JSON array of image records into one record per object, keyed by object id or, for
 * frames without one, by "u:" and the name key of the object name. While images are moved into
 * their group, each group gathers a frame count, an exposure sum and type and filter roll-ups.
 * After all images are placed, the earliest and latest date_obs are found, and finish fills in the
 * catalogue fields: from the resolver's row when the id resolves, otherwise from the frames
 * themselves. The groups are then stably sorted by lower-cased display name. The public overloads
 * differ only in whether the input is copied, moved, or resolved against a catalogue built for
 * that call.
 */
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/imglib.h"
#include "archive/imglib_rollup.h"
#include "common/numfmt.h"
#include "common/unicode.h"

namespace gw {
namespace {

using namespace imglib_detail;

// One object's running totals. first and last point at date strings held inside images, so they
// are set only after every image has been pushed, because a later push_back may move the elements.
struct ReferenceGroup {
    std::string object_id;  // empty for unresolved frames
    Json images = Json::array();
    long long n = 0;
    double exposure = 0.0;
    Json types = Json::object();
    Json filters = Json::object();
    const std::string* first = nullptr;
    const std::string* last = nullptr;
};

// Returns the first non-null value of key across the images in order, or null when no image has
// one.
Json first_with(const Json& images, const char* key) {
    for (const auto& image : images) {
        const auto it = image.find(key);
        if (it != image.end() && !it->is_null()) return *it;
    }
    return nullptr;
}

Json finish(ReferenceGroup& g, const Resolver& resolver) {
    Json out = Json::object();
    out["object_id"] = g.object_id.empty() ? Json(nullptr) : Json(g.object_id);
    const auto found =
        g.object_id.empty() ? resolver.row_of_id.end() : resolver.row_of_id.find(g.object_id);
    if (found != resolver.row_of_id.end()) {
        const Json& row = resolver.rows[found->second];
        const std::string& primary = text_field(row, "primary_name");
        // A catalogue row with an empty primary_name is shown under its object id.
        out["name"] = primary.empty() ? g.object_id : primary;
        out["designation"] = designation_of(row, Json::object());
        out["otype"] = row["otype"];
        out["size_am"] = row["size_am"];
        out["ra_hours"] = row["ra_hours"];
        out["dec_deg"] = row["dec_deg"];
    } else {
        // Every group holds at least one image, because a group is created only when an image is
        // added to it.
        const Json& head = g.images.front();
        const std::string& name = text_field(head, "object_name");
        out["name"] = name.empty() ? std::string("Unknown object") : name;
        out["designation"] = "";
        const auto otype = head.find("otype");
        // Zero, false and empty otype values become null, as do missing ones.
        out["otype"] = otype != head.end() && is_truthy(*otype) ? *otype : Json(nullptr);
        out["size_am"] = nullptr;
        out["ra_hours"] = first_with(g.images, "ra_hours");
        out["dec_deg"] = first_with(g.images, "dec_deg");
    }
    out["n_images"] = g.n;
    out["total_exposure"] = round_to(g.exposure, 1);
    round_rollup(g.types);
    round_rollup(g.filters);
    out["types"] = std::move(g.types);
    out["filters"] = std::move(g.filters);
    // Copied before images is moved out below, since both point into its strings.
    out["first"] = g.first ? Json(*g.first) : Json(nullptr);
    out["last"] = g.last ? Json(*g.last) : Json(nullptr);
    // Sessions are worked out from the images before they are moved into out.
    Json sessions = compute_sessions(g.images);
    const std::size_t n_sessions = sessions.size();
    out["images"] = std::move(g.images);
    out["sessions"] = std::move(sessions);
    out["n_sessions"] = n_sessions;
    return out;
}

// Input that is not an array yields an empty array. Images are moved out of the input, which is
// why callers pass an rvalue or a copy.
Json group_images(Json&& images, const Resolver& resolver) {
    std::vector<ReferenceGroup> groups;
    std::unordered_map<std::string, std::size_t> where;
    if (images.is_array()) {
        for (auto& image : images) {
            const std::string& id = text_field(image, "object_id");
            // An id "M31" is its own key; a frame with no id and object name "Andromeda" keys as
            // "u:" plus name_key("Andromeda"), so name keys stay apart from ids.
            const std::string key =
                id.empty() ? "u:" + name_key(text_field(image, "object_name")) : id;
            // The group's index is stored only when the key is new; added tells whether the group
            // must be created.
            auto [it, added] = where.try_emplace(key, groups.size());
            if (added) {
                groups.emplace_back();
                groups.back().object_id = id;
            }
            ReferenceGroup& g = groups[it->second];
            ++g.n;
            g.exposure += exposure_of(image);
            add_to_rollups(g.types, g.filters, image);
            g.images.push_back(std::move(image));
        }
    }
    std::vector<std::pair<std::string, Json>> done;
    done.reserve(groups.size());
    for (auto& g : groups) {
        // Dates are compared as text: the fixed form sorts in time order.
        for (const auto& image : g.images) {
            const std::string& date = text_field(image, "date_obs");
            if (date.empty()) continue;
            // date refers to the string inside the image, which now stays put in g.images.
            if (!g.first || date < *g.first) g.first = &date;
            if (!g.last || date > *g.last) g.last = &date;
        }
        Json rec = finish(g, resolver);
        // The sort key is the final display name, so resolved groups sort by catalogue name, not
        // by frame name.
        std::string key = unicode_lower(text_field(rec, "name"));
        done.emplace_back(std::move(key), std::move(rec));
    }
    // Stable, so groups with the same lower-cased name keep the order of their first frame.
    std::stable_sort(done.begin(), done.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::array();
    for (auto& [key, rec] : done) out.push_back(std::move(rec));
    return out;
}

}  // namespace

Json group_library(const Json& images, const Resolver& resolver) {
    // Copies, leaving the caller's array intact.
    return group_images(Json(images), resolver);
}

Json group_library(Json&& images, const Resolver& resolver) {
    return group_images(std::move(images), resolver);
}

Json group_library(const Json& images, const Json& catalog) {
    // Builds a resolver for this call only; it lives until the end of the full expression.
    return group_images(Json(images), *build_resolver(catalog));
}

}  // namespace gw
