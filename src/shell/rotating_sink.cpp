#include "shell/rotating_sink.h"

#include <stdexcept>

#include "common/log.h"
#include "common/utf8_path.h"
#include "platform/base/os_files.h"

namespace gw {

namespace fs = std::filesystem;

RotatingFileSink::RotatingFileSink(fs::path file, std::uintmax_t max_bytes)
    : file_(std::move(file)), max_bytes_(max_bytes) {
    formatter_ = make_log_formatter();
    open();
    if (!out_) throw std::runtime_error("cannot open log file " + utf8_of(file_));
}

RotatingFileSink::~RotatingFileSink() {
    if (out_) std::fclose(out_);
}

void RotatingFileSink::open() {
    out_ = open_file(file_, "ab");
}

void RotatingFileSink::rotate() {
    std::fclose(out_);
    out_ = nullptr;
    auto copy = [this](int n) { return fs::path(file_.string() + "." + std::to_string(n)); };
    std::error_code ec;
    fs::remove(copy(2), ec);
    if (fs::exists(copy(1), ec)) fs::rename(copy(1), copy(2), ec);
    fs::rename(file_, copy(1), ec);
    open();
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (!out_) open();
    if (!out_) return;
    // Measured on this handle: when another instance has rotated the file meanwhile, this one
    // keeps appending to the copy it holds, as every writer of a shared log does.
    std::fseek(out_, 0, SEEK_END);
    const long size = std::ftell(out_);
    if (size > 0 && static_cast<std::uintmax_t>(size) + line.size() >= max_bytes_) {
        rotate();
        if (!out_) return;
    }
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

void RotatingFileSink::flush_() {
    if (out_) std::fflush(out_);
}

}  // namespace gw
