/*
 * Works out which products a plug holds from the plug's file list, and prunes the program files of
 * the others. ScanPlugProducts tries each product type in a fixed order. For each type,
 * AddPlugProduct looks for any of its program files by name, and FindProductExecutable reads that
 * file's version, so each found type yields one record appended to the given list. UEFI program
 * files below an "XQJ" path part are treated as belonging to type 512 rather than to 4096.
 * RemoveOtherProductFiles later reads g_selectedProductId and g_plugFileList and deletes, judging
 * by path text alone, the program files that do not stay with the chosen type.
 */
#include "plug/products.h"

#include "platform/ascii_text.h"
#include "platform/folder_below.h"
#include "plug/folder_helpers.h"
#include "plug/version_text.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

// While this is 0, or any value other than the four types, StaysWith keeps every file, so
// RemoveOtherProductFiles deletes nothing.
std::atomic<int32_t> g_selectedProductId{0};
ProductList g_productList;

namespace {

constexpr std::string_view kTarnVexName = "Tarn-Vex";
constexpr std::string_view kUefiName = "Tarn-Vex UEFI";
constexpr std::string_view kTarnVexExe = "TARNVex.exe";
constexpr std::string_view kWindowsExe = "TarnVexWindows.exe";
constexpr std::string_view kVastrelExe = "VastrelWindows.exe";
// The order matters: for type 4096 the first of these names found on the plug decides the record's
// version.
constexpr std::array<std::string_view, 3> kUefiExes = {"brumdiag.efi", "brumdiag-x64.efi", "brumdiag-aa64.efi"};
// UEFI program files under this mark belong to the UEFI integration of type 512.
constexpr std::string_view kIntegrationMark = "XQJ";
constexpr std::array<std::string_view, 5> kWindowsFeatureSuffixes = {
    " + UEFI Integration", " + Tests", " + UEFI Tools Support", " + Notused", " + Beta Features"};
// This order fixes the order of the records in the product list.
constexpr std::array<int32_t, 4> kScanOrder = {kProductTarnVexWindows, kProductVastrelWindows, kProductTarnVex,
                                               kProductTarnVexUefi};

// Matches anywhere in the path, folder names included, unlike IsUefiExe, which needs the whole
// file name to match.
bool ContainsUefiExe(std::string_view path)
{
    return std::ranges::any_of(kUefiExes, [&](std::string_view exe) { return ContainsIgnoringCase(path, exe); });
}

bool IsUefiExe(std::string_view name)
{
    return std::ranges::any_of(kUefiExes, [&](std::string_view exe) { return EqualsIgnoringCase(name, exe); });
}

std::vector<std::string_view> ProgramFiles(int32_t productType)
{
    switch (productType) {
    case kProductTarnVex: return {kTarnVexExe};
    case kProductTarnVexWindows: return {kWindowsExe};
    case kProductVastrelWindows: return {kVastrelExe};
    case kProductTarnVexUefi: return {kUefiExes.begin(), kUefiExes.end()};
    default: return {};
    }
}

// The part of a plug file's path below the plug root, so that the mount point's own name
// never decides what a file is.
std::string_view PathOnPlug(std::string_view path, std::string_view plugRoot)
{
    // A path that does not start with the root is returned whole.
    if (!plugRoot.empty() && path.starts_with(plugRoot)) path.remove_prefix(plugRoot.size());
    return path;
}

std::string_view FileNameOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Tests the path text, so every file below a folder named like a program file counts as one too.
bool IsProgramFile(std::string_view path)
{
    return ContainsUefiExe(path) || ContainsIgnoringCase(path, kTarnVexExe) ||
           ContainsIgnoringCase(path, kWindowsExe) || ContainsIgnoringCase(path, kVastrelExe);
}

// Whether a program file stays on the plug when `chosen` is the product kept.
bool StaysWith(int32_t chosen, std::string_view path)
{
    // For "XQJ/brumdiag.efi", chosen 512 keeps it through the integration branch. Chosen 8 or 4096
    // returns !integration, which is false, so the file is removed.
    const bool integration = ContainsIgnoringCase(path, kIntegrationMark);
    switch (chosen) {
    case kProductTarnVex:
    case kProductTarnVexUefi:
        // Types 8 and 4096 keep the same files, the non-XQJ UEFI files and TARNVex.exe, because
        // the pair counts as one product.
        if (ContainsUefiExe(path)) return !integration;
        return ContainsIgnoringCase(path, kTarnVexExe);
    case kProductTarnVexWindows:
        return ContainsIgnoringCase(path, kWindowsExe) || (ContainsUefiExe(path) && integration);
    case kProductVastrelWindows:
        return ContainsIgnoringCase(path, kVastrelExe);
    default:
        return true;
    }
}

} // namespace

bool IsPairType(int32_t productType)
{
    return productType == kProductTarnVex || productType == kProductTarnVexUefi;
}

int32_t PairPartner(int32_t productType)
{
    return productType == kProductTarnVex ? kProductTarnVexUefi : kProductTarnVex;
}

int32_t ProductTypeOf(const ProductRecord& record)
{
    // strtol stops at the first non-digit: "4096x" gives 4096, and "" gives 0.
    return static_cast<int32_t>(std::strtol(record.productId.c_str(), nullptr, 10));
}

std::string GetProductDisplayName(int32_t productType, int32_t featureValue, bool combine)
{
    const std::string pair = std::string(kUefiName) + " / " + std::string(kTarnVexName);
    std::string name;
    switch (productType) {
    case kProductTarnVex: name = combine ? pair : std::string(kTarnVexName); break;
    case kProductTarnVexWindows: name = "Tarn-Vex Windows"; break;
    case kProductVastrelWindows: name = "Vastrel Windows"; break;
    case kProductTarnVexUefi: name = combine ? pair : std::string(kUefiName); break;
    // An unknown type returns the empty name, without any suffix.
    default: return name;
    }
    // " + Virtual" is added only for a feature value of exactly 1.
    if (productType == kProductTarnVexUefi && featureValue == 1) name += " + Virtual";
    // Bit i adds suffix i. A value of 5 (bits 0 and 2) gives "Tarn-Vex Windows + UEFI Integration
    // + UEFI Tools Support".
    if (productType == kProductTarnVexWindows && featureValue > 0) {
        for (size_t bit = 0; bit < kWindowsFeatureSuffixes.size(); ++bit) {
            if ((featureValue >> bit) & 1) name += kWindowsFeatureSuffixes[bit];
        }
    }
    return name;
}

void ScanPlugProducts(const std::vector<std::string>& plugFiles, ProductList& products, const PlugDevice& plug)
{
    for (const int32_t productType : kScanOrder) AddPlugProduct(plugFiles, products, plug, productType);
}

void AddPlugProduct(const std::vector<std::string>& plugFiles, ProductList& products, const PlugDevice& plug,
                    int32_t productType)
{
    ProductRecord record;
    // Set before the search, because FindProductExecutable judges the "XQJ" mark below this root.
    record.plugRoot = plug.volumeRoot;
    const std::vector<std::string_view> programFiles = ProgramFiles(productType);
    // any_of stops at the first program file found, so later names of type 4096 are not tried.
    const bool found = std::ranges::any_of(programFiles, [&](std::string_view programFile) {
        return FindProductExecutable(plugFiles, record, programFile);
    });
    if (!found) return;
    record.serial = plug.serial;
    // The feature value is 0 here, so a scanned name carries no suffix.
    record.displayName = GetProductDisplayName(productType, 0);
    record.productId = std::to_string(productType);
    try {
        products.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        // Left out, as a product that was not found.
    }
}

bool FindProductExecutable(const std::vector<std::string>& plugFiles, ProductRecord& record,
                           std::string_view programFile)
{
    const auto match = std::ranges::find_if(
        plugFiles, [&](const std::string& path) { return EqualsIgnoringCase(FileNameOf(path), programFile); });
    if (match == plugFiles.end()) return false;
    // The mark is tested below the plug root, so a mount point whose name contains "XQJ" hides
    // nothing. A rejected first match is not retried against a later file of the same name.
    if (IsUefiExe(programFile) && ContainsIgnoringCase(PathOnPlug(*match, record.plugRoot), kIntegrationMark)) {
        return false;
    }
    std::string version = GetFileVersionString(*match);
    // "--" is the answer when no version resource is read; a marker search may replace it, and
    // otherwise "--" stays.
    if (version == "--") ReadVersionMarker(*match, version);
    record.exeFound = true;
    record.installedVersion = std::move(version);
    return true;
}

void RemoveOtherProductFiles(const std::string& plugRoot)
{
    // Read once, so every file is judged against the same choice even if the selection changes
    // meanwhile.
    const int32_t chosen = g_selectedProductId;
    // The root is opened first and each deletion is made relative to it; when the root cannot be
    // opened, nothing is deleted.
    const UniqueFd root = OpenFolder(plugRoot);
    if (!root) return;
    for (const std::string& path : g_plugFileList) {
        // With an empty plugRoot every path is skipped.
        if (plugRoot.empty() || !path.starts_with(plugRoot)) continue; // not on this plug
        const std::string_view onPlug = PathOnPlug(path, plugRoot);
        // Only the path below the root is passed, so the deletion walks from the opened root part
        // by part.
        if (IsProgramFile(onPlug) && !StaysWith(chosen, onPlug)) RemoveFileBelow(root.get(), onPlug);
    }
}
