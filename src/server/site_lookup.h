#pragma once
#include <optional>

#include "store/setup_records.h"

namespace gw {

class Database;

// The stored site with this id, if there is one.
std::optional<Site> site_with_id(Database& db, long long id);
// The active site; 400 "No observing location configured" when there is none.
Site active_site(Database& db);

}  // namespace gw
