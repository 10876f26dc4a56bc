// The desktop's folder dialog for pages without the native window's own picker (a browser or an
// app-mode window): the page asks, the program shows the dialog on its desktop.
#include "common/http_error.h"
#include "server/folder_picker.h"
#include "server/routes.h"
#include "server/validate.h"

namespace gw {

namespace {

constexpr const char* NO_DESKTOP =
    "No desktop to show a folder dialog on - type the folder's path instead";
constexpr const char* ALREADY_OPEN = "A folder dialog is already open - finish with it first";

// Clears the open flag however the dialog ends.
struct OpenDialog {
    std::atomic<bool>& open;
    ~OpenDialog() { open = false; }
};

// POST /api/pick-folder {"start": folder or null}: {"path": chosen folder} or {"path": null} when
// cancelled. One dialog at a time; the request waits while the dialog is open.
Json api_pick_folder(FolderPicker& picker, const Request& req, const std::string& body) {
    Checker check(req);
    const Json b = check.body_object(body);
    const auto start = check.text(b, "start");
    check.check();
    FolderDialog dialog;
    {
        std::lock_guard hold(picker.guard);
        dialog = picker.dialog;
    }
    if (!dialog) throw HttpError(409, NO_DESKTOP);
    if (picker.open.exchange(true)) throw HttpError(409, ALREADY_OPEN);
    const OpenDialog open{picker.open};
    const platform::FolderDialogResult result = dialog(start.value_or(""));
    switch (result.outcome) {
        case platform::FolderDialogOutcome::chosen:
            return Json{{"path", result.path}};
        case platform::FolderDialogOutcome::cancelled:
            return Json{{"path", nullptr}};
        case platform::FolderDialogOutcome::no_desktop:
            break;
    }
    throw HttpError(409, NO_DESKTOP);
}

}  // namespace

void register_pick_folder_route(Router& router, AppContext& ctx) {
    FolderPicker& picker = ctx.folder_picker;
    FolderPicker* p = &picker;
    router.post("/api/pick-folder", [p](const Request& req, const std::string& body) {
        return api_pick_folder(*p, req, body);
    });
}

}  // namespace gw
