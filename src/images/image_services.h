#pragma once
#include <string>
#include <vector>

namespace gw {

// Base addresses (scheme, host, optional port) of the four online picture services. The paths
// below them are fixed by each service's API.
struct ImageServices {
    std::string wikidata = "https://www.wikidata.org";
    std::string commons = "https://commons.wikimedia.org";
    std::string wikipedia = "https://en.wikipedia.org";
    std::string cutout = "https://alasky.cds.unistra.fr";
};

// The public services, each replaced by its environment variable when that is set and not empty:
// GLOAMWICK_WIKIDATA_URL, GLOAMWICK_COMMONS_URL, GLOAMWICK_WIKIPEDIA_URL, GLOAMWICK_CUTOUT_URL.
ImageServices image_services_from_env();

// The four base addresses: the hosts the user configured, which outbound requests trust as
// configured (they may be on this computer); any other host must be a public address.
std::vector<std::string> trusted_bases(const ImageServices& services);

}  // namespace gw
