/*
 * Breaks a time down with localtime_r and gmtime_r, which fill the caller's struct.
 */
#include "platform/base/os_time.h"

namespace gw {

bool local_time(std::time_t t, std::tm& out) {
    return ::localtime_r(&t, &out) != nullptr;
}

bool utc_time(std::time_t t, std::tm& out) {
    return ::gmtime_r(&t, &out) != nullptr;
}

}  // namespace gw
