#pragma once
#include <optional>
#include <string>

#include "astro/nightcalc.h"
#include "common/json.h"

namespace gw {

class Database;

// The detail payload of GET /api/object/{oid}: a 4-minute track from 75 minutes before dusk to
// 45 minutes after dawn with usability against `min_alt` and the horizon, the highest point and
// the longest usable stretch inside the night. Absent when no catalogue holds `oid` (the date is
// then not read). Errors (a malformed or impossible date, a record without coordinates) are thrown.
// (`q.elev` is not used.)
std::optional<Json> object_detail(Database& db, const std::string& oid, const NightQuery& q,
                                  double min_alt);

// The same for a record already looked up.
Json detail_payload(const Json& rec, const NightQuery& q, double min_alt);

// "05h 34m 30.0s": hours of ra_hours mod 24, minutes, seconds to one decimal.
std::string format_ra(double ra_hours);
// "+22deg 01' 01.2\"": sign, degrees, minutes, seconds to one decimal.
std::string format_dec(double dec_deg);

}  // namespace gw
