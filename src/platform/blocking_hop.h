#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// The waiting side of one hop. Standard primitives rather than Qt's own blocking connection,
// so that thread checkers see the hand-over of the result.
class HopCompletion {
public:
    void Finish();
    void Wait();

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
};

// Qt hands a queued call to the target's thread under locks of its own, which thread checkers
// do not see. The caller posts while holding this lock and the call takes it before it reads
// what it captured, so that the hand-over is seen.
[[nodiscard]] std::unique_lock<std::mutex> HoldHopPosting();
void AwaitHopPosted();

// Queues `fn` to run on the thread that owns `target`, as a posted window message does, and
// returns at once. Should `target` be destroyed before the call is delivered, it is dropped.
template <typename Fn>
void PostCall(QObject* target, Fn&& fn)
{
    const auto posting = HoldHopPosting();
    QMetaObject::invokeMethod(
        target,
        [fn = std::forward<Fn>(fn)]() mutable {
            AwaitHopPosted();
            fn();
        },
        Qt::QueuedConnection);
}

// Runs `fn` on the thread that owns `target` and returns its result; the calling thread waits
// until it has run, as a synchronous window message does. Called on that thread itself, `fn`
// runs at once. The owning thread must be handling events (its event loop, a modal dialog, or
// WindowThread::Wait), or the caller waits for ever. Should `target` be destroyed before the
// call is delivered, the call is dropped and the result is a default value.
template <typename Fn>
std::invoke_result_t<Fn> BlockingHop(QObject* target, Fn&& fn)
{
    using Result = std::invoke_result_t<Fn>;
    if (QThread::currentThread() == target->thread()) {
        return fn();
    }
    auto completion = std::make_shared<HopCompletion>();
    // The call finishes the hop itself once it has run: the release of its last copy happens
    // inside Qt, out of a thread checker's sight, and only finishes a call that was dropped.
    std::shared_ptr<void> finishOnRelease(nullptr, [completion](void*) { completion->Finish(); });
    if constexpr (std::is_void_v<Result>) {
        PostCall(target, [finishOnRelease, completion, &fn] {
            fn();
            completion->Finish();
        });
        finishOnRelease.reset();
        completion->Wait();
    } else {
        std::optional<Result> result;
        PostCall(target, [finishOnRelease, completion, &fn, &result] {
            result.emplace(fn());
            completion->Finish();
        });
        finishOnRelease.reset();
        completion->Wait();
        return result ? std::move(*result) : Result{};
    }
}
