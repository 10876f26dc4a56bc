// POST /api/pick-folder with stand-in dialogs: the chosen folder, a cancel, no desktop, one dialog
// at a time, and the same guards as every state-changing route.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

#include "support/test_server.h"

namespace gw::test {
namespace {

using platform::FolderDialogOutcome;
using platform::FolderDialogResult;

// Detail for the 409 reply, used both when no dialog is configured and when the dialog reports
// no_desktop.
constexpr const char* NO_DESKTOP =
    "No desktop to show a folder dialog on - type the folder's path instead";

Result pick(HttpClient& client, const Json& body) {
    return post_json(client, "/api/pick-folder", body);
}

TEST(PickFolderRoute, AnswersWhatTheDialogGave) {
    {
        TestServer bare;
        EXPECT_EQ(json_of(pick(*bare.client, Json::object()))["detail"], NO_DESKTOP)
            << "without a dialog there is no desktop";
        // Asking twice without a dialog gives the same 409 each time.
        auto none = pick(*bare.client, Json::object());
        ASSERT_TRUE(none);
        EXPECT_EQ(none->status, 409);
    }

    // What the stand-in dialog saw and will answer; the server's workers read it, so it is
    // shared under a lock.
    struct Dialog {
        std::mutex m;
        std::string started_in;
        // The first answer is a chosen folder with a non-ASCII character, which must come back
        // unchanged in the JSON reply.
        FolderDialogResult next{FolderDialogOutcome::chosen, "/home/ann/Astro \u00e9"};
        void answer(const FolderDialogResult& r) {
            std::lock_guard hold(m);
            next = r;
        }
        std::string start() {
            std::lock_guard hold(m);
            return started_in;
        }
    } dialog;
    TestServer server([&](AppConfig& config) {
        config.folder_dialog = [&](const std::string& start) {
            std::lock_guard hold(dialog.m);
            dialog.started_in = start;
            return dialog.next;
        };
    });
    auto res = pick(*server.client, {{"start", "/home/ann"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(json_of(res), Json({{"path", "/home/ann/Astro \u00e9"}}));
    EXPECT_EQ(dialog.start(), "/home/ann");

    dialog.answer({FolderDialogOutcome::cancelled, ""});
    // A null start reaches the dialog as an empty string, and a cancel answers 200 with a null
    // path.
    res = pick(*server.client, {{"start", nullptr}});
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"path":null})");
    EXPECT_EQ(dialog.start(), "") << "no start: the dialog chooses (the home folder)";

    dialog.answer({FolderDialogOutcome::no_desktop, ""});
    res = pick(*server.client, Json::object());
    EXPECT_EQ(res->status, 409);
    EXPECT_EQ(json_of(res)["detail"], NO_DESKTOP);

    // A start that is no text, and a foreign page: refused before any dialog.
    {
        // Marks the dialog state so that the next two refusals can be shown not to have called the
        // dialog.
        std::lock_guard hold(dialog.m);
        dialog.started_in = "untouched";
    }
    EXPECT_EQ(pick(*server.client, {{"start", 5}})->status, 422);
    const std::string foreign =
        "POST /api/pick-folder HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
        "\r\nOrigin: http://evil.example\r\nContent-Type: "
        "application/json\r\nContent-Length: 2\r\nConnection: "
        "close\r\n\r\n{}";
    // A numeric start fails with 422 and a request with a foreign Origin header gets 403;
    // started_in staying "untouched" shows that neither opened the dialog.
    EXPECT_EQ(raw_status(raw_exchange(server.port, foreign)), 403);
    EXPECT_EQ(dialog.start(), "untouched");
}

// While one dialog is open a second request is refused at once; once it closes the next opens.
TEST(PickFolderRoute, OneDialogAtATime) {
    std::mutex m;
    std::condition_variable cv;
    // All three flags are guarded by m: opened signals that the first dialog is showing, close
    // releases it, and cancel makes later dialogs return at once.
    bool opened = false, close = false, cancel = false;
    TestServer server([&](AppConfig& config) {
        config.folder_dialog = [&](const std::string&) {
            std::unique_lock hold(m);
            if (cancel) return FolderDialogResult{FolderDialogOutcome::cancelled, ""};
            opened = true;
            cv.notify_all();
            // Holds the first request inside the dialog, occupying a worker, until the test sets
            // close.
            cv.wait(hold, [&] { return close; });
            return FolderDialogResult{FolderDialogOutcome::chosen, "/first"};
        };
    });
    auto first = std::async(std::launch::async, [&] {
        auto client = server.new_client();
        return pick(*client, Json::object());
    });
    {
        std::unique_lock hold(m);
        ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return opened; }));
    }
    // Sent while the first dialog is blocked, so it must be refused with 409 without waiting.
    const auto second = pick(*server.client, Json::object());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 409);
    EXPECT_EQ(json_of(second)["detail"], "A folder dialog is already open - finish with it first");
    EXPECT_EQ(server.client->Get("/api/state")->status, 200) << "other requests go on meanwhile";
    {
        std::lock_guard hold(m);
        close = true;
    }
    cv.notify_all();
    const auto answered = first.get();
    ASSERT_TRUE(answered);
    EXPECT_EQ(json_of(answered)["path"], "/first");

    {
        std::lock_guard hold(m);
        // With cancel set, the next dialog returns at once, showing the busy state was released
        // when the first dialog finished.
        cancel = true;
    }
    EXPECT_EQ(pick(*server.client, Json::object())->status, 200);
}

}  // namespace
}  // namespace gw::test
