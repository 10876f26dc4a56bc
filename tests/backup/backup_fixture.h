#pragma once
// Helpers of the setup backup tests: a populated setup, fingerprints of the database and of
// folders, and hand-made ZIP files (libzip for well-formed ones, byte patches for broken ones).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <zip.h>

#include "common/json.h"
#include "store/database.h"
#include "support/sha256.h"
#include "support/temp_dir.h"

namespace gw::test {

namespace bfs = std::filesystem;

// Every user table's rows and the sequences: equal fingerprints mean nothing changed.
inline std::string db_fingerprint(Database& db) {
    Json all = Json::object();
    for (const char* table :
         {"sites", "rigs", "panoramas", "settings", "custom_objects", "images", "observations",
          "import_batches", "target_lists", "target_list_entries"})
        all[table] = db.query(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    all["seq"] = db.query("SELECT * FROM sqlite_sequence ORDER BY name");
    return all.dump();
}

// Relative path -> content hash ("dir" for folders, "link" for links) of everything below root.
inline std::map<std::string, std::string> folder_fingerprint(const bfs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!bfs::exists(root, ec)) return out;
    for (auto it = bfs::recursive_directory_iterator(root, ec);
         !ec && it != bfs::recursive_directory_iterator(); it.increment(ec)) {
        const auto rel = bfs::relative(it->path(), root).generic_string();
        if (it->is_symlink())
            out[rel] = "link";
        else if (it->is_directory())
            out[rel] = "dir";
        else
            out[rel] = sha256_hex(read_file(it->path()));
    }
    return out;
}

// A small frame-like file whose bytes depend on `seed`.
inline std::string frame_bytes(int seed, std::size_t size = 5000) {
    std::string s(size, '\0');
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0x0F);  // compressible, not trivial
    }
    return s;
}

// Sites, rigs, two panoramas with pictures, a custom target, three images with frames (one of
// them named by a path with a backslash and "./"), settings naming records and the archive.
struct SampleSetup {
    std::vector<std::string> frame_paths;  // cleaned, relative to the archive
};

inline SampleSetup populate(Database& db, const bfs::path& panos, const bfs::path& archive) {
    SampleSetup s;
    const long long site =
        db.add_site("Ridge \xc3\xa9t\xc3\xa9", 47.5, 8.25, 420, "Europe/Zurich", "panoB2");
    db.add_site("Garden", 46.0, 7.0);
    const long long rig = db.add_rig("RedCat", 250, 23.5, 15.7, 323.2, 215.9, 3.76);
    db.add_panorama("panoA1", "East", "panoA1.jpg");
    db.add_panorama("panoB2", "West", "panoB2.png");
    db.update_panorama("panoB2", Json{{"strokes", Json::array({Json{{"x", 1}}})},
                                      {"profile", Json(std::vector<double>(720, 3.5))},
                                      {"active", true}});
    write_file(panos / "panoA1.jpg", frame_bytes(100, 3000));
    write_file(panos / "panoB2.png", frame_bytes(101, 4000));
    db.add_custom(Json{{"id", "u_abc"},
                       {"primary_name", "My Nebula"},
                       {"otype", "nebula"},
                       {"ra_hours", 5.5},
                       {"dec_deg", -5.25}});
    const char* files[] = {"M31/2024-10-01/light/a.fits", "M31/2024-10-01/dark/d.fits",
                           "Unknown/x/light/b.fits"};
    int seed = 0;
    for (const char* f : files) {
        write_file(archive / f, frame_bytes(seed++));
        s.frame_paths.push_back(f);
    }
    const auto add = [&](const std::string& file, const Json& object_id) {
        db.execute(
            "INSERT INTO images (file, orig_name, object_id, object_name, otype, exposure, "
            "imagetyp,"
            " ingested_at) VALUES (?, 'orig.fits', ?, 'M 31', 'galaxy', 120.5, 'light',"
            " '2024-10-02T01:00:00')",
            {file, object_id});
    };
    add(files[0], "M31");
    add(files[1], "M31");
    add("Unknown\\x/./light/b.fits", nullptr);
    add(files[0], "M31");  // a second record of the same frame
    db.set_setting("active_site_id", site);
    db.set_setting("active_rig_id", rig);
    db.set_setting("active_pano_id", "panoB2");
    db.set_setting("favorites", Json::array({"M31", "u_abc"}));
    db.set_setting("image_dir", archive.string());
    return s;
}

// Members of a ZIP file in order, read with libzip.
inline std::vector<std::string> member_names(const bfs::path& zip_path) {
    std::vector<std::string> names;
    int err = 0;
    zip_t* za = zip_open(zip_path.string().c_str(), ZIP_RDONLY, &err);
    if (!za) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
    zip_discard(za);
    return names;
}

inline std::string member_text(const bfs::path& zip_path, const std::string& name) {
    int err = 0;
    zip_t* za = zip_open(zip_path.string().c_str(), ZIP_RDONLY, &err);
    if (!za) return {};
    std::string out;
    if (zip_file_t* zf = zip_fopen(za, name.c_str(), 0)) {
        char buf[65536];
        zip_int64_t n = 0;
        while ((n = zip_fread(zf, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        zip_fclose(zf);
    }
    zip_discard(za);
    return out;
}

// A ZIP with the given members in order, names as given (also hostile ones), stored or deflated.
inline void write_zip(const bfs::path& target,
                      const std::vector<std::pair<std::string, std::string>>& members,
                      bool deflate = true) {
    int err = 0;
    zip_t* za = zip_open(target.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, bytes] : members) {
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        const zip_int64_t i = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << name;
        zip_set_file_compression(za, static_cast<zip_uint64_t>(i),
                                 deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// Offsets of the local and central headers of the member `name` in ZIP bytes.
inline std::pair<std::size_t, std::size_t> header_offsets(const std::string& zip,
                                                          const std::string& name) {
    std::size_t local = std::string::npos, central = std::string::npos;
    for (std::size_t i = 0; i + 46 < zip.size(); ++i) {
        if (zip.compare(i, 4, "PK\x03\x04") == 0 && zip.compare(i + 30, name.size(), name) == 0)
            local = i;
        if (zip.compare(i, 4, "PK\x01\x02") == 0 && zip.compare(i + 46, name.size(), name) == 0)
            central = i;
    }
    return {local, central};
}

inline void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace gw::test
