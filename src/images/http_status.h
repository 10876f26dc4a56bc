#pragma once
#include "platform/http_get.h"

namespace gw {

// The failure class of an HTTP error status (403, 408, 429, 500, 502, 503 and 504 are temporary).
bool is_temporary_status(long status);
// Throws the classified FetchFailure when the reply's status is an HTTP error (400 and above).
void check_status(const HttpReply& reply);

}  // namespace gw
