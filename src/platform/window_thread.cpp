#include "platform/window_thread.h"

#include "platform/blocking_hop.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <system_error>

WindowThread::~WindowThread()
{
    Wait();
}

bool WindowThread::Start(std::function<void()> body)
{
    Wait();
    done_ = false;
    try {
        thread_ = std::thread([this, body = std::move(body)] {
            body();
            done_ = true;
            // Wakes the window's thread if it waits in Wait.
            PostCall(QCoreApplication::instance(), [] {});
        });
    } catch (const std::system_error&) {
        done_ = true;
        return false;
    }
    return true;
}

bool WindowThread::Running() const
{
    return thread_.joinable() && !done_;
}

void WindowThread::Wait()
{
    while (thread_.joinable() && !done_) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // A wait inside one of the events above may have joined it already.
    if (thread_.joinable()) {
        thread_.join();
    }
}
