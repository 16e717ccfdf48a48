// The main window's message map, the synchronous send of its threads, and its small handlers.
#include "app/auto_check.h"

#include "platform/blocking_hop.h"
#include "plug/trace_log.h"

#include <string>

namespace {

void ShowModalMessageBox(QWidget* owner, const MessageBoxRequest& request)
{
    // A box with a single OK button, owned by the window. exec blocks the caller until it is
    // dismissed.
    QMessageBox box(request.icon, request.caption, request.text, QMessageBox::Ok, owner);
    box.exec();
}

} // namespace

LResult CAutoCheck::Send(MainWindowMessage message, WParam wParam, MessagePayload payload)
{
    // The payload is captured by value, so the copy lives for the whole hop. The call blocks until
    // WindowProc has run on the window's thread and its result is returned.
    return BlockingHop(this, [=, this] { return WindowProc(message, wParam, payload); });
}

LResult CAutoCheck::WindowProc(MainWindowMessage message, WParam wParam, const MessagePayload& payload)
{
    // A message with no case here returns 0 without doing anything.
    switch (message) {
    case WM_PLUG_STATUS:
        return OnPlugStatus(wParam, payload);
    case WM_PLUG_ARRIVED:
        return OnPlugArrived(wParam, payload);
    case WM_PRODUCT_LIST:
        return OnProductList(wParam, payload);
    case WM_DOWNLOAD_UPDATES:
        return OnDownloadUpdates(wParam, payload);
    case WM_IGNORED:
        return OnIgnoredMessage(wParam, payload);
    case WM_STATUS_TICK:
        return OnStatusTick(wParam, payload);
    case WM_PLUG_RESET:
        return OnPlugReset(wParam, payload);
    case WM_LOG_TEXT:
        return OnLogText(wParam, payload);
    case WM_SELECT_PRODUCT:
        return OnSelectProduct(wParam, payload);
    case WM_NEW_VERSION:
        return OnNewVersionAvailable(wParam, payload);
    case WM_NEW_VERSION_REQUIRED:
        return OnNewVersionRequired(wParam, payload);
    }
    return 0;
}

LResult CAutoCheck::OnIgnoredMessage(WParam, const MessagePayload&)
{
    return 0;
}

LResult CAutoCheck::OnLogText(WParam, const MessagePayload& text)
{
    // A null line pointer logs nothing.
    if (const std::string* line = PayloadAs<const std::string*>(text)) {
        LogError(*line);
    }
    return 0;
}

void CAutoCheck::ShowMessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon)
{
    const MessageBoxRequest request{text, caption, icon};
    // A function given through SetMessageBox replaces the real box. Without one, a modal box
    // opens.
    if (m_messageBox) {
        m_messageBox(this, request);
    } else {
        ShowModalMessageBox(this, request);
    }
}
