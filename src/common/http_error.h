#pragma once
#include <stdexcept>
#include <string>

#include "common/json.h"

namespace gw {

// An endpoint's refusal: the dispatch edge answers it as {"detail": detail} with `status`.
struct HttpError : std::runtime_error {
    int status;
    Json detail;
    HttpError(int status_, const std::string& message)
        : std::runtime_error(message), status(status_), detail(message) {}
    HttpError(int status_, const char* message) : HttpError(status_, std::string(message)) {}
    HttpError(int status_, Json detail_)
        : std::runtime_error(detail_.is_string() ? detail_.get<std::string>() : detail_.dump()),
          status(status_),
          detail(std::move(detail_)) {}
};

}  // namespace gw
