#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/json.h"
#include "server/app.h"
#include "store/database.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace gw::test {

// The configuration of an application under test: the program's own for the current base
// directory, without the background work (picture prefetch, digest pass).
AppConfig quiet_config();

// The application on a real loopback port, with a client ready. The program's base directory
// (data, logs) is a fresh temporary folder for the fixture's life; the advanced catalogue is
// empty unless its text is given; `adjust` changes the configuration before the application is
// made (stand-ins for the desktop, lower limits, a shorter hard exit).
struct TestServer {
    explicit TestServer(const std::string& advanced_csv = "",
                        const std::function<void(AppConfig&)>& adjust = {});
    explicit TestServer(const std::function<void(AppConfig&)>& adjust) : TestServer("", adjust) {}
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::filesystem::path data() const { return dir / "data"; }
    std::filesystem::path panos() const { return dir / "data" / "panos"; }
    // A fresh client on the server's port (the fixture's own is `client`).
    std::unique_ptr<HttpClient> new_client() const;

    TempDir dir;
    std::unique_ptr<Database> db;
    AppPtr app;
    int port = 0;
    std::unique_ptr<HttpClient> client;
};

// JSON request and reply helpers.
Result post_json(HttpClient& client, const std::string& path, const Json& body);
Result put_json(HttpClient& client, const std::string& path, const Json& body);
// The reply body as JSON (discarded when it is not JSON).
Json json_of(const Result& res);

// Sends `bytes` on a fresh connection to 127.0.0.1:port and gives everything the server sends
// back until it closes the connection or `timeout_ms` pass without data.
std::string raw_exchange(int port, const std::string& bytes, int timeout_ms = 3000);

// The status code of the first response in `raw` ("HTTP/1.1 403 Forbidden" gives 403); 0 if none.
int raw_status(const std::string& raw);

}  // namespace gw::test
