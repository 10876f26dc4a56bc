#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gw::platform {

// The socket calls of the HTTP connection loop. The shape follows WinSock (SOCKET handles,
// WSAPoll, closesocket, shutdown with SD_SEND / SD_BOTH) so that a Windows implementation
// is a translation of the POSIX one.
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
#else
using SocketHandle = int;
#endif

// Waits up to `timeout_ms` (negative: without end) until the socket can be read (or written
// with `for_write`). Gives 1 when it can, 0 on time-out and -1 on a socket error.
int socket_wait(SocketHandle sock, bool for_write, int timeout_ms);

// One socket of a poll over many; `ready` is set when data (or the peer's close) is waiting.
struct PollItem {
    SocketHandle sock;
    bool ready = false;
    bool failed = false;
};
// Waits up to `timeout_ms` for any of `items`; gives the number that are ready or failed.
int socket_poll(std::vector<PollItem>& items, int timeout_ms);

// One receive or send, retried when a signal interrupts it; a send never raises SIGPIPE.
// They give the byte count, 0 when the peer closed (receive only) and -1 on failure.
long socket_recv(SocketHandle sock, char* data, std::size_t size);
long socket_send(SocketHandle sock, const char* data, std::size_t size);
// One send of what fits at once, waiting up to `timeout_ms` for room only when there is none
// (no poll before a send that can go out at once). Gives the byte count or -1.
long socket_send_within(SocketHandle sock, const char* data, std::size_t size, int timeout_ms);

// Lets a listening socket queue up to `backlog` connections that are not accepted yet (where the
// system allows changing it after listen; WinSock keeps the first value).
void socket_set_backlog(SocketHandle listener, int backlog);
// Replies go out as headers and body in separate writes: no Nagle delay between them.
void socket_no_delay(SocketHandle sock);
// Tells the peer that nothing more will be sent; reading goes on.
void socket_shutdown_send(SocketHandle sock);
// Shuts both directions and releases the handle.
void socket_close(SocketHandle sock);

// Numeric address and port of the peer (or of the local end).
void socket_address(SocketHandle sock, bool peer, std::string& ip, int& port);

// A wake-up signal for a thread that waits in socket_poll: `wait_handle()` becomes readable
// after signal() until clear().
class SocketWaker {
  public:
    SocketWaker();
    ~SocketWaker();
    SocketWaker(const SocketWaker&) = delete;
    SocketWaker& operator=(const SocketWaker&) = delete;

    void signal();
    void clear();
    SocketHandle wait_handle() const { return read_end_; }

  private:
    SocketHandle read_end_;
    SocketHandle write_end_;
};

}  // namespace gw::platform
