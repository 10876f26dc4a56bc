/*
 * Starts programs with posix_spawnp, either detached with all three standard streams on /dev/null,
 * or with standard output captured through a pipe under a deadline. spawn builds the argument
 * vector and passes the process environment on; FileActions holds the descriptor setup the child
 * gets and frees it on scope exit. run_capture reads until end of output, then waits for the child
 * to end, and kills and reaps it if the deadline passes first.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

// The process environment, handed to each child as it is.
extern char** environ;

namespace gw::platform {

namespace {

using Clock = std::chrono::steady_clock;

class FileActions {
  public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

std::optional<pid_t> spawn(const std::string& program, const std::vector<std::string>& args,
                           FileActions& actions) {
    // argv[0] is the program name as given, and the list ends with a null pointer as exec
    // requires.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

}  // namespace

bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    auto pid = spawn(program, args, actions);
    if (!pid) return false;
    // Nobody waits for the program; reap it when it ends so that no zombie is left behind.
    std::thread([p = *pid] { ::waitpid(p, nullptr, 0); }).detach();
    return true;
}

std::optional<std::string> run_capture(const std::string& program,
                                       const std::vector<std::string>& args,
                                       double timeout_seconds) {
    int fds[2];
    // Both ends are close-on-exec so other spawned programs do not inherit them; the dup2 onto
    // descriptor 1 makes a copy without that flag, so the child keeps its output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), fds[1], 1);
    ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    auto pid = spawn(program, args, actions);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return std::nullopt;
    }

    const auto deadline =
        Clock::now() + std::chrono::microseconds(static_cast<long long>(timeout_seconds * 1e6));
    auto remaining_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Clamped at 0 because a negative wait would make poll block with no limit.
        return static_cast<int>(std::max<long long>(0, left.count()));
    };
    std::string out;
    bool timed_out = false;
    for (;;) {
        pollfd pfd{fds[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, remaining_ms());
        if (ready < 0 && errno == EINTR) continue;
        // 0 means the deadline passed; any other poll error also ends the read as a time-out.
        if (ready <= 0) {
            timed_out = true;
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // 0 bytes is end of output: every copy of the write end has been closed.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);

    // The program may have closed its output and still be running: wait only until the deadline.
    while (!timed_out) {
        const pid_t done = ::waitpid(*pid, nullptr, WNOHANG);
        // The child was reaped, or cannot be waited for at all, so the output gathered is
        // returned.
        if (done == *pid || (done < 0 && errno != EINTR)) return out;
        if (remaining_ms() == 0) {
            timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    return std::nullopt;
}

int current_pid() {
    return static_cast<int>(::getpid());
}

}  // namespace gw::platform
