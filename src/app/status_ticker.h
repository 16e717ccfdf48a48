#pragma once

#include "app/window_messages.h"
#include "platform/window_thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <string>

// What a ticker thread is given; it belongs to the thread.
struct TickerParams {
    MainWindowTarget* window = nullptr;     // where the ticks go
    std::atomic<int>* stopTicker = nullptr; // the ticker ends when this is set
    std::atomic<int>* plugRemoved = nullptr;
    // The plug-removed flag as the ticker was started. Read by the starter rather than by the
    // new thread, which may run only after a task has already cleared the flag.
    bool removalPending = false;
    std::chrono::milliseconds period{100};  // between two ticks
    uint64_t id = 0;                        // carried by its messages (FromTicker)
    const std::atomic<bool>* retired = nullptr; // set when a newer ticker takes over: the ticker ends
};

// Sends the main window a tick every period, with wParam 1 on every tenth tick from the 11th on,
// until the stop flag is set or the ticker is retired. When a removal is pending as it starts, it
// first shows that the plug went during a task, and once the flag is clear has the window reset,
// once. Returns 0.
int StatusTickerThread(TickerParams params);

// The status text with its dots at the end stepped on: one, two, three, one ...
std::string CycleDots(std::string text);

// The tickers of a window: one drives the window at a time. Starting one retires the others,
// which end at their next turn. None outlives its owner: the owner's end sets the stop flag and
// waits for them. Used on the window's thread.
class TickerThreads {
public:
    TickerThreads() = default;
    ~TickerThreads() { StopAll(); }
    TickerThreads(const TickerThreads&) = delete;
    TickerThreads& operator=(const TickerThreads&) = delete;

    // Clears the stop flag and starts a ticker (its id is set here) in place of the running ones.
    void Start(TickerParams params);
    // Sets the stop flag and waits until every ticker has ended.
    void StopAll();
    // The id of the ticker that drives the window now; 0 before the first.
    uint64_t Current() const { return current_; }
    // How many ticker threads have not ended yet, retired ones included.
    int Running() const;

private:
    struct Ticker {
        WindowThread thread;
        std::atomic<bool> retired{false};
    };

    std::list<Ticker> tickers_;
    uint64_t current_ = 0;
    std::atomic<int>* stopTicker_ = nullptr;
};
