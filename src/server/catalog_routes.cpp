#include "server/routes.h"
#include "store/database.h"

namespace gw {

void register_catalog_routes(Router&, Database&) {}
void register_custom_target_routes(Router&, Database&) {}

}  // namespace gw
