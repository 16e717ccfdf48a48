#pragma once

#include "platform/curl_handle.h"

#include <mutex>

// What the downloads of one worker share: one libcurl easy handle, reset between files, which
// keeps its open connections, TLS sessions and trust store for the next file. A product of many
// files thus costs one connection and one load of the trust store instead of one of each per
// file; each file still makes its own requests, with its own attempts. One download uses the
// handle at a time; one that comes meanwhile (from another thread) gets a handle of its own.
class DownloadConnection {
public:
    // The handle for one download, with libcurl's default options; given back when the lease
    // goes, reset, so that it keeps no pointer to what the download set it up with.
    class Lease {
    public:
        Lease(Lease&&) = delete;
        ~Lease();
        CURL* get() const { return handle_; }

    private:
        friend class DownloadConnection;
        explicit Lease(DownloadConnection& connection);

        std::unique_lock<std::mutex> shared_;
        CurlEasy own_;
        CURL* handle_ = nullptr;
    };

    // Null inside the lease when libcurl cannot make a handle.
    Lease Take() { return Lease(*this); }

private:
    std::mutex mutex_;
    CurlEasy handle_;
};
