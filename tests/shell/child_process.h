#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace gw::test {

// A program started with its standard output and error in "<output_base>.out" and ".err", for
// tests of the real executable. With `own_group` it leads a process group of its own, and whatever
// it started is killed with it at the end.
class ChildProcess {
  public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& output_base, bool own_group = false)
        : out_(output_base.string() + ".out"),
          err_(output_base.string() + ".err"),
          own_group_(own_group) {
        std::vector<std::string> all{program.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (own_group_) {
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attr, 0);
        }
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " + program.string());
    }
    ~ChildProcess() {
        if (own_group_) ::kill(-pid_, SIGKILL);
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The exit status once the program has ended within `limit_seconds`; absent while it runs.
    std::optional<int> wait(double limit_seconds) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<int>(limit_seconds * 1000));
        while (!status_) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }

    const std::filesystem::path& stdout_file() const { return out_; }
    const std::filesystem::path& stderr_file() const { return err_; }

  private:
    std::filesystem::path out_, err_;
    bool own_group_ = false;
    pid_t pid_ = 0;
    std::optional<int> status_;
};

// Copies the built executable with the web interface (and, if asked, the advanced catalogue) into
// `dir`, so that it runs as a packaged install keeping its data there. Gives the copied executable.
inline std::filesystem::path install_packaged_copy(const std::filesystem::path& dir,
                                                   bool with_catalogue = false) {
    namespace fs = std::filesystem;
    const char* build = std::getenv("GW_TEST_BINARY_DIR");
    if (!build) throw std::runtime_error("GW_TEST_BINARY_DIR is not set");
    const fs::path exe = dir / "gloamwick";
    fs::copy_file(fs::path(build) / "src" / "gloamwick", exe);
    fs::copy(fs::path(GW_SOURCE_ROOT) / "static", dir / "static", fs::copy_options::recursive);
    if (with_catalogue) {
        fs::create_directories(dir / "app" / "data");
        fs::copy_file(fs::path(GW_SOURCE_ROOT) / "app" / "data" / "openned.csv",
                      dir / "app" / "data" / "openned.csv");
    }
    return exe;
}

}  // namespace gw::test
