#include "main_window_fixture.h"
#include "plug_task_fixture.h"

#include "app/select_product.h"
#include "service/service_credentials.h"
#include "support/pe_writer.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The real window with a plug mounted in the test's folder, the update service on a local
// server, and the worker's pauses left out.
class PlugArrivalTest : public MainWindowTest {
protected:
    PlugArrivalTest()
    {
        g_accessToken.Clear();
        g_appSettings.service = service_.Settings();
        fs::create_directory(mountPoint_);
        window().SetDeviceSide(devices_);
        window().SetArrivalPause(std::chrono::milliseconds(0));
        window().SetSerialPause(std::chrono::milliseconds(0));
    }
    // The window, and with it the worker, goes before the plugs and the service it uses.
    ~PlugArrivalTest() override { window_.reset(); }

    void Put(const std::string& pathOnPlug, const std::string& content)
    {
        WriteFile(mountPoint_ + "/" + pathOnPlug, content);
    }
    void Arrive() { window().OnDeviceChange(VolumeEvent::kArrival, &mountPoint_); }
    bool TaskEnded() { return HandleEventsUntil([this] { return !TaskRunning(); }); }
    QPushButton* CloseButton() const { return window_->findChild<QPushButton*>("closeButton"); }

    // Answers the selection dialog once it is open: checks the button of `row` and presses OK,
    // or presses Cancel when `row` is negative. Records the mode the dialog was run in.
    void AnswerSelection(int row)
    {
        QObject::connect(&selectionAnswer_, &QTimer::timeout, [this, row] {
            auto* dialog = qobject_cast<CSelectProduct*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            selectionAnswer_.stop();
            selectionMode_ = dialog->selectionMode;
            if (row < 0) {
                dialog->reject();
                return;
            }
            dialog->productButtons().at(row)->setChecked(true);
            dialog->OnBnClickedOk();
        });
        selectionAnswer_.start(1);
    }

    std::string mountPoint_ = (dir_.path() / "PLUG").string();
    FakeDevices devices_{{MakePlug(mountPoint_ + "/", "SER1")}};
    FakeUpdateService service_;
    QTimer selectionAnswer_;
    int selectionMode_ = -1;
};

TEST_F(PlugArrivalTest, ArrivalRunsTheTaskThroughTheWindowToItsSummary)
{
    Put("TarnVexWindows.exe", BuildPeWithVersion({1, 2, 3, 4}));
    service_.Answer(UpdatesPath("SER1", "512;1.2.3.4;;;0"),
                    ServiceAnswer(0, nlohmann::json::array({UpdateEntry(512, false)}), "Thank you"));

    Arrive();
    EXPECT_EQ(g_plugRoot, mountPoint_ + "/");
    EXPECT_FALSE(CloseButton()->isEnabled());

    ASSERT_TRUE(TaskEnded());
    EXPECT_EQ(Text("plugSerial"), "SER1");
    ASSERT_EQ(ProductList()->rowCount(), 1);
    EXPECT_EQ(window().RowText(0, kColumnProduct), "Tarn-Vex Windows");
    EXPECT_EQ(window().RowText(0, kColumnVersion), "1.2.3.4");
    EXPECT_EQ(window().RowText(0, kColumnUpdate), "Latest Version");
    EXPECT_EQ(Text("summary"), "Tarn-Vex Windows - Latest version present.\nThank you");
    EXPECT_EQ(Text("heading"), "Please unplug the device.");
    EXPECT_TRUE(CloseButton()->isEnabled());
}

TEST_F(PlugArrivalTest, TheUserChoosesInTheSelectionDialogOnTheWindowsThread)
{
    Put("TarnVexWindows.exe", BuildPeWithVersion({1, 2, 3, 4}));
    Put("TARNVex.exe", BuildPeWithVersion({9, 1, 0, 2}));
    service_.Answer(UpdatesPath("SER1", "512;1.2.3.4;;;0"), ServiceAnswer(0, nlohmann::json::array()));
    AnswerSelection(0);

    Arrive();

    ASSERT_TRUE(TaskEnded());
    EXPECT_EQ(selectionMode_, 1);
    EXPECT_EQ(g_selectedProductId, 512);
    EXPECT_FALSE(fs::exists(mountPoint_ + "/TARNVex.exe"));
    ASSERT_EQ(ProductList()->rowCount(), 1);
    EXPECT_EQ(window().RowText(0, kColumnId), "512");
}

TEST_F(PlugArrivalTest, VolumeOfNoPlugEndsTheTaskWithTheDeviceError)
{
    devices_.attached = {MakePlug((dir_.path() / "OTHER").string() + "/", "SER2")};

    Arrive();

    ASSERT_TRUE(TaskEnded());
    EXPECT_EQ(Text("statusText"), "Error occoured while looking for device.");
    EXPECT_TRUE(CloseButton()->isEnabled());
    EXPECT_TRUE(MethodPaths(service_).empty());
}

// A loop device the desktop mounted by itself (an image) is examined, found not to be a plug,
// and holds no place: the plug inserted after it is taken while the image stays mounted.
TEST_F(PlugArrivalTest, AVolumeThatIsNoPlugDoesNotKeepTheNextPlugOut)
{
    const std::string image = (dir_.path() / "IMAGE").string();
    fs::create_directory(image);
    Put("TarnVexWindows.exe", BuildPeWithVersion({1, 2, 3, 4}));
    service_.Answer(UpdatesPath("SER1", "512;1.2.3.4;;;0"),
                    ServiceAnswer(0, nlohmann::json::array({UpdateEntry(512, false)}), "Thank you"));

    window().OnDeviceChange(VolumeEvent::kArrival, &image);
    ASSERT_TRUE(TaskEnded());
    ASSERT_TRUE(HandleEventsUntil([this] { return !window().TaskState().Parts().worker; }));
    EXPECT_EQ(Text("statusText").rfind("Error occoured while looking for device.", 0), 0u);

    Arrive();
    EXPECT_EQ(g_plugRoot, mountPoint_ + "/");
    ASSERT_TRUE(TaskEnded());
    EXPECT_EQ(Text("summary"), "Tarn-Vex Windows - Latest version present.\nThank you");
    EXPECT_TRUE(boxes_.empty());

    // The image going away later leaves the plug's window as it is.
    window().OnDeviceChange(VolumeEvent::kRemoval, &image);
    EXPECT_EQ(Text("heading"), "Please unplug the device.");
    EXPECT_EQ(window().TaskState().PlugMountPoint(), mountPoint_);
}

TEST_F(PlugArrivalTest, ClosingWhileTheUpdateRequestRunsStopsTheWorkerFirst)
{
    Put("TarnVexWindows.exe", BuildPeWithVersion({1, 2, 3, 4}));
    // Shared with the server's thread, which may still run the handler after the test's body.
    struct Request {
        std::atomic<bool> asked{false};
        std::atomic<bool> closed{false};
    };
    const auto request = std::make_shared<Request>();
    service_.Answer(UpdatesPath("SER1", "512;1.2.3.4;;;0"), [request](const httplib::Request&, httplib::Response& r) {
        request->asked = true;
        // The request is still running when the window closes; the close has to end it.
        for (int i = 0; i < 20000 && !request->closed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        r.set_content(ServiceAnswer(0, nlohmann::json::array({UpdateEntry(512, true)})), "application/json");
    });

    Arrive();
    ASSERT_TRUE(HandleEventsUntil([request] { return request->asked.load(); }));
    window().OnClose();
    request->closed = true;

    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_NE(LogText().find("USB removed flag set"), std::string::npos);
    EXPECT_EQ(LogText().find("Starting remove"), std::string::npos);
    EXPECT_TRUE(g_productList.empty());
}

// The flag comes after the worker's own test, while its hop to the window is on its way: the
// window tests it again and opens no selection dialog. One that opens anyway is refused at once,
// so that the test ends either way.
TEST_F(PlugArrivalTest, TheWindowOpensNoSelectionDialogOnceThePlugHasGone)
{
    std::atomic<bool> asked{false};
    std::optional<ProductChoice> chosen = ProductChoice{};
    window().SetPlugTask([&](PlugTaskParams params) {
        g_plugRemoved = 1;
        chosen = params.selectProduct({{512, 0, 0, "1.2.3.4"}, {2048, 0, 0, "3.0"}}, 1);
        asked = true;
    });
    AnswerSelection(-1);

    Arrive();

    ASSERT_TRUE(HandleEventsUntil([&] { return asked.load(); }));
    EXPECT_EQ(selectionMode_, -1);
    EXPECT_FALSE(chosen);
}

TEST_F(PlugArrivalTest, SelectProductMessageRunsTheDialogToAddAProduct)
{
    const std::vector<ProductChoice> choices = {{512, 0, 0, ""}, {2048, 0, 0, ""}};
    AnswerSelection(-1);

    EXPECT_EQ(Send(WM_SELECT_PRODUCT, 0, &choices), 0);
    EXPECT_EQ(selectionMode_, 0);
}

} // namespace
