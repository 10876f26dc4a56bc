/*
 * Exercises the image library's helpers and its listing output against small hand-built
 * catalogues. Catalogue rows come from row, custom and catalog. resolved_id turns a resolve_object
 * result into an id or "-", so tables of cases compare plain strings. The session and group tests
 * file image records into a fresh TestDb through listing_groups, render them with
 * library_payload_text and read back the parsed "objects" array, so they check the listing as it
 * is written out. PinnedZone fixes the local time zone for a test, since session gaps are measured
 * in elapsed time between local timestamps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "archive/imglib.h"
#include "archive/imglib_payload.h"
#include "store/image_table.h"
#include "support/pinned_zone.h"
#include "support/test_db.h"

namespace gw {
namespace {

using test::PinnedZone;

// Builds a catalogue entry with the columns the resolver and listing read. "other" is always
// empty, otype is always galaxy and size_am is "1", which GroupLibrary expects to see copied into
// the m31 group.
Json row(const std::string& id, const std::string& name, const std::string& messier,
         const std::string& ngcic, double ra, double dec, const std::string& search = "") {
    return Json{{"id", id},       {"primary_name", name}, {"messier", messier}, {"ngcic", ngcic},
                {"other", ""},    {"otype", "galaxy"},    {"ra_hours", ra},     {"dec_deg", dec},
                {"size_am", "1"}, {"search", search}};
}

// A custom target as the catalogue lists it: its own table's columns, no designations.
Json custom(const std::string& id, const std::string& name, const std::string& otype, double ra,
            double dec) {
    // The search text has the shape "name | otype | custom | id", so every custom target carries
    // its type word and the word custom; the resolver tests check that those words do not become
    // keys.
    return Json{{"id", id},       {"primary_name", name},
                {"otype", otype}, {"ra_hours", ra},
                {"dec_deg", dec}, {"search", name + " | " + otype + " | custom | " + id}};
}

// Six entries. andro2's name starts with "andromeda" like m31's, eq0 sits just past 0 h on the
// equator for the wrap-around case, and ngc6960 lists two NGC numbers for the designation test.
Json catalog() {
    return Json::array({
        row("m31", "Andromeda Galaxy", "M31", "NGC 224", 0.712, 41.27,
            "m31 | ngc 224 | andromeda galaxy"),
        row("ngc7000", "North America Nebula", "", "NGC 7000", 20.98, 44.33),
        row("m45", "Pleiades / Seven Sisters", "M45", "", 3.79, 24.12),
        row("ngc6960", "Western Veil", "", "NGC 6960/6992", 20.76, 30.71),
        row("andro2", "Andromedae Cluster", "", "", 1.0, 40.0),
        row("eq0", "Equator Zero", "", "", 0.01, 0.0),
    });
}

// Returns "-" when resolve_object finds nothing, so a failed match is just another expected
// string; ra and dec default to no position.
std::string resolved_id(const Json& cat, const std::optional<std::string>& hint,
                        std::optional<double> ra = {}, std::optional<double> dec = {}) {
    const auto r = resolve_object(cat, hint, ra, dec);
    return r ? (*r)["id"].get<std::string>() : "-";
}

// An unresolved frame record (object_id null, object_name "x"). An empty date becomes JSON null so
// undated frames can be built; exposure, type and filter default to 60 s, light and Ha.
Json image(const std::string& date, double exposure = 60.0, const std::string& type = "light",
           const std::string& filter = "Ha") {
    return Json{{"object_id", nullptr}, {"object_name", "x"},
                {"exposure", exposure}, {"date_obs", date.empty() ? Json(nullptr) : Json(date)},
                {"filter", filter},     {"imagetyp", type}};
}

// The key lower-cases and removes tab, no-break space, next line, the line and paragraph
// separators, narrow no-break space and medium mathematical space. It keeps the zero-width space,
// the byte order mark and the hyphen, and the capital sigma before a space lower-cases to the
// final form. Null and a number give the empty key.
TEST(NameKey, LowerCasesAndDropsAllWhiteSpaceOnly) {
    const std::pair<Json, std::string> cases[] = {
        {"NGC 7000", "ngc7000"},
        {"ngc7000", "ngc7000"},
        {"NGC-7000", "ngc-7000"},
        {"M031", "m031"},
        {"Messier 31", "messier31"},
        {" My\tTarget\u00a0 ", "mytarget"},
        {"\u00d6lberg Nebula", "\u00f6lbergnebula"},
        // The page's copy of the key (static/js/name_key.js) is tested with the same names.
        {"Blob\u0085One", "blobone"},
        {"Blob\ufeffOne", "blob\ufeffone"},
        {"Blob\u200bOne", "blob\u200bone"},
        {"Blob\u2028\u2029\u202f\u205fOne", "blobone"},
        {"\u039f\u0394\u039f\u03a3 \u0391", "\u03bf\u03b4\u03bf\u03c2\u03b1"},
        {nullptr, ""},
        {42, ""},
    };
    // Streams the input on failure so the failing case is named.
    for (const auto& [text, key] : cases) EXPECT_EQ(name_key(text), key) << text;
}

// The index maps name keys to ids from the name, Messier, NGC/IC and other designation fields, and
// splits names at "/" (Pleiades / Seven Sisters gives pleiades and sevensisters). The second entry
// uses the column names primary and type; the third carries the search text "a,b".
TEST(CatalogIndex, SplitsEveryFieldAndTheFirstEntryWins) {
    const Json cat = Json::array({
        Json{{"id", "u_1"},
             {"primary_name", "M31"},
             {"otype", "galaxy"},
             {"search", "m31 | galaxy | custom | u_1"}},
        Json{{"id", "m31"},
             {"primary", "Andromeda Galaxy"},
             {"messier", "M31"},
             {"ngcic", "NGC 224"},
             {"other", "UGC 454"},
             {"type", "galaxy"}},
        row("m45", "Pleiades / Seven Sisters", "M45", "", 3.79, 24.12, "a,b"),
    });
    const CatalogIndex index = build_catalog_index(cat);
    EXPECT_EQ(index.ids.at("m31"), "u_1");  // a custom target named M31 comes first
    EXPECT_EQ(index.ids.at("ngc224"), "m31");
    EXPECT_EQ(index.ids.at("ugc454"), "m31");
    EXPECT_EQ(index.ids.at("andromedagalaxy"), "m31");
    EXPECT_EQ(index.ids.at("pleiades"), "m45");
    EXPECT_EQ(index.ids.at("sevensisters"), "m45");
    EXPECT_FALSE(index.ids.contains("a"));  // shorter than two characters
    // The words every custom target's search text carries are no keys.
    EXPECT_FALSE(index.ids.contains("galaxy"));
    EXPECT_FALSE(index.ids.contains("custom"));

    // normalize_catalog renames primary to primary_name and type to otype, and gives size_am,
    // which this entry lacks, as null.
    const Json norm = normalize_catalog(cat)[1];
    EXPECT_EQ(norm["primary_name"], "Andromeda Galaxy");
    EXPECT_EQ(norm["otype"], "galaxy");
    EXPECT_TRUE(norm["size_am"].is_null());
}

// Hints are tried as whole name keys, then by prefix, then by position. A 0.5-degree offset still
// matches m31 while 0.8 degrees does not, and a name match outranks a position near another
// object. The RA offset divides 0.5 degrees by 15 and by cos(41.27°), so the true separation is
// 0.5 degrees.
TEST(ResolveObject, NamesThenPrefixesThenPosition) {
    const Json cat = catalog();
    const std::tuple<std::optional<std::string>, std::optional<double>, std::optional<double>,
                     std::string>
        cases[] = {
            {"NGC 7000", {}, {}, "ngc7000"},
            {"M 31 lights", {}, {}, "m31"},
            {"Pleiades", {}, {}, "m45"},
            {"Pleiad", {}, {}, "m45"},        // prefix pass: only pleiades begins with it
            {"Andromeda", {}, {}, "andro2"},  // andromedaecluster is longer than andromedagalaxy
            {"M31", 20.98, 44.33, "m31"},     // a name wins over a far position
            {std::nullopt, 0.712 + 0.5 / 15 / std::cos(41.27 * 3.14159265 / 180), 41.27, "m31"},
            {"", 0.712, 41.27 + 0.8, "-"},        // 0.8 degrees: too far
            {"unknownthing", 23.99, 0.0, "eq0"},  // across 0 h: 0.3 degrees
            {std::nullopt, {}, {}, "-"},
        };
    for (const auto& [hint, ra, dec, id] : cases)
        EXPECT_EQ(resolved_id(cat, hint, ra, dec), id) << hint.value_or("(none)");
    // 23.99 h and 0.01 h are 0.02 h apart across midnight, and 0.02 × 15 = 0.3 degrees on the
    // equator, not the 359.7 a plain subtraction would give.
    EXPECT_NEAR(angular_dist(23.99, 0.0, 0.01, 0.0), 0.3, 1e-9);
    // An empty catalogue gives no match even for an exact name and position.
    EXPECT_EQ(resolved_id(Json::array(), "M31", 0.712, 41.27), "-");
}

// "veil" begins veileast, veilwest and veilcomplexlarge, and the longest key (16 characters) wins,
// giving c. With only the two 8-character keys left, the first entry, a, wins.
TEST(ResolveObject, PrefixPassTakesTheLongestKeyThenTheFirstEntered) {
    const Json cat =
        Json::array({row("a", "Veil East", "", "", 1, 1), row("b", "Veil West", "", "", 2, 2),
                     row("c", "Veil Complex Large", "", "", 3, 3)});
    EXPECT_EQ(resolved_id(cat, "veil"), "c");
    const Json tie =
        Json::array({row("a", "Veil East", "", "", 1, 1), row("b", "Veil West", "", "", 2, 2)});
    EXPECT_EQ(resolved_id(tie, "veil"), "a");
}

// The custom targets come first here and their search text holds galaxy, nebula and custom. Even
// so, "Galaxy" and "custom nebula" resolve to nothing, and "Andromeda Galaxy" still reaches the
// catalogue's m31.
TEST(ResolveObject, GenericWordsOfCustomTargetsDoNotCatchCatalogueNames) {
    Json cat = Json::array({custom("u_aaa", "Orion Wisp", "galaxy", 5.0, -5.0),
                            custom("u_bbb", "Backyard Blob", "nebula", 6.0, 10.0)});
    for (const auto& r : catalog()) cat.push_back(r);
    EXPECT_EQ(resolved_id(cat, "Andromeda Galaxy"), "m31");
    EXPECT_EQ(resolved_id(cat, "Orion Wisp"), "u_aaa");
    EXPECT_EQ(resolved_id(cat, "custom nebula"), "-");
    EXPECT_EQ(resolved_id(cat, "Galaxy"), "-");
}

// catalog_resolver hands back the same shared index while the database's catalogue is unchanged,
// and a new one after a custom target is added or deleted; pointer equality shows which.
TEST(ResolveObject, CachedResolverFollowsCustomTargets) {
    test::TestDb db;
    const auto before = catalog_resolver(*db);
    EXPECT_EQ(catalog_resolver(*db), before);  // unchanged catalogue: the same index
    EXPECT_FALSE(resolve_object(*before, "Zorblax", std::nullopt, std::nullopt));
    db->add_custom(Json{{"id", "u_zz"},
                        {"primary_name", "Zorblax"},
                        {"otype", "galaxy"},
                        {"ra_hours", 1.0},
                        {"dec_deg", 2.0}});
    const auto after = catalog_resolver(*db);
    EXPECT_NE(after, before);
    const auto hit = resolve_object(*after, "Zorblax", std::nullopt, std::nullopt);
    ASSERT_TRUE(hit);
    EXPECT_EQ((*hit)["id"], "u_zz");
    // Resolving against the database's full object list directly must give the same entry as the
    // cached index.
    const auto fresh = resolve_object(db->all_objects(true), "M 42", std::nullopt, std::nullopt);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(resolve_object(*after, "M 42", std::nullopt, std::nullopt), fresh);
    // Lookups through the index do not make the next call rebuild it.
    EXPECT_EQ(catalog_resolver(*db), after);

    db->delete_custom("u_zz");
    const auto gone = catalog_resolver(*db);
    EXPECT_NE(gone, after);
    EXPECT_FALSE(resolve_object(*gone, "Zorblax", std::nullopt, std::nullopt));
}

// Designation prefers the Messier number, then the first entry of the NGC/IC field ("NGC
// 6960/6992" gives NGC 6960), then the primary name. With no catalogue entry it uses the image's
// object_name, and with neither the result is empty.
TEST(Designation, MessierThenNgcThenName) {
    const Json cat = normalize_catalog(catalog());
    EXPECT_EQ(designation_of(cat[0], Json::object()), "M31");
    EXPECT_EQ(designation_of(cat[3], Json::object()), "NGC 6960");
    EXPECT_EQ(designation_of(cat[4], Json::object()), "Andromedae Cluster");
    EXPECT_EQ(designation_of(std::nullopt, Json{{"object_name", "My blob"}}), "My blob");
    EXPECT_EQ(designation_of(std::nullopt, Json::object()), "");
}

// The library's groups as the listing writes them, from these records in a database of their
// own.
Json listing_groups(const Json& images, const Json& catalog,
                    SessionFrames frames = SessionFrames::omitted) {
    // Each call uses a database of its own, so groups from earlier calls never mix in.
    test::TestDb db;
    int n = 0;
    for (Json record : images) {
        // Each record gets a distinct file and original name, numbered from 1 in input order, and
        // one fixed ingest time.
        record["file"] = "x/f" + std::to_string(++n) + ".fits";
        record["orig_name"] = "f" + std::to_string(n) + ".fits";
        record["ingested_at"] = "2024-03-02T08:15:00";
        const long long id = db->add_image(record);
        // A type is given to unresolved frames by a rename, not when they are filed.
        if (record.contains("otype") && !record["otype"].is_null())
            db->execute("UPDATE images SET otype = ? WHERE id = ?", {record["otype"], id});
    }
    // The resolver is built from the given catalogue, not the database's; only the "objects" array
    // of the reply is kept.
    return Json::parse(library_payload_text(db->image_table(), *build_resolver(catalog), "",
                                            PayloadStyle::reply, {}, frames))["objects"];
}

// The sessions of one object's frames as the listing writes them.
Json sessions_of(const Json& frames, SessionFrames listed = SessionFrames::omitted) {
    // The frames from image all share object_name "x" and the catalogue is empty, so they form one
    // unresolved group at index 0.
    return listing_groups(frames, Json::array(), listed).at(0)["sessions"];
}

// 20:00 to 07:59 is a gap of 11 h 59 min, one session; 20:00 to 08:00 is exactly 12 h, two
// sessions. Frames 6 h apart chain over 48 h into one session of 9. In the last case the two dated
// frames are sorted and split, while the empty date and the impossible month 13 form a trailing
// undated session of 2.
TEST(Sessions, GapsBelowTwelveHoursChainIntoOneSession) {
    PinnedZone utc("UTC");
    const std::pair<Json, std::vector<long long>> cases[] = {
        {Json::array({image("2024-03-01T20:00:00"), image("2024-03-02T07:59:00")}), {2}},
        {Json::array({image("2024-03-01T20:00:00"), image("2024-03-02T08:00:00")}), {1, 1}},
        {Json::array({image("2024-03-01T00:00:00"), image("2024-03-01T06:00:00"),
                      image("2024-03-01T12:00:00"), image("2024-03-01T18:00:00"),
                      image("2024-03-02T00:00:00"), image("2024-03-02T06:00:00"),
                      image("2024-03-02T12:00:00"), image("2024-03-02T18:00:00"),
                      image("2024-03-03T00:00:00")}),
         {9}},
        {Json::array({image("2024-03-02T08:00:00"), image(""), image("2024-13-01T00:00:00"),
                      image("2024-03-01T20:00:00")}),
         {1, 1, 2}},
    };
    for (const auto& [frames, counts] : cases) {
        const Json sessions = sessions_of(frames);
        std::vector<long long> got;
        for (const auto& s : sessions) got.push_back(s["n_images"].get<long long>());
        EXPECT_EQ(got, counts) << frames.dump();
    }
    // The undated session has a null start and end and an undated flag; a dated session has no
    // undated key at all.
    const Json last = sessions_of(cases[3].first).back();
    EXPECT_TRUE(last["start"].is_null());
    EXPECT_TRUE(last["end"].is_null());
    EXPECT_EQ(last["undated"], true);
    const Json chain = sessions_of(cases[2].first)[0];
    EXPECT_EQ(chain["start"], "2024-03-01T00:00:00");
    EXPECT_EQ(chain["end"], "2024-03-03T00:00:00");
    EXPECT_FALSE(chain.contains("undated"));
}

TEST(Sessions, ElapsedTimeCountsAcrossDaylightSavingChanges) {
    PinnedZone berlin("Europe/Berlin");
    // 21:00 to 08:30 reads 11.5 h on the clock, but the clocks went back at 03:00: 12.5 h passed.
    const Json autumn = Json::array({image("2024-10-26T21:00:00"), image("2024-10-27T08:30:00")});
    EXPECT_EQ(sessions_of(autumn).size(), 2u);
    // In spring 21:00 to 09:30 reads 12.5 h, but only 11.5 h passed.
    const Json spring = Json::array({image("2024-03-30T21:00:00"), image("2024-03-31T09:30:00")});
    EXPECT_EQ(sessions_of(spring).size(), 1u);
}

TEST(Sessions, RollUpsRoundButTheSessionSumDoesNot) {
    PinnedZone utc("UTC");
    const Json frames = Json::array({image("2024-03-01T20:00:00", 0.1, "light", "Ha"),
                                     image("2024-03-01T20:00:00", 0.2, "", ""),
                                     image("2024-03-01T20:05:00", 0.05, "dark", "OIII")});
    const Json s = sessions_of(frames)[0];
    EXPECT_EQ(dump_compact(s),
              R"({"start":"2024-03-01T20:00:00","end":"2024-03-01T20:05:00","n_images":3,)"
              R"("exposure":0.35000000000000003,"types":{"light":{"n":2,"exposure":0.3},)"
              R"("dark":{"n":1,"exposure":0.1}},"filters":{"Ha":{"n":1,"exposure":0.1},)"
              R"("?":{"n":1,"exposure":0.2},"OIII":{"n":1,"exposure":0.1}}})");
}

// Asked for, each session lists its frames (positions in the group's images) in time order,
// equal times in the order filed, the undated ones last; nothing else changes.
TEST(Sessions, ListedFramesFollowTheSessionsTimeOrder) {
    // Frames 2, 3 and 5 (20:00, 20:00, 21:00) form the first session, with the two equal times in
    // filed order. Frame 0 at 09:00 the next day is exactly 12 h after 21:00, so it starts the
    // second session. The empty and month-13 dates, frames 1 and 4, make the undated third.
    PinnedZone utc("UTC");
    const Json frames =
        Json::array({image("2024-03-02T09:00:00"), image(""), image("2024-03-01T20:00:00", 30.0),
                     image("2024-03-01T20:00:00", 45.0), image("2024-13-01T00:00:00"),
                     image("2024-03-01T21:00:00")});
    Json sessions = sessions_of(frames, SessionFrames::listed);
    std::vector<std::vector<int>> listed;
    for (auto& s : sessions) {
        listed.push_back(s["frames"].get<std::vector<int>>());
        s.erase("frames");
    }
    EXPECT_EQ(listed, (std::vector<std::vector<int>>{{2, 3, 5}, {0}, {1, 4}}));
    // With the frame lists removed, the sessions equal those written without them.
    EXPECT_EQ(sessions, sessions_of(frames));
}

// The session a new frame joins, from the stored dates alone: the one whose end is nearest.
TEST(Sessions, NewFrameJoinsTheSessionWithTheNearestEnd) {
    // Every date is stored twice, for object id m31 and for the unresolved name My Target, so each
    // case is checked both ways with the same expectations.
    PinnedZone berlin("Europe/Berlin");
    test::TestDb db;
    const char* stored[] = {"2024-03-02T03:30:00",
                            "2024-03-01T22:00:00",
                            "2024-03-02T21:00:00",
                            "2024-03-02T21:00:00",
                            "",
                            "2024-13-01T00:00:00",
                            "2024-03-30T21:00:00",
                            "2024-03-31T09:30:00",
                            "2024-10-26T21:00:00"};
    for (const char* date : stored)
        for (const auto& [id, name] :
             {std::pair<Json, std::string>{"m31", "Andromeda Galaxy"}, {nullptr, "My Target"}}) {
            db->add_image(Json{{"file", "x/s/lights/f.fits"},
                               {"orig_name", "f.fits"},
                               {"object_id", id},
                               {"object_name", name},
                               {"date_obs", *date ? Json(date) : Json(nullptr)},
                               {"ingested_at", "2024-03-02T08:15:00"}});
        }
    // Another spelling is another object here: its frame counts for neither.
    db->add_image(Json{{"file", "y/s/lights/f.fits"},
                       {"orig_name", "f.fits"},
                       {"object_name", "my target"},
                       {"date_obs", "2024-03-02T12:00:00"},
                       {"ingested_at", "2024-03-02T08:15:00"}});

    // New date, then the start of the session it joins ("" for none).
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-02T04:00:00", "2024-03-01T22:00:00"},
        {"2024-03-02T22:00:00", "2024-03-02T21:00:00"},
        // 8.75 h after 03:30 and before 21:00: it links the first two nights.
        {"2024-03-02T12:15:00", "2024-03-01T22:00:00"},
        // Within 12 h before the first frame: the session now starts with the new one.
        {"2024-03-01T10:00:01", "2024-03-01T10:00:01"},
        {"2024-03-05T22:00:00", "2024-03-05T22:00:00"},
        {"2024-03-31T02:30:00", "2024-03-30T21:00:00"},
        // 12.5 h after 21:00 across the autumn change: a session of its own.
        {"2024-10-27T08:30:00", "2024-10-27T08:30:00"},
        // Equal to a stored date: that frame's session.
        {"2024-03-01T22:00:00", "2024-03-01T22:00:00"},
        {"", ""},
        {"2024-02-30T00:00:00", ""},
    };
    // image_dates_of_object selects stored dates by object id, or by the object name as stored for
    // frames without one. Getting 9 rows each shows that the "my target" frame matched neither.
    const ImageTable m31 = db->image_dates_of_object("m31", "");
    const ImageTable mine = db->image_dates_of_object(std::nullopt, "My Target");
    EXPECT_EQ(m31.rows(), 9u);
    EXPECT_EQ(mine.rows(), 9u);
    for (const auto& [date, want] : cases) {
        const Json new_date = *date ? Json(date) : Json(nullptr);
        // session_start_for gives the start of the session the new date would join, or nothing for
        // a null or invalid date such as February 30th; value_or turns nothing into "". For 04:00
        // on 2 March the nearest end is 03:30, in the session that started at 22:00 the night
        // before.
        EXPECT_EQ(session_start_for(m31, new_date).value_or(""), want) << date;
        EXPECT_EQ(session_start_for(mine, new_date).value_or(""), want) << date;
    }
}

// Frames group by object_id, and frames without one (null or "") by the name key of object_name,
// so "my target" and "My  Target" merge. A catalogue id gives the group the catalogue's
// designation, size and position. The unknown id "gone" keeps its frame's name, with an empty
// designation and a null size.
TEST(GroupLibrary, GroupsByObjectAndUnresolvedNameKey) {
    PinnedZone utc("UTC");
    // Each frame carries no RA and a declination of 5, which the unresolved group reports as its
    // position.
    auto img = [](const Json& id, const std::string& name, const std::string& date, double exp) {
        Json r = image(date, exp);
        r["object_id"] = id;
        r["object_name"] = name;
        r["otype"] = nullptr;
        r["ra_hours"] = nullptr;
        r["dec_deg"] = 5.0;
        return r;
    };
    Json first_named = img(nullptr, "my target", "2024-03-02T01:00:00", 10.0);
    // Only this frame gets an otype; listing_groups applies it with the UPDATE, and the merged
    // group shows it.
    first_named["otype"] = "nebula";
    const Json images = Json::array({
        first_named,
        img("m31", "Andromeda Galaxy", "2024-03-01T20:00:00", 300.04),
        img("", "My  Target", "2024-03-01T23:00:00", 20.0),
        img("gone", "Lost Object", "", 5.0),
        img("m31", "Andromeda Galaxy", "2024-03-01T20:10:00", 300.0),
    });
    const Json groups = listing_groups(images, catalog());
    ASSERT_EQ(groups.size(), 3u);
    // Sorted by lower-cased name: Andromeda Galaxy, Lost Object, my target.
    const Json& m31 = groups[0];
    EXPECT_EQ(m31["object_id"], "m31");
    EXPECT_EQ(m31["designation"], "M31");
    EXPECT_EQ(m31["size_am"], "1");
    EXPECT_EQ(m31["ra_hours"], 0.712);
    EXPECT_EQ(m31["n_images"], 2);
    // 300.04 + 300.0 = 600.04 is reported as 600.0, the total rounded to one decimal; the frames
    // 10 min apart make one session.
    EXPECT_EQ(m31["total_exposure"], 600.0);
    EXPECT_EQ(m31["n_sessions"], 1);

    const Json& lost = groups[1];
    EXPECT_EQ(lost["object_id"], "gone");
    EXPECT_EQ(lost["name"], "Lost Object");
    EXPECT_EQ(lost["designation"], "");
    EXPECT_TRUE(lost["size_am"].is_null());
    EXPECT_TRUE(lost["first"].is_null());
    EXPECT_EQ(lost["sessions"][0]["undated"], true);

    const Json& mine = groups[2];
    EXPECT_TRUE(mine["object_id"].is_null());
    // The group keeps the spelling of the frame filed first, "my target", even though the
    // later-filed "My  Target" frame has the earlier date.
    EXPECT_EQ(mine["name"], "my target");
    EXPECT_EQ(mine["otype"], "nebula");
    EXPECT_EQ(mine["n_images"], 2);
    EXPECT_TRUE(mine["ra_hours"].is_null());
    EXPECT_EQ(mine["dec_deg"], 5.0);
    // first and last are the earliest and latest dates across the merged frames, whatever the
    // filing order.
    EXPECT_EQ(mine["first"], "2024-03-01T23:00:00");
    EXPECT_EQ(mine["last"], "2024-03-02T01:00:00");
    // The listing writes a group's keys in this fixed order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : mine.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"object_id", "name", "designation", "otype",
                                              "size_am", "ra_hours", "dec_deg", "n_images",
                                              "total_exposure", "types", "filters", "first", "last",
                                              "images", "sessions", "n_sessions"}));
}

}  // namespace
}  // namespace gw
