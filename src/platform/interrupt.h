#pragma once

namespace gw::platform {

// While alive, Ctrl+C (SIGINT), SIGTERM and SIGHUP set a flag instead of ending the process, so
// that the program can stop through its normal shutdown; the previous handling is restored when
// it ends. On Windows the console's events do the same: Ctrl+C, Ctrl+Break, closing the console,
// log-off and shutdown.
class InterruptWatch {
  public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const;
};

}  // namespace gw::platform
