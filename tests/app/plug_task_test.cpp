/*
 * Runs PlugUpdateThread to its end on the test's own thread and checks what it leaves behind: the
 * messages sent to a recording main window, the questions put to the product-selection callback,
 * the files kept or deleted in a plug folder, the GET paths asked of a fake update service, the
 * trace lines in err.log and the shared globals. Each case fills the plug folder with executable
 * or UEFI files, scripts the service's answers and the user's choice, then calls Run. The shared
 * globals are cleared before and after every case, and StartAgain clears them between the rows of
 * a table. The last cases call ApplyUpdateEntry and the query helpers on their own.
 */
#include "app/plug_task.h"

#include "app/product_query.h"
#include "app/update_answer.h"
#include "app/update_result.h"
#include "plug_task_fixture.h"
#include "service/service_credentials.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One message that the worker sent, with copies of what its parameters pointed to.
struct SentMessage {
    MainWindowMessage message{};
    WParam code = 0; // the status code or list action; 0 for the hand-over
    std::string serial;
    // Filled from an UpdateResult payload or from the result inside a download hand-over.
    std::optional<UpdateResult> result;
    std::optional<ProductRecord> record;
    std::atomic<int>* stopFlag = nullptr; // the flag handed over with the downloads

    // Both message and code must match, because the same code number appears with different
    // message kinds.
    bool Is(MainWindowMessage m, WParam c) const { return message == m && code == c; }
};

// The main window as the worker sees it: every message recorded, none handled.
class RecordingTarget : public MainWindowTarget {
public:
    // Tries each payload type in turn and copies what the pointer reaches, so the test can read it
    // after the worker's own object has gone. A hand-over counts only when its result pointer is
    // set. Every message is answered with 1.
    LResult Send(MainWindowMessage message, WParam wParam, MessagePayload payload) override
    {
        SentMessage sent{message, wParam, {}, {}, {}, nullptr};
        if (const std::string* serial = PayloadAs<const std::string*>(payload)) {
            sent.serial = *serial;
        } else if (const UpdateResult* result = PayloadAs<const UpdateResult*>(payload)) {
            sent.result = *result;
        } else if (const ProductRecord* record = PayloadAs<const ProductRecord*>(payload)) {
            sent.record = *record;
        } else if (const DownloadHandOver handOver = PayloadAs<DownloadHandOver>(payload); handOver.result != nullptr) {
            sent.result = *handOver.result;
            sent.stopFlag = handOver.plugRemoved;
        }
        messages.push_back(sent);
        return 1;
    }

    // The messages in a short form: "status 2", "list 0", "download".
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const SentMessage& sent : messages) {
            switch (sent.message) {
            case WM_PLUG_STATUS: names.push_back("status " + std::to_string(sent.code)); break;
            case WM_PRODUCT_LIST: names.push_back("list " + std::to_string(sent.code)); break;
            case WM_DOWNLOAD_UPDATES: names.push_back("download"); break;
            default: names.push_back("other"); break;
            }
        }
        return names;
    }

    // Returns the first match only, so later messages of the same kind and code are not seen.
    const SentMessage* Find(MainWindowMessage message, WParam code) const
    {
        for (const SentMessage& sent : messages) {
            if (sent.Is(message, code)) {
                return &sent;
            }
        }
        return nullptr;
    }

    std::vector<SentMessage> messages;
};

using Names = std::vector<std::string>;

// A question that the selection dialog was asked.
struct Question {
    std::vector<ProductChoice> choices;
    // -1 marks a question not yet filled. The cases see 0 when asking about service offers and 1
    // when asking about products found on the plug.
    int32_t mode = -1;
};

// One plug task on the test's thread: a plug folder, the plugs attached, the service, the
// window recorded and the user's answer scripted.
class PlugTaskTest : public testing::Test {
protected:
    // The shared globals are cleared before g_plugRoot is set, so nothing left by another case is
    // seen. Put joins paths onto the root by plain concatenation, so the root ends with a slash.
    PlugTaskTest() : cwd_(dir_.path())
    {
        ResetShared();
        plugRoot_ = (dir_.path() / "PLUG").string() + "/";
        fs::create_directory(plugRoot_);
        g_plugRoot = plugRoot_;
        // Every case starts with one attached plug of serial SER1 on this folder, and the
        // service's paths are keyed on that serial.
        devices_.attached.push_back(MakePlug(plugRoot_, "SER1"));
    }
    ~PlugTaskTest() override { ResetShared(); }

    static void ResetShared()
    {
        g_plugRemoved = 0;
        g_selectedProductId = 0;
        g_plugRoot.clear();
        g_productList.clear();
        g_plugDevices.clear();
        g_plugFileList.clear();
        g_accessToken.Clear();
    }

    // A fresh task for the next case of a table; the plug folder and the service stay.
    void StartAgain()
    {
        // g_plugRoot is set again because ResetShared empties it. err.log is removed so LogLines
        // sees only this row's lines. The service keeps earlier routes, so each row answers its
        // own query.
        ResetShared();
        g_plugRoot = plugRoot_;
        window_.messages.clear();
        questions_.clear();
        fs::remove(dir_.path() / "err.log");
    }

    std::string Put(const std::string& pathOnPlug, const std::string& content)
    {
        WriteFile(plugRoot_ + pathOnPlug, content);
        return plugRoot_ + pathOnPlug;
    }
    void PutWindows() { Put("TarnVexWindows.exe", BuildPeWithVersion({1, 2, 3, 4})); }
    void PutTarnVex() { Put("Tools/TARNVex.exe", BuildPeWithVersion({9, 1, 0, 2})); }
    void PutUefi() { Put("EFI/Boot/brumdiag.efi", BuildUefiFileWithMarker(123, 3, 4)); }
    bool OnPlug(const std::string& pathOnPlug) const { return fs::exists(plugRoot_ + pathOnPlug); }

    void AnswerOffers(int status, const nlohmann::json& offers, const std::string& message = "")
    {
        service_.Answer(OffersPath("SER1"), ServiceAnswer(status, offers, message));
    }
    void AnswerUpdates(const std::string& query, int status, const nlohmann::json& entries,
                       const std::string& message = "", const std::string& serial = "SER1")
    {
        service_.Answer(UpdatesPath(serial, query), ServiceAnswer(status, entries, message));
    }

    // The user picks the choice of `type` as the dialog does: the first entry of that type.
    void ChooseType(int32_t type)
    {
        // Builds a new choice that copies only the type, FeatureValue and version of the first
        // entry of that type and sets the third field to 0. With no entry of that type it answers
        // none.
        answer_ = [type](const std::vector<ProductChoice>& choices) -> std::optional<ProductChoice> {
            for (const ProductChoice& choice : choices) {
                if (choice.productType == type) {
                    return ProductChoice{type, choice.FeatureValue, 0, choice.version};
                }
            }
            return std::nullopt;
        };
    }
    void Cancel()
    {
        answer_ = [](const std::vector<ProductChoice>&) { return std::optional<ProductChoice>(); };
    }

    void Run()
    {
        PlugTaskParams params;
        params.window = &window_;
        params.devices = &devices_;
        params.settings = &settings_;
        // A zero pause lets the worker go from sending the serial to scanning the plug without
        // waiting.
        params.serialPause = std::chrono::milliseconds(0);
        // Every question is recorded before it is answered. Without a scripted answer the user is
        // taken to have cancelled.
        params.selectProduct = [this](const std::vector<ProductChoice>& choices, int32_t mode) {
            questions_.push_back({choices, mode});
            return answer_ ? answer_(choices) : std::optional<ProductChoice>();
        };
        // A return of 0 is expected every time, whether or not the task sent a final status.
        EXPECT_EQ(PlugUpdateThread(std::move(params)), 0);
    }

    std::string Log() const
    {
        const fs::path log = dir_.path() / "err.log";
        return fs::exists(log) ? ReadFile(log) : std::string();
    }
    // The texts of the trace log's lines, in order, without their dates.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        const std::string log = Log();
        size_t start = 0;
        while (start < log.size()) {
            // Lines end in CRLF, and only the text after the first " - " is kept, so a date
            // followed by " - Exiting thread" gives "Exiting thread". A last line without CRLF is
            // taken whole, and the loop then stops.
            const size_t end = log.find("\r\n", start);
            const std::string line = log.substr(start, end - start);
            const size_t dash = line.find(" - ");
            lines.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
            start = end == std::string::npos ? log.size() : end + 2;
        }
        return lines;
    }
    std::optional<UpdateResult> FinalResult() const
    {
        // Only the first final-status message is read. None means the task ended without one, as
        // when the plug was removed.
        const SentMessage* final = window_.Find(WM_PLUG_STATUS, kStatusFinal);
        return final != nullptr ? final->result : std::nullopt;
    }
    std::vector<std::string> UpdateQueries() const
    {
        std::vector<std::string> queries;
        for (const std::string& path : MethodPaths(service_)) {
            const std::string prefix = "/api/GetUpdatesWithLicensesBySerial/-/";
            if (path.rfind(prefix, 0) == 0) {
                queries.push_back(path.substr(prefix.size()));
            }
        }
        return queries;
    }

    TempDir dir_;
    ScopedCurrentDir cwd_;
    std::string plugRoot_;
    // The list starts empty, and the constructor adds the plug.
    FakeDevices devices_{{}};
    FakeUpdateService service_;
    // Built from service_, which is declared above it and so already exists.
    ServiceSettings settings_ = service_.Settings();
    RecordingTarget window_;
    std::function<std::optional<ProductChoice>(const std::vector<ProductChoice>&)> answer_;
    std::vector<Question> questions_;
};

// Compares only type, FeatureValue and version, in order; the third field is not compared.
bool SameChoices(const std::vector<ProductChoice>& choices, const std::vector<ProductChoice>& expected)
{
    if (choices.size() != expected.size()) {
        return false;
    }
    for (size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].productType != expected[i].productType || choices[i].FeatureValue != expected[i].FeatureValue ||
            choices[i].version != expected[i].version) {
            return false;
        }
    }
    return true;
}

// --- A plug with products ---

TEST_F(PlugTaskTest, SingleProductGoesWithoutQuestionToAnAnswerWithoutUpdates)
{
    PutWindows();
    // The query names the type found and the version read from the file, then two empty fields and
    // FeatureValue 0.
    AnswerUpdates("512;1.2.3.4;;;0", 0, nlohmann::json::array({UpdateEntry(512, false)}), "All fine");

    Run();

    // One product on the plug means no question. The list messages come around the update request,
    // and there is no download since the entry has no update.
    EXPECT_EQ(window_.Names(), (Names{"status 2", "list 0", "status 3", "list 1", "status 7"}));
    EXPECT_EQ(window_.messages[0].serial, "SER1");
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(g_selectedProductId, 512);
    EXPECT_TRUE(OnPlug("TarnVexWindows.exe"));
    ASSERT_TRUE(FinalResult());
    EXPECT_EQ(FinalResult()->code, 0);
    EXPECT_EQ(FinalResult()->message, "All fine");
    // Only the exit line is logged on this path.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Exiting thread"}));
    EXPECT_EQ(g_plugFileList.size(), 1u);
}

TEST_F(PlugTaskTest, PairAloneCountsAsOneProductAndSendsBothInScanOrder)
{
    PutUefi();
    PutTarnVex();
    // Types 8 and 4096 on their own count as one product. The query holds both in the order the
    // scan found them, which puts 8 before 4096 here.
    AnswerUpdates("8;9.1.0.2;;;0;4096;3.4;;;0", 0, nlohmann::json::array());

    Run();

    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(g_selectedProductId, 8);
    EXPECT_EQ(UpdateQueries(), (std::vector<std::string>{"SER1/8;9.1.0.2;;;0;4096;3.4;;;0/"}));
    ASSERT_TRUE(FinalResult());
    EXPECT_EQ(FinalResult()->code, 0);
}

TEST_F(PlugTaskTest, ChoiceAmongPlugProductsKeepsTheChosenOneAndDeletesTheOthers)
{
    PutWindows();
    PutTarnVex();
    ChooseType(512);
    AnswerUpdates("512;1.2.3.4;;;0", 0, nlohmann::json::array({UpdateEntry(512, false)}));

    Run();

    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].mode, 1);
    // The choices keep the scan order and carry the versions read from the files.
    EXPECT_TRUE(SameChoices(questions_[0].choices, {{512, 0, 0, "1.2.3.4"}, {8, 0, 0, "9.1.0.2"}}));
    EXPECT_EQ(g_selectedProductId, 512);
    EXPECT_TRUE(OnPlug("TarnVexWindows.exe"));
    EXPECT_FALSE(OnPlug("Tools/TARNVex.exe"));
    // The record of the product not chosen stays; the window shows only the chosen type.
    EXPECT_EQ(g_productList.size(), 2u);
    ASSERT_TRUE(FinalResult());
    EXPECT_EQ(FinalResult()->code, 0);
}

TEST_F(PlugTaskTest, ChoosingThePairSendsTheUefiEntryThenItsPartner)
{
    PutWindows();
    PutTarnVex();
    PutUefi();
    ChooseType(4096);
    // Choosing 4096 puts its entry first and brings its partner 8 after it. Only the 512 file is
    // deleted.
    AnswerUpdates("4096;3.4;;;0;8;9.1.0.2;;;0", 0, nlohmann::json::array());

    Run();

    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].choices.size(), 3u);
    EXPECT_EQ(g_selectedProductId, 4096);
    EXPECT_EQ(UpdateQueries(), (std::vector<std::string>{"SER1/4096;3.4;;;0;8;9.1.0.2;;;0/"}));
    EXPECT_FALSE(OnPlug("TarnVexWindows.exe"));
    EXPECT_TRUE(OnPlug("Tools/TARNVex.exe"));
    EXPECT_TRUE(OnPlug("EFI/Boot/brumdiag.efi"));
}

TEST_F(PlugTaskTest, RefusedChoiceEndsTheTaskWithoutAskingTheService)
{
    PutWindows();
    PutTarnVex();
    Cancel();

    Run();

    // A cancelled choice goes straight to the final status with -3, with no list message and no
    // service request.
    EXPECT_EQ(window_.Names(), (Names{"status 2", "status 7"}));
    ASSERT_TRUE(FinalResult());
    EXPECT_EQ(FinalResult()->code, -3);
    EXPECT_EQ(FinalResult()->message, "Product not selected. Update failed.");
    EXPECT_TRUE(UpdateQueries().empty());
    EXPECT_TRUE(OnPlug("Tools/TARNVex.exe"));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Calling remove"}));
}

// --- A plug without products ---

TEST_F(PlugTaskTest, OffersTakenWithoutQuestionKeepTheAnswersOrder)
{
    struct Case {
        nlohmann::json offers;
        std::string query;
    };
    const std::vector<Case> cases = {
        {nlohmann::json::array({Offer(2048)}), "2048;;;;0"},
        {nlohmann::json::array({Offer(4096, 1), Offer(8)}), "4096;;;;1;8;;;;0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        StartAgain();
        g_selectedProductId = 77;
        AnswerOffers(0, c.offers);
        AnswerUpdates(c.query, 0, nlohmann::json::array());

        Run();

        EXPECT_TRUE(questions_.empty());
        // Status 8 follows the serial when the plug holds no product. Offers that are one type, or
        // exactly the pair, are sent without asking and in the service's order: 4096 with
        // FeatureValue 1 then 8 gives 4096;;;;1;8;;;;0.
        EXPECT_EQ(window_.Names(), (Names{"status 2", "status 8", "list 0", "status 3", "status 7"}));
        EXPECT_EQ(UpdateQueries().back(), "SER1/" + c.query + "/");
        EXPECT_EQ(g_selectedProductId, 77); // not the worker's to set on this road
        ASSERT_TRUE(FinalResult());
        EXPECT_EQ(FinalResult()->code, 0);
    }
    // Only the first line is checked, and it comes from the last row because StartAgain removed
    // the earlier log.
    EXPECT_EQ(LogLines().front(), "No products found on the plug");
}

TEST_F(PlugTaskTest, ChoiceAmongOffersSendsTheChosenOfferAlone)
{
    AnswerOffers(0, nlohmann::json::array({Offer(512, 3), Offer(8), Offer(4096, 1)}));
    ChooseType(4096);
    AnswerUpdates("4096;;;;1", 0, nlohmann::json::array());

    Run();

    ASSERT_EQ(questions_.size(), 1u);
    // The offers carry no version. Only the chosen one is sent, with its version field empty.
    EXPECT_EQ(questions_[0].mode, 0);
    EXPECT_TRUE(SameChoices(questions_[0].choices, {{512, 3, 0, ""}, {8, 0, 0, ""}, {4096, 1, 0, ""}}));
    EXPECT_EQ(UpdateQueries(), (std::vector<std::string>{"SER1/4096;;;;1/"}));
}

TEST_F(PlugTaskTest, TwoOffersThatAreNotThePairGoToTheUser)
{
    AnswerOffers(0, nlohmann::json::array({Offer(512), Offer(2048)}));
    ChooseType(2048);
    AnswerUpdates("2048;;;;0", 0, nlohmann::json::array());

    Run();

    ASSERT_EQ(questions_.size(), 1u);
    // Two offers that are not 4096 with 8 need the user, and only the chosen one is queried.
    EXPECT_EQ(UpdateQueries(), (std::vector<std::string>{"SER1/2048;;;;0/"}));
}

TEST_F(PlugTaskTest, NoOfferEndsTheTaskOrAsksByStatus)
{
    struct Case {
        int status;
        bool asked;
    };
    for (const Case c : {Case{0, false}, Case{16, true}}) {
        SCOPED_TRACE(c.status);
        StartAgain();
        AnswerOffers(c.status, nlohmann::json::array());
        Cancel();

        Run();

        // With status 0 and no offers the task ends without asking. With status 16 the dialog
        // opens on an empty list, and the cancel gives the not-selected message instead.
        ASSERT_EQ(questions_.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_TRUE(questions_[0].choices.empty());
        }
        ASSERT_TRUE(FinalResult());
        EXPECT_EQ(FinalResult()->code, -3);
        EXPECT_EQ(FinalResult()->message,
                  c.asked ? "Product not selected. Update failed." : "No product found. Update failed.");
        EXPECT_EQ(LogLines(), (std::vector<std::string>{"No products found on the plug", "Calling remove"}));
        EXPECT_TRUE(UpdateQueries().empty());
    }
}

TEST_F(PlugTaskTest, FailedOffersRequestEndsWithItsStatusAndMessage)
{
    // A nonzero status with a null list ends the task with that status as its code and the
    // service's message, which is also logged.
    AnswerOffers(3, nullptr, "Plug is blocked");

    Run();

    ASSERT_TRUE(FinalResult());
    EXPECT_EQ(FinalResult()->code, 3);
    EXPECT_EQ(FinalResult()->message, "Plug is blocked");
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"No products found on the plug", "Plug is blocked", "Calling remove"}));
}

TEST_F(PlugTaskTest, UnreachableOffersRequestEndsWithMinusOne)
{
    // No answer for the offers: the call fails.
    Run();

    // With no answer route the result is code -1 and a fixed connection text.
    ASSERT_TRUE(FinalResult());
    EXPECT_EQ(FinalResult()->code, -1);
    EXPECT_EQ(FinalResult()->message, "Could not connect to server");
}

// --- The update request and its answer ---

TEST_F(PlugTaskTest, FailedUpdateRequestEndsWithMinusOneAndItsText)
{
    struct Case {
        std::string answer; // empty: no route, the call fails
        std::string logLine;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "Could not connect to server", "Could not connect to server"},
        {R"({"AdditionalData":null,"ExtensionData":{},"Message":"Object reference not set to an instance of an object."})",
         "Getting updates failed", "Error occcoured while getting updates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        StartAgain();
        PutWindows();
        // The empty answer is served with 404. The other is a 200 whose body lacks the usual
        // envelope. Both end with code -1, each with its own log line and text.
        service_.Answer(UpdatesPath("SER1", "512;1.2.3.4;;;0"), c.answer, c.answer.empty() ? 404 : 200);

        Run();

        ASSERT_TRUE(FinalResult());
        EXPECT_EQ(FinalResult()->code, -1);
        EXPECT_EQ(FinalResult()->message, c.message);
        EXPECT_EQ(LogLines(), (std::vector<std::string>{c.logLine, "Exiting thread"}));
    }
}

TEST_F(PlugTaskTest, FailureStatusEndsWithTheServicesStatusAndMessage)
{
    PutWindows();
    AnswerUpdates("512;1.2.3.4;;;0", 5, nlohmann::json::array({UpdateEntry(512, true)}), "Licence expired");

    Run();

    // Status 5 ends right after the request, with no list update and no download.
    EXPECT_EQ(window_.Names(), (Names{"status 2", "list 0", "status 3", "status 7"}));
    ASSERT_TRUE(FinalResult());
    EXPECT_EQ(FinalResult()->code, 5);
    EXPECT_EQ(FinalResult()->message, "Licence expired");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Calling remove", "Exiting thread"}));
    EXPECT_TRUE(g_productList.front().AllowedVersion.empty());
}

TEST_F(PlugTaskTest, ProductThePlugLacksIsAddedAndTheDownloadsHandedOver)
{
    PutWindows();
    nlohmann::json added = UpdateEntry(2048, true, "3.0.1.2");
    added["ErrorCode"] = 4;
    added["ErrorMessage"] = "ignored";
    added["FeatureValue"] = 1;
    // Status 12 with an update available leads to the download hand-over. The 2048 entry has no
    // plug record, so one is added.
    AnswerUpdates("512;1.2.3.4;;;0", 12, nlohmann::json::array({UpdateEntry(512, false), added}), "Partly");

    Run();

    EXPECT_EQ(window_.Names(), (Names{"status 2", "list 0", "status 3", "list 1", "list 4", "status 4", "download"}));
    const SentMessage& list4 = window_.messages[4];
    ASSERT_TRUE(list4.record);
    EXPECT_EQ(list4.record->productId, "2048");
    EXPECT_EQ(list4.record->displayName, "Vastrel Windows");
    EXPECT_EQ(list4.record->installedVersion, "--");
    EXPECT_FALSE(list4.record->exeFound);
    // The added record clears ErrorCode and ErrorMessage even though the entry set them, shows
    // "--" as the version, and takes the serial and root from the plug.
    EXPECT_EQ(list4.record->ErrorCode, 0);
    EXPECT_EQ(list4.record->ErrorMessage, "");
    EXPECT_EQ(list4.record->serial, "SER1");
    EXPECT_EQ(list4.record->plugRoot, plugRoot_);
    EXPECT_EQ(list4.record->AllowedVersion, "3.0.1.2");
    EXPECT_EQ(list4.record->FilePath, "https://files.example/p2048/");
    EXPECT_EQ(list4.record->FileName, "FileList.txt");
    EXPECT_EQ(list4.record->UpdateAvailable, 1);
    EXPECT_EQ(list4.record->FeatureValue, 1);
    EXPECT_EQ(g_productList.back().productId, "2048");

    const SentMessage& handOver = window_.messages.back();
    ASSERT_TRUE(handOver.result);
    EXPECT_EQ(handOver.result->code, 12);
    EXPECT_EQ(handOver.result->message, "Partly");
    // The hand-over carries the address of g_plugRemoved itself, not a copy of its value.
    EXPECT_EQ(handOver.stopFlag, &g_plugRemoved);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Add new product", "Download", "Exiting thread"}));
}

TEST_F(PlugTaskTest, SecondPlugsVolumeArrivingDropsTheFirstRecord)
{
    // push_front puts another plug before SER1. Only SER1's volume is the plug folder, so the task
    // takes SER1 and g_plugDevices keeps one record.
    devices_.attached.push_front(MakePlug((dir_.path() / "OTHER").string() + "/", "FIRST"));
    PutWindows();
    AnswerUpdates("512;1.2.3.4;;;0", 0, nlohmann::json::array({UpdateEntry(2048, false)}), "", "SER1");

    Run();

    EXPECT_EQ(window_.messages[0].serial, "SER1");
    ASSERT_EQ(g_plugDevices.size(), 1u);
    EXPECT_EQ(g_plugDevices.front().serial, "SER1");
    EXPECT_EQ(g_productList.back().serial, "SER1");
    EXPECT_EQ(UpdateQueries(), (std::vector<std::string>{"SER1/512;1.2.3.4;;;0/"}));
}

TEST_F(PlugTaskTest, VolumeOfNoRecognisedPlugEndsWithStatus10)
{
    struct Case {
        PlugDeviceList attached;
        std::string logLine;
    };
    const std::vector<Case> cases = {
        {{MakePlug((dir_.path() / "OTHER").string() + "/", "FIRST"), MakePlug("", "NOVOLUME")}, "Exiting thread"},
        {{}, "Device node empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        StartAgain();
        devices_.attached = c.attached;

        Run();

        EXPECT_EQ(window_.Names(), (Names{"status 10"}));
        EXPECT_EQ(LogLines(), (std::vector<std::string>{c.logLine}));
        EXPECT_TRUE(g_plugDevices.empty());
        EXPECT_TRUE(MethodPaths(service_).empty());
    }
}

// --- The plug removed ---

TEST_F(PlugTaskTest, PlugRemovedWhileTheDialogIsOpenEndsWithoutFinalStatus)
{
    PutWindows();
    PutTarnVex();
    // The removal comes while the choice is open, so no final status is sent and the flag is back
    // at 0 when the thread ends.
    answer_ = [](const std::vector<ProductChoice>&) {
        g_plugRemoved = 1;
        return std::optional<ProductChoice>();
    };

    Run();

    EXPECT_EQ(window_.Names(), (Names{"status 2"}));
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Calling remove", "USB removed flag set"}));
}

// The user chooses after the plug has gone: nothing on whatever is mounted there now is deleted.
TEST_F(PlugTaskTest, AChoiceMadeAfterThePlugHasGoneDeletesNothing)
{
    PutWindows();
    PutTarnVex();
    answer_ = [](const std::vector<ProductChoice>&) {
        g_plugRemoved = 1;
        // Even though a valid choice is returned, the set flag means no file is deleted and
        // nothing is asked of the service.
        return std::optional<ProductChoice>(ProductChoice{512, 0, 0, "1.2.3.4"});
    };

    Run();

    EXPECT_TRUE(OnPlug("TarnVexWindows.exe"));
    EXPECT_TRUE(OnPlug("Tools/TARNVex.exe"));
    EXPECT_EQ(window_.Names(), (Names{"status 2"}));
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_TRUE(MethodPaths(service_).empty());
}

TEST_F(PlugTaskTest, NobodyIsAskedOnceThePlugHasGone)
{
    // The flag comes while the offers request runs: a removal, or a close of the window.
    service_.Answer(OffersPath("SER1"), [](const httplib::Request&, httplib::Response& r) {
        // Setting the flag in the server's handler sets it while the worker waits on the request.
        g_plugRemoved = 1;
        r.set_content(ServiceAnswer(0, nlohmann::json::array({Offer(512), Offer(2048)})), "application/json");
    });

    Run();

    // The two offers would need a question, but none is asked and nothing follows status 8.
    EXPECT_TRUE(questions_.empty());
    EXPECT_EQ(window_.Names(), (Names{"status 2", "status 8"}));
    EXPECT_EQ(g_plugRemoved, 0);
}

TEST_F(PlugTaskTest, PlugRemovedWhileTheUpdateRequestRunsEndsWithoutFinalStatus)
{
    PutWindows();
    service_.Answer(UpdatesPath("SER1", "512;1.2.3.4;;;0"), [](const httplib::Request&, httplib::Response& r) {
        g_plugRemoved = 1;
        r.set_content(ServiceAnswer(0, nlohmann::json::array({UpdateEntry(512, true)})), "application/json");
    });

    Run();

    // The task stops after status 3. There is no list update and no final status, and
    // AllowedVersion stays empty because the answer is not applied.
    EXPECT_EQ(window_.Names(), (Names{"status 2", "list 0", "status 3"}));
    EXPECT_EQ(g_plugRemoved, 0);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"USB removed flag set"}));
    EXPECT_TRUE(g_productList.front().AllowedVersion.empty());
}

TEST_F(PlugTaskTest, PlugRemovedDuringThePauseStopsBeforeTheScan)
{
    PutWindows();
    // The window's handler of the serial is where a removal lands in this test.
    struct RemovingTarget : RecordingTarget {
        LResult Send(MainWindowMessage message, WParam wParam, MessagePayload payload) override
        {
            // The flag is set on every message, so it is already set once the serial status has
            // been sent, and nothing is scanned.
            g_plugRemoved = 1;
            return RecordingTarget::Send(message, wParam, std::move(payload));
        }
    } removing;
    // No selectProduct is given, since the task stops before it could ask.
    PlugTaskParams params;
    params.window = &removing;
    params.devices = &devices_;
    params.settings = &settings_;
    params.serialPause = std::chrono::milliseconds(0);

    PlugUpdateThread(std::move(params));

    EXPECT_EQ(removing.Names(), (Names{"status 2"}));
    EXPECT_TRUE(g_plugFileList.empty());
    EXPECT_TRUE(g_productList.empty());
    EXPECT_EQ(g_plugRemoved, 0);
}

// --- The parts ---

TEST(ApplyUpdateEntry, UpdatesTheFirstRecordOfTheTypeWithTheWholeEntry)
{
    ProductList products;
    ProductRecord onPlug;
    onPlug.exeFound = true;
    onPlug.displayName = "Tarn-Vex Windows";
    onPlug.installedVersion = "1.2.3.4";
    onPlug.productId = "512";
    onPlug.serial = "SER1";
    onPlug.plugRoot = "/media/PLUG/";
    products.push_back(onPlug);
    const PlugDevice plug = MakePlug("/media/PLUG/", "SER1");

    ProductUpdateInfo entry;
    entry.ID = 512;
    entry.AllowedVersion = "2.0.0.0";
    entry.FilePath = "https://files.example/512/";
    entry.FileName = "FileList.txt";
    entry.UpdateAvailable = true;
    entry.ErrorCode = 0x10009; // the record keeps the low 16 bits
    entry.ErrorMessage = "Renew soon";
    entry.AdditionalFiles = "https://files.example/512/extra/";
    entry.FeatureValue = 3;

    // The entry's ID matches the record's productId "512" as text, so that record is updated in
    // place and nothing is added.
    const AppliedUpdate applied = ApplyUpdateEntry(entry, products, plug);

    ASSERT_FALSE(applied.added);
    ASSERT_EQ(applied.record, &products.front());
    const ProductRecord& record = products.front();
    // The display name is replaced, while the fields read from the plug keep their values.
    EXPECT_EQ(record.displayName, "Tarn-Vex Windows + UEFI Integration + Tests");
    EXPECT_EQ(record.AllowedVersion, "2.0.0.0");
    EXPECT_EQ(record.FilePath, "https://files.example/512/");
    EXPECT_EQ(record.FileName, "FileList.txt");
    EXPECT_EQ(record.UpdateAvailable, 1);
    // 0x10009 is 65545. Its low 16 bits are 0x0009, so the record keeps 9.
    EXPECT_EQ(record.ErrorCode, 9);
    EXPECT_EQ(record.ErrorMessage, "Renew soon");
    EXPECT_EQ(record.AdditionalFiles, "https://files.example/512/extra/");
    EXPECT_EQ(record.FeatureValue, 3);
    EXPECT_TRUE(record.exeFound);
    EXPECT_EQ(record.installedVersion, "1.2.3.4");
    EXPECT_EQ(record.productId, "512");

    // A later entry of the same type finds the same record, also one that an entry added.
    entry.UpdateAvailable = false;
    // The same type finds the same record again; this call's false UpdateAvailable becomes the 0
    // checked at the end.
    EXPECT_EQ(ApplyUpdateEntry(entry, products, plug).record, &products.front());
    entry.ID = 8;
    // Type 8 has no record, so the first call adds one and the second finds that added record,
    // which leaves two in the list.
    const AppliedUpdate first = ApplyUpdateEntry(entry, products, plug);
    const AppliedUpdate second = ApplyUpdateEntry(entry, products, plug);
    EXPECT_TRUE(first.added);
    EXPECT_FALSE(second.added);
    EXPECT_EQ(second.record, first.record);
    EXPECT_EQ(products.size(), 2u);
    EXPECT_EQ(products.front().UpdateAvailable, 0);
}

TEST(ProductQuery, OffersTakenWithoutAskingAreOneOrExactlyThePair)
{
    struct Case {
        std::vector<int32_t> types;
        bool taken;
    };
    // Taken without asking: one offer of any type, or exactly 8 and 4096 in either order. Two 8s,
    // other pairs, three offers or none go to the user.
    const std::vector<Case> cases = {
        {{512}, true},       {{8}, true},         {{4096, 8}, true},      {{8, 4096}, true},
        {{8, 8}, false},     {{512, 2048}, false}, {{512, 8, 4096}, false}, {{}, false},
    };
    for (const Case& c : cases) {
        std::vector<ProductChoice> offers;
        for (const int32_t type : c.types) {
            offers.push_back(ProductChoice{type, 0, 0, ""});
        }
        EXPECT_EQ(TakeOffersWithoutAsking(offers), c.taken) << testing::PrintToString(c.types);
    }
}

TEST(ProductQuery, ChosenPairTypeBringsTheFirstEntryOfItsPartner)
{
    const std::vector<ProductChoice> choices = {
        {512, 0, 0, "1.0.0.0"}, {8, 0, 0, "8.0.0.1"}, {4096, 1, 0, "4.1"}, {8, 2, 0, "8.0.0.2"}};
    EXPECT_EQ(QueryOfChosenPlugProduct({4096, 1, 0, "4.1"}, choices), "4096;4.1;;;1;8;8.0.0.1;;;0");
    EXPECT_EQ(QueryOfChosenPlugProduct({8, 0, 0, "8.0.0.1"}, choices), "8;8.0.0.1;;;0;4096;4.1;;;1");
    EXPECT_EQ(QueryOfChosenPlugProduct({512, 0, 0, "1.0.0.0"}, choices), "512;1.0.0.0;;;0");
    // With no 4096 among the choices, the chosen 8 is sent alone.
    EXPECT_EQ(QueryOfChosenPlugProduct({8, 0, 0, "8.0.0.1"}, {{8, 0, 0, "8.0.0.1"}, {512, 0, 0, "1"}}),
              "8;8.0.0.1;;;0");
}

} // namespace
