// The suite's own main: the window runs on the xcb platform against an X server of the process's
// own, started before the application object, which connects once and stays for the process.
#include "private_x_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no server.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    PrivateXServer server;
    // Without Xvfb each test skips, saying why, once its window is made where no display is needed.
    if (!server.installed()) {
        g_noWindowSystem = server.failure();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return RUN_ALL_TESTS();
    }
    if (server.display().empty()) {
        std::fprintf(stderr, "%s\n", server.failure().c_str());
        return 1;
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return RUN_ALL_TESTS();
}
