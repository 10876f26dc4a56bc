/*
 * Reads, from a parsed FITS header, the values an image record keeps, in the same way for uploads
 * and for re-indexed files. present decides whether a keyword counts, and first_present picks a
 * main keyword or its fallback. header_text turns any value into trimmed, repaired text, and
 * header_exposure takes the first sane exposure. header_record combines these into a HeaderRecord,
 * and put_header_members writes its fields into a record.
 */
#include <algorithm>
#include <cmath>

#include "archive/archive_layout.h"
#include "archive/fits_coords.h"
#include "archive/fits_dates.h"
#include "archive/ingest.h"
#include "common/exposure.h"
#include "common/json_values.h"
#include "common/numfmt.h"
#include "common/unicode.h"

namespace gw::ingest_detail {

namespace {

// A header value's text form: text as it stands, whole numbers in decimal, reals as their
// shortest form, logicals as True/False.
std::string value_text(const Json& v) {
    // For example, 30 gives "30", 30.5 gives its shortest form, and T gives "True"; null, arrays
    // and objects give empty text.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    if (v.is_number_integer()) return v.dump();
    if (v.is_number()) return shortest_text(v.get<double>());
    return std::string();
}

}  // namespace

bool present(const Json& header, const char* key) {
    const auto it = header.find(key);
    if (it == header.end() || it->is_null()) return false;
    if (it->is_string()) return !it->get_ref<const std::string&>().empty();
    if (it->is_boolean()) return it->get<bool>();
    // Zero counts as absent, so OBJCTRA = 0 falls back to RA.
    if (it->is_number()) return it->get<double>() != 0.0;
    return true;
}

Json first_present(const Json& header, const char* first, const char* second) {
    if (present(header, first)) return header.at(first);
    if (present(header, second)) return header.at(second);
    return nullptr;
}

std::optional<std::string> header_text(const Json& header, const char* key) {
    if (!present(header, key)) return std::nullopt;
    // Repaired before trimming, so invalid bytes cannot break the trim.
    std::string text = unicode_trim(repair_utf8(value_text(header.at(key))));
    // Text made only of spaces counts as missing.
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<double> header_exposure(const Json& header) {
    for (const char* key : {"EXPTIME", "EXPOSURE", "EXPTIM", "ELAPTIME"}) {
        const auto it = header.find(key);
        if (it == header.end() || it->is_boolean() || !it->is_number()) continue;
        const double v = it->get<double>();
        // A value outside the sane range falls through to the next keyword; EXPTIME = -1 and
        // EXPOSURE = 30 gives 30.
        if (is_sane_exposure(v)) return v;
    }
    return std::nullopt;
}

std::optional<std::string> read_header_bytes(std::istream& in) {
    constexpr std::size_t PIECE = 65536;
    std::string head;
    while (head.size() < HEADER_READ) {
        const std::size_t old = head.size();
        // Pieces of at most 64 KiB, never going past HEADER_READ in total.
        const std::size_t want = std::min(PIECE, HEADER_READ - old);
        head.resize(old + want);
        in.read(head.data() + old, static_cast<std::streamsize>(want));
        // Shrinks to the bytes actually read, so a short file leaves no padding.
        head.resize(old + static_cast<std::size_t>(in.gcount()));
        // Only bad() is an error; end of file ends the loop with the bytes read so far.
        if (in.bad()) return std::nullopt;
        if (!in) break;
    }
    return head;
}

std::string name_stem(const std::string& name) {
    const auto dot = name.rfind('.');
    // ".fits", "a." and "M31" come back whole; "M31.fit" gives "M31".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

std::string name_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    // Mirrors name_stem, so the stem followed by the extension always rebuilds the name.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::string();
    return name.substr(dot);
}

void put_header_members(Json& rec, std::optional<double> ra, std::optional<double> dec,
                        const HeaderRecord& read) {
    rec["ra_hours"] = opt_json(ra);
    rec["dec_deg"] = opt_json(dec);
    rec["exposure"] = opt_json(read.exposure);
    rec["date_obs"] = opt_json(read.date_obs);
    rec["filter"] = opt_json(read.filter);
    rec["telescope"] = opt_json(read.telescope);
}

HeaderRecord header_record(const Json& header) {
    HeaderRecord r;
    r.object_text = header_text(header, "OBJECT");
    r.ra_hours = parse_ra_hours(first_present(header, "OBJCTRA", "RA"));
    r.dec_deg = parse_dec_deg(first_present(header, "OBJCTDEC", "DEC"));
    r.exposure = header_exposure(header);
    r.date_obs = parse_date_obs(first_present(header, "DATE-OBS", "DATE"));
    r.filter = header_text(header, "FILTER");
    // When TELESCOP is present but trims to empty, the result is none; INSTRUME is not tried.
    r.telescope = present(header, "TELESCOP") ? header_text(header, "TELESCOP")
                                              : header_text(header, "INSTRUME");
    // A missing IMAGETYP is classified from null.
    r.frame_type = classify_frame(header.contains("IMAGETYP") ? header["IMAGETYP"] : Json());
    return r;
}

}  // namespace gw::ingest_detail
