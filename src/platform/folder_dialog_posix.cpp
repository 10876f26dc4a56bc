#include "platform/folder_dialog.h"

#ifdef GW_HAVE_WEBKITGTK

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/desktop.h"
#include "platform/window.h"

namespace gw::platform {

namespace {

// GTK may only be used from the thread that runs its loop. Without the native window the
// dialogs get a loop of their own, started at the first request and kept for the process's life.
bool toolkit_loop_ready() {
    if (native_window_loop_running()) return true;
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        auto started = std::make_shared<std::promise<bool>>();
        auto result = started->get_future();
        std::thread([started] {
            if (!gtk_init_check(nullptr, nullptr)) {
                started->set_value(false);
                return;
            }
            started->set_value(true);
            gtk_main();
        }).detach();
        ready = result.get();
    });
    return ready;
}

struct DialogJob {
    std::string start;
    std::promise<std::optional<std::string>> chosen;
};

gboolean run_on_loop(gpointer data) {
    const std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
    auto chosen =
        std::make_shared<std::promise<std::optional<std::string>>>(std::move(job->chosen));
    choose_folder_on_loop(
        job->start, [chosen](std::optional<std::string> folder) { chosen->set_value(folder); });
    return G_SOURCE_REMOVE;
}

}  // namespace

FolderDialogResult show_folder_dialog(const std::string& start) {
    if (!has_display() || !toolkit_loop_ready()) return {};
    auto* job = new DialogJob{start, {}};
    auto chosen = job->chosen.get_future();
    // Always through the loop's queue: never run here, even while no thread iterates the loop.
    g_idle_add(run_on_loop, job);
    const auto folder = chosen.get();
    if (!folder) return {FolderDialogOutcome::cancelled, ""};
    return {FolderDialogOutcome::chosen, *folder};
}

}  // namespace gw::platform

#else

namespace gw::platform {

// Built without a toolkit: no dialog can be shown.
FolderDialogResult show_folder_dialog(const std::string&) {
    return {};
}

}  // namespace gw::platform

#endif
