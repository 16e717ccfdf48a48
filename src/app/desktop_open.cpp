/*
 * Wraps the desktop's opener and screens addresses, so only http or https addresses with a host
 * ever reach it.
 */
#include "app/desktop_open.h"

#include "plug/trace_log.h"

#include <QDesktopServices>

namespace {

QUrl WebUrl(const std::string& address)
{
    return QUrl(QString::fromStdString(address));
}

} // namespace

UrlOpener DesktopUrlOpener()
{
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool IsWebAddress(const std::string& address)
{
    const QUrl url = WebUrl(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

void OpenWebAddress(const std::string& address, const UrlOpener& open)
{
    if (address.empty()) {
        return;
    }
    if (!IsWebAddress(address)) {
        LogError("Not a web address, not opened: " + address);
        return;
    }
    open(WebUrl(address));
}
