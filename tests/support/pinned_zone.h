#pragma once
#include <cstdlib>
#include <optional>
#include <string>

namespace gw::test {

// Sets or clears the process's TZ variable and makes the C library read it again (the calls
// differ between the POSIX and the Windows C libraries).
void set_zone_variable(const char* zone);
void clear_zone_variable();

// Sets the process's time zone (TZ) for the life of the object and restores the previous one:
// frame dates are read as local time, so tests that read them pin the zone. The Windows C library
// reads only a fixed offset with an optional daylight-saving name (United States rules) from TZ,
// so zones with rules or names ("Europe/Berlin") pin only on Linux.
class PinnedZone {
  public:
    explicit PinnedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        set_zone_variable(zone);
    }
    ~PinnedZone() {
        if (saved_)
            set_zone_variable(saved_->c_str());
        else
            clear_zone_variable();
    }
    PinnedZone(const PinnedZone&) = delete;
    PinnedZone& operator=(const PinnedZone&) = delete;

  private:
    std::optional<std::string> saved_;
};

}  // namespace gw::test
