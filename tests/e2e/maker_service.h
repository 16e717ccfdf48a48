#pragma once

#include "service/service_settings.h"
#include "support/fake_update_service.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One file of a product version: its folder as a file list writes it (" " for the plug's root),
// its name and its content.
struct ReleaseFile {
    std::string folder;
    std::string name;
    std::string content;
    // What the download area serves instead of `content`, whose digest the list states.
    std::optional<std::string> servedContent;
    // Runs on the server's thread when the file is asked for, before any byte of it is sent.
    std::function<void()> onRequest;
};

// A version of a product as the download area holds it: its file list and files.
struct ProductRelease {
    int type = 0;
    std::string version;
    std::vector<ReleaseFile> files;
    std::vector<std::string> retired; // paths below the plug root that the version deletes
};

// One entry of the service's update answer: a newer version of a product.
struct UpdateOffer {
    int type = 0;
    std::string version;  // the target version
    std::string location; // where its file list lies (see MakerService::Publish)
};

// The maker's side of the road on one in-process HTTPS server: the update service (token
// endpoint and its four methods) and the download area with file lists and product files.
class MakerService {
public:
    static constexpr const char* kUser = "road-user";
    static constexpr const char* kPassword = "road-password";

    MakerService();

    // The text of the utility's settings file that points at this service.
    std::string SettingsIni() const;

    // Serves the release's "FileList.txt" (UTF-16LE) and its files; returns the list's location.
    std::string Publish(const ProductRelease& release);

    // Answers "GetUpdatesWithLicensesBySerial" for `serial` with exactly the product query `query`.
    void AnswerUpdates(const std::string& serial, const std::string& query, const std::vector<UpdateOffer>& offers,
                       int status = 0);
    // Answers "GetAvailableProductsForSerial" for `serial` with products as (type, feature value).
    void OfferProducts(const std::string& serial, const std::vector<std::pair<int, int>>& products);
    // Answers the report "LogPlugUpdated" of `serial` with the updated products `list`.
    void AnswerPlugUpdated(const std::string& serial, const std::string& list);
    // Answers "GetNewVersion" of the utility's own version: a newer version `version` (none when
    // empty) at `url`, mandatory or not.
    void AnswerNewVersion(const std::string& version, const std::string& url, bool mandatory);

    // Whether a GET of `path` (decoded) came; and every path that came, in order, for messages.
    bool Received(const std::string& path) const;
    std::string ReceivedPaths() const;

    static std::string UpdatesPath(const std::string& serial, const std::string& query);
    static std::string PlugUpdatedPath(const std::string& serial, const std::string& list);

    FakeUpdateService service;
};
