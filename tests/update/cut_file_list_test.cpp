#include "update/update_run.h"

#include "support/raw_tls_server.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file list whose answer ends with the connection, cut inside a retired path: what came is a
// list of its own, whose last retired path names a file on the plug that the full list keeps.
TEST(CutFileList, NeverReachesThePass)
{
    TempDir dir;
    const ScopedCurrentDir cwd(dir.path());
    const fs::path plug = dir.path() / "plug";
    WriteFile(plug / "Tools" / "driver", "kept");
    const std::string list = AsciiToUtf16Le("[Version]\r\n1.2\r\n[Deleted Files]\r\nTools\\driver.old\r\n"
                                            "[Files]\r\na.txt, ,0cc175b9c0f1b6a831c399e269772661\r\n");
    const std::string cut = list.substr(0, list.find(AsciiToUtf16Le(".old")));
    RawTlsServer server([&](const std::string&) {
        return RawTlsServer::Answer{AnswerHead(200, {}) + cut, RawTlsServer::End::CloseNotify};
    });

    RecordingWindow window;
    std::atomic<int> cancel{0};
    const std::vector<std::string> plugFiles = {"Tools/driver"};
    UpdateContext context{window, cancel, window.Entries(), plugFiles, (dir.path() / "work").string(), plug.string() + "/", {}};
    context.download.caBundlePath = server.caBundlePath();
    context.download.wait = [](std::chrono::seconds) {};
    context.pause = [](std::chrono::milliseconds) {};
    fs::create_directories(dir.path() / "work");
    const UpdatePass pass{(dir.path() / "work" / "FileList.txt").string(), server.url() + "/area", "FileList.txt",
                          "Tarn-Vex", "1.2"};

    EXPECT_EQ(RunUpdate(pass, context), kPassNoList);

    EXPECT_EQ(ReadFile(plug / "Tools" / "driver"), "kept");
    EXPECT_TRUE(window.Entries().empty());
    for (const std::string& head : server.heads()) EXPECT_NE(head.find("/area/FileList.txt"), std::string::npos);
}

} // namespace
