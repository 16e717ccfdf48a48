#include "road_fixture.h"

#include "app/window_state.h"

namespace {

TEST_F(RoadTest, ThePlugArrivesAtTheWindow)
{
    plug_.Put("TarnVexWindows/TarnVexWindows.exe", ProgramFile({1, 0, 0, 0}));
    OpenWindow();
    ASSERT_TRUE(WalkTo("the waiting window", [&] { return Waiting(); }));
    ASSERT_TRUE(plug_.Insert());
    ASSERT_TRUE(WalkTo("the arrival", [&] { return g_plugMountPoint == plug_.mountPoint().string(); }));
    // The arrival has handed the plug's root to the task, whose worker goes on by itself.
    EXPECT_EQ(g_plugRoot, plug_.root());
    PlugDeviceList plugs;
    ASSERT_EQ(EnumeratePlugs(&plugs, plug_.onImage() ? kSelfMountInfo : (dir_.path() / "plug" / "mountinfo").string()), 1);
    ASSERT_EQ(plugs.size(), 1u);
    EXPECT_EQ(plugs.front().serial, kSerial);
    EXPECT_EQ(plugs.front().volumeRoot, plug_.root());
}

} // namespace
