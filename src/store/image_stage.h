#pragma once
#include <filesystem>

#include "common/json.h"

struct sqlite3;

namespace gw {

// The image entries of a setup bundle, checked and turned into rows in a scratch database file
// beside the main one, through a connection of its own: the bulk of an import's work then needs
// neither the Database's lock nor its connection, and the replacement copies the rows over in
// one statement. The file goes with the object; one that a killed import left behind is removed
// by sweep_image_stages when the database is next opened.
class ImageStage {
  public:
    // Creates the scratch file beside `database_file`.
    explicit ImageStage(const std::filesystem::path& database_file);
    ~ImageStage();
    ImageStage(const ImageStage&) = delete;
    ImageStage& operator=(const ImageStage&) = delete;

    // Stages the entries in order; gives the number dropped because their file failed the safe
    // path check. An entry that is not an object throws. Closes the scratch connection, so that
    // the file can be attached to the main one.
    long long stage(const Json& images);

    const std::filesystem::path& path() const { return path_; }

    // The table of staged rows: `seq` (the entry's order) and the image columns.
    static constexpr const char* TABLE = "staged_images";
    // The image columns it holds, in the order of the insert.
    static constexpr const char* COLUMNS =
        "id, file, orig_name, object_id, object_name, otype, ra_hours, dec_deg, exposure, "
        "date_obs, filter, telescope, imagetyp, ingested_at";

  private:
    void close();

    std::filesystem::path path_;
    sqlite3* conn_ = nullptr;
};

// Removes the scratch files that imports killed half-way left beside `database_file`.
void sweep_image_stages(const std::filesystem::path& database_file);

}  // namespace gw
