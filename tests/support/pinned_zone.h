#pragma once
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace gw::test {

// Sets the process's time zone (TZ) for the life of the object and restores the previous one:
// frame dates are read as local time, so tests that read them pin the zone.
class PinnedZone {
  public:
    explicit PinnedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~PinnedZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    PinnedZone(const PinnedZone&) = delete;
    PinnedZone& operator=(const PinnedZone&) = delete;

  private:
    std::optional<std::string> saved_;
};

}  // namespace gw::test
