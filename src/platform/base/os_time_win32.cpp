/*
 * Breaks a time down with localtime_s and gmtime_s, which return zero on success.
 */
#include "platform/base/os_time.h"

namespace gw {

bool local_time(std::time_t t, std::tm& out) {
    return ::localtime_s(&out, &t) == 0;
}

bool utc_time(std::time_t t, std::tm& out) {
    return ::gmtime_s(&out, &t) == 0;
}

}  // namespace gw
