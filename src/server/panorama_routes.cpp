#include "server/routes.h"
#include "store/database.h"

namespace gw {

void register_panorama_routes(Router&, Database&) {}

}  // namespace gw
