/*
 * Checks the night payload that compute_night builds from a database and a query. The payload
 * holds twilight times, a sampled timeline, sun and moon tracks and one entry per catalogue
 * object. Times are written as UTC text without a zone: at an offset of 120 minutes, 17:00 is the
 * 19:00 local start. The tests compare the tracks with the plain astronomy functions, a pooled run
 * with a single-threaded one, and the result with night_payload. They also cover window clamps,
 * profiles, cached advanced entries and failures.
 */
#include "astro/nightcalc.h"

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "astro/astro.h"
#include "astro/horizon.h"
#include "astro/planning.h"
#include "astro/task_pool.h"
#include "common/json_writer.h"
#include "common/log.h"
#include "common/numfmt.h"
#include "support/night_query.h"
#include "support/test_db.h"

namespace gw {
namespace {

using test::constant_profile;
using test::keys_of;
using test::night;
using test::NO_PROFILE;

using std::chrono::minutes;

// Reads back whole-second timestamps of the shape iso_text writes, so timeline steps can be
// compared as durations.
Instant parse_iso(const std::string& s) {
    int y, mo, d, h, mi, sec;
    std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &sec);
    return make_instant(y, mo, d, h, mi, sec);
}

TEST(Iso, WholeSecondsWithoutZone) {
    using std::chrono::microseconds;
    // The cases show sub-second parts dropped rather than rounded, years padded to four digits,
    // and no zone suffix.
    struct Case {
        Instant t;
        const char* text;
    } cases[] = {
        {make_instant(2024, 1, 15, 17, 40, 28) + microseconds(999999), "2024-01-15T17:40:28"},
        {make_instant(987, 3, 4, 5, 6, 7), "0987-03-04T05:06:07"},
        {make_instant(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59"},
        {make_instant(2024, 2, 29), "2024-02-29T00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(iso_text(c.t), c.text);
}

class NightTest : public ::testing::Test {
  protected:
    // gtest builds the fixture anew for each test, so a custom target added in one test never
    // reaches another.
    test::TestDb db;
};

TEST_F(NightTest, DocumentedWinterNight) {
    db->add_custom({{"id", "u_0123456789abcde"},
                    {"primary_name", "Zeta"},
                    {"ra_hours", 1.5},
                    {"dec_deg", 20.0}});
    // The count of 198 includes the custom target just added, which the payload lists first.
    const Json catalogue = db->all_objects(false);
    ASSERT_EQ(catalogue.size(), 198u);

    // The arguments are latitude, longitude, elevation, local date, offset in minutes and
    // obstruction profile, as the site and tz_offset_min fields echo.
    const Json p = compute_night(*db, night(48.0, 11.0, 520, "2024-01-15", 60, NO_PROFILE));
    EXPECT_EQ(keys_of(p), (std::vector<std::string>{
                              "site", "date_local", "tz_offset_min", "twilight_level", "sunset",
                              "sunrise", "dusk", "dawn", "moon_illum", "moon_age_days", "timeline",
                              "sun_alt", "sun_az", "moon_alt", "moon_az", "objects"}));
    EXPECT_EQ(dump_compact(p["site"]), R"({"lat":48.0,"lon":11.0,"elev":520})");
    EXPECT_EQ(p["date_local"], "2024-01-15");
    EXPECT_EQ(p["tz_offset_min"], 60);
    EXPECT_EQ(p["twilight_level"], "astronomical");
    EXPECT_EQ(p["sunset"], "2024-01-15T15:47:41");
    EXPECT_EQ(p["sunrise"], "2024-01-16T07:02:26");
    EXPECT_EQ(p["dusk"], "2024-01-15T17:40:28");
    EXPECT_EQ(p["dawn"], "2024-01-16T05:09:55");

    const Json& tl = p["timeline"];
    EXPECT_EQ(keys_of(tl), (std::vector<std::string>{"t0", "step_min", "n", "times_iso"}));
    // t0 is dusk less one hour, so 17:40:28 gives 16:40:28.
    EXPECT_EQ(tl["t0"], "2024-01-15T16:40:28");
    EXPECT_EQ(tl["step_min"], 6);
    const std::size_t n = tl["n"];
    ASSERT_EQ(tl["times_iso"].size(), n);
    // One hour either side of the night, the last sample no later than an hour after dawn.
    EXPECT_EQ(n, 135u);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(parse_iso(tl["times_iso"][i]) - parse_iso(tl["t0"]),
                  minutes(6) * static_cast<int>(i));
    // 134 steps of 6 minutes after 16:40:28 give 06:04:28. The next sample, 06:10:28, would pass
    // dawn plus an hour (06:09:55), so n is 135.
    EXPECT_EQ(tl["times_iso"][n - 1], "2024-01-16T06:04:28");

    for (const char* key : {"sun_alt", "sun_az", "moon_alt", "moon_az"})
        EXPECT_EQ(p[key].size(), n) << key;

    const Json& objects = p["objects"];
    ASSERT_EQ(objects.size(), catalogue.size());
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const Json& e = objects[k];
        EXPECT_EQ(e["id"], catalogue[k]["id"]);
        EXPECT_EQ(keys_of(e),
                  (std::vector<std::string>{"id", "alt", "az", "ceil", "max_alt", "max_i"}));
        for (const char* key : {"alt", "az", "ceil"}) ASSERT_EQ(e[key].size(), n);
        // With no profile, every obstruction value is -90.
        for (const Json& c : e["ceil"]) EXPECT_EQ(c.get<double>(), -90.0);
    }
    EXPECT_EQ(objects[0]["id"], "u_0123456789abcde");
    EXPECT_EQ(objects[1]["id"], "m1");
    // Every number finite, and none in the band where the JSON library writes an exponent.
    EXPECT_EQ(dump_compact(p), p.dump(-1, ' ', false, Json::error_handler_t::replace));
    // dump_compact_release is handed a copy because p is still read afterwards, and it must give
    // the same text as dump_compact.
    Json consumed = p;
    EXPECT_EQ(dump_compact_release(consumed), dump_compact(p));
}

// The tracks are computed with shared per-sample and per-object terms and on several threads;
// they must equal what the plain functions give, sample by sample.
TEST_F(NightTest, TracksEqualThePlainFunctions) {
    const double lat = -33.9, lon = 18.4;
    Json profile = Json::array(), top = Json::array();
    for (int i = 0; i < PROFILE_BINS; ++i) {
        // Every fifth bin is null and the top values step by 0.05 over a cycle of seven, so
        // neighbouring bins differ and a wrong bin shows up in the ceil tracks.
        profile.push_back(i % 5 == 0 ? Json() : Json(i * 0.037));
        top.push_back(60.0 + i % 7 * 0.05);
    }
    const CeilLookup ceil = ceil_lookup(profile), ceil_top = ceil_lookup(top, OPEN_TOP);
    const Json catalogue = db->all_objects(false);
    const Json p = compute_night(*db, night(lat, lon, 0, "2024-03-20", 120, profile, top));
    std::vector<double> jd;
    // Julian days come from the payload's own sample times, so the plain functions run at exactly
    // the instants the payload used.
    for (const Json& t : p["timeline"]["times_iso"]) jd.push_back(julian_day(parse_iso(t)));
    const std::size_t n = jd.size();

    for (std::size_t i = 0; i < n; ++i) {
        const auto [sra, sdec] = sun_ra_dec(jd[i]);
        const auto [salt, saz] = altaz(sra, sdec, jd[i], lat, lon);
        EXPECT_EQ(p["sun_alt"][i].get<double>(), round_to(salt, 1));
        EXPECT_EQ(p["sun_az"][i].get<double>(), round_to(saz, 1));
        const auto [mra, mdec] = moon_ra_dec(jd[i]);
        const auto [malt, maz] = altaz(mra, mdec, jd[i], lat, lon);
        EXPECT_EQ(p["moon_alt"][i].get<double>(), round_to(malt, 1));
        EXPECT_EQ(p["moon_az"][i].get<double>(), round_to(maz, 1));
    }
    // Moon illumination and age are taken at the middle sample, n / 2, and kept to two decimals,
    // while the tracks keep one.
    EXPECT_EQ(p["moon_illum"].get<double>(), round_to(moon_illumination(jd[n / 2]), 2));
    EXPECT_EQ(p["moon_age_days"].get<double>(), round_to(moon_age(jd[n / 2]), 2));

    for (std::size_t k = 0; k < catalogue.size(); ++k) {
        const Json& e = p["objects"][k];
        // Catalogue right ascension is in hours and is turned into degrees for altaz.
        const double ra = catalogue[k]["ra_hours"].get<double>() * 15.0;
        const double dec = catalogue[k]["dec_deg"];
        std::size_t max_i = 0;
        double max_alt = -1000;
        for (std::size_t i = 0; i < n; ++i) {
            const auto [a, z] = altaz(ra, dec, jd[i], lat, lon);
            ASSERT_EQ(e["alt"][i].get<double>(), round_to(a, 1)) << e["id"] << " " << i;
            ASSERT_EQ(e["az"][i].get<double>(), round_to(z, 1)) << e["id"] << " " << i;
            // The lookups get the unrounded azimuth, so the bin comes from the exact position, not
            // the one-decimal value in the payload.
            ASSERT_EQ(e["ceil"][i].get<double>(), round_to(ceil(z), 1)) << e["id"] << " " << i;
            ASSERT_EQ(e["ceil_top"][i].get<double>(), round_to(ceil_top(z), 1))
                << e["id"] << " " << i;
            // The strict comparison on unrounded altitude keeps the first sample of a tie as
            // max_i.
            if (a > max_alt) {
                max_alt = a;
                max_i = i;
            }
        }
        EXPECT_EQ(e["max_i"], max_i) << e["id"];
        EXPECT_EQ(e["max_alt"].get<double>(), round_to(max_alt, 1)) << e["id"];
    }
}

TEST_F(NightTest, FallbackNightGridRunsFrom19To05Local) {
    // At latitude 70 in June the sun never sets, so sunset and sunrise are null. Dusk and dawn
    // fall back to 20:00 and 04:00 local, which is 18:00 and 02:00 UTC at the 120-minute offset.
    const Json p = compute_night(*db, night(70.0, 25.0, 0, "2024-06-21", 120, NO_PROFILE));
    EXPECT_EQ(p["twilight_level"], "fallback");
    EXPECT_TRUE(p["sunset"].is_null());
    EXPECT_TRUE(p["sunrise"].is_null());
    EXPECT_EQ(p["dusk"], "2024-06-21T18:00:00");
    EXPECT_EQ(p["dawn"], "2024-06-22T02:00:00");
    const Json& tl = p["timeline"];
    // The grid adds an hour on each side: 19:00 to 05:00 local is 600 minutes, or 100 steps of 6
    // minutes.
    EXPECT_EQ(tl["t0"], "2024-06-21T17:00:00");
    EXPECT_EQ(tl["n"], 101);  // ten hours are an exact multiple of the step: the end is a sample
    EXPECT_EQ(tl["times_iso"].back(), "2024-06-22T03:00:00");
}

TEST_F(NightTest, WindowIsClampedToLocalNoonAndNextEvening) {
    // Far north in midwinter the astronomical night begins half an hour after local noon: the
    // grid starts at noon, not an hour before dusk.
    const Json north = compute_night(*db, night(84.5, 15.0, 0, "2024-12-21", 60, NO_PROFILE));
    EXPECT_EQ(north["twilight_level"], "astronomical");
    // Dusk at 11:33:49 UTC is 12:33:49 local. An hour before it would be 10:33:49, but local noon,
    // 11:00 UTC at this offset, comes first and becomes t0.
    EXPECT_EQ(north["dusk"], "2024-12-21T11:33:49");
    EXPECT_EQ(north["timeline"]["t0"], "2024-12-21T11:00:00");

    // With an offset of +12 h at longitude 11 the search window ends at 06:00 UTC, before an
    // hour after dawn: the last sample is the last one up to that end.
    const Json east = compute_night(*db, night(48.0, 11.0, 0, "2024-01-15", 720, NO_PROFILE));
    EXPECT_EQ(east["dawn"], "2024-01-16T05:09:55");
    EXPECT_EQ(east["timeline"]["t0"], "2024-01-15T16:40:28");
    // 133 steps of 6 minutes from 16:40:28 give 05:58:28; the next sample, 06:04:28, would pass
    // the 06:00 end.
    EXPECT_EQ(east["timeline"]["times_iso"].back(), "2024-01-16T05:58:28");
}

TEST_F(NightTest, HorizonProfiles) {
    Json profile = Json::array();
    // Odd bins hold 12.34 and even bins null, so each ceil value is either 12.3 after rounding or
    // NO_BLOCK.
    for (int i = 0; i < PROFILE_BINS; ++i) profile.push_back(i % 2 ? Json(12.34) : Json());
    const Json top = constant_profile(61.25);

    const Json plain = compute_night(*db, night(48.0, 11.0, 0, "2024-01-15", 60, profile));
    for (const Json& obj : plain["objects"]) {
        EXPECT_FALSE(obj.contains("ceil_top"));
        for (const Json& c : obj["ceil"]) ASSERT_TRUE(c == 12.3 || c == NO_BLOCK) << c;
    }

    const Json with_top = compute_night(*db, night(48.0, 11.0, 0, "2024-01-15", 60, profile, top));
    for (const Json& obj : with_top["objects"]) {
        ASSERT_TRUE(obj.contains("ceil_top"));
        EXPECT_EQ(keys_of(obj).back(), "ceil_top");
        for (const Json& u : obj["ceil_top"]) EXPECT_EQ(u.get<double>(), 61.2);  // ties to even
    }
    const Json empty_top =
        compute_night(*db, night(48.0, 11.0, 0, "2024-01-15", 60, profile, Json::array()));
    for (const Json& obj : empty_top["objects"]) EXPECT_FALSE(obj.contains("ceil_top"));
}

TEST_F(NightTest, CorruptUpperProfileOpensToTheZenithAndIsLogged) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // A "%v" formatter keeps only the message, and the sink is removed right after the call so
    // later logging is not captured.
    sink->set_formatter(make_pattern_formatter("%v"));
    log_sinks()->add_sink(sink);
    const Json p = compute_night(*db, night(48.0, 11.0, 0, "2024-01-15", 60, Json::array(),
                                            Json(std::vector<double>(10, 5.0))));
    log_sinks()->remove_sink(sink);
    // Exactly one line is expected: the empty obstruction profile logs nothing, and the ten-value
    // upper profile is logged once.
    EXPECT_EQ(
        out.str(),
        "ignoring a corrupt obstruction profile (10 values, expected 720) - nothing will block\n");
    for (const Json& obj : p["objects"])
        for (const Json& u : obj["ceil_top"]) ASSERT_EQ(u.get<double>(), 90.0);
}

TEST_F(NightTest, BadDatesAndProfileValuesFail) {
    // Each bad date must throw something with a message; the exception type is left open.
    for (const char* date : {"2024-02-30", "2024-1", "abc", "", "2024-13-01", "2024--01-15"}) {
        try {
            compute_night(*db, night(48.0, 11.0, 0, date, 60, NO_PROFILE));
            ADD_FAILURE() << date << " was accepted";
        } catch (const std::exception& e) {
            EXPECT_STRNE(e.what(), "") << date;
        }
    }
    // Further pieces after the day are ignored.
    EXPECT_EQ(compute_night(*db, night(48.0, 11.0, 0, "2024-01-15-x", 60, NO_PROFILE))["dusk"],
              "2024-01-15T17:40:28");
    Json profile = constant_profile(5.0);
    // Strings that read as numbers are still rejected with invalid_argument.
    for (Json& v : profile) v = "5";
    EXPECT_THROW(compute_night(*db, night(48.0, 11.0, 0, "2024-01-15", 60, profile)),
                 std::invalid_argument);
}

class AdvancedNightTest : public ::testing::Test {
  protected:
    // The table adds three records after a header line naming the columns, and one of the records
    // has no coordinates at all.
    test::TestDb db{
        "# id;primary_name;messier;ngcic;other;otype;ra_hours;dec_deg;vmag;size_am;constellation;"
        "distance;wiki;blurb;search\n"
        "ngc5;NGC 5;;NGC 5;;galaxy;0.1336;35.36;13.3;1;And;;;;ngc 5\n"
        "ic2;IC 2;;IC 2;;galaxy;0.0228;-12.8;;1;Cet;;;;ic 2\n"
        "ngc9999;Nowhere;;NGC 9999;;;;;;;;;;;ngc 9999\n"};
};

TEST_F(AdvancedNightTest, AdvancedRecordsTravelAsCoordinates) {
    const Json plain =
        compute_night(*db, night(48.0, 11.0, 0, "2024-01-15", 60, NO_PROFILE, Json()), false);
    // Without advanced records the payload holds the 197 base objects; the fixture's rows appear
    // only when the last argument is true.
    ASSERT_EQ(plain["objects"].size(), 197u);

    const Json p =
        compute_night(*db, night(48.0, 11.0, 0, "2024-01-15", 60, NO_PROFILE, Json()), true);
    const Json& objects = p["objects"];
    ASSERT_EQ(objects.size(), 200u);
    // Advanced entries follow all the tracked ones, in the order ic2, ngc5, ngc9999 rather than
    // the table's order.
    EXPECT_EQ(objects[196]["id"], plain["objects"][196]["id"]);
    // They carry coordinates and catalogue fields instead of tracks. Missing numbers are null, a
    // missing type is an empty string and popularity is 0.
    EXPECT_EQ(
        dump_compact(objects[197]),
        R"({"id":"ic2","adv":true,"ra_hours":0.0228,"dec_deg":-12.8,"vmag":null,"otype":"galaxy","popularity":0})");
    EXPECT_EQ(objects[198]["id"], "ngc5");
    EXPECT_EQ(objects[198]["vmag"], 13.3);
    EXPECT_EQ(
        dump_compact(objects[199]),
        R"({"id":"ngc9999","adv":true,"ra_hours":null,"dec_deg":null,"vmag":null,"otype":"","popularity":0})");

    // The advanced entries are built from the table once; the result is the payload of the full
    // listing.
    const Json from_listing = night_payload(
        db->all_objects(true), night(48.0, 11.0, 0, "2024-01-15", 60, NO_PROFILE, Json()), true);
    EXPECT_EQ(from_listing, p);
}

TEST_F(AdvancedNightTest, CachedAdvancedEntriesFollowTheirDatabase) {
    const auto night_of = [](Database& d) {
        return compute_night(d, night(48.0, 11.0, 0, "2024-01-15", 60, NO_PROFILE, Json()), true);
    };
    // 200 is the 197 base objects plus this fixture's three records.
    ASSERT_EQ(night_of(*db)["objects"].size(), 200u);
    // Another database (perhaps at the same address once the first is gone) never sees the
    // first one's entries.
    {
        test::TestDb other{
            "# id;primary_name;messier;ngcic;other;otype;ra_hours;dec_deg;vmag;size_am;"
            "constellation;distance;wiki;blurb;search\n"
            "ngc7;NGC 7;;NGC 7;;galaxy;0.14;-29.9;13.5;2;Scl;;;;ngc 7\n"};
        const Json p = night_of(*other);
        // The other table's single record gives 198. An empty TestDb then gives 197, and the first
        // database still gives 200 after both.
        ASSERT_EQ(p["objects"].size(), 198u);
        EXPECT_EQ(p["objects"][197]["id"], "ngc7");
    }
    test::TestDb empty;
    EXPECT_EQ(night_of(*empty)["objects"].size(), 197u);
    EXPECT_EQ(night_of(*db)["objects"].size(), 200u);
}

// The server spreads the work over its pool; the reply must not depend on it.
TEST_F(AdvancedNightTest, PoolGivesTheSamePayloadAsOneThread) {
    Json profile = constant_profile(12.5), top = constant_profile(70.0);
    for (int i = 0; i < PROFILE_BINS; i += 3) profile[static_cast<std::size_t>(i)] = 31.25;
    const NightQuery q = night(-33.9, 18.4, 0, "2024-03-20", 120, profile, top);
    // Three workers. Both modes, with and without advanced entries, must dump to the same text as
    // a run with no pool.
    TaskPool pool(3);
    for (const bool adv : {false, true}) {
        SCOPED_TRACE(adv);
        EXPECT_EQ(dump_compact(compute_night(*db, q, adv, &pool)),
                  dump_compact(compute_night(*db, q, adv)));
    }
}

// The fixed catalogues are cached; the user's own targets are not, so every night shows them as
// they are now.
TEST_F(AdvancedNightTest, CustomTargetsShowAtOnceAndGoAtOnce) {
    TaskPool pool(2);
    const auto ids = [&] {
        const Json p = compute_night(*db, night(48.0, 11.0, 0, "2024-01-15", 60), true, &pool);
        std::vector<std::string> out;
        for (const Json& e : p["objects"]) out.push_back(e["id"]);
        return out;
    };
    const std::size_t before = ids().size();
    db->add_custom({{"id", "u_aaaaaaaaaa00001"},
                    {"primary_name", "Wisp"},
                    {"ra_hours", 5.5},
                    {"dec_deg", -5.0}});
    std::vector<std::string> with = ids();
    ASSERT_EQ(with.size(), before + 1);
    // A new custom target comes first in the list and is gone on the very next call after
    // delete_custom.
    EXPECT_EQ(with.front(), "u_aaaaaaaaaa00001");
    db->delete_custom("u_aaaaaaaaaa00001");
    EXPECT_EQ(ids().size(), before);
}

TEST_F(AdvancedNightTest, FailureInATrackEndsTheComputation) {
    Json profile = constant_profile(5.0);
    for (Json& v : profile) v = "5";
    // A bad profile value met while tracks are computed leaves compute_night as invalid_argument,
    // also when advanced entries are requested.
    EXPECT_THROW(compute_night(*db, night(48.0, 11.0, 0, "2024-01-15", 60, profile, Json()), true),
                 std::invalid_argument);
}

}  // namespace
}  // namespace gw
