/*
 * Checks how products are found on a plug and how other products' files are deleted.
 * ScanPlugProducts goes through a file list from ListFilesRecursive and adds one ProductRecord per
 * product found, with the version read from the program file, or "--" when none can be read.
 * FindProductExecutable and AddPlugProduct do the matching for one product, and
 * GetProductDisplayName builds names from type and feature bits. RemoveOtherProductFiles deletes
 * the files in g_plugFileList that belong to products other than g_selectedProductId.
 */
#include "plug/products.h"

#include "plug/folder_helpers.h"

#include "support/pe_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A plug mounted at a folder named "XQJ": the mount point's own name must never count as the
// UEFI integration's folder, which only a path on the plug names.
class PlugTest : public testing::Test {
protected:
    PlugTest()
    {
        // The root ends in "/" because every path on the plug is formed by appending a name to it.
        plug_.volumeRoot = (dir_.path() / "XQJ").string() + "/";
        plug_.serial = "KV0042";
        fs::create_directory(dir_.path() / "XQJ");
    }

    std::string Put(const std::string& pathOnPlug, const std::string& content)
    {
        // Returns the full path, the same form ListFilesRecursive gives, so tests can build file
        // lists by hand.
        WriteFile(plug_.volumeRoot + pathOnPlug, content);
        return plug_.volumeRoot + pathOnPlug;
    }

    std::vector<std::string> ListPlug() const
    {
        std::vector<std::string> files;
        ListFilesRecursive(plug_.volumeRoot, files);
        return files;
    }

    TempDir dir_;
    PlugDevice plug_;
};

using ProductScan = PlugTest;

TEST_F(ProductScan, FindsEachProductWithItsVersionInScanOrder)
{
    Put("TarnVexWindows.exe", BuildPeWithVersion({3, 1, 0, 5}));
    // The marker's last two numbers come back as the version "7.2", as the checks below show.
    Put("EFI/Boot/brumdiag.efi", BuildUefiFileWithMarker(123, 7, 2));

    ProductList products;
    ScanPlugProducts(ListPlug(), products, plug_);

    ASSERT_EQ(products.size(), 2u);
    const ProductRecord& windows = products.front();
    EXPECT_TRUE(windows.exeFound);
    EXPECT_EQ(windows.displayName, "Tarn-Vex Windows");
    EXPECT_EQ(windows.installedVersion, "3.1.0.5");
    // The id is the type number as text; feature and allowed version keep their empty defaults,
    // since the scan does not fill them.
    EXPECT_EQ(windows.productId, "512");
    EXPECT_EQ(windows.serial, "KV0042");
    EXPECT_EQ(windows.plugRoot, plug_.volumeRoot);
    EXPECT_EQ(windows.FeatureValue, 0);
    EXPECT_EQ(windows.AllowedVersion, "");
    const ProductRecord& uefi = products.back();
    EXPECT_EQ(uefi.displayName, "Tarn-Vex UEFI");
    EXPECT_EQ(uefi.installedVersion, "7.2");
    EXPECT_EQ(uefi.productId, "4096");
}

TEST_F(ProductScan, OrdersTypes512_2048_8_4096)
{
    // A UEFI file with no readable marker still counts as the product, with version "--".
    Put("brumdiag-aa64.efi", "no version");
    Put("TARNVex.exe", BuildPeWithVersion({8, 0, 0, 0}));
    Put("VastrelWindows.exe", BuildPeWithVersion({2, 0, 4, 8}));
    Put("TarnVexWindows.exe", BuildPeWithVersion({5, 1, 2, 0}));

    ProductList products;
    ScanPlugProducts(ListPlug(), products, plug_);

    std::vector<std::pair<std::string, std::string>> found;
    for (const ProductRecord& record : products) found.emplace_back(record.productId, record.installedVersion);
    // Records come in type order 512, 2048, 8, 4096, whatever order the files lie in.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"512", "5.1.2.0"}, {"2048", "2.0.4.8"}, {"8", "8.0.0.0"}, {"4096", "--"}};
    EXPECT_EQ(found, expected);
}

TEST_F(ProductScan, UefiFilesUnderXqjBelongToTheIntegration)
{
    // A path below the root that holds XQJ in any case, even inside a longer name such as aXQJb,
    // belongs to the integration and is skipped; the root's own name XQJ does not count.
    const std::vector<std::string> files = {
        Put("XQJ/UEFI/brumdiag.efi", BuildUefiFileWithMarker(123, 1, 1)),
        Put("EFI/Boot/brumdiag-x64.efi", BuildUefiFileWithMarker(123, 2, 2)),
        Put("Other/brumdiag.efi", BuildUefiFileWithMarker(123, 3, 3)),
    };
    ProductList products;
    AddPlugProduct(files, products, plug_, kProductTarnVexUefi);
    ASSERT_EQ(products.size(), 1u);
    // The record is taken from EFI/Boot/brumdiag-x64.efi (2.2); Other/brumdiag.efi (3.3) is never
    // reached.
    EXPECT_EQ(products.front().installedVersion, "2.2"); // the first brumdiag.efi decided: not found

    const std::vector<std::string> onlyIntegration = {
        Put("xqj/UEFI/brumdiag.efi", BuildUefiFileWithMarker(123, 1, 1)),
        Put("Tools/Xqj/BRUMDIAG-X64.EFI", BuildUefiFileWithMarker(123, 1, 1)),
        Put("aXQJb/brumdiag-aa64.efi", BuildUefiFileWithMarker(123, 1, 1)),
    };
    products.clear();
    // With every UEFI file under an XQJ folder, no record is added at all.
    AddPlugProduct(onlyIntegration, products, plug_, kProductTarnVexUefi);
    EXPECT_TRUE(products.empty());
}

TEST_F(ProductScan, FirstFileOfTheNameInAnyCaseDecides)
{
    // Names match in any case; listing is breadth first, so the top-level file comes before Sub's
    // and decides with 1.0.0.1.
    Put("tarnvex.EXE", BuildPeWithVersion({1, 0, 0, 1}));
    Put("Sub/TARNVex.exe", BuildPeWithVersion({2, 0, 0, 2}));
    ProductRecord record;
    ASSERT_TRUE(FindProductExecutable(ListPlug(), record, "TARNVex.exe"));
    EXPECT_TRUE(record.exeFound);
    EXPECT_EQ(record.installedVersion, "1.0.0.1");

    // The first one decides even when its version cannot be read.
    const std::vector<std::string> files = {Put("A/TARNVex.exe", "no version"), plug_.volumeRoot + "tarnvex.EXE"};
    ProductRecord unread;
    ASSERT_TRUE(FindProductExecutable(files, unread, "TARNVex.exe"));
    EXPECT_EQ(unread.installedVersion, "--");
}

TEST_F(ProductScan, LeavesTheRecordAloneWhenNothingMatches)
{
    // A name that only contains the program file's name is not it.
    const std::vector<std::string> files = {Put("TARNVex.exe.bak", BuildPeWithVersion({1, 0, 0, 0})),
                                            Put("TARNVex.exe/readme.txt", "x")};
    ProductRecord record;
    // On no match, the record's fields are left as they were.
    record.installedVersion = "keep";
    EXPECT_FALSE(FindProductExecutable(files, record, "TARNVex.exe"));
    EXPECT_FALSE(record.exeFound);
    EXPECT_EQ(record.installedVersion, "keep");

    ProductList products;
    ScanPlugProducts(files, products, plug_);
    EXPECT_TRUE(products.empty());
}

TEST(GetProductDisplayName, AddsFeatureSuffixesAndJoinsThePair)
{
    struct Case {
        int32_t type, feature;
        bool combine;
        std::string expected;
    };
    // For type 512 each feature bit adds a suffix in bit order: 1 UEFI Integration, 2 Tests, 4
    // UEFI Tools Support, 8 Notused, 16 Beta Features, so 5 gives the first and third. Features of
    // 32 or negative add none. Type 4096 adds " + Virtual" only for exactly 1, and types 8 and
    // 2048 take no suffix. With the pair joined, 8 and 4096 both give "Tarn-Vex UEFI / Tarn-Vex",
    // and unknown types give "".
    const std::vector<Case> cases = {
        {8, 0, false, "Tarn-Vex"},
        {512, 0, false, "Tarn-Vex Windows"},
        {2048, 0, false, "Vastrel Windows"},
        {4096, 0, false, "Tarn-Vex UEFI"},
        {512, 5, false, "Tarn-Vex Windows + UEFI Integration + UEFI Tools Support"},
        {512, 31, false, "Tarn-Vex Windows + UEFI Integration + Tests + UEFI Tools Support + Notused + Beta Features"},
        {512, 32, false, "Tarn-Vex Windows"},
        {512, -1, false, "Tarn-Vex Windows"},
        {4096, 1, false, "Tarn-Vex UEFI + Virtual"},
        {4096, 3, false, "Tarn-Vex UEFI"},
        {8, 1, false, "Tarn-Vex"},
        {2048, 1, false, "Vastrel Windows"},
        {8, 0, true, "Tarn-Vex UEFI / Tarn-Vex"},
        {4096, 0, true, "Tarn-Vex UEFI / Tarn-Vex"},
        {8, 1, true, "Tarn-Vex UEFI / Tarn-Vex"},
        {4096, 1, true, "Tarn-Vex UEFI / Tarn-Vex + Virtual"},
        {512, 2, true, "Tarn-Vex Windows + Tests"},
        {16, 1, false, ""},
        {0, 0, true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetProductDisplayName(c.type, c.feature, c.combine), c.expected)
            << c.type << " " << c.feature << " " << c.combine;
    }
    // Without the third argument, the name has the same 90 characters as in the table, where
    // combining is false.
    EXPECT_EQ(GetProductDisplayName(512, 31).size(), 90u);
}

class RemoveOtherProductFilesTest : public PlugTest {
protected:
    RemoveOtherProductFilesTest()
    {
        for (const char* file : kFiles) Put(file, "program");
        // RemoveOtherProductFiles reads this global list rather than the folder, so the plug must
        // be listed before any deletion.
        g_plugFileList = ListPlug();
    }

    // The files of kFiles still on the plug after the deletion for `chosen`.
    std::set<std::string> Remaining(int32_t chosen)
    {
        // The global selection decides which product's files stay.
        g_selectedProductId = chosen;
        RemoveOtherProductFiles(plug_.volumeRoot);
        std::set<std::string> remaining;
        for (const char* file : kFiles) {
            if (fs::exists(plug_.volumeRoot + file)) remaining.insert(file);
        }
        return remaining;
    }

    static constexpr const char* kFiles[] = {
        "TARNVex.exe",         "VastrelWindows.exe",    "TarnVexWindows.exe", "EFI/Boot/brumdiag.efi",
        "XQJ/UEFI/brumdiag.efi", "Tools/vastrelwindows.EXE", "readme.txt",     "Docs/TarnVex.exe.txt",
    };
};

TEST_F(RemoveOtherProductFilesTest, KeepsTheChosenProductsFiles)
{
    struct Case {
        int32_t chosen;
        std::set<std::string> expected;
    };
    // 512 keeps its own program and the XQJ/UEFI file; 8 and 4096 keep the same set; 2048 keeps
    // both Vastrel files, whatever their case. Docs/TarnVex.exe.txt goes for 512 and 2048,
    // readme.txt always stays, and 0 deletes nothing.
    const std::vector<Case> cases = {
        {512, {"TarnVexWindows.exe", "XQJ/UEFI/brumdiag.efi", "readme.txt"}},
        {4096, {"TARNVex.exe", "EFI/Boot/brumdiag.efi", "readme.txt", "Docs/TarnVex.exe.txt"}},
        {8, {"TARNVex.exe", "EFI/Boot/brumdiag.efi", "readme.txt", "Docs/TarnVex.exe.txt"}},
        {2048, {"VastrelWindows.exe", "Tools/vastrelwindows.EXE", "readme.txt"}},
        {0, {std::begin(kFiles), std::end(kFiles)}},
    };
    for (const Case& c : cases) {
        // The previous round deleted some files, so they are written again before each case.
        for (const char* file : kFiles) Put(file, "program");
        const std::vector<std::string> listed = g_plugFileList;
        EXPECT_EQ(Remaining(c.chosen), c.expected) << "chosen " << c.chosen;
        EXPECT_EQ(g_plugFileList, listed); // deleted files keep their entries
    }
}

TEST_F(RemoveOtherProductFilesTest, DeletesNoLinkAndNothingBehindOne)
{
    const fs::path outside = dir_.path() / "outside" / "TARNVex.exe";
    WriteFile(outside, "keep");
    const std::string link = plug_.volumeRoot + "Link/TARNVex.exe";
    fs::create_directories(fs::path(link).parent_path());
    fs::create_symlink(outside, link);
    g_plugFileList.push_back(link); // as if the plug changed after it was listed

    // Choosing Vastrel makes every TARNVex.exe a file to delete.
    Remaining(kProductVastrelWindows);

    // Neither the link nor its target is removed, while the real top-level TARNVex.exe is.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(outside), "keep");
    EXPECT_FALSE(fs::exists(plug_.volumeRoot + "TARNVex.exe"));
}

TEST_F(RemoveOtherProductFilesTest, DeletesNothingBehindALinkedFolder)
{
    const fs::path outside = dir_.path() / "outside";
    WriteFile(outside / "TARNVex.exe", "keep");
    fs::create_directory_symlink(outside, plug_.volumeRoot + "Linked");
    // The path passes through a linked folder, so deleting it would reach a file outside the plug.
    g_plugFileList.push_back(plug_.volumeRoot + "Linked/TARNVex.exe");

    Remaining(kProductVastrelWindows);

    EXPECT_EQ(ReadFile(outside / "TARNVex.exe"), "keep");
}

} // namespace
