#include "images/image_services.h"

#include <cstdlib>

namespace gw {

namespace {

void override_from_env(std::string& base, const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return;
    base = value;
    // A trailing slash would double the one every fixed path begins with.
    while (base.size() > 1 && base.back() == '/') base.pop_back();
}

}  // namespace

ImageServices image_services_from_env() {
    ImageServices services;
    override_from_env(services.wikidata, "GLOAMWICK_WIKIDATA_URL");
    override_from_env(services.commons, "GLOAMWICK_COMMONS_URL");
    override_from_env(services.wikipedia, "GLOAMWICK_WIKIPEDIA_URL");
    override_from_env(services.cutout, "GLOAMWICK_CUTOUT_URL");
    return services;
}

std::vector<std::string> trusted_bases(const ImageServices& services) {
    return {services.wikidata, services.commons, services.wikipedia, services.cutout};
}

}  // namespace gw
