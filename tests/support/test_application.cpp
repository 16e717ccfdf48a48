#include "support/test_application.h"

QApplication& TestApplication()
{
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own globals may be gone by the time static objects are.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}
