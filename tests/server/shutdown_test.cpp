#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/activity.h"
#include "support/test_server.h"

namespace gw::test {
namespace {

// The process ends by itself about 1.5 s after the request, with status 0 and the instance
// file removed. Runs in a forked child; the parent looks at the file afterwards.
TEST(ShutdownDeathTest, EndsTheProcessAndRemovesTheInstanceFile) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir outside;
    const auto marker = outside / "instance-path.txt";
    EXPECT_EXIT(
        {
            TestServer srv;
            write_file(srv.data() / "instance.json", "{\"port\": 1, \"pid\": 2}");
            write_file(marker, (srv.data() / "instance.json").string());
            auto res = srv.client->Post("/api/shutdown", "", "application/json");
            if (!res || res->status != 200 || res->body != "{\"ok\":true}" ||
                !app_activity(*srv.app).shutdown)
                std::_Exit(3);
            const auto asked = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - asked < std::chrono::seconds(1))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!std::filesystem::exists(srv.data() / "instance.json")) std::_Exit(4);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string instance = read_file(marker);
    ASSERT_FALSE(instance.empty());
    EXPECT_FALSE(std::filesystem::exists(instance));
}

TEST(ShutdownDeathTest, GetWorksToo) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            TestServer srv(
                [](AppConfig& config) { config.hard_exit_delay = std::chrono::milliseconds(100); });
            auto res = srv.client->Get("/api/shutdown");
            if (!res || res->body != "{\"ok\":true}") std::_Exit(3);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(0), "");
}

// The timer belongs to the application: once the orderly shutdown has ended the application,
// nothing is left running that could end the process under whatever comes after.
TEST(ShutdownDeathTest, EndingTheApplicationDisarmsTheTimer) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            {
                TestServer srv([](AppConfig& config) {
                    config.hard_exit_delay = std::chrono::milliseconds(200);
                });
                auto res = srv.client->Get("/api/shutdown");
                if (!res || res->status != 200) std::_Exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace gw::test
