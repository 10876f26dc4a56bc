#pragma once
// The library payload written straight from the plain image table, without building a JSON
// document of every record first: one group per object (frames of no catalogue object grouped
// by the key of their name), sorted by lower-cased name. Golden files in
// tests/fixtures/library/payload/ hold its bytes.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive/imglib.h"
#include "store/image_table.h"

namespace gw {

enum class PayloadStyle {
    reply,     // compact, UTF-8 unescaped (the form of dump_compact)
    download,  // indented by one blank, non-ASCII escaped (the form of dump_indented)
};

// Whether each session also lists its frames, as `frames`: their positions in the group's
// `images`, in the session's time order. The library screen asks for them so that it never
// works out sessions itself.
enum class SessionFrames { omitted, listed };

// The library payload: image_dir, total_images, total_exposure and the groups of every record
// (in the table's order) as `objects`. A non-finite number fails the reply form with
// std::domain_error, as dump_compact does; the download form writes it as null.
// The records whose ids are in `rejected` (ascending) are listed with "rejected": true and count
// in no exposure total.
std::string library_payload_text(const ImageTable& images, const Resolver& resolver,
                                 const std::string& image_dir, PayloadStyle style,
                                 std::span<const long long> rejected = {},
                                 SessionFrames frames = SessionFrames::omitted);

// What the archive holds of one catalogue object, counted as the payload's group of that object
// counts it: every frame in `n_images`, exposure (rejected frames count none) by frame type in
// order of first appearance, and the exposure of the light frames that are not rejected by
// filter ("?" for none). Unrounded.
struct ExposureTotal {
    long long n = 0;
    double exposure = 0.0;
};
struct ObjectArchive {
    std::string object_id;
    long long n_images = 0;
    std::vector<std::pair<std::string, ExposureTotal>> types;
    std::vector<std::pair<std::string, double>> light_filters;
};

// One entry per object id among the records, in order of first appearance; frames filed under
// no catalogue object are left out.
std::vector<ObjectArchive> library_summary(const ImageTable& images, const Resolver& resolver,
                                           std::span<const long long> rejected = {});

}  // namespace gw
