/*
 * Builds the four picture-service base addresses, each starting from the struct's built-in default
 * and given to service_base_from_env as the fallback. It also lists those bases so that get_json
 * can pass them to http_get as trusted hosts.
 */
#include "images/image_services.h"

#include "common/service_base.h"

namespace gw {

ImageServices image_services_from_env() {
    ImageServices services;
    services.wikidata = service_base_from_env("GLOAMWICK_WIKIDATA_URL", services.wikidata);
    services.commons = service_base_from_env("GLOAMWICK_COMMONS_URL", services.commons);
    services.wikipedia = service_base_from_env("GLOAMWICK_WIKIPEDIA_URL", services.wikipedia);
    services.cutout = service_base_from_env("GLOAMWICK_CUTOUT_URL", services.cutout);
    return services;
}

std::vector<std::string> trusted_bases(const ImageServices& services) {
    // The order matches the struct's fields. get_json rebuilds this list on each request.
    return {services.wikidata, services.commons, services.wikipedia, services.cutout};
}

}  // namespace gw
