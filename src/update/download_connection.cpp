/*
 * A lease tries to lock the connection's mutex. If it gets the lock, it borrows the shared handle
 * and digest, both made on first use. If another lease holds the lock, it uses a handle and digest
 * of its own.
 */
#include "update/download_connection.h"

DownloadConnection::Lease::Lease(DownloadConnection& connection) : shared_(connection.mutex_, std::try_to_lock)
{
    if (!shared_) {
        own_ = MakeCurlEasy();
        handle_ = own_.get();
        return;
    }
    if (!connection.handle_) connection.handle_ = MakeCurlEasy();
    handle_ = connection.handle_.get();
    md5_ = &connection.md5_;
}

ArrivingMd5& DownloadConnection::Lease::Md5() const
{
    // A shared digest, once made, stays in the connection for the next lease that gets the lock.
    if (!*md5_) md5_->emplace();
    return **md5_;
}

DownloadConnection::Lease::~Lease()
{
    // The lock is released only after this body has run, so the shared handle is reset while no
    // other lease can take it.
    if (shared_ && handle_) curl_easy_reset(handle_);
}
