/*
 * Keeps and checks the hand-off file through which a second start finds an instance that is
 * already running. write_instance_file records this process's port and id as JSON.
 * existing_instance_url reads the port back and probes GET /api/state on the loopback address,
 * giving the address only when that request succeeds; otherwise it deletes the file so the stale
 * record is not tried again. The public functions catch every exception, so the hand-off can never
 * stop the program from starting or exiting.
 */
#include "shell/instance.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "common/json.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "platform/http_get.h"
#include "platform/process.h"
#include "shell/paths.h"

namespace gw {

namespace fs = std::filesystem;

fs::path instance_file_path() {
    return data_dir() / "instance.json";
}

namespace {

constexpr double PROBE_TIMEOUT_SECONDS = 2.0;

// Accepts the port as an integer, a float (truncated, so 8407.9 gives 8407) or a numeric string. A
// missing file, JSON that fails to parse (parsed without throwing) or any other type gives
// nothing. Floats that are not finite or beyond 1e15 are refused before the cast, so the
// conversion stays within long long.
std::optional<long long> read_port() {
    std::ifstream in(instance_file_path(), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const Json doc = Json::parse(text.str(), nullptr, false);
    if (!doc.is_object() || !doc.contains("port")) return std::nullopt;
    const Json& port = doc["port"];
    if (port.is_number_integer()) return port.get<long long>();
    if (port.is_number_float()) {
        const double value = port.get<double>();
        if (!std::isfinite(value) || std::fabs(value) > 1e15) return std::nullopt;
        return static_cast<long long>(value);
    }
    if (port.is_string()) return parse_int(trim(port.get<std::string>()));
    return std::nullopt;
}

bool answers_state(long long port) {
    // A number outside the TCP port range is refused without any connection attempt.
    if (port < 1 || port > 65535) return false;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    HttpGetOptions options;
    options.timeout_seconds = PROBE_TIMEOUT_SECONDS;
    options.trusted_bases = {base};
    // Bypasses any proxy, so the probe goes straight to this machine.
    options.use_proxy = false;
    try {
        const HttpReply reply = http_get(base + "/api/state", options);
        return reply.status >= 200 && reply.status < 300;
    } catch (const FetchFailure&) {
        return false;
    }
}

}  // namespace

void write_instance_file(long long port) {
    try {
        Json doc = Json::object();
        doc["port"] = port;
        doc["pid"] = platform::current_pid();
        std::ofstream out(instance_file_path(), std::ios::binary | std::ios::trunc);
        out << dump_stored(doc);
    } catch (...) {
        // The hand-off is a convenience; the program runs on without it.
    }
}

void clear_instance_file() {
    try {
        std::error_code ec;
        fs::remove(instance_file_path(), ec);
    } catch (...) {
    }
}

std::optional<std::string> existing_instance_url() {
    try {
        if (auto port = read_port(); port && answers_state(*port))
            return "http://127.0.0.1:" + std::to_string(*port);
    } catch (...) {
    }
    // Reached on every failure path, including a throw while reading or probing.
    clear_instance_file();
    return std::nullopt;
}

}  // namespace gw
