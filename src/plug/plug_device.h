#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

// One recognised plug: a USB identity with the disks recorded under it.
struct PlugDevice {
    uint16_t VID = 0;
    uint16_t PID = 0;
    std::string volumeRoot;       // mount point of the volume on the first disk, with a trailing "/"; empty when none
    std::string serial;           // the plug serial
    std::vector<uint64_t> diskNumbers; // device numbers (dev_t) of the disks, in the order found

    int diskCount() const { return static_cast<int>(diskNumbers.size()); }
};

// The plugs recognised for the current task, in the order their first disk was found.
using PlugDeviceList = std::list<PlugDevice>;
extern PlugDeviceList g_plugDevices;
