#pragma once

#include <QUrl>

#include <functional>
#include <string>

// Hands an address or a file to the desktop's default handler; true when it was taken.
using UrlOpener = std::function<bool(const QUrl&)>;

// The desktop's own opener (QDesktopServices::openUrl).
UrlOpener DesktopUrlOpener();

// Whether `address` is an http or https address with a host. The links open nothing else:
// their addresses come from the update service and the settings file.
bool IsWebAddress(const std::string& address);

// Opens `address` through `open` when it is a web address. An empty address opens nothing; any
// other address is refused with a line in the trace log.
void OpenWebAddress(const std::string& address, const UrlOpener& open);
