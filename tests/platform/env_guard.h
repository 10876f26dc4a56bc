/*
 * Keeps a test's environment changes from leaking. set and unset first save a variable's current
 * value, and the destructor puts every saved variable back, either setting it or unsetting it.
 */
#pragma once
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace gw::test {

// Sets or unsets environment variables for one test and puts the earlier values back.
class EnvGuard {
  public:
    EnvGuard() = default;
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // Copying is barred so the saved values are restored exactly once.
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    void set(const std::string& name, const std::string& value) {
        keep(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        keep(name);
        ::unsetenv(name.c_str());
    }

  private:
    void keep(const std::string& name) {
        // Only the first change saves, so the restore returns the value from before the guard
        // touched the variable, however often it changed since.
        if (saved_.count(name)) return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace gw::test
