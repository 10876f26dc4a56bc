#include "common/log.h"

#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

namespace gw {

namespace {

// Level names as the log file shows them.
class LevelNameFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        static constexpr const char* NAMES[] = {"DEBUG", "DEBUG",    "INFO", "WARNING",
                                                "ERROR", "CRITICAL", "OFF"};
        const std::string_view name = NAMES[static_cast<int>(msg.level)];
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }
};

std::mutex& logger_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::shared_ptr<spdlog::sinks::dist_sink_mt> log_sinks() {
    static auto sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
    return sinks;
}

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
    std::lock_guard<std::mutex> hold(logger_mutex());
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, log_sinks());
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    spdlog::register_logger(logger);
    return logger;
}

std::unique_ptr<spdlog::formatter> make_log_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelNameFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e %* %n: %v");
    return formatter;
}

}  // namespace gw
