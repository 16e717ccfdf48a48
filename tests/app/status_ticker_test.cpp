/*
 * Runs StatusTickerThread against a recording target whose Send stores each message and then calls
 * an optional hook on the ticker's own thread. The hook can set the stop flag or flip the removed
 * flag between two sends, so each test fixes exactly where in the sequence a change lands. The
 * recorded tick flags and the full message sequence are then compared. CycleDots is checked as
 * well.
 */
#include "app/status_ticker.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct Sent {
    MainWindowMessage message;
    WParam wParam;

    // The defaulted comparison lets whole message sequences be compared with a single EXPECT_EQ.
    bool operator==(const Sent&) const = default;
};

// Records what the ticker sends; `onSend` may change the flags between two messages.
class RecordingTarget : public MainWindowTarget {
public:
    LResult Send(MainWindowMessage message, WParam wParam, MessagePayload) override
    {
        sent.push_back({message, wParam});
        // The hook runs before Send returns, so any flag it changes is in place before the
        // ticker's next check.
        if (onSend) onSend();
        return 0;
    }

    std::vector<Sent> sent;
    std::function<void()> onSend;
};

class StatusTicker : public testing::Test {
protected:
    // The fourth field reads removed_ when Params is called, so a test sets removed_ first. A
    // period of 0 makes the ticks run back to back.
    TickerParams Params() { return {&window_, &stop_, &removed_, removed_ != 0, std::chrono::milliseconds(0)}; }
    // Stops the ticker once it has sent `count` messages.
    void StopAfter(size_t count, std::function<void()> also = {})
    {
        window_.onSend = [this, count, also] {
            if (also) also();
            // The stop flag is set on the count-th send; the counts asserted below show the ticker
            // then sends nothing further.
            if (window_.sent.size() == count) stop_ = 1;
        };
    }
    std::vector<WParam> TickFlags() const
    {
        std::vector<WParam> flags;
        for (const Sent& sent : window_.sent) {
            if (sent.message == WM_STATUS_TICK) flags.push_back(sent.wParam);
        }
        return flags;
    }

    RecordingTarget window_;
    std::atomic<int> stop_{0};
    std::atomic<int> removed_{0};
};

TEST_F(StatusTicker, EveryTenthTickFromTheEleventhOnIsTheOnceASecondTick)
{
    StopAfter(32);
    EXPECT_EQ(StatusTickerThread(Params()), 0);
    const std::vector<WParam> flags = TickFlags();
    ASSERT_EQ(flags.size(), 32u);
    for (size_t i = 0; i < flags.size(); ++i) {
        // Indices 10, 20 and 30 are the 11th, 21st and 31st ticks; only these carry flag 1.
        EXPECT_EQ(flags[i], (i == 10 || i == 20 || i == 30) ? 1u : 0u) << "tick " << i + 1;
    }
}

TEST_F(StatusTicker, AfterARemovalShowsItThenResetsOnceTheFlagIsClear)
{
    removed_ = 1;
    // Starting with removed_ set yields the unplugged status first. Once the flag is cleared after
    // the third message, the ticker's next message is the reset. Setting the flag at 6 and
    // clearing it at 7 produces no second status, only ticks.
    StopAfter(8, [this] {
        // The task's step clears the flag after the second tick; a later removal is not this ticker's.
        if (window_.sent.size() == 3) removed_ = 0;
        if (window_.sent.size() == 6) removed_ = 1;
        if (window_.sent.size() == 7) removed_ = 0;
    });
    StatusTickerThread(Params());
    const std::vector<Sent> expected = {
        {WM_PLUG_STATUS, kStatusUnplugged}, {WM_STATUS_TICK, 0}, {WM_STATUS_TICK, 0}, {WM_PLUG_RESET, 0},
        {WM_STATUS_TICK, 0}, {WM_STATUS_TICK, 0}, {WM_STATUS_TICK, 0}, {WM_STATUS_TICK, 0},
    };
    EXPECT_EQ(window_.sent, expected);
}

TEST_F(StatusTicker, AStoppedTickerSendsNoTick)
{
    // With stop already set, only the unplugged status for the set flag goes out, and no tick
    // follows.
    stop_ = 1;
    removed_ = 1;
    StatusTickerThread(Params());
    EXPECT_EQ(window_.sent, (std::vector<Sent>{{WM_PLUG_STATUS, kStatusUnplugged}}));
}

TEST(StatusDots, CycleOneTwoThreeDots)
{
    // The trailing dots cycle one, two, three, then back to one. A sentence ending in a single
    // period gets a second dot.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "."},
        {"Waiting for Valtreck Plug", "Waiting for Valtreck Plug."},
        {"Waiting for Valtreck Plug.", "Waiting for Valtreck Plug.."},
        {"Waiting for Valtreck Plug..", "Waiting for Valtreck Plug..."},
        {"Waiting for Valtreck Plug...", "Waiting for Valtreck Plug."},
        {"...", "."},
        {"Please wait till the process completes.", "Please wait till the process completes.."},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CycleDots(text), expected) << '"' << text << '"';
    }
}

} // namespace
