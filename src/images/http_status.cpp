/*
 * Classifies HTTP error statuses as temporary or permanent and turns an error reply into a thrown
 * FetchFailure.
 */
#include "images/http_status.h"

namespace gw {

bool is_temporary_status(long status) {
    switch (status) {
        case 403:
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

void check_status(const HttpReply& reply) {
    // Statuses below 400, including redirects that were not followed, pass without a throw.
    if (reply.status >= 400)
        throw FetchFailure(is_temporary_status(reply.status),
                           "HTTP status " + std::to_string(reply.status));
}

}  // namespace gw
