/*
 * Drives the instance file that lives in the data folder of an overridden base directory.
 * write_instance_file stores the port and this process's pid as one line of JSON, and
 * clear_instance_file removes it. existing_instance_url reads the file and asks /api/state on
 * loopback at the recorded port. It returns the URL only when that request gets a live answer;
 * otherwise it deletes the file. The fixture points the base at a temporary folder and makes the
 * app folders first, then drops the override so later tests see the default paths.
 */
#include "shell/instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "shell/paths.h"
#include "shell/ports.h"
#include "support/route_server.h"
#include "support/temp_dir.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

using Responder = test::RouteServer;
using Reply = test::RouteServer::Reply;

class InstanceFile : public ::testing::Test {
  protected:
    test::TempDir tmp;
    fs::path file = tmp / "data" / "instance.json";
    void SetUp() override {
        set_base_dir_override(tmp.path());
        make_app_dirs();
    }
    void TearDown() override { set_base_dir_override(std::nullopt); }
};

TEST_F(InstanceFile, WrittenOnOneLineAndCleared) {
    write_instance_file(8407);
    EXPECT_EQ(test::read_file(file),
              "{\"port\": 8407, \"pid\": " + std::to_string(::getpid()) + "}");
    write_instance_file(9000);
    // A second write replaces the first port instead of appending.
    EXPECT_EQ(test::read_file(file).rfind("{\"port\": 9000, ", 0), 0u);
    clear_instance_file();
    EXPECT_FALSE(fs::exists(file));
    clear_instance_file();  // a missing file is no error
}

TEST_F(InstanceFile, FailuresToWriteAreIgnored) {
    // With a directory at the file's path, both writing and removing fail; the test only requires
    // that no exception escapes.
    fs::create_directories(file);  // a folder where the file should go
    EXPECT_NO_THROW(write_instance_file(8407));
    EXPECT_NO_THROW(clear_instance_file());
}

TEST_F(InstanceFile, LiveInstanceGivesItsLoopbackUrl) {
    Responder live;
    live.on("/api/state", [](const std::string&) {
        return Reply{200, "application/json", "{}", ""};
    });
    // The recorded pid 1 is not this process, yet the URL is still returned, so liveness is judged
    // by the answer on the port.
    test::write_file(file, "{\"port\": " + std::to_string(live.port()) + ", \"pid\": 1}");
    EXPECT_EQ(existing_instance_url(), "http://127.0.0.1:" + std::to_string(live.port()));
    // A live answer leaves the file in place.
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(InstanceFile, RedirectIsFollowedToTheAnswer) {
    Responder live;
    live.on("/api/state", [](const std::string&) {
        // A 302 to /api/state2, which answers 200, still counts as live; this file also has no
        // pid.
        return Reply{302, "text/plain", "", "/api/state2"};
    });
    live.on("/api/state2", [](const std::string&) { return Reply{200, "text/plain", "ok", ""}; });
    test::write_file(file, "{\"port\": " + std::to_string(live.port()) + "}");
    EXPECT_TRUE(existing_instance_url());
}

TEST_F(InstanceFile, AnythingButALiveAnswerRemovesTheFile) {
    Responder wrong;
    wrong.on("/api/state", [](const std::string&) { return Reply{503, "text/plain", "", ""}; });
    Responder missing;
    const int dead_port = free_port(0, "127.0.0.1");  // nothing listens there
    // Cases are an error status, a responder without the route, a missing or non-numeric port,
    // port 0, JSON that is not an object, text that is not JSON, and an empty file. Each must give
    // nullopt and leave no file behind.
    const std::string contents[] = {
        "{\"port\": " + std::to_string(dead_port) + ", \"pid\": 1}",
        "{\"port\": " + std::to_string(wrong.port()) + "}",
        "{\"port\": " + std::to_string(missing.port()) + "}",
        "{\"pid\": 1}",
        "{\"port\": \"x\"}",
        "{\"port\": 0}",
        "[8407]",
        "not json",
        "",
    };
    for (const auto& text : contents) {
        test::write_file(file, text);
        EXPECT_EQ(existing_instance_url(), std::nullopt) << text;
        EXPECT_FALSE(fs::exists(file)) << text;
    }
    // With the file already gone, the call still returns nullopt instead of failing.
    EXPECT_EQ(existing_instance_url(), std::nullopt);  // no file at all
}

}  // namespace
}  // namespace gw
