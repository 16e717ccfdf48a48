// The main window's message map, the synchronous send of its threads, and its small handlers.
#include "app/auto_check.h"

#include "platform/blocking_hop.h"
#include "plug/trace_log.h"

#include <string>

namespace {

void ShowModalMessageBox(QWidget* owner, const MessageBoxRequest& request)
{
    QMessageBox box(request.icon, request.caption, request.text, QMessageBox::Ok, owner);
    box.exec();
}

} // namespace

LResult CAutoCheck::Send(MainWindowMessage message, WParam wParam, LParam lParam)
{
    return BlockingHop(this, [=, this] { return WindowProc(message, wParam, lParam); });
}

LResult CAutoCheck::WindowProc(MainWindowMessage message, WParam wParam, LParam lParam)
{
    switch (message) {
    case WM_PLUG_STATUS:
        return OnPlugStatus(wParam, lParam);
    case WM_PLUG_ARRIVED:
        return OnPlugArrived(wParam, lParam);
    case WM_PRODUCT_LIST:
        return OnProductList(wParam, lParam);
    case WM_DOWNLOAD_UPDATES:
        return OnDownloadUpdates(wParam, lParam);
    case WM_IGNORED:
        return OnIgnoredMessage(wParam, lParam);
    case WM_STATUS_TICK:
        return OnStatusTick(wParam, lParam);
    case WM_PLUG_RESET:
        return OnPlugReset(wParam, lParam);
    case WM_LOG_TEXT:
        return OnLogText(wParam, lParam);
    case WM_SELECT_PRODUCT:
        return OnSelectProduct(wParam, lParam);
    case WM_NEW_VERSION:
        return OnNewVersionAvailable(wParam, lParam);
    case WM_NEW_VERSION_REQUIRED:
        return OnNewVersionRequired(wParam, lParam);
    }
    return 0;
}

LResult CAutoCheck::OnIgnoredMessage(WParam, LParam)
{
    return 0;
}

LResult CAutoCheck::OnLogText(WParam text, LParam)
{
    if (const std::string* line = ParamAs<const std::string>(text)) {
        LogError(*line);
    }
    return 0;
}

void CAutoCheck::ShowMessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon)
{
    const MessageBoxRequest request{text, caption, icon};
    if (m_messageBox) {
        m_messageBox(this, request);
    } else {
        ShowModalMessageBox(this, request);
    }
}
