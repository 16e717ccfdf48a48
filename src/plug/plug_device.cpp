/*
 * Defines the one shared list of recognised plugs for the current task.
 */
#include "plug/plug_device.h"

PlugDeviceList g_plugDevices;
