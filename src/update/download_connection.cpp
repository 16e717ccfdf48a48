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
}

DownloadConnection::Lease::~Lease()
{
    if (shared_ && handle_) curl_easy_reset(handle_);
}
