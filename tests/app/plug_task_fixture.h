#pragma once

#include "app/plug_task.h"
#include "support/fake_update_service.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The attached plugs as the test gives them; no volume ever comes or goes.
class FakeDevices : public DeviceSide {
public:
    explicit FakeDevices(PlugDeviceList plugs) : attached(std::move(plugs)) {}
    int EnumeratePlugs(PlugDeviceList* list) override
    {
        list->insert(list->end(), attached.begin(), attached.end());
        return 1;
    }
    void WatchVolumes(VolumeHandler) override {}

    PlugDeviceList attached;
};

inline PlugDevice MakePlug(const std::string& volumeRoot, const std::string& serial)
{
    PlugDevice plug;
    plug.VID = 0x1234;
    plug.PID = 0x5678;
    plug.volumeRoot = volumeRoot;
    plug.serial = serial;
    plug.diskNumbers = {0x0810};
    return plug;
}

// The paths of the update service's two methods that a plug task asks.
inline std::string OffersPath(const std::string& serial)
{
    return "/api/GetAvailableProductsForSerial/" + serial + "/";
}
inline std::string UpdatesPath(const std::string& serial, const std::string& query)
{
    return "/api/GetUpdatesWithLicensesBySerial/-/" + serial + "/" + query + "/";
}

// The paths of the service's methods that were asked, in order.
inline std::vector<std::string> MethodPaths(const FakeUpdateService& service)
{
    std::vector<std::string> paths;
    for (const HttpsServer::ReceivedRequest& request : service.server.requests()) {
        if (request.method == "GET") {
            paths.push_back(request.path);
        }
    }
    return paths;
}

// An ordinary answer of the service; an empty message is sent as null.
inline std::string ServiceAnswer(int status, const nlohmann::json& returnString, const std::string& message = "")
{
    return Envelope(returnString.dump(), status, message.empty() ? "null" : nlohmann::json(message).dump());
}

inline nlohmann::json Offer(int type, int featureValue = 0)
{
    return {{"ProductId", type}, {"FeatureValue", featureValue}, {"Count", 1}};
}

inline nlohmann::json UpdateEntry(int id, bool updateAvailable, const std::string& allowedVersion = "9.9.9.9")
{
    return {{"ID", id},
            {"Name", "name"},
            {"AllowedVersion", allowedVersion},
            {"FilePath", "https://files.example/p" + std::to_string(id) + "/"},
            {"FileName", "FileList.txt"},
            {"ObjectGuid", "guid"},
            {"UpdateAvailable", updateAvailable},
            {"ErrorCode", 0},
            {"ErrorMessage", nullptr},
            {"AdditionalFiles", nullptr},
            {"FeatureValue", 0}};
}
