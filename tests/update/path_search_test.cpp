#include "update/path_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(PathSearch, FindsThePathsWhosePartBelowTheRootHoldsTheName)
{
    const std::vector<std::string> paths = {
        "/media/Ab PLUG/readme.txt",       // 0
        "/media/Ab PLUG/tools/DATA.EXE",   // 1: "a.exe" is the tail of a longer name
        "/media/Ab PLUG/ab/x.bin",         // 2: "ab" is a folder
        "/media/Ab PLUG/lib/a.exe.d/y",    // 3: the name stands inside a folder's name
        "/media/Ab PLUG/sub/deep/n.txt",   // 4
        "/media/Ab PLUG/tools/a.EXE",      // 5
    };
    struct Case {
        const char* name;
        std::vector<std::string> accepted; // what the caller takes; empty: everything
        const char* first;                 // empty: none found
    };
    const std::vector<Case> cases = {
        {"a.exe", {}, "/media/Ab PLUG/tools/DATA.EXE"},
        {"A.Exe", {"/media/Ab PLUG/lib/a.exe.d/y", "/media/Ab PLUG/tools/a.EXE"}, "/media/Ab PLUG/lib/a.exe.d/y"},
        {"a.exe", {"/media/Ab PLUG/tools/a.EXE"}, "/media/Ab PLUG/tools/a.EXE"},
        {"ab", {}, "/media/Ab PLUG/ab/x.bin"},    // the root's own "Ab" matches nothing
        {"plug", {}, ""},
        {"b", {}, "/media/Ab PLUG/ab/x.bin"},     // shorter than three letters
        {"sub\\deep\\n.txt", {}, "/media/Ab PLUG/sub/deep/n.txt"}, // a name with folders in it
        {"deep/n", {}, "/media/Ab PLUG/sub/deep/n.txt"},
        {"missing.dll", {}, ""},
    };
    PathSearch search(paths, "/media/Ab PLUG/");
    for (const Case& c : cases) {
        const auto found = search.FindFirst(c.name, [&](const std::string& path) {
            return c.accepted.empty() || std::find(c.accepted.begin(), c.accepted.end(), path) != c.accepted.end();
        });
        EXPECT_EQ(found.value_or(""), c.first) << c.name;
    }
}

} // namespace
