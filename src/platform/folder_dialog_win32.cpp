#include "platform/folder_dialog.h"

// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on

#include <thread>

#include "platform/base/utf16.h"
#include "platform/window.h"

namespace gw::platform {

namespace {

template <typename T>
void release(T*& com) {
    if (com) com->Release();
    com = nullptr;
}

// The shell's folder picker, on a thread with a single-threaded apartment of its own (the dialog
// needs one, and a pool thread's apartment is not ours to choose).
FolderDialogResult run_dialog(const std::wstring& start) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    FolderDialogResult result;
    IFileOpenDialog* dialog = nullptr;
    if (SUCCEEDED(init) &&
        SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&dialog)))) {
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
        dialog->SetTitle(L"Choose the image archive folder");
        IShellItem* folder = nullptr;
        if (!start.empty() &&
            SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder))))
            dialog->SetFolder(folder);
        release(folder);
        const HRESULT shown = dialog->Show(nullptr);
        IShellItem* item = nullptr;
        PWSTR path = nullptr;
        if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
            result.outcome = FolderDialogOutcome::cancelled;
        } else if (SUCCEEDED(shown) && SUCCEEDED(dialog->GetResult(&item)) &&
                   SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            result = {FolderDialogOutcome::chosen, from_utf16(path)};
            CoTaskMemFree(path);
        }
        release(item);
    }
    release(dialog);
    if (SUCCEEDED(init)) CoUninitialize();
    return result;
}

}  // namespace

FolderDialogResult show_folder_dialog(const std::string& start) {
    std::wstring first;
    try {
        first = picker_start_dir(start).wstring();
    } catch (...) {
        // No home folder either: the dialog starts where the shell likes.
    }
    FolderDialogResult result;
    std::thread([&] { result = run_dialog(first); }).join();
    return result;
}

}  // namespace gw::platform
