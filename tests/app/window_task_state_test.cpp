// The window's task state without widgets: every interleaving of plug notices, the worker's ends
// and the lock, up to a depth, played through the table with the window's and the worker's
// reactions, settles where the next plug is taken.
#include "app/window_task_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::string kPlug = "/media/user/PLUG";

// What the world does next.
enum class Act {
    kInsert,          // the plug's volume arrives; the window starts the task's worker
    kInsertNoThread,  // the same, but no thread can be started
    kPull,            // the plug's volume goes
    kWorkerStops,     // the worker tests the flag: set, it clears it and ends
    kWorkerFinishes,  // the worker ends the task: the final status (or a stop when the flag is set)
    kWorkerFindsNone, // the worker finds no plug for the volume: status 10, its end
    kWorkerAnalyses,  // the worker has found the plug and shows its serial: the spinner turns
    kDownload,        // a download dialog opens and closes; a failed one clears the flag
    kLock,
};
constexpr Act kActs[] = {Act::kInsert,          Act::kInsertNoThread,  Act::kPull,
                         Act::kWorkerStops,     Act::kWorkerFinishes,  Act::kWorkerFindsNone,
                         Act::kWorkerAnalyses,  Act::kDownload,        Act::kLock};

const char* Name(Act act)
{
    switch (act) {
    case Act::kInsert: return "insert";
    case Act::kInsertNoThread: return "insert (no thread)";
    case Act::kPull: return "pull";
    case Act::kWorkerStops: return "worker stops";
    case Act::kWorkerFinishes: return "worker finishes";
    case Act::kWorkerFindsNone: return "worker finds no plug";
    case Act::kWorkerAnalyses: return "worker analyses";
    case Act::kDownload: return "download";
    case Act::kLock: return "lock";
    }
    return "?";
}

// The window and its worker around the state, as far as the state's effects reach them.
class World {
public:
    World() : state_(plugRemoved_) { Window(state_.Apply(TaskEvent::kOpened)); }

    void Do(Act act)
    {
        switch (act) {
        case Act::kInsert:
        case Act::kInsertNoThread:
            if (plugIn_) return;
            plugIn_ = true;
            threadStarts_ = act == Act::kInsert;
            Window(state_.Apply(TaskEvent::kArrival, kPlug));
            return;
        case Act::kPull:
            if (!plugIn_) return;
            plugIn_ = false;
            Window(state_.Apply(TaskEvent::kRemoval, kPlug));
            return;
        case Act::kWorkerStops:
            if (workerAlive_ && plugRemoved_.exchange(0) != 0) EndWorker();
            return;
        case Act::kWorkerFinishes:
            if (!workerAlive_) return;
            if (plugRemoved_.exchange(0) == 0) FinalStatus();
            EndWorker();
            return;
        case Act::kWorkerFindsNone:
            if (!workerAlive_) return;
            texts_ = Texts::kDeviceError;
            Window(state_.Apply(TaskEvent::kNoPlug));
            Window(state_.Apply(TaskEvent::kStatusShown));
            EndWorker();
            return;
        case Act::kWorkerAnalyses:
            if (!workerAlive_) return;
            texts_ = Texts::kTask;
            Window(state_.Apply(TaskEvent::kAnalysing));
            Window(state_.Apply(TaskEvent::kStatusShown));
            return;
        case Act::kDownload:
            if (!workerAlive_) return;
            Window(state_.Apply(TaskEvent::kDownloadOpened));
            Window(state_.Apply(TaskEvent::kDownloadClosed));
            plugRemoved_ = 0;
            FinalStatus();
            EndWorker();
            return;
        case Act::kLock:
            if (locked_) return;
            locked_ = true;
            Window(state_.Apply(TaskEvent::kLock));
            return;
        }
    }

    // Whatever is on its way ends: the worker finishes (or stops on the flag), the plug is pulled.
    void Settle()
    {
        Do(Act::kWorkerFinishes);
        Do(Act::kPull);
    }

    // What the window's heading and status show.
    enum class Texts { kWaiting, kTask, kSummary, kDeviceError, kLock };

    const WindowTaskState& state() const { return state_; }
    Texts texts() const { return texts_; }
    bool spinning() const { return spinning_; }
    bool closeEnabled() const { return closeEnabled_; }
    bool locked() const { return locked_; }
    int refusals = 0;
    bool taskStarted = false;
    bool resetWhileWorkerRan = false;

private:
    // What the window does with the effects.
    void Window(uint32_t effects)
    {
        if ((effects & kRefuseArrival) != 0) ++refusals;
        if ((effects & kStopSpinner) != 0) spinning_ = false;
        if ((effects & kStartSpinner) != 0) spinning_ = true;
        if ((effects & kDisableClose) != 0) closeEnabled_ = false;
        if ((effects & kResetWindow) != 0) texts_ = Texts::kWaiting;
        if ((effects & kShowLockTexts) != 0) texts_ = Texts::kLock;
        if ((effects & kResetWindow) != 0 && workerAlive_) resetWhileWorkerRan = true;
        if ((effects & kEnableClose) != 0) closeEnabled_ = true;
        if ((effects & kFailTask) != 0) FinalStatus();
        if ((effects & kStartTask) != 0) {
            taskStarted = true;
            texts_ = Texts::kTask;
            workerAlive_ = threadStarts_;
            Window(state_.Apply(threadStarts_ ? TaskEvent::kWorkerStarted : TaskEvent::kWorkerNotStarted));
        }
    }
    // The summary while the plug is in, else the waiting texts; then the task's end.
    void FinalStatus()
    {
        texts_ = state_.Parts().plug ? Texts::kSummary : Texts::kWaiting;
        Window(state_.Apply(TaskEvent::kResultShown));
        Window(state_.Apply(TaskEvent::kFinalStatus));
        Window(state_.Apply(TaskEvent::kStatusShown));
    }
    void EndWorker()
    {
        workerAlive_ = false;
        Window(state_.Apply(TaskEvent::kWorkerEnded));
    }

    std::atomic<int> plugRemoved_{0};
    WindowTaskState state_;
    bool plugIn_ = false;
    bool threadStarts_ = true;
    bool workerAlive_ = false;
    bool locked_ = false;
    bool closeEnabled_ = true;
    Texts texts_ = Texts::kWaiting;
    bool spinning_ = false;
};

std::string Describe(const std::vector<Act>& acts)
{
    std::string text;
    for (Act act : acts) text += std::string(text.empty() ? "" : ", ") + Name(act);
    return text;
}

// Every sequence of up to five acts, the shorter ones first.
void ForEverySequence(const std::function<void(const std::vector<Act>&)>& check)
{
    std::vector<Act> acts;
    std::function<void(size_t)> grow = [&](size_t left) {
        if (left == 0) {
            check(acts);
            return;
        }
        for (Act act : kActs) {
            acts.push_back(act);
            grow(left - 1);
            acts.pop_back();
        }
    };
    for (size_t length = 0; length <= 5; ++length) grow(length);
}

TEST(WindowTaskState, EveryInterleavingSettlesWhereTheNextPlugIsTaken)
{
    int failures = 0;
    ForEverySequence([&](const std::vector<Act>& acts) {
        if (failures > 3) return; // a few sequences say enough
        World world;
        for (Act act : acts) world.Do(act);
        world.Settle();
        const TaskParts<bool> parts = world.state().Parts();
        const World::Texts texts = world.locked() ? World::Texts::kLock : World::Texts::kWaiting;
        const bool sound = !parts.task && !parts.worker && !parts.reset && !parts.plug && !parts.download &&
                           world.closeEnabled() && (world.locked() || !parts.flag) && parts.ticker == !world.locked() &&
                           parts.ended && !parts.spinner && !world.spinning() && world.texts() == texts;
        world.refusals = 0;
        world.taskStarted = false;
        world.Do(Act::kInsert);
        const bool nextTaken = world.locked() ? world.refusals == 1 && !world.taskStarted : world.taskStarted;
        if (!sound || !nextTaken) {
            ++failures;
            ADD_FAILURE() << "after: " << Describe(acts) << "\ntask " << parts.task << ", worker " << parts.worker
                          << ", reset " << parts.reset << ", plug " << parts.plug << ", flag " << parts.flag
                          << ", ticker " << parts.ticker << ", Close enabled " << world.closeEnabled()
                          << ", ended " << parts.ended << ", spinner " << world.spinning() << ", texts "
                          << static_cast<int>(world.texts())
                          << ", next plug taken " << nextTaken;
        }
    });
}

// A task and its worker end together: while the worker runs no plug is taken and nothing it
// uses is freed, and once it has ended no task is left running (with Close disabled).
TEST(WindowTaskState, ATaskEndsWithItsWorkerNeitherBeforeNorAfter)
{
    int failures = 0;
    ForEverySequence([&](const std::vector<Act>& acts) {
        if (failures > 3) return;
        World world;
        for (Act act : acts) {
            const bool workerBefore = world.state().Parts().worker;
            world.taskStarted = false;
            world.Do(act);
            const TaskParts<bool> parts = world.state().Parts();
            const char* fault = nullptr;
            if (workerBefore && world.taskStarted) fault = "a new task while a worker ran";
            if (world.resetWhileWorkerRan) fault = "a reset while a worker ran";
            if (!parts.worker && (parts.task || !world.closeEnabled())) fault = "a task left without its worker";
            if (!parts.worker && !parts.ended) fault = "a task that never showed its end";
            if (!parts.worker && world.spinning()) fault = "a spinner that turns for no task";
            if (world.spinning() != parts.spinner) fault = "a spinner the state does not know of";
            if (fault != nullptr) {
                ++failures;
                ADD_FAILURE() << fault << ", after: " << Describe(acts);
                return;
            }
        }
    });
}


} // namespace

namespace {

// A volume that is not a plug (a mounted image) holds no place: the plug inserted after it is
// taken, and the image's later removal changes nothing. While it is still current, its removal
// resets the window as a plug's does.
struct Flags {
    std::atomic<int> plugRemoved{0};
    WindowTaskState state{plugRemoved};
};

const std::string kImage = "/snap/core/1234";

// The image arrives and its task finds no plug for it.
void ExamineImage(WindowTaskState& state)
{
    state.Apply(TaskEvent::kOpened);
    EXPECT_NE(state.Apply(TaskEvent::kArrival, kImage) & kStartTask, 0u);
    state.Apply(TaskEvent::kWorkerStarted);
    state.Apply(TaskEvent::kNoPlug);
    state.Apply(TaskEvent::kWorkerEnded);
    EXPECT_TRUE(state.Parts().notPlug);
}

TEST(WindowTaskState, AVolumeFoundNotToBeAPlugHoldsNoPlace)
{
    Flags taken;
    ExamineImage(taken.state);
    EXPECT_NE(taken.state.Apply(TaskEvent::kArrival, kPlug) & kStartTask, 0u);
    EXPECT_EQ(taken.state.PlugMountPoint(), kPlug);
    EXPECT_FALSE(taken.state.Parts().notPlug);
    EXPECT_EQ(taken.state.Apply(TaskEvent::kRemoval, kImage), uint32_t{kNoEffect});
    EXPECT_EQ(taken.state.PlugMountPoint(), kPlug);
    EXPECT_TRUE(taken.state.Parts().task);

    Flags removed;
    ExamineImage(removed.state);
    EXPECT_NE(removed.state.Apply(TaskEvent::kRemoval, kImage) & kResetWindow, 0u);
    EXPECT_TRUE(removed.state.PlugMountPoint().empty());
    EXPECT_FALSE(removed.state.Parts().notPlug);
}

} // namespace

namespace {

// A download dialog that ended with success while its flag was set: with the plug still in and
// no lock, only a Cancel that came too late to stop anything can have set it, and it counts as
// not made. A removal's flag, or the lock's, stays for the hand-over to stop on.
TEST(WindowTaskState, ACancelTooLateForTheDownloadCountsAsNotMade)
{
    // kStatusShown: nothing else happens before the dialog ends.
    for (const TaskEvent before : {TaskEvent::kStatusShown, TaskEvent::kRemoval, TaskEvent::kLock}) {
        SCOPED_TRACE(static_cast<int>(before));
        Flags flags;
        flags.state.Apply(TaskEvent::kOpened);
        flags.state.Apply(TaskEvent::kArrival, kPlug);
        flags.state.Apply(TaskEvent::kWorkerStarted);
        flags.state.Apply(TaskEvent::kDownloadOpened);
        flags.plugRemoved = 1; // the Cancel
        flags.state.Apply(before, kPlug);
        flags.state.Apply(TaskEvent::kDownloadSucceeded);
        EXPECT_FALSE(flags.state.Parts().download);
        EXPECT_EQ(flags.plugRemoved, before == TaskEvent::kStatusShown ? 0 : 1);
    }
}

} // namespace

namespace {

// A task that its worker returned from without showing its end (stopped on a flag that no removal
// explains, or by the lock) ends with the worker, and the window shows it: the waiting texts, or
// the lock's under the lock, which keeps its flag.
TEST(WindowTaskState, ATaskLeftWithoutAnEndEndsWithItsWorker)
{
    enum class Stop { kFlagLeftSet, kNoFlag, kLock };
    for (const Stop stop : {Stop::kFlagLeftSet, Stop::kNoFlag, Stop::kLock}) {
        SCOPED_TRACE(static_cast<int>(stop));
        Flags flags;
        flags.state.Apply(TaskEvent::kOpened);
        flags.state.Apply(TaskEvent::kArrival, kPlug);
        flags.state.Apply(TaskEvent::kWorkerStarted);
        flags.state.Apply(TaskEvent::kAnalysing);
        if (stop == Stop::kLock) flags.state.Apply(TaskEvent::kLock);
        if (stop == Stop::kFlagLeftSet) flags.plugRemoved = 1;

        const uint32_t effects = flags.state.Apply(TaskEvent::kWorkerEnded);

        const bool locked = stop == Stop::kLock;
        EXPECT_EQ(effects & (kResetWindow | kShowLockTexts), locked ? uint32_t{kShowLockTexts} : uint32_t{kResetWindow});
        EXPECT_EQ(effects & (kEnableClose | kStopSpinner), uint32_t{kEnableClose | kStopSpinner});
        const TaskParts<bool> parts = flags.state.Parts();
        EXPECT_FALSE(parts.task);
        EXPECT_FALSE(parts.worker);
        EXPECT_TRUE(parts.ended);
        EXPECT_FALSE(parts.spinner);
        EXPECT_EQ(parts.flag, locked);
    }
}

} // namespace
