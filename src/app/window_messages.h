#pragma once

#include "update/download_window.h"

#include <cstdint>

// The main window's private messages. Background threads reach the window only through these;
// every send waits until the window's thread has run the handler (see MainWindowTarget), so a
// handler may read what the parameters point to, and the sender's data need only live for the
// call. Texts travel as `const std::string*`, records as pointers to them.
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

enum MainWindowMessage : int {
    WM_PLUG_ARRIVED = WM_USER_BASE + 10,         // wParam: the mount point (text)
    WM_PLUG_STATUS = WM_USER_BASE + 11,          // wParam: a PlugStatus code; lParam: see PlugStatus
    WM_PRODUCT_LIST = WM_USER_BASE + 12,         // wParam: a ProductListAction; lParam: a ProductRecord
    WM_DOWNLOAD_UPDATES = WM_USER_BASE + 13,     // wParam: the worker's UpdateResult; lParam: the removed flag
    WM_IGNORED = WM_USER_BASE + 14,              // sent by nothing; returns 0
    WM_STATUS_TICK = WM_USER_BASE + 17,          // wParam: 1 on the once-a-second tick
    WM_PLUG_RESET = WM_USER_BASE + 18,
    WM_LOG_TEXT = WM_USER_BASE + 19,             // wParam: a text for the trace log
    WM_SELECT_PRODUCT = WM_USER_BASE + 20,       // wParam: a list of product choices
    WM_NEW_VERSION = WM_USER_BASE + 21,          // wParam: the version text; lParam: the address
    WM_NEW_VERSION_REQUIRED = WM_USER_BASE + 22, // wParam: the version text; lParam: the address
};

// Status codes of WM_PLUG_STATUS, with what lParam carries.
enum PlugStatus : int {
    kStatusChecking = 1,          // a plug's volume arrived, a task starts
    kStatusAnalysing = 2,         // lParam: the plug serial (text)
    kStatusCheckingUpdates = 3,
    kStatusDownloading = 4,
    kStatusFinal = 7,             // lParam: the task's UpdateResult
    kStatusNoProduct = 8,
    kStatusDeviceError = 9,
    kStatusNoPlug = 10,           // the task ends without a summary
    kStatusUnplugged = 11,        // lParam: kRemovalNotice when a removal's ticker sends it
    kStatusMultipleProducts = 12, // lParam: the product's name (text)
    kStatusGettingDownloadInfo = 14,
};

// lParam of kStatusUnplugged from the ticker started at a removal: the window shows it only while
// that removal still waits for its reset, which a task's end may already have done.
constexpr LParam kRemovalNotice = 1;

// Actions of WM_PRODUCT_LIST.
enum ProductListAction : int {
    kListAddChosenProducts = 0, // the rows of the chosen product type (no lParam)
    kListUpdateAnswer = 1,      // lParam: a record of the plug that got its update answer
    kListUpdateWritten = 2,     // lParam: a record whose update was written onto the plug
    kListAddOffered = 4,        // lParam: a record that the service names and the plug lacks
};

// What a background thread holds of the main window: the window itself, or a recorder in tests.
class MainWindowTarget {
public:
    virtual ~MainWindowTarget() = default;
    // Sends one message and returns the handler's result once it has run (SendMessageW).
    virtual LResult Send(MainWindowMessage message, WParam wParam, LParam lParam) = 0;
};

// Pointers travel in the integer parameters as they do in window messages. The handler names
// the type it reads, const-qualified unless it may change the sender's object.
template <typename T>
WParam AsWParam(T* pointer)
{
    return reinterpret_cast<WParam>(pointer);
}
template <typename T>
LParam AsLParam(T* pointer)
{
    return reinterpret_cast<LParam>(pointer);
}
template <typename T>
T* ParamAs(WParam value)
{
    return reinterpret_cast<T*>(value);
}
template <typename T>
T* ParamAs(LParam value)
{
    return reinterpret_cast<T*>(value);
}
