#pragma once

#include <atomic>
#include <string>

// Process-wide flags and texts that the main window shares with its threads. The flags are
// atomics because the ticker, the plug worker and the download worker test them while the
// window's thread sets them; the texts are touched on the window's thread alone, except where
// noted. The current plug, the task and the open download dialog are the window's own task state
// (app/window_task_state.h); the plug-removed flag changes on the window's side through it, and
// the workers clear it when they stop on it. The chosen product type g_selectedProductId lives
// with the products (plug/products.h).

enum ResultColour : int {
    kResultNone = 0,
    kResultRed = 1,
    kResultGreen = 3,
};

extern std::atomic<int> g_busy;                 // 1 while the busy spinner turns
extern std::atomic<int> g_resultColour;         // a ResultColour: the circle after a task
extern std::atomic<int> g_stopTicker;           // 1: every running ticker ends
extern std::atomic<int> g_plugRemoved;          // 1: the plug went, a download was cancelled, or the window is locked
extern std::string g_plugRoot;                  // root of the current plug, with a trailing "/"; set before the worker starts
extern std::string g_shownSerial;               // the plug serial shown beside the product list
extern std::string g_headingText;               // the heading kept between status messages
extern std::string g_programVersion;            // the program's own version; set before any thread starts
extern double g_displayScale;                   // display scale of the primary screen, at least 1.0
extern std::string g_newVersionUrl;             // download address of a newer version; empty until one is known
