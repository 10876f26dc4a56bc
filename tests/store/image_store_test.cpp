/*
 * Tests how the database keeps image records and import-batch history. It covers adding single and
 * batched records, reading them back in column order and as a table, finding one object's rows
 * through an index, and renaming unresolved objects. It also covers merging the import batches of
 * one run and listing batches newest first. Two helpers build the inputs: frame gives a minimal
 * image record, and batch gives an import batch for one fixed object and session. Each test opens
 * its own temporary database through test::TestDb.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/unicode.h"
#include "store/database.h"
#include "store/image_table.h"
#include "support/test_db.h"

namespace gw {
namespace {

// Builds an image record holding only file, orig_name, object_id, object_name and ingested_at, so
// every other image column is stored as null. object_id defaults to JSON null, which the rename
// test treats as an unresolved object.
Json frame(const std::string& file, const std::string& name, const Json& object_id = nullptr) {
    return Json{{"file", file},
                {"orig_name", "a.fit"},
                {"object_id", object_id},
                {"object_name", name},
                {"ingested_at", "2024-03-02T08:15:00"}};
}

// Fixes the object, session, file count (3), image folder and creation time, so batches differ
// only in frame type, exposure total, first observation and run id, the values the merge test
// varies.
ImportBatch batch(const std::string& frame_type, double total,
                  const std::optional<std::string>& first_obs = std::nullopt,
                  const std::optional<std::string>& run_id = std::nullopt) {
    ImportBatch b;
    b.created_at = "2024-03-02T08:15:00";
    b.object_id = "m31";
    b.object_name = "Andromeda Galaxy";
    b.slug = "Andromeda Galaxy";
    b.session = "2024-03-01_2130";
    b.frame = frame_type;
    b.n_files = 3;
    b.total_exposure = total;
    b.first_obs = first_obs;
    b.image_dir = "/archive";
    b.run_id = run_id;
    return b;
}

TEST(ImageStore, AddImageStoresColumnsInOrderAndNullsWhatIsMissing) {
    test::TestDb db;
    Json rec = frame("M31/s/lights/a.fit", "Andromeda Galaxy", "m31");
    rec["exposure"] = 300.0;
    rec["otype"] = "galaxy";  // never set by add_image
    // add_image returns the new row id, and ids grow with each insert, as the EXPECT_LT below
    // checks.
    const long long first = db->add_image(rec);
    const long long second = db->add_image(frame("x/s/lights/b.fit", "x"));
    EXPECT_LT(first, second);

    const auto stored = db->image(first);
    ASSERT_TRUE(stored);
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored->items()) keys.push_back(key);
    // The record comes back with every images column in table order, id first, whether or not the
    // input carried it.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "file", "orig_name", "object_id", "object_name",
                                        "otype", "ra_hours", "dec_deg", "exposure", "date_obs",
                                        "filter", "telescope", "imagetyp", "ingested_at"}));
    EXPECT_TRUE((*stored)["otype"].is_null());
    EXPECT_TRUE((*stored)["date_obs"].is_null());
    EXPECT_EQ((*stored)["exposure"], 300.0);

    // images() lists all records in id order, so the first record added is at index 0.
    const Json all = db->images();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["id"], first);
    // image() gives an empty result for an id that does not exist rather than throwing.
    EXPECT_FALSE(db->image(second + 100));
}

TEST(ImageStore, AddImageRefusesIncompleteRecordsAndRepairsBrokenText) {
    test::TestDb db;
    Json rec = frame("a/b/lights/c.fit", "x");
    rec.erase("orig_name");
    // A missing key is refused before any insert with std::invalid_argument. A key that is present
    // but null passes that check and is rejected by the database itself as DatabaseError. Neither
    // case leaves a row behind.
    EXPECT_THROW(db->add_image(rec), std::invalid_argument);
    Json null_name = frame("a/b/lights/c.fit", "x");
    null_name["object_name"] = nullptr;
    EXPECT_THROW(db->add_image(null_name), DatabaseError);
    EXPECT_TRUE(db->images().empty());

    // A name from a header that is not UTF-8 must not make the library unserialisable.
    const long long id = db->add_image(frame("a/b/lights/c.fit", std::string("Caf\xE9 \xFF")));
    // Each byte that is not valid UTF-8 becomes one replacement character in the stored name, so
    // the record list serialises with dump_compact.
    EXPECT_EQ((*db->image(id))["object_name"], "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
    EXPECT_NO_THROW(dump_compact(db->images()));
}

TEST(ImageStore, BatchOfRecordsAndTheirPlainTable) {
    test::TestDb db;
    Json a = frame("M31/s/lights/a.fit", "Andromeda Galaxy", "m31");
    a["exposure"] = 0.1;
    a["date_obs"] = "2024-03-01T22:00:00";
    Json incomplete = frame("x/s/lights/b.fit", "x");
    incomplete.erase("ingested_at");
    // One bad record refuses the whole batch before anything is stored.
    EXPECT_THROW(db->add_images({a, incomplete}), std::invalid_argument);
    // The table is still empty, so the batch was checked in full before its first insert.
    EXPECT_TRUE(db->images().empty());

    db->add_images({a, frame("x/s/lights/b.fit", "Caf\xE9"), frame("y/s/lights/c.fit", "x")});
    // Writes text into dec_deg and a blob into telescope directly on row 3. The table view must
    // then turn these odd types into the same JSON that the record reader gives.
    db->execute("UPDATE images SET dec_deg = 'n/a', telescope = X'00ff' WHERE id = 3");
    const Json records = db->images();
    const ImageTable table = db->image_table();
    // image_table names its columns in columns and converts each cell reached by at(row, col)
    // through value(). The loop rebuilds every row as an object, which must equal the record, row
    // 3 included.
    ASSERT_EQ(table.rows(), records.size());
    ASSERT_EQ(table.rows(), 3u);
    for (std::size_t row = 0; row < table.rows(); ++row) {
        Json rebuilt = Json::object();
        for (std::size_t col = 0; col < table.width(); ++col)
            rebuilt[table.columns[col]] = table.value(table.at(row, col));
        EXPECT_EQ(rebuilt, records[row]);
    }

    // With object id m31 the lookup finds the one m31 record. With std::nullopt as the id it
    // matches by name instead, here the single record named x.
    const ImageTable dates = db->image_dates_of_object("m31", "");
    ASSERT_EQ(dates.rows(), 1u);
    EXPECT_EQ(dates.text_of(dates.at(0, dates.column("date_obs"))), "2024-03-01T22:00:00");
    EXPECT_EQ(db->image_dates_of_object(std::nullopt, "x").rows(), 1u);
}

// The ingest reads one object's records per frame: through an index, not the whole table.
TEST(ImageStore, RecordsOfOneObjectAreFoundThroughAnIndex) {
    test::TestDb db;
    // Dropping both indexes and setting user_version to 8 makes the file look older. Reopening
    // must create the indexes again, which the query plans below then check.
    db->execute("DROP INDEX images_object_id");
    db->execute("DROP INDEX images_object_name");
    db->execute("PRAGMA user_version = 8");  // as the release before the indexes left it
    db.reopen();
    for (const char* column : {"object_id", "object_name"}) {
        // EXPLAIN QUERY PLAN reports how SQLite would run the lookup. The text must contain USING
        // INDEX for both the object_id filter and the object_name filter.
        const Json plan = db->query(std::string("EXPLAIN QUERY PLAN SELECT date_obs FROM images"
                                                " WHERE ") +
                                    column + " = 'x' ORDER BY id");
        EXPECT_NE(plan.dump().find("USING INDEX"), std::string::npos) << plan.dump();
    }
}

TEST(ImageStore, RenameImagesTakesEverySpellingOfAnUnresolvedName) {
    test::TestDb db;
    // Names are compared without spaces and without case, so "M 81 test", "m81test", "M81TEST" and
    // "m81 TEST" all count as one name. Records with a null or empty object id count as
    // unresolved.
    const long long a = db->add_image(frame("M 81 test/s1/lights/a.fit", "M 81 test"));
    const long long b = db->add_image(frame("M 81 test/s1/lights/b.fit", "m81test"));
    const long long c =
        db->add_image(frame("m81test/s2/darks/c.fit", "M81TEST", ""));  // empty id: unresolved
    const long long resolved = db->add_image(frame("Bode/s/lights/d.fit", "M81TEST", "m81"));
    const long long bare = db->add_image(frame("loose.fit", "m81 TEST"));
    // A different name under the same folder is not matched and keeps both its name and its path.
    const long long other = db->add_image(frame("M 81 test/s1/lights/e.fit", "M 81 other"));

    // The query " m 81test ", with its stray spaces, matches the four unresolved records a, b, c
    // and bare, but not resolved.
    EXPECT_EQ(db->unresolved_images_named(" m 81test ").size(), 4u);
    // rename_images returns the number of records renamed. It sets their name and otype and
    // replaces the first path segment with the new folder, for example "m81test/s2/darks/c.fit"
    // becomes "Bode/s2/darks/c.fit".
    EXPECT_EQ(db->rename_images("m81test", "Bode", "galaxy", "Bode"), 4);

    const auto expect = [&](long long id, const char* name, const char* file, const Json& otype) {
        const Json rec = *db->image(id);
        EXPECT_EQ(rec["object_name"], name) << id;
        EXPECT_EQ(rec["file"], file) << id;
        EXPECT_EQ(rec["otype"], otype) << id;
    };
    expect(a, "Bode", "Bode/s1/lights/a.fit", "galaxy");
    expect(b, "Bode", "Bode/s1/lights/b.fit", "galaxy");
    expect(c, "Bode", "Bode/s2/darks/c.fit", "galaxy");
    expect(bare, "Bode", "loose.fit", "galaxy");  // no folder: path unchanged
    expect(resolved, "M81TEST", "Bode/s/lights/d.fit", nullptr);
    expect(other, "M 81 other", "M 81 test/s1/lights/e.fit", nullptr);

    // New folder equal to the present one: only names change; no type clears the type.
    EXPECT_EQ(db->rename_images("BODE", "Bode Galaxy", std::nullopt, "Bode"), 4);
    // "BODE" matches the four records now named Bode because case is ignored. Passing std::nullopt
    // as the type writes null into otype.
    expect(a, "Bode Galaxy", "Bode/s1/lights/a.fit", nullptr);
}

TEST(ImageStore, MergedBatchesSumRoundedTotalsWithinOneRunObjectSessionAndFrame) {
    test::TestDb db;
    const std::string run = "run-0001";
    // The second light chunk of run-0001 matches on run, object, session and frame, so it returns
    // the first row's id. A dark chunk, or a chunk from another run, each get a row of their own.
    const long long first = db->merge_import_batch(batch("light", 30.04, std::nullopt, run));
    EXPECT_EQ(db->merge_import_batch(batch("light", 30.04, "2024-03-01T21:30:00", run)), first);
    const long long dark = db->merge_import_batch(batch("dark", 10.0, std::nullopt, run));
    const long long other_run =
        db->merge_import_batch(batch("light", 1.0, std::nullopt, "run-0002"));
    EXPECT_NE(dark, first);
    EXPECT_NE(other_run, first);
    // A later chunk's earlier time does not replace the first non-empty one.
    db->merge_import_batch(batch("light", 0.0, "2024-03-01T20:00:00", run));
    // Without a run nothing merges.
    EXPECT_NE(db->merge_import_batch(batch("light", 1.0)), first);

    const auto rows = db->import_batches();
    ASSERT_EQ(rows.size(), 4u);
    // import_batches lists newest first, so the merged row, created first, sits last at index 3,
    // and the run-less batch added last sits at index 0.
    const ImportBatch& merged = rows[3];
    EXPECT_EQ(merged.id, first);
    // Three merged chunks of 3 files each give 9. The total is rounded at every merge: 30.04 is
    // stored as 30.0, then 30.0 + 30.04 = 60.04 is stored as 60.0, and adding 0.0 keeps 60.0.
    // Rounding the raw sum 60.08 would give 60.1 instead.
    EXPECT_EQ(merged.n_files, 9);
    EXPECT_EQ(merged.total_exposure, 60.0);  // 30.0 + 30.04 rounded, not 60.1
    // The opening chunk had no first_obs, so the second chunk's time is kept. The third chunk's
    // earlier time does not replace it, and created_at stays that of the first chunk.
    EXPECT_EQ(merged.first_obs, "2024-03-01T21:30:00");
    EXPECT_EQ(merged.run_id, "run-0001");
    EXPECT_EQ(merged.created_at, "2024-03-02T08:15:00");
    EXPECT_FALSE(rows[0].run_id);
}

TEST(ImageStore, ImportBatchesNewestFirstWithinTheLimit) {
    test::TestDb db;
    // Names that are not valid UTF-8 are stored repaired, so the history always serialises.
    ImportBatch broken = batch("light", 0.0);
    broken.object_name =
        "M\xFF"
        "31";
    // add_import_batch inserts without merging and passes the object name through repair_utf8
    // before storing it.
    db->add_import_batch(broken);
    EXPECT_EQ(db->import_batches()[0].object_name, repair_utf8("M\xFF"
                                                               "31"));
    EXPECT_FALSE(db->import_batches()[0].run_id);

    {
        Database::Transaction tx(*db);  // one commit for all of them
        // The 99 further batches take ids 2 to 100.
        for (int i = 0; i < 99; ++i) db->add_import_batch(batch("light", i));
        tx.commit();
    }
    const auto newest = db->import_batches();
    // With no argument at most 60 rows come back, newest first, so the ids run from 100 down to
    // 41.
    ASSERT_EQ(newest.size(), 60u);
    EXPECT_EQ(newest[0].id, 100);
    EXPECT_EQ(newest[59].id, 41);
    // A limit of 0 still yields one row. A negative limit is not treated as 0, since its first row
    // is the newest, id 100.
    ASSERT_EQ(db->import_batches(0).size(), 1u);
    EXPECT_EQ(db->import_batches(-5)[0].id, 100);
}

}  // namespace
}  // namespace gw
