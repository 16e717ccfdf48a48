// The start of a plug task on the window's side, and the selection dialog for the window's
// threads.
#include "app/auto_check.h"

#include "platform/blocking_hop.h"
#include "app/plug_task.h"
#include "app/select_product.h"


namespace {

// The mount point with a trailing "/", as the plug records write their volume roots.
std::string PlugRootOf(const std::string& mountPoint)
{
    return mountPoint.empty() || mountPoint.back() == '/' ? mountPoint : mountPoint + "/";
}

} // namespace

LResult CAutoCheck::OnPlugArrived(WParam, const MessagePayload& mountPoint)
{
    const std::string* mounted = PayloadAs<const std::string*>(mountPoint);
    g_plugRoot = PlugRootOf(mounted != nullptr ? *mounted : std::string());

    PlugTaskParams params;
    params.window = this;
    params.devices = m_deviceSide;
    params.serialPause = m_serialPause;
    params.windowClosing = &m_closeCancel;
    params.selectProduct = [this](const std::vector<ProductChoice>& choices, int32_t selectionMode) {
        return BlockingHop(this, [&]() -> std::optional<ProductChoice> {
            // Tested again here, on the window's thread: a close that came while the worker
            // was on its way must not find a dialog opening.
            if (g_plugRemoved != 0) {
                return std::nullopt;
            }
            const SelectProductOutcome outcome = RunSelectProduct(choices, selectionMode);
            if (outcome.result != QDialog::Accepted) {
                return std::nullopt;
            }
            return outcome.selectedChoice;
        });
    };

    g_plugFileList.clear();
    const std::function<void(PlugTaskParams)> task = m_plugTask ? m_plugTask : PlugUpdateThread;
    StartPlugWorker([task, params = std::move(params)] { task(params); });
    return 1;
}

LResult CAutoCheck::OnSelectProduct(WParam, const MessagePayload& choices)
{
    if (const auto* list = PayloadAs<const std::vector<ProductChoice>*>(choices)) {
        RunSelectProduct(*list, 0);
    }
    return 0;
}
