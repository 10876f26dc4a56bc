/*
 * Sets or removes TZ, then calls tzset so that later local-time conversions follow it.
 */
#include <cstdlib>
#include <ctime>

#include "support/pinned_zone.h"

namespace gw::test {

void set_zone_variable(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

void clear_zone_variable() {
    unsetenv("TZ");
    tzset();
}

}  // namespace gw::test
