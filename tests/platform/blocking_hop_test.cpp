#include "platform/blocking_hop.h"
#include "platform/window_thread.h"
#include "support/test_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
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

// Posted calls do not wait: each one still reads what its poster prepared for it, and the
// poster's thread may already have gone on (or ended) when it runs.
TEST(PostCall, EachCallReadsWhatItsPosterPrepared)
{
    TestApplication();
    QObject target;
    constexpr int kCalls = 300;
    std::vector<std::string> receivedOnTarget;
    std::array<WindowThread, 2> posters;
    for (size_t p = 0; p < posters.size(); ++p) {
        posters[p].Start([&, p] {
            for (int i = 0; i < kCalls; ++i) {
                PostCall(&target, [&receivedOnTarget, sent = std::to_string(p) + ":" + std::to_string(i)] {
                    receivedOnTarget.push_back(sent);
                });
            }
        });
    }
    for (WindowThread& poster : posters) poster.Wait();
    while (receivedOnTarget.size() < posters.size() * kCalls) QCoreApplication::processEvents();
    EXPECT_EQ(receivedOnTarget.size(), posters.size() * kCalls);
}

} // namespace
