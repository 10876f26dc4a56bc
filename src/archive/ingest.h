#pragma once
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "common/json.h"
#include "store/frame_content.h"

namespace gw {

// One uploaded frame whose bytes already sit in a spool file inside the archive folder (same
// file system), so that filing it is a rename: every byte is written once.
struct Upload {
    std::string filename;               // as the client sent it; empty when it sent none
    std::optional<std::uint64_t> size;  // known in advance: every byte that arrived
    std::filesystem::path spool;        // the bytes; cleared once they have been filed
    std::string spool_create_error;     // the spool file could not be created
    std::string spool_write_error;      // writing the spool file failed part-way
    // The bytes' digest, taken as they arrived: a frame already in the archive is not filed again.
    std::optional<ContentHash> content;
    // The import run the client named, kept with the record so that the run can be deleted whole.
    std::optional<std::string> run_id;
};

// What became of one upload: filed, with what its record says, or refused, with the reason.
struct IngestResult {
    std::string file;  // the upload's file name, as the record keeps it
    bool ok = false;
    std::string error;  // when refused
    // When filed:
    std::optional<std::string> object_id;  // the catalogue object, when the name resolved
    std::string object_name;
    std::string designation;
    std::optional<double> exposure;
    std::optional<std::string> date_obs;
    std::optional<std::string> filter;
    std::optional<std::string> telescope;
    std::string imagetyp;
    std::string stored;   // the path below the archive folder
    std::string slug;     // the object folder it went into
    std::string session;  // the session folder it went into
};

// True when Archive::ingest would take a frame of this client file name (a .fit or .fits name).
bool is_fits_upload_name(const std::string& filename);

// Header helpers shared with the re-index.
namespace ingest_detail {
// A header value counts as present unless missing, empty text, the number 0 or false.
bool present(const Json& header, const char* key);
// The value of `first`, or of `second` when `first` is not present (null when neither is).
Json first_present(const Json& header, const char* first, const char* second);
// A header value as stripped text: no value when not present or blank.
std::optional<std::string> header_text(const Json& header, const char* key);
// The first of EXPTIME, EXPOSURE, EXPTIM and ELAPTIME holding a sane exposure (finite, at
// least 0, at most MAX_EXPOSURE_SECONDS).
std::optional<double> header_exposure(const Json& header);
// What the header says of a frame as its image record holds it, read the same way for an upload
// and for a file the re-index finds: OBJECT, the coordinates (OBJCTRA or RA, OBJCTDEC or DEC),
// the exposure, DATE-OBS (or DATE), FILTER, the telescope (TELESCOP, else INSTRUME) and the
// frame type that IMAGETYP names.
struct HeaderRecord {
    std::optional<std::string> object_text;
    std::optional<double> ra_hours;
    std::optional<double> dec_deg;
    std::optional<double> exposure;
    std::optional<std::string> date_obs;
    std::optional<std::string> filter;
    std::optional<std::string> telescope;
    std::string frame_type;
};
HeaderRecord header_record(const Json& header);
// Writes the record's position (ra, dec: the header's or the catalogue object's), exposure,
// date_obs, filter and telescope, in the table's order; null where there is none.
void put_header_members(Json& rec, std::optional<double> ra, std::optional<double> dec,
                        const HeaderRecord& read);
// The name without its last extension (a leading dot begins none).
std::string name_stem(const std::string& name);
std::string name_extension(const std::string& name);
// Up to HEADER_READ bytes from the start of `in`, read in pieces, so that a small frame costs
// its own size rather than the whole allowance; no value when reading fails.
std::optional<std::string> read_header_bytes(std::istream& in);
}  // namespace ingest_detail

}  // namespace gw
