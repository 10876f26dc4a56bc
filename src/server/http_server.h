#pragma once
#include <httplib.h>

#include "server/guards.h"

namespace gw {

// The HTTP server of the program: httplib's request handling, with a keep-alive loop of our own.
// A connection whose request body was not read to its end (a refused request, a handler that
// failed before reading, a GET with a body, a doubtful Content-Length) is closed after the
// reply, so that unread body bytes are never taken for a further request.
class HttpServer : public httplib::Server {
  public:
    HttpServer();

    // For handlers: the current request's body has been read completely.
    static void mark_body_consumed();
    // True while the current request declares a body that nobody has read yet, or frames it
    // in a way we do not trust; the connection then closes after the reply.
    static bool body_pending();

    // Declared-size limits of the upload routes (Router::post_streamed fills it in).
    RequestLimits request_limits;

  private:
    bool process_and_close_socket(socket_t sock) override;
};

}  // namespace gw
