/*
 * Sets up the program's spdlog logging: one shared fan-out sink, named loggers created once under
 * a lock and all writing to it, and formatters that end each record in "\n". The main formatter
 * adds custom flags for capitalised level names and for messages made safe by escape_log_text.
 */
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
        // Indexed by spdlog's level enum, whose order runs trace, debug, info, warn, err,
        // critical, off, so trace also prints as DEBUG.
        static constexpr const char* NAMES[] = {"DEBUG", "DEBUG",    "INFO", "WARNING",
                                                "ERROR", "CRITICAL", "OFF"};
        const std::string_view name = NAMES[static_cast<int>(msg.level)];
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }
};

// The message with its control characters escaped.
class EscapedMessageFlag : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const std::string text =
            escape_log_text(std::string_view(msg.payload.data(), msg.payload.size()));
        dest.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<EscapedMessageFlag>();
    }
};

// Writes `prefix` and then `digits` lower-case hex digits, high nibble first: 0x1B with 2 digits
// gives \x1b.
void append_hex(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += HEX[(value >> shift) & 0xF];
}

std::mutex& logger_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::string escape_log_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            append_hex(out, "\\x", c, 2);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            append_hex(out, "\\u", static_cast<unsigned char>(text[i + 1]), 4);
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // The code point is 0x2000 plus the last byte minus 0x80: E2 80 A8 gives 0x2028.
            append_hex(out, "\\u", 0x2000u + static_cast<unsigned char>(text[i + 2]) - 0x80u, 4);
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> log_sinks() {
    static auto sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
    return sinks;
}

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
    // The lock covers the lookup and the registration together, so two threads asking for the same
    // new name cannot both create a logger.
    std::lock_guard<std::mutex> hold(logger_mutex());
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, log_sinks());
    logger->set_level(spdlog::level::info);
    // Records at info and above are flushed as they are written; with the level at info, that is
    // every record kept.
    logger->flush_on(spdlog::level::info);
    spdlog::register_logger(logger);
    return logger;
}

std::unique_ptr<spdlog::formatter> make_log_formatter() {
    auto formatter =
        std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
    // %e is milliseconds and %n the logger name; * and & are the two custom flags above.
    formatter->add_flag<LevelNameFlag>('*').add_flag<EscapedMessageFlag>('&').set_pattern(
        "%Y-%m-%d %H:%M:%S,%e %* %n: %&");
    return formatter;
}

std::unique_ptr<spdlog::formatter> make_pattern_formatter(const std::string& pattern) {
    return std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local,
                                                       "\n");
}

}  // namespace gw
