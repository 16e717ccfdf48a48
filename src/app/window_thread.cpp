/*
 * Runs one body at a time on its own thread, and Wait waits for it from the window's thread while
 * still handling that thread's events, so calls the body posts there are served before the join.
 */
#include "app/window_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

WindowThread::~WindowThread()
{
    Wait();
}

void WindowThread::Start(std::function<void()> body)
{
    Wait();
    done_ = false;
    thread_ = std::thread([this, body = std::move(body)] {
        body();
        done_ = true;
        // Wakes the window's thread if it waits in Wait.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
}

bool WindowThread::Running() const
{
    return thread_.joinable() && !done_;
}

void WindowThread::Wait()
{
    if (!thread_.joinable()) {
        return;
    }
    // The empty call that the body posts after setting done_ guarantees an event arrives, so this
    // wait cannot sleep past the body's end.
    while (!done_) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    thread_.join();
}
