#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

// What the main window is doing with plugs: which plug is current, whether a task and its worker
// run, whether the task has shown its end, a removal that waits for its reset, the mandatory-update
// lock, an open download dialog, the plug-removed flag, the ticker and the spinner. Every change
// goes through Apply, by the table of transitions (Transitions()), and gives the window the
// effects to carry out. No widgets: the window carries out the effects. Used on the window's
// thread only; the flags that other threads read live where they read them.

// What happens to the window.
enum class TaskEvent : uint8_t {
    kOpened,           // the window has been initialised
    kArrival,          // a volume arrived
    kRemoval,          // a volume went (Apply tells the current plug's from another's)
    kOtherRemoval,     // a volume that is not the current plug's went
    kWorkerStarted,    // the task's worker runs
    kWorkerNotStarted, // the task's worker could not be started
    kAnalysing,        // the plug was found: the task is busy with it
    kStatusShown,      // a status text of the task was shown
    kResultShown,      // the final status's texts are shown, the pause before its end begins
    kFinalStatus,      // the task's final status was shown
    kNoPlug,           // the task ended finding no plug for the volume
    kWorkerEnded,      // the task's worker has returned
    kResetRequest,     // a removal's ticker found the plug-removed flag clear
    kDownloadOpened,
    kDownloadClosed,    // a download dialog ended without success
    kDownloadSucceeded, // a download dialog ended with the product written
    kLock,             // a mandatory new version locks the window
    kClose,
    kSettle,           // not sent: its rows run after every event
    kAnyEvent,         // in a row: matches every event
};

// What the window does after a transition, in this order.
enum TaskEffect : uint32_t {
    kNoEffect = 0,
    kRefuseArrival = 1u << 0,      // the box "Please wait for previous task to finish"
    kStopTicker = 1u << 1,         // the ticker ends
    kResetWindow = 1u << 2,        // the plug's lists freed, the waiting texts (the lock's when locked)
    kShowLockTexts = 1u << 3,
    kEnableClose = 1u << 4,
    kStartTicker = 1u << 5,        // a new ticker, the only one
    kStartRemovalTicker = 1u << 6, // a new ticker that first shows the removal
    kFailTask = 1u << 7,           // the task ends with a failure of its own
    kStartTask = 1u << 8,          // "Checking new device", then the worker
    kDisableClose = 1u << 9,       // back with kEnableClose at the task's end
    kStartSpinner = 1u << 10,
    kStopSpinner = 1u << 11,
};

// The parts of the state, as a row of the table requires them (`when`) and changes them (`then`).
template <typename T>
struct TaskParts {
    T plug{};     // a plug's volume is current
    T task{};     // a task runs
    T worker{};   // the task's worker runs
    T reset{};    // a removal waits for its reset
    T lock{};     // the mandatory-update lock holds
    T download{}; // a download dialog is open
    T flag{};     // the plug-removed flag is set (g_plugRemoved)
    T ticker{};   // a ticker animates the window
    T closing{};  // the window is closing
    T notPlug{};  // the current volume was found not to be a plug; cleared whenever another becomes current
    T ended{};    // the last task showed its end: its final status, its device error or the reset
    T spinner{};  // the busy spinner turns (g_busy)
};

enum class Need : uint8_t { kAny, kYes, kNo };
enum class Make : uint8_t { kKeep, kSet, kClear };

struct TaskTransition {
    TaskEvent event;
    TaskParts<Need> when;
    TaskParts<Make> then;
    uint32_t effects;
};

class WindowTaskState {
public:
    // The state over the process-wide plug-removed flag, which the workers test and clear.
    WindowTaskState();
    explicit WindowTaskState(std::atomic<int>& plugRemoved);

    // Applies `event` (with the volume's mount point for arrivals and removals), then the rows
    // of kSettle. Returns the effects (TaskEffect bits) for the window to carry out.
    uint32_t Apply(TaskEvent event, const std::string& mountPoint = {});

    TaskParts<bool> Parts() const;
    const std::string& PlugMountPoint() const { return plugMountPoint_; }

    // The table: for each event, the first row whose `when` holds applies.
    static std::span<const TaskTransition> Transitions();

private:
    uint32_t ApplyFirstRow(TaskEvent event, const std::string& mountPoint);
    void Change(const TaskParts<Make>& then, uint32_t effects, const std::string& mountPoint);

    std::atomic<int>& plugRemoved_;
    std::string plugMountPoint_; // empty: no volume is current
    bool taskRunning_ = false;
    bool downloadOpen_ = false;
    bool workerRunning_ = false;
    bool resetPending_ = false;
    bool locked_ = false;
    bool tickerRunning_ = false;
    bool closing_ = false;
    bool notPlug_ = false;
    bool ended_ = true;
    bool spinner_ = false;
};
