#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/base/utf16.h"

namespace gw::platform {

namespace {

using Clock = std::chrono::steady_clock;

// One argument quoted so that the C runtime's command-line parser gives it back unchanged:
// backslashes double only before a quote, and quotes are escaped.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring command_line(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line;
    append_quoted(line, to_utf16(program));
    for (const auto& a : args) {
        line += L' ';
        append_quoted(line, to_utf16(a));
    }
    return line;
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// Starts the program with the given standard output (the null device when none); the program is
// looked up as CreateProcess does (beside this executable, the system folders, then PATH).
bool start(const std::string& program, const std::vector<std::string>& args, HANDLE out,
           PROCESS_INFORMATION& info) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
    Handle null_out(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in.h;
    startup.hStdOutput = out ? out : null_out.h;
    startup.hStdError = null_out.h;
    std::wstring line = command_line(program, args);
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                          &info) != 0;
}

}  // namespace

bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    PROCESS_INFORMATION info{};
    if (!start(program, args, nullptr, info)) return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

std::optional<std::string> run_capture(const std::string& program,
                                       const std::vector<std::string>& args,
                                       double timeout_seconds) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return std::nullopt;
    Handle reader(read_end);
    Handle writer(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION info{};
    if (!start(program, args, write_end, info)) return std::nullopt;
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    CloseHandle(writer.h);  // only the child writes now: its exit ends the reading
    writer.h = nullptr;

    // Read as the output comes, until the pipe breaks (every writer closed it) or the deadline.
    const auto deadline =
        Clock::now() + std::chrono::microseconds(static_cast<long long>(timeout_seconds * 1e6));
    std::string out;
    bool timed_out = false;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(reader.h, nullptr, 0, nullptr, &available, nullptr)) break;
        if (available > 0) {
            char buf[4096];
            DWORD got = 0;
            const DWORD want = available < sizeof buf ? available : DWORD{sizeof buf};
            if (!ReadFile(reader.h, buf, want, &got, nullptr) || got == 0) break;
            out.append(buf, got);
            continue;
        }
        if (Clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The program may have closed its output and still be running: wait only until the deadline.
    if (!timed_out) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const DWORD wait_ms = static_cast<DWORD>(std::max<long long>(0, left.count()));
        if (WaitForSingleObject(process.h, wait_ms) == WAIT_OBJECT_0) return out;
    }
    TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, INFINITE);
    return std::nullopt;
}

int current_pid() {
    return static_cast<int>(GetCurrentProcessId());
}

}  // namespace gw::platform
