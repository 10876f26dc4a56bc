#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "images/image_services.h"

namespace gw {

// The exact titles tried for an object, in order: its Wikipedia title, "Messier N" from an
// M-number, the first of its slash-joined catalogue designations. Titles may repeat.
std::vector<std::string> image_titles(const Json& obj);

// The largest number in a size text such as "178x63" (arcminutes); absent when there is none.
std::optional<double> parse_size(const Json& size_am);

// The hips2fits address of a DSS2 colour cutout of `pixels` square around the coordinates.
std::string dss_cutout_url(const std::string& base, double ra_hours, const Json& dec_deg,
                           std::optional<double> size_am, int pixels);

// The same service's cutout `fov_deg` wide (rounded to 0.01 degree), centred on the coordinates:
// the survey picture behind the framing view, north up and east left.
std::string survey_cutout_url(const std::string& base, double ra_hours, double dec_deg,
                              double fov_deg, int pixels);

// The Commons address of the Wikidata picture (P18) of the entity found for `title`, or absent.
// Network and HTTP failures and replies that are not JSON throw FetchFailure.
std::optional<std::string> wikidata_thumb(const ImageServices& services, const std::string& title,
                                          const std::atomic<bool>* abort);

// The thumbnail address of the English Wikipedia page summary for `title`, or absent.
std::optional<std::string> wikipedia_thumb(const ImageServices& services, const std::string& title,
                                           const std::atomic<bool>* abort);

}  // namespace gw
