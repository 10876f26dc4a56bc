#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace gw {

// Appends records to one file and rotates it before a record would make it reach `max_bytes`:
// "<file>.1" becomes "<file>.2", the file becomes "<file>.1", and a new file is started.
// A record is never split and an empty file is never rotated, so one long record may exceed it.
class RotatingFileSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    static constexpr std::uintmax_t DEFAULT_MAX_BYTES = 1'000'000;

    // Opens (creates) the file for appending; throws std::runtime_error when it cannot.
    explicit RotatingFileSink(std::filesystem::path file,
                              std::uintmax_t max_bytes = DEFAULT_MAX_BYTES);
    ~RotatingFileSink() override;

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

  private:
    void open();
    void rotate();

    std::filesystem::path file_;
    std::uintmax_t max_bytes_;
    std::FILE* out_ = nullptr;
};

}  // namespace gw
