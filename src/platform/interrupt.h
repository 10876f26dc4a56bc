#pragma once

namespace gw::platform {

// While alive, Ctrl+C (SIGINT) sets a flag instead of ending the process; the previous handling is
// restored when it ends.
class InterruptWatch {
  public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const;
};

}  // namespace gw::platform
