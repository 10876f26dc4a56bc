#pragma once
#include <string>

#include "common/json.h"
#include "store/frame_facts.h"

namespace gw {

// The header facts of a frame whose header reads as `header` and which is filed as
// `frame_type` (light, bias, dark or flat).
HeaderFacts header_facts(const Json& header, const std::string& frame_type);

// True when an IMAGETYP value names a dark taken for flats ("Dark Flat", "FLATDARK", ...).
bool is_dark_flat(const Json& imagetyp);

}  // namespace gw
