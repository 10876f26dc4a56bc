#pragma once
#include <stdexcept>
#include <string>
#include <utility>

#include "common/json.h"

namespace gw {

// An endpoint's refusal: the dispatch edge answers it as {"detail": detail} with `status`, and
// names the request field at fault, when there is one, in the X-Error-Field header (so that a
// form can mark the field without reading the message).
struct HttpError : std::runtime_error {
    int status;
    Json detail;
    std::string field;
    HttpError(int status_, const std::string& message)
        : std::runtime_error(message), status(status_), detail(message) {}
    HttpError(int status_, const char* message) : HttpError(status_, std::string(message)) {}
    HttpError(int status_, Json detail_)
        : std::runtime_error(detail_.is_string() ? detail_.get<std::string>() : detail_.dump()),
          status(status_),
          detail(std::move(detail_)) {}
};

inline HttpError field_error(int status, std::string field, const std::string& message) {
    HttpError e(status, message);
    e.field = std::move(field);
    return e;
}

}  // namespace gw
