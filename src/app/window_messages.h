#pragma once

#include "update/download_window.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct ProductChoice;
struct ProductRecord;
struct UpdateResult;

// The main window's private messages. Background threads reach the window only through these;
// every send waits until the window's thread has run the handler (see MainWindowTarget), so a
// handler may read what the payload points to, and the sender's data need only live for the call.
using WParam = uintptr_t;
using LResult = intptr_t;

enum MainWindowMessage : int {
    WM_PLUG_ARRIVED = WM_USER_BASE + 10,         // payload: the mount point (text)
    WM_PLUG_STATUS = WM_USER_BASE + 11,          // wParam: a PlugStatus code; payload: see PlugStatus
    WM_PRODUCT_LIST = WM_USER_BASE + 12,         // wParam: a ProductListAction; payload: a ProductRecord
    WM_DOWNLOAD_UPDATES = WM_USER_BASE + 13,     // payload: a DownloadHandOver
    WM_IGNORED = WM_USER_BASE + 14,              // sent by nothing; returns 0
    WM_STATUS_TICK = WM_USER_BASE + 17,          // wParam: 1 on the once-a-second tick; payload: FromTicker
    WM_PLUG_RESET = WM_USER_BASE + 18,           // payload: FromTicker
    WM_LOG_TEXT = WM_USER_BASE + 19,             // payload: a text for the trace log
    WM_SELECT_PRODUCT = WM_USER_BASE + 20,       // payload: a list of product choices
    WM_NEW_VERSION = WM_USER_BASE + 21,          // payload: NewVersionTexts
    WM_NEW_VERSION_REQUIRED = WM_USER_BASE + 22, // payload: NewVersionTexts
};

// Status codes of WM_PLUG_STATUS, with what the payload carries.
enum PlugStatus : int {
    kStatusChecking = 1,          // a plug's volume arrived, a task starts
    kStatusAnalysing = 2,         // payload: the plug serial (text)
    kStatusCheckingUpdates = 3,
    kStatusDownloading = 4,
    kStatusFinal = 7,             // payload: the task's UpdateResult
    kStatusNoProduct = 8,
    kStatusDeviceError = 9,
    kStatusNoPlug = 10,           // the task ends without a summary
    kStatusUnplugged = 11,        // payload: FromTicker when a removal's ticker sends it
    kStatusMultipleProducts = 12, // payload: the product's name (text)
    kStatusGettingDownloadInfo = 14,
};

// Actions of WM_PRODUCT_LIST.
enum ProductListAction : int {
    kListAddChosenProducts = 0, // the rows of the chosen product type (no payload)
    kListUpdateAnswer = 1,      // payload: a record of the plug that got its update answer
    kListUpdateWritten = 2,     // payload: a record whose update was written onto the plug
    kListAddOffered = 4,        // payload: a record that the service names and the plug lacks
};

// The hand-over of a task's downloads: the worker's result, and the flag the downloads stop on.
struct DownloadHandOver {
    const UpdateResult* result = nullptr;
    std::atomic<int>* plugRemoved = nullptr;
};

// A newer version of the program: its version text and its download address.
struct NewVersionTexts {
    const std::string* version = nullptr;
    const std::string* address = nullptr;
};

// The ticker that sent a message; the window heeds only the ticker that drives it now.
struct FromTicker {
    uint64_t ticker = 0;
};

// What a message carries beside its code. Each kind has a type of its own, so that a handler
// reads only what the sender put there: a payload of another kind reads as none.
using MessagePayload = std::variant<std::monostate, const std::string*, const UpdateResult*, const ProductRecord*,
                                    const std::vector<ProductChoice>*, DownloadHandOver, NewVersionTexts, FromTicker>;

// The payload as a `T`; a null pointer, or an empty `T`, when it holds another kind.
template <typename T>
T PayloadAs(const MessagePayload& payload)
{
    const T* held = std::get_if<T>(&payload);
    return held != nullptr ? *held : T{};
}

// What a background thread holds of the main window: the window itself, or a recorder in tests.
class MainWindowTarget {
public:
    virtual ~MainWindowTarget() = default;
    // Sends one message and returns the handler's result once it has run (SendMessageW).
    virtual LResult Send(MainWindowMessage message, WParam wParam = 0, MessagePayload payload = {}) = 0;
};
