/*
 * Checks the plug's folder helpers. ListFilesRecursive appends full file paths breadth first to
 * the caller's vector. CleanFolder prunes empty folders or empties a tree, DeleteFolderTree
 * removes one, and RemoveLegacyFolders deletes fixed folders chosen by product type and feature.
 * Across all of them no symbolic link below the root is followed, so nothing outside the plug
 * changes, and "System Volume Information" is never entered or removed. Each test builds its tree
 * in a TempDir, whose root() carries a trailing separator that listed names follow directly.
 */
#include "plug/folder_helpers.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <algorithm>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> List(const fs::path& folder)
{
    std::vector<std::string> files;
    // The helper appends to `files` rather than returning a list, which is why callers may pass
    // one already filled.
    ListFilesRecursive(folder.string(), files);
    return files;
}

// The sub-folders of `folder` in file-system order.
std::vector<std::string> FolderOrder(const fs::path& folder)
{
    std::vector<std::string> names;
    // directory_iterator gives no fixed order, so the test reads the real order instead of
    // assuming alphabetical.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(ListFilesRecursive, IsBreadthFirstWithFullPaths)
{
    TempDir plug;
    WriteFile(plug.path() / "A.txt", "a");
    WriteFile(plug.path() / "B/y.exe", "y");
    WriteFile(plug.path() / "B/C/x.efi", "x");
    WriteFile(plug.path() / "D/z.txt", "z");

    const std::string root = plug.root();
    // Breadth first: A.txt at the top, then the files right inside B and D in listing order, then
    // B/C/x.efi one level deeper.
    std::vector<std::string> expected = {root + "A.txt"};
    for (const std::string& folder : FolderOrder(plug.path())) {
        expected.push_back(root + (folder == "B" ? "B/y.exe" : "D/z.txt"));
    }
    expected.push_back(root + "B/C/x.efi");

    // List passes the path without a trailing separator; both forms must give the same names with
    // a single separator.
    EXPECT_EQ(List(plug.path()), expected);
    // The same with the root given with its trailing separator.
    std::vector<std::string> again;
    ListFilesRecursive(root, again);
    EXPECT_EQ(again, expected);
}

TEST(ListFilesRecursive, LeavesOutTopLevelFileListOnlyWithExactCase)
{
    TempDir plug;
    // Only the top-level "FileList.txt" in exact case is left out; the lowercase name and the one
    // in a sub-folder are listed.
    WriteFile(plug.path() / "FileList.txt", "");
    WriteFile(plug.path() / "filelist.txt", "");
    WriteFile(plug.path() / "sub/FileList.txt", "");
    std::vector<std::string> files = List(plug.path());
    // Sorted, because order within one level depends on the file system.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{plug.root() + "filelist.txt", plug.root() + "sub/FileList.txt"}));
}

TEST(ListFilesRecursive, EmptyOrMissingFolderKeepsWhatTheListHeld)
{
    TempDir plug;
    std::vector<std::string> files = {"kept"};
    // Neither an empty nor a missing folder adds anything, reports anything or clears what the
    // list already held.
    ListFilesRecursive(plug.path().string(), files);
    ListFilesRecursive((plug.path() / "missing").string(), files);
    EXPECT_EQ(files, std::vector<std::string>{"kept"});
}

TEST(FolderHelpers, LinksOnThePlugLeaveEverythingOutsideUntouched)
{
    TempDir outside;
    WriteFile(outside.path() / "precious/data.bin", "keep me");
    TempDir plug;
    WriteFile(plug.path() / "x86/own.txt", "own");
    fs::create_directory_symlink(outside.path() / "precious", plug.path() / "x86/linked");
    fs::create_directory_symlink(outside.path() / "precious", plug.path() / "MyApplications");
    fs::create_symlink(outside.path() / "precious/data.bin", plug.path() / "file-link");

    // Neither link to a folder is entered, and the link to a file is not listed either.
    EXPECT_EQ(List(plug.path()), std::vector<std::string>{plug.root() + "x86/own.txt"});

    // The three helpers run one after the other; only the last removes the plug folder itself,
    // link entries included, while the data behind the links must stay.
    RemoveLegacyFolders(plug.root(), 8, 0);
    CleanFolder(plug.path().string(), false);
    DeleteFolderTree(plug.path().string());

    EXPECT_EQ(ReadFile(outside.path() / "precious/data.bin"), "keep me");
    EXPECT_FALSE(fs::exists(plug.path()));
}

// A link at any part of the way to a legacy folder: nothing behind it is deleted, the link stays.
TEST(RemoveLegacyFolders, FollowsNoLinkOnTheWay)
{
    struct Case {
        const char* what;
        const char* link;   // below the plug root
        const char* target; // below the outside folder
    };
    // The link sits at the legacy folder's parent, at the folder itself, or at a folder that is
    // removed whole.
    const Case cases[] = {
        {"XQJ linked, XQJ/UEFI removed", "XQJ", "holder"},
        {"XQJ/UEFI linked", "XQJ/UEFI", "holder/UEFI"},
        {"x86 linked", "x86", "holder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir outside;
        WriteFile(outside.path() / "holder/UEFI/boot.efi", "outside");
        WriteFile(outside.path() / "holder/keep.txt", "outside");
        TempDir plug;
        fs::create_directories((plug.path() / c.link).parent_path());
        fs::create_directory_symlink(outside.path() / c.target, plug.path() / c.link);

        // Type 512 with feature 0 removes x86 and XQJ/UEFI, as the table further down shows.
        RemoveLegacyFolders(plug.root(), 512, 0);

        EXPECT_EQ(ReadFile(outside.path() / "holder/UEFI/boot.efi"), "outside");
        EXPECT_EQ(ReadFile(outside.path() / "holder/keep.txt"), "outside");
        EXPECT_TRUE(fs::is_symlink(plug.path() / c.link));
    }
}

// The root is the caller's: a root named through a link is worked on as itself, and below it
// nothing is followed.
TEST(RemoveLegacyFolders, RootGivenAsALink)
{
    TempDir outside;
    WriteFile(outside.path() / "holder/UEFI/boot.efi", "outside");
    TempDir dir;
    WriteFile(dir.path() / "plug/x64/old.dll", "legacy");
    WriteFile(dir.path() / "plug/XQJ/UEFI/old.efi", "legacy");
    fs::create_directory_symlink(outside.path() / "holder", dir.path() / "plug/x86");
    fs::create_directory_symlink(dir.path() / "plug", dir.path() / "mount");

    // The root is named through the "mount" link with a trailing slash; it is entered, so x64 and
    // XQJ in the real folder go, while the linked x86 below it stays.
    RemoveLegacyFolders((dir.path() / "mount").string() + "/", 8, 0);

    EXPECT_FALSE(fs::exists(dir.path() / "plug/x64"));
    EXPECT_FALSE(fs::exists(dir.path() / "plug/XQJ"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "plug/x86"));
    EXPECT_EQ(ReadFile(outside.path() / "holder/UEFI/boot.efi"), "outside");
}

TEST(ListFilesRecursive, EntersNoLinkAtAnyDepth)
{
    TempDir outside;
    WriteFile(outside.path() / "deep/secret.txt", "s");
    TempDir plug;
    WriteFile(plug.path() / "a/b/own.txt", "own");
    fs::create_directory_symlink(outside.path() / "deep", plug.path() / "a/b/link");
    fs::create_directory_symlink(outside.path(), plug.path() / "top-link");

    EXPECT_EQ(List(plug.path()), std::vector<std::string>{plug.root() + "a/b/own.txt"});
}

TEST(DeleteFolderTree, RemovesNestedContent)
{
    TempDir dir;
    WriteFile(dir.path() / "t/a/b/c.txt", "c");
    fs::create_directories(dir.path() / "t/empty");
    WriteFile(dir.path() / "t/top.txt", "t");
    DeleteFolderTree((dir.path() / "t").string());
    EXPECT_FALSE(fs::exists(dir.path() / "t"));
}

TEST(CleanFolder, KeepFilesRemovesOnlyEmptyFolders)
{
    TempDir plug;
    fs::create_directories(plug.path() / "a/b");
    WriteFile(plug.path() / "a/c/file.txt", "f");
    // With keepFiles set only empty folders go: a/b is removed, while a/c and so a stay because of
    // the file.
    EXPECT_EQ(CleanFolder(plug.path().string(), true), kCleanFolderDone);
    EXPECT_FALSE(fs::exists(plug.path() / "a/b"));
    EXPECT_TRUE(fs::exists(plug.path() / "a/c/file.txt"));
}

TEST(CleanFolder, WithoutKeepFilesEmptiesTheTreeButStays)
{
    TempDir plug;
    fs::create_directories(plug.path() / "a/b");
    WriteFile(plug.path() / "a/c/file.txt", "f");
    WriteFile(plug.path() / "top.txt", "t");
    // The root itself is never removed, only its content.
    EXPECT_EQ(CleanFolder(plug.path().string(), false), kCleanFolderDone);
    EXPECT_TRUE(fs::exists(plug.path()));
    EXPECT_TRUE(fs::is_empty(plug.path()));
}

TEST(CleanFolder, NeverEntersOrRemovesSystemVolumeInformation)
{
    TempDir plug;
    WriteFile(plug.path() / "System Volume Information/IndexerVolumeGuid", "g");
    fs::create_directories(plug.path() / "System Volume Information/empty");
    WriteFile(plug.path() / "a/System Volume Information/x", "x");
    fs::create_directories(plug.path() / "b/System Volume Information");
    // Both modes, run one after the other on the same tree.
    for (bool keepFiles : {true, false}) {
        CleanFolder(plug.path().string(), keepFiles);
        EXPECT_TRUE(fs::exists(plug.path() / "System Volume Information/IndexerVolumeGuid"));
        EXPECT_TRUE(fs::exists(plug.path() / "System Volume Information/empty"));
        EXPECT_TRUE(fs::exists(plug.path() / "a/System Volume Information/x"));
        EXPECT_TRUE(fs::exists(plug.path() / "b/System Volume Information"));
    }
}

TEST(CleanFolder, FolderThatCannotBeListed)
{
    TempDir dir;
    WriteFile(dir.path() / "file", "f");
    // Both a missing path and a plain file give kCleanFolderCannotList, and the file is left as it
    // was.
    EXPECT_EQ(CleanFolder((dir.path() / "missing").string(), false), kCleanFolderCannotList);
    EXPECT_EQ(CleanFolder((dir.path() / "file").string(), false), kCleanFolderCannotList);
    EXPECT_TRUE(fs::exists(dir.path() / "file"));
}

TEST(RemoveLegacyFolders, RemovesTheFoldersOfEachTypeAndFeature)
{
    struct Case {
        int type;
        int feature;
        bool xqjGone;
        bool xqjUefiGone;
    };
    // MyApplications, x86 and x64 go in every case. Types 8, 2048 and 4096 remove XQJ whole,
    // whatever the feature. Type 512 keeps XQJ and removes XQJ/UEFI only when the feature's lowest
    // bit is clear: features 1 and 3 keep it, 0 and 2 remove it.
    const Case cases[] = {
        {512, 1, false, false}, {512, 3, false, false}, {512, 0, false, true}, {512, 2, false, true},
        {8, 0, true, true},     {2048, 0, true, true},  {4096, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " feature " + std::to_string(c.feature));
        TempDir plug;
        for (const char* name : {"MyApplications/a.exe", "x86/b.dll", "x64/c/d.dll", "XQJ/UEFI/e.efi", "XQJ/f.txt"}) {
            WriteFile(plug.path() / name, "x");
        }
        WriteFile(plug.path() / "keep/g.txt", "g");

        RemoveLegacyFolders(plug.root(), c.type, c.feature);

        EXPECT_FALSE(fs::exists(plug.path() / "MyApplications"));
        EXPECT_FALSE(fs::exists(plug.path() / "x86"));
        EXPECT_FALSE(fs::exists(plug.path() / "x64"));
        EXPECT_EQ(fs::exists(plug.path() / "XQJ"), !c.xqjGone);
        EXPECT_EQ(fs::exists(plug.path() / "XQJ/UEFI"), !c.xqjUefiGone);
        if (!c.xqjGone) {
            EXPECT_TRUE(fs::exists(plug.path() / "XQJ/f.txt"));
        }
        EXPECT_TRUE(fs::exists(plug.path() / "keep/g.txt"));
    }
}

TEST(RemoveLegacyFolders, PassesOverMissingFoldersAndKeepsPlainFiles)
{
    TempDir plug;
    // A plain file with a legacy folder's name is not a folder and is kept; the missing folders
    // are passed over.
    WriteFile(plug.path() / "x86", "a file, not a folder");
    RemoveLegacyFolders(plug.root(), 8, 0);
    EXPECT_EQ(ReadFile(plug.path() / "x86"), "a file, not a folder");
}

} // namespace
