#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// A service that takes every connection on 127.0.0.1 and then says nothing: no TLS handshake, no
// answer, and the connections stay open until the server goes. A client waits on it for as long
// as its own time-outs allow, which is what a close or a cancel has to cut short.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>", as a service host setting names it.
    std::string host() const;
    // Connections taken so far.
    int connections() const { return connections_.load(); }

private:
    void Serve();

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::vector<int> held_; // touched by the server's thread only
    std::thread thread_;
};
