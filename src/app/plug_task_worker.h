#pragma once

#include "app/plug_task.h"
#include "app/update_result.h"

#include <optional>
#include <string>
#include <vector>

// The steps of PlugUpdateThread. A step that ends the task has sent its last message, if any,
// by the time it returns.
class PlugTask {
public:
    explicit PlugTask(PlugTaskParams params);
    void Run();

private:
    bool Removed() const { return *p_.plugRemoved != 0; }
    LResult Send(MainWindowMessage message, WParam wParam = 0, MessagePayload payload = {});

    // The two ways of ending: without a message after the plug went, or with the final status.
    void StopOnFlag();
    void EndWithResult();
    void EndWithResult(int32_t code, const std::string& message);

    // Leaves the plug's record at the head of the device list; false when the task ended.
    bool FindPlugRecord();
    // The product query of the task; nothing when the task ended.
    std::optional<std::string> SettleProducts();
    std::optional<std::string> SettleOffers();
    std::optional<std::string> SettlePlugProducts();
    std::optional<ProductChoice> AskUser(const std::vector<ProductChoice>& choices, int32_t selectionMode);
    void RefuseSelection();
    void RequestUpdates(const std::string& query);
    // Whether some entry has an update available.
    bool ApplyAnswer(const std::vector<ProductUpdateInfo>& updates);

    PlugTaskParams p_;
    const std::string plugRoot_;
    UpdateResult result_;
    const PlugDevice* plug_ = nullptr;
};
