#pragma once

#include "app/app_settings.h"
#include "app/window_messages.h"
#include "app/window_state.h"
#include "plug/folder_helpers.h"
#include "plug/plug_device.h"
#include "plug/plug_recognition.h"
#include "plug/product_record.h"
#include "plug/products.h"
#include "service/service_endpoints.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Asks the user to pick one of `choices` (selection mode 0: a product to add, 1: the product to
// keep) and returns the choice, or nothing when the user refused.
using ProductSelector =
    std::function<std::optional<ProductChoice>(const std::vector<ProductChoice>& choices, int32_t selectionMode)>;

// What the main window hands to the worker of one plug task. The lists and flags are the
// process-wide ones by default; the deletion of the products not chosen always works on
// g_plugFileList and g_selectedProductId.
struct PlugTaskParams {
    ProductList* productList = &g_productList;
    PlugDeviceList* plugDevices = &g_plugDevices;
    MainWindowTarget* window = nullptr;                       // target of every message of the worker
    std::atomic<int>* plugRemoved = &g_plugRemoved;           // tested and cleared by the worker
    const std::atomic<int>* windowClosing = nullptr;          // set once the window closes; may be null
    std::vector<std::string>* plugFileList = &g_plugFileList;
    std::atomic<int32_t>* selectedProductId = &g_selectedProductId; // written by the worker
    DeviceSide* devices = nullptr;                            // where the attached plugs are found
    ProductSelector selectProduct;                            // the selection dialog
    const ServiceSettings* settings = &g_appSettings.service;
    std::chrono::milliseconds serialPause{1000};              // lets the serial be seen before the scan
};

// The worker of one plug task, from the new volume to the update request and its answer: it
// finds the plug whose volume root is g_plugRoot, scans its products, settles with the service
// and the user which products the task is about, asks the service for their updates and applies
// the answer, then hands the downloads over to the window or ends the task with its result.
// Every message goes to `window` and waits until the window has handled it. Returns 0.
int PlugUpdateThread(PlugTaskParams params);
