#pragma once

#include <atomic>
#include <functional>
#include <thread>

// A thread of a window, which reaches the window by blocking hops. Waiting for it on the
// window's thread goes on handling events, so that a thread that sits in a hop to the window
// can still get through and end.
class WindowThread {
public:
    WindowThread() = default;
    ~WindowThread();
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    // Waits for the previous body, if any, then runs `body` on a new thread. Returns false,
    // without running it, when the system cannot start a thread.
    bool Start(std::function<void()> body);
    // Whether a body was started and has not returned yet.
    bool Running() const;
    // On the window's thread: handles events until the body has returned, then joins it. An
    // event handled meanwhile may wait for the same body again.
    void Wait();

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
};
