#pragma once

#include <sys/types.h>

#include <string>

// An X server of the test process's own (Xvfb) on a display that no one else uses, so that the
// window gets its input as the window system delivers it. It ends with the object, and with the
// process should that end first.
class PrivateXServer {
public:
    // Starts the server and waits, bounded, until it takes connections.
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":<number>" once the server runs; empty when it does not.
    const std::string& display() const { return display_; }
    // Why it does not run: Xvfb is not installed, or it did not start.
    const std::string& failure() const { return failure_; }
    bool installed() const { return installed_; }

private:
    void Start(const std::string& program);
    void Stop();

    bool installed_ = false;
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};

// Set by the suite's main: why its tests cannot run on this machine; empty when a server runs.
extern std::string g_noWindowSystem;
