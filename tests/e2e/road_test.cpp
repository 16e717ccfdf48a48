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
    EXPECT_EQ(Text("statusText").substr(0, 19), "Checking new device");
    PlugDeviceList plugs;
    ASSERT_EQ(EnumeratePlugs(&plugs, plug_.onImage() ? kSelfMountInfo : (dir_.path() / "plug" / "mountinfo").string()), 1);
    ASSERT_EQ(plugs.size(), 1u);
    EXPECT_EQ(plugs.front().serial, kSerial);
    EXPECT_EQ(plugs.front().volumeRoot, plug_.root());
}

} // namespace
