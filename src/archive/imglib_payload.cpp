/*
 * Writes the library payload straight from an ImageTable through a JsonWriter, and also derives a
 * per-object summary from the same grouping. Library drives both paths. facts_of reads each row
 * once into Facts: the exposure is zeroed when it is out of bounds or rejected, the date is parsed
 * to an epoch, and type and filter get defaults. group then assigns rows to groups in table order
 * and builds the roll-ups. write emits the groups sorted by lower-cased display name, each with
 * catalogue or frame fields, its date span, every record's columns and its sessions. summary lists
 * only groups with an object id, in order of first appearance. Group ids and roll-up keys are
 * string_views into the table's text or the Facts defaults, so the table must outlive the Library.
 * write and summary both append to facts_ and groups_, so each public function uses a fresh
 * Library for its single call.
 */
#include "archive/imglib_payload.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/fits_dates.h"
#include "common/exposure.h"
#include "common/json_writer.h"
#include "common/numfmt.h"
#include "common/unicode.h"
#include "store/name_key.h"

namespace gw {
namespace {

using Row = std::uint32_t;

// A default Cell read for absent columns and used as both bounds of the undated session. It is a
// namespace-level object, so pointers to it stay valid.
const Cell NULL_CELL;

// A stored value as it stands: whole numbers, reals, text or null.
void write_cell(JsonWriter& w, const ImageTable& table, const Cell& c) {
    // Any kind other than integer, real or text writes null.
    switch (c.kind) {
        case Cell::Kind::integer:
            w.integer(c.integer);
            return;
        case Cell::Kind::real:
            w.real(c.real);
            return;
        case Cell::Kind::text:
            // Text cells refer to the table's text store and are resolved through text_of.
            w.text(table.text_of(c));
            return;
        default:
            w.null();
            return;
    }
}

// The columns the grouping reads; a column the table lacks reads as null.
struct Columns {
    // Each holds the column position, or ImageTable::npos when the table lacks the column; at()
    // turns npos into NULL_CELL.
    std::size_t object_id, object_name, otype, ra_hours, dec_deg, exposure, date_obs, filter,
        imagetyp;
    explicit Columns(const ImageTable& t)
        : object_id(t.column("object_id")),
          object_name(t.column("object_name")),
          otype(t.column("otype")),
          ra_hours(t.column("ra_hours")),
          dec_deg(t.column("dec_deg")),
          exposure(t.column("exposure")),
          date_obs(t.column("date_obs")),
          filter(t.column("filter")),
          imagetyp(t.column("imagetyp")) {}
};

// Roll-up entries in order of first appearance; found by a scan while few, by a map beyond.
class Rollup {
  public:
    // Keys are views, so their text must outlive the Rollup. The 17th distinct key moves lookups
    // to where_: the map is then filled with all 17 entries at once, and every later new key is
    // added to it alone.
    void add(std::string_view key, double exposure) {
        Entry* e = find(key);
        if (!e) {
            // New entries start at zero and are counted below, exactly like entries that were
            // found.
            entries_.push_back({key, 0, 0.0});
            if (entries_.size() > SCAN_LIMIT) {
                if (where_.empty())
                    for (std::size_t i = 0; i < entries_.size(); ++i)
                        where_.emplace(entries_[i].key, i);
                else
                    where_.emplace(key, entries_.size() - 1);
            }
            // The pointer is taken after push_back because push_back may reallocate. For the same
            // reason, where_ stores indices rather than pointers.
            e = &entries_.back();
        }
        ++e->n;
        e->exposure += exposure;
    }
    void write(JsonWriter& w) const {
        w.begin_object();
        for (const auto& e : entries_) {
            w.key(e.key);
            w.begin_object();
            w.key("n");
            w.integer(e.n);
            w.key("exposure");
            // Exposure is rounded to one decimal only in the written text; each() gives it
            // unrounded.
            w.real(round_to(e.exposure, 1));
            w.end_object();
        }
        w.end_object();
    }
    // Visits entries in order of first appearance with unrounded exposure.
    template <typename Visit>
    void each(Visit visit) const {
        for (const auto& e : entries_) visit(e.key, e.n, e.exposure);
    }

  private:
    struct Entry {
        std::string_view key;
        long long n;
        double exposure;
    };
    static constexpr std::size_t SCAN_LIMIT = 16;
    Entry* find(std::string_view key) {
        // At or below the limit where_ is still empty, so lookup must scan.
        if (entries_.size() <= SCAN_LIMIT) {
            for (auto& e : entries_)
                if (e.key == key) return &e;
            return nullptr;
        }
        const auto it = where_.find(key);
        return it == where_.end() ? nullptr : &entries_[it->second];
    }
    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, std::size_t> where_;
};

// What the grouping needs of every record, worked out once.
struct Facts {
    double exposure;              // 0 when none
    std::optional<double> epoch;  // of date_obs; none when it gives no time
    std::string_view type;        // imagetyp, "light" when empty
    std::string_view filter;      // filter, "?" when empty
    bool rejected;                // listed, counted in no exposure total
};

// start and end point at the date_obs cells of the session's first and last dated frames; an
// undated session points both at NULL_CELL.
struct Session {
    const Cell* start;
    const Cell* end;
    double exposure;
    bool undated;
    Rollup types, filters;
    std::vector<std::uint32_t> frames;  // positions in the group's rows, in time order
};

// rows lists table rows in table order, which fixes the order of images in the output.
struct Group {
    std::string_view object_id;  // empty for unresolved frames
    std::vector<Row> rows;
    double exposure = 0.0;
    Rollup types, filters;
};

class Library {
  public:
    // rejected must be ascending, since facts_of searches it with binary_search. id_ is npos when
    // the table has no id column, and then no row is rejected.
    Library(const ImageTable& t, const Resolver& r, std::span<const long long> rejected,
            SessionFrames frames = SessionFrames::omitted)
        : t_(t),
          r_(r),
          c_(t),
          rejected_(rejected),
          id_(t.column("id")),
          list_frames_(frames == SessionFrames::listed) {}

    // The grand total sums every row's exposure, so rejected and out-of-bounds rows add 0.
    std::string write(const std::string& image_dir, bool indented) {
        const std::size_t n = t_.rows();
        facts_.reserve(n);
        double total = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            facts_.push_back(facts_of(static_cast<Row>(i)));
            total += facts_.back().exposure;
        }
        group();

        // Room for the whole text at once: every record's text and member names, a little
        // more per record for numbers, punctuation and its share of the session roll-ups.
        std::size_t names = 0;
        // Each column name counts its length plus 4 for quotes, colon and separator. "filter"
        // counts 10, and each record is estimated to repeat every name once.
        for (const auto& c : t_.columns) names += c.size() + 4;
        JsonWriter w(indented ? JsonStyle::indented : JsonStyle::compact);
        w.reserve(t_.text.size() + n * (names + 160 + (indented ? t_.width() * 8 : 0)) + 4096);
        w.begin_object();
        w.key("image_dir");
        w.text(image_dir);
        w.key("total_images");
        w.unsigned_integer(n);
        w.key("total_exposure");
        w.real(round_to(total, 1));
        w.key("objects");
        w.begin_array();
        // Only the group index is used; the lower-cased name served the sort.
        for (const auto& [name_lower, g] : sorted_groups()) {
            w.item();
            write_group(w, groups_[g]);
        }
        w.end_array();
        w.end_object();
        return std::move(w).take();
    }

    // Groups come out in order of first appearance, unsorted. A group whose id is absent from the
    // catalogue is still listed.
    std::vector<ObjectArchive> summary() {
        const std::size_t n = t_.rows();
        facts_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) facts_.push_back(facts_of(static_cast<Row>(i)));
        group();
        std::vector<ObjectArchive> out;
        for (const Group& g : groups_) {
            if (g.object_id.empty()) continue;
            ObjectArchive& a = out.emplace_back();
            a.object_id = std::string(g.object_id);
            a.n_images = static_cast<long long>(g.rows.size());
            g.types.each([&](std::string_view key, long long count, double exposure) {
                a.types.emplace_back(std::string(key), ExposureTotal{count, exposure});
            });
            // Light frames are counted by filter. Rejected frames are skipped outright, so a
            // filter whose light frames are all rejected gets no entry rather than a zero entry.
            Rollup lights;
            for (Row row : g.rows)
                if (facts_[row].type == "light" && !facts_[row].rejected)
                    lights.add(facts_[row].filter, facts_[row].exposure);
            lights.each([&](std::string_view key, long long, double exposure) {
                a.light_filters.emplace_back(std::string(key), exposure);
            });
        }
        return out;
    }

  private:
    const Cell& at(Row row, std::size_t col) const {
        return col == ImageTable::npos ? NULL_CELL : t_.at(row, col);
    }
    std::string_view text(Row row, std::size_t col) const { return t_.text_of(at(row, col)); }

    // Each distinct date text is parsed once and memoised by its view into the table. Numeric
    // cells are parsed each time, and any other kind yields no epoch.
    std::optional<double> epoch_of(const Cell& c) {
        if (c.is_text()) {
            const std::string_view s = t_.text_of(c);
            const auto it = epochs_.find(s);
            if (it != epochs_.end()) return it->second;
            const auto e = date_epoch(Json(std::string(s)));
            epochs_.emplace(s, e);
            return e;
        }
        return c.is_number() ? date_epoch(t_.value(c)) : std::nullopt;
    }

    Facts facts_of(Row row) {
        Facts f;
        const Cell& e = at(row, c_.exposure);
        // A record stored before exposures were bounded counts 0, so that totals stay finite.
        f.exposure = e.is_number() && is_sane_exposure(e.number()) ? e.number() : 0.0;
        // A row is rejected only if the list is non-empty, the table has an id column, and the
        // row's id is an integer found in the list.
        f.rejected = !rejected_.empty() && id_ != ImageTable::npos &&
                     at(row, id_).kind == Cell::Kind::integer &&
                     std::binary_search(rejected_.begin(), rejected_.end(), at(row, id_).integer);
        // The exposure is zeroed after the bounds check, so a rejected frame adds nothing to the
        // grand, group, session or roll-up totals.
        if (f.rejected) f.exposure = 0.0;
        f.epoch = epoch_of(at(row, c_.date_obs));
        f.type = text(row, c_.imagetyp);
        if (f.type.empty()) f.type = "light";
        f.filter = text(row, c_.filter);
        if (f.filter.empty()) f.filter = "?";
        return f;
    }

    // A record's group: its object id, else u: and the name key of its object name.
    std::size_t group_of(Row row) {
        const std::string_view id = text(row, c_.object_id);
        auto& memo = id.empty() ? by_name_ : by_id_;
        const std::string_view raw = id.empty() ? text(row, c_.object_name) : id;
        if (const auto it = memo.find(raw); it != memo.end()) return it->second;
        std::string key = id.empty() ? "u:" + name_key(raw) : std::string(id);
        auto [it, added] = where_.try_emplace(std::move(key), groups_.size());
        if (added) {
            groups_.emplace_back();
            // The view is empty for name-keyed groups, and that marks them as unresolved
            // everywhere else.
            groups_.back().object_id = id;
        }
        memo.emplace(raw, it->second);
        return it->second;
    }

    // Rows are visited in table order, so each group's rows and roll-up entries follow that order.
    void group() {
        for (Row row = 0; row < facts_.size(); ++row) {
            Group& g = groups_[group_of(row)];
            const Facts& f = facts_[row];
            g.rows.push_back(row);
            g.exposure += f.exposure;
            g.types.add(f.type, f.exposure);
            g.filters.add(f.filter, f.exposure);
        }
    }

    // The catalogue row of a group's object, when the catalogue holds it.
    const Json* catalogue_row(const Group& g) const {
        if (g.object_id.empty()) return nullptr;
        // row_of_id is keyed by std::string, so the view is copied for the lookup.
        const auto it = r_.row_of_id.find(std::string(g.object_id));
        return it == r_.row_of_id.end() ? nullptr : &r_.rows[it->second];
    }

    // A group whose id is not in the catalogue falls back to the first frame's object name, just
    // as a name-keyed group does.
    std::string display_name(const Group& g) const {
        if (const Json* row = catalogue_row(g)) {
            const Json& primary = (*row)["primary_name"];
            if (primary.is_string() && !primary.get_ref<const std::string&>().empty())
                return primary.get<std::string>();
            return std::string(g.object_id);
        }
        const std::string_view name = text(g.rows.front(), c_.object_name);
        return name.empty() ? std::string("Unknown object") : std::string(name);
    }

    // Group positions sorted by lower-cased name, stable.
    std::vector<std::pair<std::string, std::size_t>> sorted_groups() const {
        std::vector<std::pair<std::string, std::size_t>> order;
        order.reserve(groups_.size());
        for (std::size_t i = 0; i < groups_.size(); ++i)
            order.emplace_back(unicode_lower(display_name(groups_[i])), i);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return order;
    }

    // The first non-null value of a column among the group's records.
    const Cell& first_with(const Group& g, std::size_t col) const {
        for (Row row : g.rows)
            if (!at(row, col).is_null()) return at(row, col);
        return NULL_CELL;
    }

    void write_group(JsonWriter& w, const Group& g) {
        const Json* row = catalogue_row(g);
        w.begin_object();
        w.key("object_id");
        if (g.object_id.empty())
            w.null();
        else
            w.text(g.object_id);
        w.key("name");
        w.text(display_name(g));
        if (row) {
            w.key("designation");
            w.text(designation_of(*row, Json::object()));
            // normalize_row gives every catalogue row these keys, and they are written as stored.
            for (const char* k : {"otype", "size_am", "ra_hours", "dec_deg"}) {
                w.key(k);
                w.value((*row)[k]);
            }
        } else {
            w.key("designation");
            w.text("");
            w.key("otype");
            const Cell& otype = at(g.rows.front(), c_.otype);
            // Empty text and zero become null, as with is_truthy in the JSON grouping.
            const bool truthy = otype.is_text() ? otype.len > 0 : otype.number() != 0.0;
            if (truthy)
                write_cell(w, t_, otype);
            else
                w.null();
            w.key("size_am");
            w.null();
            w.key("ra_hours");
            write_cell(w, t_, first_with(g, c_.ra_hours));
            w.key("dec_deg");
            write_cell(w, t_, first_with(g, c_.dec_deg));
        }
        w.key("n_images");
        w.unsigned_integer(g.rows.size());
        w.key("total_exposure");
        w.real(round_to(g.exposure, 1));
        w.key("types");
        g.types.write(w);
        w.key("filters");
        g.filters.write(w);

        // Dates compare as text: the fixed form sorts in time order.
        std::optional<std::string_view> first, last;
        // Empty or absent dates are skipped; if every date is missing, first and last are written
        // as null.
        for (Row r : g.rows) {
            const std::string_view d = text(r, c_.date_obs);
            if (d.empty()) continue;
            if (!first || d < *first) first = d;
            if (!last || d > *last) last = d;
        }
        w.key("first");
        first ? w.text(*first) : w.null();
        w.key("last");
        last ? w.text(*last) : w.null();

        w.key("images");
        w.begin_array();
        for (Row r : g.rows) {
            w.item();
            w.begin_object();
            // Every column is written for every record, nulls included, in the table's column
            // order. The rejected flag is added only when it is set.
            for (std::size_t col = 0; col < t_.width(); ++col) {
                w.key(t_.columns[col]);
                write_cell(w, t_, t_.at(r, col));
            }
            if (facts_[r].rejected) {
                w.key("rejected");
                w.boolean(true);
            }
            w.end_object();
        }
        w.end_array();

        const std::vector<Session> sessions = sessions_of(g);
        w.key("sessions");
        w.begin_array();
        for (const auto& s : sessions) {
            w.item();
            write_session(w, s);
        }
        w.end_array();
        w.key("n_sessions");
        w.unsigned_integer(sessions.size());
        w.end_object();
    }

    // The dated sessions in time order, the undated frames as one last session.
    std::vector<Session> sessions_of(const Group& g) const {
        std::vector<DatedFrame> dated;
        std::vector<std::uint32_t> undated;
        for (std::uint32_t k = 0; k < g.rows.size(); ++k) {
            if (const auto& t = facts_[g.rows[k]].epoch)
                dated.push_back({*t, k});
            else
                undated.push_back(k);
        }
        std::vector<Session> sessions;
        std::size_t begin = 0;
        // split_sessions gives the end of each run in dated, so each session covers dated from the
        // previous end up to this one.
        for (const std::size_t end : split_sessions(dated)) {
            const Cell* first = &at(g.rows[dated[begin].at], c_.date_obs);
            const Cell* last = &at(g.rows[dated[end - 1].at], c_.date_obs);
            // The exposure and roll-ups start empty and are filled in by the loop below.
            Session& s = sessions.emplace_back(Session{first, last, 0.0, false, {}, {}, {}});
            for (std::size_t i = begin; i < end; ++i)
                s.frames.push_back(static_cast<std::uint32_t>(dated[i].at));
            begin = end;
        }
        // Frames whose date gives no epoch form one trailing session with null bounds.
        if (!undated.empty())
            sessions.push_back(
                Session{&NULL_CELL, &NULL_CELL, 0.0, true, {}, {}, std::move(undated)});
        // Rejected frames still count toward n_images but add 0 exposure.
        for (Session& s : sessions) {
            for (const std::uint32_t k : s.frames) {
                const Facts& f = facts_[g.rows[k]];
                s.exposure += f.exposure;
                s.types.add(f.type, f.exposure);
                s.filters.add(f.filter, f.exposure);
            }
        }
        return sessions;
    }

    void write_session(JsonWriter& w, const Session& s) const {
        w.begin_object();
        w.key("start");
        write_cell(w, t_, *s.start);
        w.key("end");
        write_cell(w, t_, *s.end);
        w.key("n_images");
        w.unsigned_integer(s.frames.size());
        w.key("exposure");
        // The session exposure is written unrounded, unlike the group totals.
        w.real(s.exposure);
        if (s.undated) {
            w.key("undated");
            w.boolean(true);
        }
        w.key("types");
        s.types.write(w);
        w.key("filters");
        s.filters.write(w);
        if (list_frames_) {
            w.key("frames");
            w.begin_array();
            for (const std::uint32_t k : s.frames) {
                w.item();
                w.unsigned_integer(k);
            }
            w.end_array();
        }
        w.end_object();
    }

    const ImageTable& t_;
    const Resolver& r_;
    const Columns c_;
    const std::span<const long long> rejected_;
    const std::size_t id_;
    const bool list_frames_;
    std::vector<Facts> facts_;
    std::vector<Group> groups_;
    // Owns the group keys: an id, or "u:" plus a name key.
    std::unordered_map<std::string, std::size_t> where_;
    // Views into the table's text; they are valid only while the table is.
    std::unordered_map<std::string_view, std::size_t> by_id_, by_name_;
    std::unordered_map<std::string_view, std::optional<double>> epochs_;
};

}  // namespace

std::string library_payload_text(const ImageTable& images, const Resolver& resolver,
                                 const std::string& image_dir, PayloadStyle style,
                                 std::span<const long long> rejected, SessionFrames frames) {
    // The download style writes indented text; the reply style writes compact text.
    return Library(images, resolver, rejected, frames)
        .write(image_dir, style == PayloadStyle::download);
}

std::vector<ObjectArchive> library_summary(const ImageTable& images, const Resolver& resolver,
                                           std::span<const long long> rejected) {
    return Library(images, resolver, rejected).summary();
}

}  // namespace gw
