#include "update/retired_files.h"

#include "platform/md5.h"

#include "support/fat_plug.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

FileListEntry Listed(const std::string& name, const std::string& subfolder, const std::string& content)
{
    FileListEntry entry;
    entry.name = name;
    entry.subfolder = subfolder;
    entry.md5 = Md5OfBytes(content);
    return entry;
}

// One list's files on the plug, the paths it retires, and what must stand afterwards.
struct RetiredCase {
    const char* what;
    std::map<std::string, std::string> before; // path on the plug -> content
    std::vector<FileListEntry> listed;
    std::vector<std::string> retired;
    std::map<std::string, std::string> after; // path on the plug -> content
    const char* keptLine;                      // the trace line of a kept retired path, if one is kept
};

void RunCases(const fs::path& plug, const std::vector<RetiredCase>& cases)
{
    TempDir logs;
    const ScopedCurrentDir cwd(logs.path());
    int run = 0;
    for (const RetiredCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own for each case: a user-space FAT driver does not list empty files, so
        // they cannot be cleared away; for the same reason each path is looked up, not listed.
        const fs::path root = plug / ("case" + std::to_string(run++));
        fs::remove(logs.path() / "err.log");
        for (const auto& [path, content] : c.before) WriteFile(root / path, content);

        DeleteRetiredFiles(c.retired, root.string() + "/", c.listed);

        for (const auto& [path, content] : c.before) {
            SCOPED_TRACE(path);
            const bool stays = c.after.contains(path);
            EXPECT_EQ(fs::exists(root / path), stays);
            if (stays) {
                EXPECT_EQ(ReadFile(root / path), c.after.at(path));
            }
        }
        const std::string log = fs::exists(logs.path() / "err.log") ? ReadFile(logs.path() / "err.log") : "";
        if (c.keptLine != nullptr) {
            EXPECT_THAT(log, HasSubstr(c.keptLine));
        } else {
            EXPECT_THAT(log, Not(HasSubstr("Kept a retired file")));
        }
    }
}

// A retired path that is a listed file, by whatever spelling, stays; every other retired file goes.
TEST(DeleteRetiredFilesOnFat, ARetiredPathThatIsAListedFileStays)
{
    const FatPlug plug;
    if (!plug.unavailable().empty()) GTEST_SKIP() << plug.unavailable();
    RunCases(plug.root(),
             {
                 {"a name whose letter case changed",
                  {{"Readme.txt", "new"}, {"old.txt", "old"}},
                  {Listed("Readme.txt", "", "new")},
                  {"README.TXT", "old.txt"},
                  {{"Readme.txt", "new"}},
                  "Kept a retired file that is a listed file - README.TXT and Readme.txt"},
                 {"the boot path in other spellings",
                  {{"EFI/BOOT/x.efi", "boot"}},
                  {Listed("x.efi", "EFI\\BOOT", "boot")},
                  {"efi\\boot\\X.EFI"},
                  {{"EFI/BOOT/x.efi", "boot"}},
                  "Kept a retired file that is a listed file - efi\\boot\\X.EFI and EFI\\BOOT\\x.efi"},
                 {"an empty file, which the driver gives no number",
                  {{"Empty.txt", ""}, {"other.txt", ""}},
                  {Listed("Empty.txt", "", "")},
                  {"EMPTY.TXT", "other.txt"},
                  {{"Empty.txt", ""}},
                  "Kept a retired file that is a listed file - EMPTY.TXT and Empty.txt"},
             });
}

TEST(DeleteRetiredFiles, ARetiredPathThatIsAListedFileStays)
{
    TempDir plug;
    RunCases(plug.path(),
             {
                 {"a listed file reached through \"..\"",
                  {{"keep.txt", "keep"}, {"sub/gone.txt", "gone"}},
                  {Listed("keep.txt", "", "keep")},
                  {"sub\\..\\keep.txt", "sub\\gone.txt"},
                  {{"keep.txt", "keep"}},
                  "Kept a retired file that is a listed file - sub\\..\\keep.txt and keep.txt"},
                 // Where letter case tells files apart, the other spelling is another file.
                 {"another file that differs in letter case only",
                  {{"Readme.txt", "new"}, {"README.TXT", "old"}},
                  {Listed("Readme.txt", "", "new")},
                  {"README.TXT"},
                  {{"Readme.txt", "new"}},
                  nullptr},
             });
}

} // namespace
