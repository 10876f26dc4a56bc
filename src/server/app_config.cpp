/*
 * Fills an AppConfig from the program's folders and environment variables; hash_pass, backup
 * limits, the exit delay and the folder calls keep their defaults.
 */
#include "server/app_config.h"

#include <cstdlib>
#include <string_view>

#include "forecast/forecaster.h"
#include "server/guards.h"
#include "shell/paths.h"

namespace gw {

AppConfig app_config_from_env() {
    AppConfig config;
    config.static_dir = static_dir();
    config.data_dir = data_dir();
    config.panorama_dir = panorama_dir();
    config.image_services = image_services_from_env();
    config.forecast_base = forecast_base_from_env();
    config.allowed_hosts = allowed_hosts_from_env();
    config.warm_up_pace = warm_up_pace_from_env();
    const char* no_prefetch = std::getenv("GLOAMWICK_NO_PREFETCH");
    // Only the exact value "1" turns prefetch off; unset, "0" or "true" leave it on.
    config.prefetch = !(no_prefetch && std::string_view(no_prefetch) == "1");
    return config;
}

}  // namespace gw
