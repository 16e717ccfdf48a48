/*
 * Calls two service methods and turns their JSON answers into records. Each function sends its
 * arguments through CallServiceApi at the endpoint chosen from the settings, maps a failed call to
 * a negative result, then fills the caller's list through TakeRecords with a per-entry reader. The
 * answer's own Status is returned unchanged.
 */
#include "service/service_endpoints.h"

#include "service/service_call.h"
#include "service/service_http.h"
#include "service/service_json.h"
#include "service/service_methods.h"
#include "service/service_path.h"
#include "service/service_response.h"

namespace {

// A missing member becomes 0, false or empty text, so a partial entry still yields a record.
ProductUpdateInfo ReadUpdateInfo(const nlohmann::json& entry)
{
    ProductUpdateInfo info;
    info.ID = IntegerField(entry, "ID");
    info.Name = TextField(entry, "Name");
    info.ObjectGuid = TextField(entry, "ObjectGuid");
    info.AllowedVersion = TextField(entry, "AllowedVersion");
    info.FilePath = TextField(entry, "FilePath");
    info.FileName = TextField(entry, "FileName");
    info.UpdateAvailable = FlagField(entry, "UpdateAvailable");
    info.ErrorCode = IntegerField(entry, "ErrorCode");
    info.ErrorMessage = TextField(entry, "ErrorMessage");
    info.AdditionalFiles = TextField(entry, "AdditionalFiles");
    info.FeatureValue = IntegerField(entry, "FeatureValue");
    return info;
}

// ProductId becomes productType; version is never set here and stays empty, which marks the choice
// as an offer of the service.
ProductChoice ReadChoice(const nlohmann::json& offer)
{
    ProductChoice choice;
    choice.productType = IntegerField(offer, "ProductId");
    choice.FeatureValue = IntegerField(offer, "FeatureValue");
    choice.Count = IntegerField(offer, "Count");
    return choice;
}

// Replaces `records` with one record per object of the answer's array, when the answer has one.
// An element that is no object names no product and is passed over.
template <typename Record, typename Reader>
void TakeRecords(const ServiceResponse& response, std::vector<Record>& records, Reader read)
{
    // An answer without an array leaves the caller's earlier list in place instead of emptying it.
    if (!response.returnArray) {
        return;
    }
    records.clear();
    for (const nlohmann::json& element : *response.returnArray) {
        if (element.is_object()) {
            records.push_back(read(element));
        }
    }
}

} // namespace

int GetUpdatesWithLicensesBySerial(std::string_view first, std::string_view serial, std::string_view query,
                                   std::vector<ProductUpdateInfo>& updates, std::string& message,
                                   const std::atomic<int>* cancelFlag, const ServiceSettings& settings)
{
    std::string answer;
    const int result = CallServiceApi(kUpdatesMethod, JoinServiceArguments({first, serial, query}), answer,
                                      cancelFlag, ChooseServiceEndpoint(settings));
    // The null-reference error shares -2 with cancellation, apart from the other failures' -1.
    if (result == kServiceNullReference) {
        return -2;
    }
    if (result != kServiceOk) {
        return -1;
    }
    // The flag may have been set while the answer was on its way; the answer is then dropped
    // before anything is written.
    if (IsCancelled(cancelFlag)) {
        return -2;
    }
    const ServiceResponse response = ParseServiceResponse(kUpdatesMethod, answer);
    TakeRecords(response, updates, ReadUpdateInfo);
    message = response.ErrorMessage;
    return response.Status;
}

int GetAvailableProductsForSerial(std::string_view serial, std::vector<ProductChoice>& choices,
                                  std::string& message, const ServiceSettings& settings,
                                  const std::atomic<int>* cancelFlag)
{
    std::string answer;
    const int result = CallServiceApi(kProductsMethod, JoinServiceArguments({serial}), answer, cancelFlag,
                                      ChooseServiceEndpoint(settings));
    // Here every failure, cancellation included, gives -1 and this message.
    if (result != kServiceOk) {
        message = "Could not connect to server";
        return -1;
    }
    const ServiceResponse response = ParseServiceResponse(kProductsMethod, answer);
    TakeRecords(response, choices, ReadChoice);
    message = response.ErrorMessage;
    return response.Status;
}
