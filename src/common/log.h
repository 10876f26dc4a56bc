#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace gw {

// Every logger of the program writes into this one fan-out sink; the shell adds the rotating
// file (and the console), tests add a sink of their own to read what was logged.
std::shared_ptr<spdlog::sinks::dist_sink_mt> log_sinks();

// The named logger ("gloamwick", "app.nightcalc", "app.ingest", ...), created on first use.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

// Record layout "2024-01-15 20:01:02,345 INFO gloamwick: message" (local time, level in capitals).
// The message passes escape_log_text, so that text taken from a request can neither break a
// record in two nor carry terminal control sequences into the file or the console.
std::unique_ptr<spdlog::formatter> make_log_formatter();

// A formatter for `pattern` whose records end in "\n" on every system (spdlog's own default is
// "\r\n" on Windows): a log file moves between systems and reads the same on both.
std::unique_ptr<spdlog::formatter> make_pattern_formatter(const std::string& pattern);

// Control characters written visibly: C0 controls and DEL as \xNN, C1 controls and the Unicode
// line and paragraph separators as \uNNNN. Everything else, invalid UTF-8 included, stays.
std::string escape_log_text(std::string_view text);

}  // namespace gw
