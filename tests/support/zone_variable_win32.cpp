#include <cstdlib>
#include <ctime>

#include "support/pinned_zone.h"

namespace gw::test {

void set_zone_variable(const char* zone) {
    _putenv_s("TZ", zone);
    _tzset();
}

void clear_zone_variable() {
    _putenv_s("TZ", "");  // an empty value removes the variable
    _tzset();
}

}  // namespace gw::test
