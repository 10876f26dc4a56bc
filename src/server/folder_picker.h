#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/folder_dialog.h"

namespace gw {

// Shows the desktop's folder dialog starting in the given folder and blocks until it is closed.
using FolderDialog = std::function<platform::FolderDialogResult(const std::string& start)>;

// POST /api/pick-folder's dialog and whether one is open. Without a dialog (tests, a build or a
// session without a desktop) the route answers that there is no desktop.
struct FolderPicker {
    std::mutex guard;
    FolderDialog dialog;
    std::atomic<bool> open{false};
};

}  // namespace gw
