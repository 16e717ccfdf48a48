#pragma once

#include <QApplication>

// The one application object of a test process (offscreen under ctest).
QApplication& TestApplication();
