/*
 * Defines the global window state: the busy, result, stop and plug-removed values are atomics, the
 * texts and scale plain.
 */
#include "app/window_state.h"

std::atomic<int> g_busy{0};
std::atomic<int> g_resultColour{kResultNone};
std::atomic<int> g_stopTicker{0};
std::atomic<int> g_plugRemoved{0};
std::string g_plugRoot;
std::string g_shownSerial;
std::string g_headingText;
std::string g_programVersion;
double g_displayScale = 1.0;
std::string g_newVersionUrl;
