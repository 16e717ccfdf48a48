#pragma once

#include <QApplication>

// The application: reads the settings, then runs the main window modally; the process ends
// when the window does.
class CSorvenloApp : public QApplication {
    Q_OBJECT

public:
    CSorvenloApp(int& argc, char** argv);

    // Runs the main window to its end. Returns false: nothing runs after the window.
    bool InitInstance();
};

// Why the window cannot be shown here, or empty when a display is at hand. Looked at before
// Qt starts, which would otherwise abort without a word the user can act on.
const char* MissingDisplayReason();
