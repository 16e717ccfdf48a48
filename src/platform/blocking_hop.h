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
    // The call finishes the hop when its last copy goes: after it ran, or when it was dropped.
    std::shared_ptr<void> finishOnRelease(nullptr, [completion](void*) { completion->Finish(); });
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(target, [finishOnRelease, &fn] { fn(); }, Qt::QueuedConnection);
        finishOnRelease.reset();
        completion->Wait();
    } else {
        std::optional<Result> result;
        QMetaObject::invokeMethod(
            target, [finishOnRelease, &fn, &result] { result.emplace(fn()); }, Qt::QueuedConnection);
        finishOnRelease.reset();
        completion->Wait();
        return result ? std::move(*result) : Result{};
    }
}
