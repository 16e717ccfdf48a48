/*
 * Starts the application. The constructor names it for Qt. InitInstance sets up libcurl, loads the
 * start-up settings into the global settings and runs the main window modally.
 * MissingDisplayReason is asked before the application object exists.
 */
#include "app/sorvenlo_app.h"

#include "app/app_settings.h"
#include "app/auto_check.h"

#include "platform/curl_handle.h"

#include <cstdlib>

CSorvenloApp::CSorvenloApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName("Kestrovane");
}

bool CSorvenloApp::InitInstance()
{
    // Before any thread starts: the global set-up of libcurl is not safe beside other threads.
    InitCurlOnce();
    // The settings are in place before the window is created and shown.
    g_appSettings = LoadStartUpSettings(SettingsFilePath());
    CAutoCheck window;
    window.DoModal();
    return false;
}

const char* MissingDisplayReason()
{
    auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so DISPLAY= with no value still yields the message.
        return value != nullptr && *value != '\0';
    };
    // A non-empty QT_QPA_PLATFORM (such as offscreen) lets Qt start without a display, so no
    // reason is given.
    if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) {
        return "";
    }
    return "kestrovane: no display to show its window on (neither DISPLAY nor WAYLAND_DISPLAY is set). "
           "Start it from a desktop session.";
}
