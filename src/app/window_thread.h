#pragma once

// The window's parts include it from here; it lives in the platform layer, where the download
// dialog reaches it too.
#include "platform/window_thread.h"
