/*
 * Listens on a loopback port picked by the system and accepts connections on a background thread,
 * never reading from or writing to them, and counts each one. A pipe is the stop signal: the
 * destructor writes one byte, and the thread leaves its poll loop and closes every held
 * connection. The destructor then joins the thread before it closes the listener and both ends of
 * the pipe.
 */
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

SilentServer::SilentServer()
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0 so that bind picks a free one; getsockname then reads the chosen port
    // back into address.
    socklen_t length = sizeof(address);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listenFd_, 16) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wakeFds_, O_CLOEXEC) != 0) {
        throw std::runtime_error("silent server: no listening socket");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

SilentServer::~SilentServer()
{
    const char stop = 0;
    [[maybe_unused]] const ssize_t written = write(wakeFds_[1], &stop, 1);
    thread_.join();
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
}

std::string SilentServer::host() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

void SilentServer::Serve()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        // A failed poll, such as one cut short by a signal, is simply tried again.
        if (poll(fds, 2, -1) < 0) continue;
        // The wake pipe is checked before the listener, so a stop request wins even when a
        // connection is waiting at the same moment.
        if ((fds[1].revents & POLLIN) != 0) break;
        if ((fds[0].revents & POLLIN) != 0) {
            const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                held_.push_back(connection);
                ++connections_;
            }
        }
    }
    for (const int connection : held_) close(connection);
}
