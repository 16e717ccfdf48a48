#pragma once

#include "platform/background_md5.h"
#include "platform/curl_handle.h"

#include <mutex>
#include <optional>

// What the downloads of one worker share: one libcurl easy handle, reset between files, which
// keeps its open connections, TLS sessions and trust store for the next file, and one digest of
// arriving bytes, with its thread and blocks. A product of many files thus costs one connection,
// one load of the trust store and one digest thread instead of one of each per file; each file
// still makes its own requests, with its own attempts. One download uses them at a time; one that
// comes meanwhile (from another thread) gets its own.
class DownloadConnection {
public:
    // The handle for one download, with libcurl's default options; given back when the lease
    // goes, reset, so that it keeps no pointer to what the download set it up with.
    class Lease {
    public:
        Lease(Lease&&) = delete;
        ~Lease();
        CURL* get() const { return handle_; }
        // The digest for this download's bytes, made at its first use.
        ArrivingMd5& Md5() const;

    private:
        friend class DownloadConnection;
        explicit Lease(DownloadConnection& connection);

        std::unique_lock<std::mutex> shared_;
        CurlEasy own_;
        CURL* handle_ = nullptr;
        mutable std::optional<ArrivingMd5> ownMd5_;
        std::optional<ArrivingMd5>* md5_ = &ownMd5_;
    };

    // Null inside the lease when libcurl cannot make a handle.
    Lease Take() { return Lease(*this); }

private:
    std::mutex mutex_;
    CurlEasy handle_;
    std::optional<ArrivingMd5> md5_;
};
