#pragma once
// The JSON form of the setup records: the replies of the server and the setup export's document
// write them alike, so they are written here, where both reach (the server links the backup; the
// backup cannot link the server). Members go in column order, each value as stored.
#include "common/json.h"
#include "store/setup_records.h"

namespace gw {

// nlohmann's conversion hooks: Json(site), Json(db.sites()) and the like.
void to_json(Json& out, const Site& site);
void to_json(Json& out, const Rig& rig);
void to_json(Json& out, const Panorama& panorama);

}  // namespace gw
