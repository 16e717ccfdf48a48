#include "app/window_task_state.h"

#include "app/window_state.h"

namespace {

constexpr Need Y = Need::kYes;
constexpr Need N = Need::kNo;
constexpr Make set = Make::kSet;
constexpr Make clear = Make::kClear;

using enum TaskEvent;

// For each event the first row whose `when` holds applies; then the first row of kSettle. The
// ticker and spinner parts also follow the effects: a stop clears them, a start sets them.
constexpr TaskTransition kTransitions[] = {
    // A closing window takes nothing more in; a worker that still runs stops at its next test.
    {kAnyEvent, {.closing = Y}, {}, kNoEffect},
    {kClose, {.worker = Y}, {.flag = set, .closing = set}, kNoEffect},
    {kClose, {}, {.closing = set}, kNoEffect},

    {kOpened, {}, {}, kStartTicker | kStopSpinner},

    // One plug at a time, and a new one only once the last task has wound down completely: its
    // worker ended, its reset done, no dialog of it open. A volume found not to be a plug (an image
    // the desktop mounted by itself, say, which may stay for days) holds no place: the next
    // arrival is examined; its own removal still resets the window while it is current.
    {kArrival, {.plug = Y, .notPlug = N}, {}, kNoEffect},
    {kArrival, {.task = Y}, {}, kRefuseArrival},
    {kArrival, {.worker = Y}, {}, kRefuseArrival},
    {kArrival, {.reset = Y}, {}, kRefuseArrival},
    {kArrival, {.lock = Y}, {}, kRefuseArrival},
    {kArrival, {.download = Y}, {}, kRefuseArrival},
    {kArrival, {.flag = Y}, {}, kRefuseArrival},
    {kArrival, {}, {.plug = set, .task = set, .ended = clear}, kDisableClose | kStartTask},

    // The current plug goes. A running task stops on the flag; whatever a worker still uses is
    // freed only once it has ended.
    {kRemoval, {.task = Y, .lock = Y}, {.plug = clear, .reset = set, .flag = set}, kNoEffect},
    {kRemoval, {.task = Y}, {.plug = clear, .reset = set, .flag = set}, kStartRemovalTicker},
    {kRemoval, {.worker = Y}, {.plug = clear, .reset = set}, kNoEffect},
    {kRemoval, {.lock = Y}, {.plug = clear}, kResetWindow | kStopSpinner | kShowLockTexts},
    {kRemoval, {}, {.plug = clear}, kResetWindow | kStopSpinner | kStartTicker},
    {kOtherRemoval, {}, {}, kNoEffect},

    {kWorkerStarted, {}, {.worker = set}, kNoEffect},
    {kWorkerNotStarted, {}, {}, kFailTask},

    // The spinner turns from the plug's serial to the task's end; the lock keeps it still.
    {kAnalysing, {.lock = Y}, {}, kNoEffect},
    {kAnalysing, {}, {}, kStartSpinner},
    // Under the lock the window says so, whatever a task that is still winding down reports.
    {kStatusShown, {.lock = Y}, {}, kShowLockTexts},
    {kStatusShown, {}, {}, kNoEffect},
    {kResultShown, {}, {}, kStopSpinner},

    // The task's end as the window shows it; its worker may still be on its way out.
    {kFinalStatus, {.lock = Y}, {.task = clear, .ended = set},
     kStopTicker | kStopSpinner | kEnableClose | kShowLockTexts},
    {kFinalStatus, {}, {.task = clear, .ended = set}, kStopTicker | kStopSpinner | kEnableClose},
    {kNoPlug, {.lock = Y}, {.task = clear, .notPlug = set, .ended = set}, kStopSpinner | kEnableClose | kShowLockTexts},
    {kNoPlug, {}, {.task = clear, .notPlug = set, .ended = set}, kStopSpinner | kEnableClose},

    // The worker has returned. Nothing is left that would clear the flag, except under the lock,
    // which holds it for good. A task that it left without an end (stopped by the lock, or by a
    // flag that nothing else explains) ends now, and shows it: the lock, else the waiting window.
    {kWorkerEnded, {.task = Y, .reset = N, .lock = Y}, {.task = clear, .worker = clear, .ended = set},
     kStopSpinner | kEnableClose | kShowLockTexts},
    {kWorkerEnded, {.task = Y, .reset = N}, {.task = clear, .worker = clear, .flag = clear, .ended = set},
     kResetWindow | kStopSpinner | kEnableClose},
    {kWorkerEnded, {.lock = Y}, {.worker = clear}, kNoEffect},
    {kWorkerEnded, {}, {.worker = clear, .flag = clear}, kNoEffect},

    // The removal's reset itself comes with the rows of kSettle.
    {kResetRequest, {}, {}, kNoEffect},

    {kDownloadOpened, {}, {.download = set}, kNoEffect},
    {kDownloadClosed, {}, {.download = clear}, kNoEffect},
    // The dialog's worker had passed its last test of the flag when a Cancel set it: the plug is
    // written and still here, so the cancel counts as not made and the task ends as a success.
    // A flag that a removal or the lock set stays.
    {kDownloadSucceeded, {.plug = Y, .lock = N, .flag = Y}, {.download = clear, .flag = clear}, kNoEffect},
    {kDownloadSucceeded, {}, {.download = clear}, kNoEffect},

    // For good: a running task and its download dialog stop on the flag.
    {kLock, {}, {.lock = set, .flag = set}, kStopTicker | kStopSpinner | kShowLockTexts},

    // After every event: the reset that a removal waits for, once no worker uses the plug's lists.
    // It ends the task if nothing else has; under the lock it keeps the flag and shows the lock.
    {kSettle, {.worker = N, .reset = Y, .lock = Y}, {.task = clear, .reset = clear, .ended = set},
     kResetWindow | kStopSpinner | kShowLockTexts | kEnableClose},
    {kSettle, {.worker = N, .reset = Y}, {.task = clear, .reset = clear, .flag = clear, .ended = set},
     kResetWindow | kStopSpinner | kEnableClose | kStartTicker},
    {kSettle, {}, {}, kNoEffect},
};

bool Holds(Need need, bool value)
{
    return need == Need::kAny || (need == Need::kYes) == value;
}

bool Holds(const TaskParts<Need>& when, const TaskParts<bool>& parts)
{
    return Holds(when.plug, parts.plug) && Holds(when.task, parts.task) && Holds(when.worker, parts.worker) &&
           Holds(when.reset, parts.reset) && Holds(when.lock, parts.lock) && Holds(when.download, parts.download) &&
           Holds(when.flag, parts.flag) && Holds(when.ticker, parts.ticker) && Holds(when.closing, parts.closing) &&
           Holds(when.notPlug, parts.notPlug) && Holds(when.ended, parts.ended) && Holds(when.spinner, parts.spinner);
}

template <typename Store>
void Update(Make make, Store&& store)
{
    if (make != Make::kKeep) store(make == Make::kSet);
}

} // namespace

WindowTaskState::WindowTaskState() : WindowTaskState(g_plugRemoved) {}

WindowTaskState::WindowTaskState(std::atomic<int>& plugRemoved) : plugRemoved_(plugRemoved) {}

std::span<const TaskTransition> WindowTaskState::Transitions()
{
    return kTransitions;
}

TaskParts<bool> WindowTaskState::Parts() const
{
    return {!plugMountPoint_.empty(), taskRunning_, workerRunning_, resetPending_, locked_,
            downloadOpen_,            plugRemoved_ != 0, tickerRunning_, closing_,    notPlug_,
            ended_,                   spinner_};
}

uint32_t WindowTaskState::Apply(TaskEvent event, const std::string& mountPoint)
{
    if (event == kRemoval && mountPoint != plugMountPoint_) event = kOtherRemoval;
    const uint32_t effects = ApplyFirstRow(event, mountPoint);
    return effects | ApplyFirstRow(kSettle, mountPoint);
}

uint32_t WindowTaskState::ApplyFirstRow(TaskEvent event, const std::string& mountPoint)
{
    const TaskParts<bool> parts = Parts();
    for (const TaskTransition& row : kTransitions) {
        if ((row.event == event || row.event == kAnyEvent) && Holds(row.when, parts)) {
            Change(row.then, row.effects, mountPoint);
            return row.effects;
        }
    }
    return kNoEffect;
}

void WindowTaskState::Change(const TaskParts<Make>& then, uint32_t effects, const std::string& mountPoint)
{
    Update(then.plug, [&](bool on) {
        plugMountPoint_ = on ? mountPoint : std::string();
        notPlug_ = false;
    });
    Update(then.task, [&](bool on) { taskRunning_ = on; });
    Update(then.worker, [&](bool on) { workerRunning_ = on; });
    Update(then.reset, [&](bool on) { resetPending_ = on; });
    Update(then.lock, [&](bool on) { locked_ = on; });
    Update(then.download, [&](bool on) { downloadOpen_ = on; });
    Update(then.flag, [&](bool on) { plugRemoved_ = on ? 1 : 0; });
    Update(then.ticker, [&](bool on) { tickerRunning_ = on; });
    Update(then.closing, [&](bool on) { closing_ = on; });
    Update(then.notPlug, [&](bool on) { notPlug_ = on; });
    Update(then.ended, [&](bool on) { ended_ = on; });
    Update(then.spinner, [&](bool on) { spinner_ = on; });
    if ((effects & kStopTicker) != 0) tickerRunning_ = false;
    if ((effects & (kStartTicker | kStartRemovalTicker)) != 0) tickerRunning_ = true;
    if ((effects & kStopSpinner) != 0) spinner_ = false;
    if ((effects & kStartSpinner) != 0) spinner_ = true;
}
