#include "platform/blocking_hop.h"
#include "platform/window_thread.h"
#include "support/test_application.h"

#include <gtest/gtest.h>

#include <QObject>

#include <array>
#include <string>
#include <vector>

namespace {

// Two threads hop to one target many times, so that calls queue up behind each other and the
// steps of the threads come in every order. Each call reads what its caller prepared and each
// caller reads what its call wrote: a hand-over that a thread checker cannot see makes it
// report a data race here.
TEST(BlockingHop, EachHopHandsItsValuesOverBothWays)
{
    TestApplication();
    QObject target;
    constexpr int kHops = 300;
    std::vector<std::string> receivedOnTarget;
    std::array<int, 2> wrongAnswers{};
    std::array<WindowThread, 2> callers;
    for (size_t c = 0; c < callers.size(); ++c) {
        callers[c].Start([&, c] {
            for (int i = 0; i < kHops; ++i) {
                const std::string sent = std::to_string(c) + ":" + std::to_string(i);
                std::string written;
                const size_t length = BlockingHop(&target, [&] {
                    written = sent + " done";
                    return sent.size();
                });
                if (length != sent.size() || written != sent + " done") ++wrongAnswers[c];
                BlockingHop(&target, [&] { receivedOnTarget.push_back(sent); });
            }
        });
    }
    for (WindowThread& caller : callers) caller.Wait();
    EXPECT_EQ(wrongAnswers, (std::array<int, 2>{}));
    EXPECT_EQ(receivedOnTarget.size(), callers.size() * kHops);
}

} // namespace
