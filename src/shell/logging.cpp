/*
 * Sends log records to a rotating file in the logs folder and, on request, to standard output. The
 * sinks it adds are kept in a list, so a later call can remove exactly those from the shared sink
 * set before adding new ones.
 */
#include "shell/logging.h"

#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include "common/log.h"
#include "platform/system.h"
#include "shell/paths.h"
#include "shell/rotating_sink.h"

namespace gw {

namespace {

std::vector<std::shared_ptr<spdlog::sinks::sink>>& installed() {
    static std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
    return sinks;
}

}  // namespace

void ensure_stdio() {
    platform::ensure_std_streams();
}

std::shared_ptr<spdlog::logger> setup_logging(bool console) {
    // Made first: if the file cannot be opened this throws, and the earlier sinks are left in
    // place.
    auto file_sink = std::make_shared<RotatingFileSink>(logs_dir() / "gloamwick.log");
    for (auto& old : installed()) log_sinks()->remove_sink(old);
    installed().clear();

    installed().push_back(file_sink);
    if (console) {
        auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        out->set_formatter(make_log_formatter());
        installed().push_back(out);
    }
    for (auto& sink : installed()) log_sinks()->add_sink(sink);
    return get_logger("gloamwick");
}

}  // namespace gw
