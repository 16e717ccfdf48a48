/*
 * Scripts the fake maker service for end-to-end tests. Each Answer or Offer call registers a
 * canned reply on the shared FakeUpdateService for one exact API path. Publish adds download
 * routes for a release's file list and files on the same HTTPS server. The static path builders
 * let tests ask Received whether the utility requested that exact path.
 */
#include "maker_service.h"

#include "app/startup_values.h"
#include "platform/md5.h"
#include "support/utf16.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

constexpr const char* kApi = "/api/";

// A JSON value as the service nests it inside "returnString": as JSON text in a string.
std::string Nested(const nlohmann::json& value)
{
    // Dumps twice: the array [1] becomes the JSON string "[1]", quotes included, which the
    // envelope carries as text.
    return nlohmann::json(value.dump()).dump();
}

std::string AreaLocation(const ProductRelease& release)
{
    return "/area/" + std::to_string(release.type) + "/" + release.version;
}

std::string ServedPath(const std::string& location, const ReleaseFile& file)
{
    std::string folder = file.folder == " " ? "" : file.folder + "/";
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return location + "/" + folder + file.name;
}

// The bytes of "FileList.txt" for a release: a [Files] line per file with the MD5 of its
// content, a [Deleted Files] line per retired path, in UTF-16LE.
std::string FileListOf(const ProductRelease& release)
{
    std::string text = "[Version]\r\n" + release.version + "\r\n[Files]\r\n";
    for (const ReleaseFile& file : release.files) {
        // The digest is of content, never servedContent. The folder keeps its backslashes and its
        // single-space root as written.
        text += file.name + "," + file.folder + "," + Md5OfBytes(file.content) + "\r\n";
    }
    text += "[Deleted Files]\r\n";
    for (const std::string& path : release.retired) text += path + "\r\n";
    return AsciiToUtf16Le(text);
}

} // namespace

MakerService::MakerService()
{
    // An empty version registers the nested null reply, so the version check has an answer before
    // any test sets one.
    AnswerNewVersion("", "", false);
}

std::string MakerService::SettingsIni() const
{
    const ServiceSettings settings = service.Settings();
    return "[service]\nhost=" + settings.host + "\napi_path=" + settings.apiPath +
           "\ntoken_path=" + settings.tokenPath + "\nuser=" + kUser + "\npassword=" + kPassword +
           "\nca_bundle=" + settings.caBundlePath + "\n";
}

std::string MakerService::Publish(const ProductRelease& release)
{
    const std::string location = AreaLocation(release);
    const std::string list = FileListOf(release);
    // The lambda holds its own copy of the list, so the route stays served after the caller's
    // release is gone.
    service.server.Get(location + "/FileList.txt",
                       [list](const httplib::Request& request, httplib::Response& response) {
                           ServeContent(request, response, list);
                       });
    for (const ReleaseFile& file : release.files) {
        service.server.Get(ServedPath(location, file),
                           [file](const httplib::Request& request, httplib::Response& response) {
                               // onRequest runs before the body is produced, which lets a test act
                               // in the middle of a download.
                               if (file.onRequest) file.onRequest();
                               ServeContent(request, response, file.servedContent.value_or(file.content));
                           });
    }
    // The absolute URL of the release folder, which is what an UpdateOffer location holds.
    return service.server.url() + location;
}

std::string MakerService::UpdatesPath(const std::string& serial, const std::string& query)
{
    return std::string(kApi) + "GetUpdatesWithLicensesBySerial/-/" + serial + "/" + query + "/";
}

std::string MakerService::PlugUpdatedPath(const std::string& serial, const std::string& list)
{
    return std::string(kApi) + "LogPlugUpdated/" + serial + "/" + list + "/--/";
}

void MakerService::AnswerUpdates(const std::string& serial, const std::string& query,
                                 const std::vector<UpdateOffer>& offers, int status)
{
    nlohmann::json entries = nlohmann::json::array();
    for (const UpdateOffer& offer : offers) {
        // Name and ObjectGuid come from the type, so type 512 gives P512 and guid-512. FileName is
        // always FileList.txt.
        entries.push_back({{"ID", offer.type},
                           {"Name", "P" + std::to_string(offer.type)},
                           {"AllowedVersion", offer.version},
                           {"FilePath", offer.location},
                           {"FileName", "FileList.txt"},
                           {"ObjectGuid", "guid-" + std::to_string(offer.type)},
                           {"UpdateAvailable", true},
                           {"ErrorCode", 0},
                           {"ErrorMessage", nullptr},
                           {"AdditionalFiles", nullptr},
                           {"FeatureValue", 0}});
    }
    service.Answer(UpdatesPath(serial, query), Envelope(Nested(entries), status));
}

void MakerService::OfferProducts(const std::string& serial, const std::vector<std::pair<int, int>>& products)
{
    nlohmann::json offers = nlohmann::json::array();
    for (const auto& [type, featureValue] : products) {
        offers.push_back({{"ProductId", type}, {"FeatureValue", featureValue}, {"Count", 1}});
    }
    service.Answer(std::string(kApi) + "GetAvailableProductsForSerial/" + serial + "/", Envelope(Nested(offers)));
}

void MakerService::AnswerPlugUpdated(const std::string& serial, const std::string& list)
{
    service.Answer(PlugUpdatedPath(serial, list), Envelope(R"("null")"));
}

void MakerService::AnswerNewVersion(const std::string& version, const std::string& url, bool mandatory)
{
    // The path is keyed on OwnProgramVersion, so only the running utility's own version query is
    // answered.
    const std::string path = std::string(kApi) + "GetNewVersion/" + OwnProgramVersion() + "/";
    if (version.empty()) {
        service.Answer(path, Envelope(R"("null")"));
        return;
    }
    // Built by hand rather than through Envelope. Version and url are escaped as JSON strings, and
    // Status is 7 when mandatory, otherwise 0.
    const std::string body = R"({"AdditionalData":)" + nlohmann::json(version).dump() +
                             R"(,"ErrorMessage":null,"ExtensionData":{},"returnString":)" + nlohmann::json(url).dump() +
                             R"(,"Status":)" + (mandatory ? "7" : "0") + "}";
    service.Answer(path, body);
}

bool MakerService::Received(const std::string& path) const
{
    for (const HttpsServer::ReceivedRequest& request : service.server.requests()) {
        // The method is not compared: any recorded request with exactly this path counts.
        if (request.path == path) return true;
    }
    return false;
}

std::string MakerService::ReceivedPaths() const
{
    std::string paths;
    for (const HttpsServer::ReceivedRequest& request : service.server.requests()) {
        paths += request.method + " " + request.path + "\n";
    }
    return paths;
}
