#pragma once

namespace gw::test {

// A loopback TCP port that nothing listened on a moment ago (the system's choice), or 0 when none
// could be had. Another process may take it before the caller binds it: callers retry.
int free_loopback_port();

}  // namespace gw::test
