#include "app/window_state.h"

std::string g_plugMountPoint;
std::atomic<bool> g_taskRunning{false};
std::atomic<int> g_busy{0};
std::atomic<int> g_resultColour{kResultNone};
std::atomic<int> g_stopTicker{0};
std::atomic<bool> g_downloadOpen{false};
std::atomic<int> g_plugRemoved{0};
std::string g_plugRoot;
std::string g_shownSerial;
std::string g_headingText;
std::string g_programVersion;
double g_displayScale = 1.0;
std::string g_newVersionUrl;
