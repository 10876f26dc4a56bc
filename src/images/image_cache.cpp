/*
 * Names, reads and writes the on-disk picture cache, where each slug has a JSON meta record and,
 * for pictures, a byte file. image_slug derives the name from an object's fields, and
 * read_cache_entry accepts an entry only when its version and type check out. The writers order
 * and replace the files atomically, and media_type normalises every type the cache stores or
 * tests.
 */
#include "images/image_cache.h"

#include "common/atomic_file.h"
#include "common/file_bytes.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "common/unicode.h"

namespace gw {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t SLUG_LENGTH = 60;

bool is_version(const Json& meta, int version) {
    const auto it = meta.find("v");
    // The comparison is made on the number as a double, so "v": 2.0 matches version 2 as well.
    return it != meta.end() && it->is_number() && it->get<double>() == version;
}

bool is_ascii_alnum(char c) {
    // Upper case is absent on purpose: the text is lower-cased before this test.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string member_text(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    if (it == obj.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    // Integers are written as their JSON text, e.g. 31 becomes "31"; booleans, null, arrays and
    // objects give empty.
    if (it->is_number_integer()) return it->dump();
    if (it->is_number()) return shortest_text(it->get<double>());
    return {};
}

std::string image_slug(const Json& obj) {
    std::string joined;
    for (const char* key : {"id", "wiki", "messier"}) {
        const std::string part = member_text(obj, key);
        if (part.empty()) continue;
        if (!joined.empty()) joined += '-';
        joined += part;
    }
    // E.g. {"id": "NGC 224", "messier": 31} joins to "NGC 224-31", lower-cases to "ngc 224-31",
    // and becomes "ngc-224-31". Each byte of a non-ASCII character is non-alphanumeric, so a run
    // of them becomes one hyphen.
    const std::string lower = unicode_lower(joined);
    std::string slug;
    bool in_run = false;
    for (const char c : lower) {
        if (is_ascii_alnum(c)) {
            slug += c;
            in_run = false;
        } else if (!in_run) {
            slug += '-';
            in_run = true;
        }
    }
    if (slug.size() > SLUG_LENGTH) slug.resize(SLUG_LENGTH);
    // Objects with no usable fields all share the entry "x".
    return slug.empty() ? "x" : slug;
}

CacheEntry read_cache_entry(const fs::path& dir, const std::string& slug) {
    CacheEntry entry;
    const auto text = read_file_bytes(dir / (slug + ".json"));
    if (!text) return entry;
    // Parses without exceptions: bad JSON yields a discarded value, which is not an object.
    const Json meta = Json::parse(*text, nullptr, false);
    if (!meta.is_object()) return entry;
    if (is_truthy(meta.value("none", Json()))) {
        if (!is_version(meta, NEG_VERSION)) return entry;
        entry.kind = CacheEntry::Kind::negative;
        const auto ts = meta.find("ts");
        // A negative entry without a numeric ts keeps ts 0, so its age exceeds any TTL.
        if (ts != meta.end() && ts->is_number()) entry.ts = ts->get<double>();
        return entry;
    }
    if (!is_version(meta, CACHE_VERSION)) return entry;
    const auto ctype = meta.find("ctype");
    // Only images are served from the program's own origin: anything else could run script.
    if (ctype == meta.end() || !ctype->is_string() || !is_image_type(ctype->get<std::string>()))
        return entry;
    // A meta record without its byte file counts as no entry.
    auto bytes = read_file_bytes(dir / (slug + ".bin"));
    if (!bytes) return entry;
    entry.kind = CacheEntry::Kind::picture;
    entry.picture = {std::move(*bytes), media_type(ctype->get<std::string>())};
    return entry;
}

void write_picture_entry(const fs::path& dir, const std::string& slug, const Picture& picture) {
    // The bytes are written before the meta record, so a meta record never points at an incomplete
    // picture.
    write_file_atomic(dir / (slug + ".bin"), picture.bytes);
    Json meta;
    meta["ctype"] = media_type(picture.content_type);
    meta["v"] = CACHE_VERSION;
    write_file_atomic(dir / (slug + ".json"), dump_stored(meta));
}

// Overwrites only the meta record; readers check it first, so any old byte file is ignored.
void write_negative_entry(const fs::path& dir, const std::string& slug, double now) {
    Json meta;
    meta["none"] = true;
    meta["ts"] = now;
    meta["v"] = NEG_VERSION;
    write_file_atomic(dir / (slug + ".json"), dump_stored(meta));
}

std::string media_type(std::string_view content_type) {
    // A value without a semicolon is kept whole, e.g. "text/html; charset=utf-8" gives "text/html"
    // and " IMAGE/PNG" gives "image/png".
    return to_lower(trim(content_type.substr(0, content_type.find(';'))));
}

bool is_image_type(const std::string& content_type) {
    return media_type(content_type).starts_with("image/");
}

bool is_svg_type(const std::string& content_type) {
    return media_type(content_type) == "image/svg+xml";
}

}  // namespace gw
