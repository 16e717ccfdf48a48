#include "update/update_worker.h"

#include "plug/folder_helpers.h"
#include "plug/products.h"
#include "plug/trace_log.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// The location of the additional file list: the address up to its last "/". An address without
// one names no location, and its pass fails as a list that could not be downloaded.
std::optional<std::string> AdditionalListBase(const std::string& additionalFiles)
{
    const size_t slash = additionalFiles.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return additionalFiles.substr(0, slash);
}

void MakeWorkFolder(const std::string& workFolder)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(workFolder, ec) && !CreateFolderPath(workFolder)) {
        LogError("Create temp directory failed");
    }
}

} // namespace

int UpdateThreadProc(const DownloadThreadParams& params, const std::string& workFolder, const UpdateSettings& settings)
{
    const ProductRecord& product = *params.product;
    UpdateContext context{*params.window,    *params.cancelFlag, *params.entries, *params.plugFiles, workFolder,
                          product.plugRoot, settings.download, settings.pause,  settings.sync};

    context.window.AppendLog("Downloading file list");
    MakeWorkFolder(workFolder);
    const int productType = ProductTypeOf(product);
    UpdatePass pass{workFolder + "/" + product.FileName, product.FilePath, product.FileName,
                    GetProductDisplayName(productType, 0), product.AllowedVersion};

    if (const int result = RunUpdate(pass, context); result != kPassDone) {
        LogError("Download files failed");
        return result;
    }
    if (!product.AdditionalFiles.empty()) {
        pass.listBase = AdditionalListBase(product.AdditionalFiles);
        pass.listName = "FileList.txt";
        context.entries.clear(); // the dialog keeps the first pass's rows; the new ones follow them
        pass.productFolderName += "-Feature/1";
        if (const int result = RunUpdate(pass, context); result != kPassDone) {
            LogError("Download additional files failed");
            return result;
        }
    }

    RemoveLegacyFolders(product.plugRoot, productType, product.FeatureValue);
    CleanFolder(product.plugRoot, true);
    // The dialog's success is the user's signal to pull the plug.
    if (!settings.sync(product.plugRoot)) LogError("Failed to flush the plug");
    context.window.Finished(0);
    return 1;
}
