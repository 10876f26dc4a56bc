#pragma once
#include <string>

namespace gw::platform {

enum class FolderDialogOutcome { chosen, cancelled, no_desktop };

struct FolderDialogResult {
    FolderDialogOutcome outcome = FolderDialogOutcome::no_desktop;
    std::string path;  // UTF-8, when chosen
};

// Shows the desktop's own folder dialog, starting in `start` when that names an existing folder
// (else the home folder), and blocks the calling thread until it is closed. Windows: the shell's
// folder picker. Linux: the GTK chooser, on the native window's event loop when it runs, else on a
// toolkit thread of its own; no_desktop without a display or a toolkit.
FolderDialogResult show_folder_dialog(const std::string& start);

}  // namespace gw::platform
