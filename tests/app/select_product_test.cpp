/*
 * Tests the product selection dialog and RunSelectProduct: which choices get a radio button and
 * with what caption, how the buttons are laid out and hit, the group box title and colours, what
 * OK, Cancel, Escape and closing leave in selectedChoice, and which thread shows the dialog.
 * Because the dialog is modal, a test schedules its answer with WhenModal before calling exec, and
 * MessageBoxes records and accepts every message box raised meanwhile. SetUpDialog points the
 * dialog at the fixture's choices and calls OnInitDialog directly, so buttons can be inspected
 * without showing it.
 */
#include "app/select_product.h"
#include "main_window_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Calls `act` once a modal widget of type T is the active one; the dialogs under test are modal, so
// this is how a test answers them. The wait ends early when `context` goes away.
template <class T>
void WhenModal(std::function<void(T*)> act, QObject* context = qApp)
{
    // Retries every millisecond until a modal widget of type T is active, then acts once and
    // stops; the timer is bound to context, so destroying context drops the pending retry and ends
    // the chain.
    QTimer::singleShot(1, context, [act, context] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget()))
            act(widget);
        else
            WhenModal<T>(act, context);
    });
}

// Returns the dialog button whose "controlId" property equals id, or null when there is none.
QPushButton* ControlButton(const QDialog& dialog, int id)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->property("controlId").toInt() == id)
            return button;
    return nullptr;
}

QGroupBox* GroupBox(const QDialog& dialog)
{
    return dialog.findChild<QGroupBox*>();
}

std::vector<std::string> Captions(const CSelectProduct& dialog)
{
    std::vector<std::string> captions;
    for (const QRadioButton* button : dialog.productButtons())
        captions.push_back(button->text().toStdString());
    return captions;
}

// A choice counts as cleared when every field is zero or empty, which is what a refused dialog
// leaves behind.
bool IsCleared(const ProductChoice& choice)
{
    return choice.productType == 0 && choice.FeatureValue == 0 && choice.Count == 0 && choice.version.empty();
}

// Every message box that opens is recorded and closed.
struct MessageBoxes {
    MessageBoxes() { Watch(); }
    void Watch()
    {
        WhenModal<QMessageBox>(
            [this](QMessageBox* box) {
                texts.push_back(box->text().toStdString());
                captions.push_back(box->windowTitle().toStdString());
                icons.push_back(box->icon());
                box->accept();
                // Rearms after each box so later boxes are caught too; the watch is bound to
                // `watching`, so it ends with this object.
                Watch();
            },
            &watching);
    }
    QObject watching;
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    std::vector<QMessageBox::Icon> icons;
};

class SelectProductTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }

    // Calling it again reruns OnInitDialog on the same dialog, which
    // ReinitialisingReplacesTheButtons relies on.
    void SetUpDialog(std::vector<ProductChoice> entries, int32_t mode = 0)
    {
        choices = std::move(entries);
        dialog.choices = &choices;
        dialog.selectionMode = mode;
        dialog.OnInitDialog();
    }

    std::vector<ProductChoice> choices;
    CSelectProduct dialog;
};

const std::string kJoined = "Tarn-Vex UEFI / Tarn-Vex";
const std::string kAllTarnVexWindows =
    "Tarn-Vex Windows + UEFI Integration + Tests + UEFI Tools Support + Notused + Beta Features";

// Entries are given as type, feature value, count and version, the order the expectations below
// read them in.
struct ChoiceCase {
    const char* name;
    std::vector<ProductChoice> choices;
    std::vector<std::string> captions;
    std::size_t pick; // index of the button to check
    ProductChoice expected;
};

// Names each case by its name field in test output.
void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

class SelectProductChoiceTest : public SelectProductTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Count is expected to come back 0 even when the chosen entry had 3, as in the first case.
TEST_P(SelectProductChoiceTest, ButtonsAndChosenProduct)
{
    const ChoiceCase& c = GetParam();
    SetUpDialog(c.choices);
    ASSERT_EQ(Captions(dialog), c.captions);

    dialog.productButtons()[c.pick]->setChecked(true);
    dialog.OnBnClickedOk();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedChoice.productType, c.expected.productType);
    EXPECT_EQ(dialog.selectedChoice.FeatureValue, c.expected.FeatureValue);
    EXPECT_EQ(dialog.selectedChoice.version, c.expected.version);
    EXPECT_EQ(dialog.selectedChoice.Count, 0);
}

// In the pair cases the 8 and 4096 entries share one button captioned with both names, whichever
// comes first, and picking it yields the 4096 entry with its feature value and version; "+
// Virtual" appears only when the 4096 entry has feature value 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectProductChoiceTest,
    ::testing::Values(
        ChoiceCase{"PairAfterOtherProductJoinsNamesAndYieldsUefi",
                   {{2048, 0, 3, ""}, {8, 0, 3, "2.0"}, {4096, 1, 3, "7.2"}},
                   {"Vastrel Windows", kJoined + " + Virtual"}, 1, {4096, 1, 0, "7.2"}},
        ChoiceCase{"PairWithoutVirtualFeature",
                   {{2048, 0, 0, ""}, {8, 0, 0, ""}, {4096, 0, 0, ""}},
                   {"Vastrel Windows", kJoined}, 0, {2048, 0, 0, ""}},
        ChoiceCase{"PairNamedFromLaterEntryOfTypeEight",
                   {{512, 0, 0, ""}, {4096, 1, 0, "7.2"}, {8, 0, 0, "2.0"}},
                   {"Tarn-Vex Windows", kJoined}, 1, {4096, 1, 0, "7.2"}},
        ChoiceCase{"SingleTarnVex", {{8, 0, 0, "2.0"}}, {"Tarn-Vex"}, 0, {8, 0, 0, "2.0"}},
        ChoiceCase{"SingleVirtualUefi", {{4096, 1, 0, ""}}, {"Tarn-Vex UEFI + Virtual"}, 0, {4096, 1, 0, ""}},
        ChoiceCase{"FeatureSuffixesStillGiveTheirType",
                   {{512, 5, 0, "3.1.0.5"}}, {"Tarn-Vex Windows + UEFI Integration + UEFI Tools Support"}, 0,
                   {512, 5, 0, "3.1.0.5"}},
        // Entries of a type without a name get no button: the user could not tell what they pick.
        ChoiceCase{"UnnamedTypeGetsNoButton", {{7, 0, 0, ""}, {2048, 0, 0, "3.0"}}, {"Vastrel Windows"}, 0,
                   {2048, 0, 0, "3.0"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST_F(SelectProductTest, ButtonsGetIdsAndRowsTwentyFivePixelsApart)
{
    // Four entries give three buttons because 8 and 4096 share one.
    SetUpDialog({{512, 0, 0, ""}, {2048, 0, 0, ""}, {8, 0, 0, ""}, {4096, 0, 0, ""}});

    const auto& buttons = dialog.productButtons();
    ASSERT_EQ(buttons.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->property("controlId").toInt(), 2000 + i);
        EXPECT_EQ(buttons[i]->geometry(), QRect(25, 25 * (i + 1), dialog.width() - 50, 30));
        EXPECT_FALSE(buttons[i]->isChecked());
    }
    EXPECT_EQ(GroupBox(dialog)->geometry().topLeft(), QPoint(12, 0));
    // In this test and the next the group box reaches 15 px below the lowest button: 75 + 30 + 15
    // = 120, and 50 + 30 + 15 = 95.
    EXPECT_EQ(GroupBox(dialog)->height(), 120);
}

TEST_F(SelectProductTest, LongCaptionMakesTallRowThatOverlapsTheNext)
{
    // A caption over 75 characters makes its row 55 tall instead of 30, yet the next row still
    // starts only 25 below, so the rows overlap.
    ASSERT_GT(kAllTarnVexWindows.size(), 75u);
    SetUpDialog({{512, 31, 0, ""}, {2048, 0, 0, ""}});
    const auto& buttons = dialog.productButtons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text().toStdString(), kAllTarnVexWindows);
    EXPECT_EQ(buttons[0]->geometry(), QRect(25, 25, dialog.width() - 50, 55));
    EXPECT_EQ(buttons[1]->geometry(), QRect(25, 50, dialog.width() - 50, 30));
    EXPECT_EQ(GroupBox(dialog)->height(), 95);

    // With the tall row last its bottom is 105, so the group box grows to 120 instead of 95.
    SetUpDialog({{2048, 0, 0, ""}, {512, 31, 0, ""}});
    ASSERT_EQ(dialog.productButtons().size(), 2u);
    EXPECT_EQ(dialog.productButtons()[1]->geometry(), QRect(25, 50, dialog.width() - 50, 55));
    EXPECT_EQ(GroupBox(dialog)->height(), 120);
}

// A click where a row draws its circle, or on its caption's first line, ticks that row's product,
// also when the row is a tall one that the next row overlaps.
TEST_F(SelectProductTest, TheCircleAndFirstLineOfEveryRowTickItsOwnProduct)
{
    // Puts the tall row between two ordinary ones, so the third row overlaps the lower part of the
    // second.
    SetUpDialog({{2048, 0, 0, ""}, {512, 31, 0, ""}, {8, 0, 0, ""}});
    dialog.show();
    const auto& buttons = dialog.productButtons();
    ASSERT_EQ(buttons.size(), 3u);
    ASSERT_EQ(buttons[1]->height(), 55);
    for (size_t row = 0; row < buttons.size(); ++row) {
        QRadioButton* own = buttons[row];
        const QRect firstLine = ProductButtonFirstLine(*own);
        // Each row is clicked at its indicator's centre, its first line's centre and 5 px in from
        // that line's left edge.
        for (const QPoint& point : {ProductButtonIndicator(*own).center(), firstLine.center(),
                                    QPoint(firstLine.left() + 5, firstLine.center().y())}) {
            SCOPED_TRACE(testing::Message() << "row " << row << " at " << point.x() << "," << point.y());
            const QPoint inDialog = own->mapTo(&dialog, point);
            // childAt returns the topmost widget under the point, so an overlapping later row
            // would show up here as the hit.
            QWidget* hit = dialog.childAt(inDialog);
            ASSERT_NE(hit, nullptr);
            const QPoint local = hit->mapFrom(&dialog, inDialog);
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent event(type, local, hit->mapToGlobal(local), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(hit, &event);
            }
            EXPECT_EQ(hit, own);
            EXPECT_TRUE(own->isChecked());
            // Each entry here has its own button, so row index and choice index match.
            dialog.OnBnClickedOk();
            EXPECT_EQ(dialog.selectedChoice.productType, choices[row].productType);
        }
    }
}

TEST_F(SelectProductTest, ReinitialisingReplacesTheButtons)
{
    SetUpDialog({{512, 0, 0, ""}, {2048, 0, 0, ""}});
    SetUpDialog({{8, 0, 0, ""}});
    EXPECT_EQ(Captions(dialog), std::vector<std::string>{"Tarn-Vex"});
    // Only one radio button is left as a child, so the old buttons are removed rather than hidden,
    // and ids restart at 2000.
    EXPECT_EQ(dialog.findChildren<QRadioButton*>().size(), 1);
    EXPECT_EQ(dialog.productButtons()[0]->property("controlId").toInt(), 2000);
}

TEST_F(SelectProductTest, GroupBoxTextFollowsSelectionMode)
{
    SetUpDialog({{512, 0, 0, ""}}, 0);
    EXPECT_EQ(GroupBox(dialog)->title(), "Please select the product to add to the plug");
    SetUpDialog({{512, 0, 0, ""}}, 1);
    EXPECT_EQ(GroupBox(dialog)->title(), "Multiple products found on the plug, please select the product to update");
}

TEST_F(SelectProductTest, WhiteBackgroundAndNavyText)
{
    SetUpDialog({{512, 0, 0, ""}});
    EXPECT_TRUE(dialog.autoFillBackground());
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(GroupBox(dialog)->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_EQ(dialog.productButtons()[0]->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    const QImage painted = dialog.grab().toImage();
    // The painted pixel near the bottom-left corner must also be white, not only the palette
    // entry.
    EXPECT_EQ(painted.pixelColor(1, painted.height() - 2), QColor(Qt::white));
}

TEST_F(SelectProductTest, EmptyListHasNoButtonsAndOkOnlyComplains)
{
    SetUpDialog({});
    MessageBoxes boxes;
    EXPECT_TRUE(dialog.productButtons().empty());
    // No buttons leave the group box with height 0.
    EXPECT_EQ(GroupBox(dialog)->height(), 0);

    WhenModal<CSelectProduct>([](CSelectProduct* shown) {
        ControlButton(*shown, kSelectProductOk)->click();
        ControlButton(*shown, kSelectProductOk)->click();
        ControlButton(*shown, kSelectProductCancel)->click();
    });
    // Each OK with nothing to pick raises "Product not selected" and keeps the dialog open; only
    // Cancel ends exec, with Rejected.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Product not selected", "Product not selected"}));
}

TEST_F(SelectProductTest, OkWithNothingCheckedComplainsOnceThenAcceptsTheChoice)
{
    choices = {{2048, 0, 0, "3.0"}, {512, 2, 0, "9.1"}};
    // OnInitDialog is not called here; the buttons exist once exec shows the dialog.
    dialog.choices = &choices;
    MessageBoxes boxes;
    WhenModal<CSelectProduct>([](CSelectProduct* shown) {
        ControlButton(*shown, kSelectProductOk)->click();
        // The first OK, with nothing checked, must leave the dialog open.
        EXPECT_TRUE(shown->isVisible());
        shown->productButtons()[1]->click();
        ControlButton(*shown, kSelectProductOk)->click();
    });

    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Product not selected"});
    EXPECT_EQ(boxes.captions, std::vector<std::string>{"Kestrovane"});
    EXPECT_EQ(boxes.icons, std::vector<QMessageBox::Icon>{QMessageBox::Critical});
    EXPECT_EQ(dialog.selectedChoice.productType, 512);
    EXPECT_EQ(dialog.selectedChoice.FeatureValue, 2);
    EXPECT_EQ(dialog.selectedChoice.version, "9.1");
}

// Cancel, Escape and the close box all refuse, and leave no earlier choice behind.
TEST_F(SelectProductTest, EveryWayOutButOkRefuses)
{
    const std::vector<std::function<void(CSelectProduct*)>> ways = {
        [](CSelectProduct* shown) { ControlButton(*shown, kSelectProductCancel)->click(); },
        [](CSelectProduct* shown) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(shown, &escape);
        },
        [](CSelectProduct* shown) { shown->close(); },
    };
    choices = {{512, 1, 0, "9.1"}};
    dialog.choices = &choices;
    for (const auto& leave : ways) {
        // An earlier choice is preset before each way out, and a button is clicked, so the cleared
        // result shows that refusing resets the choice.
        dialog.selectedChoice = {512, 1, 0, "9.1"};
        WhenModal<CSelectProduct>([leave](CSelectProduct* shown) {
            shown->productButtons()[0]->click();
            leave(shown);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_TRUE(IsCleared(dialog.selectedChoice));
    }
}

// RunSelectProduct called from a worker thread must show the dialog on the interface thread and
// block until it is answered. The main thread runs a local event loop so the dialog can open and
// be answered there; button 1 is the 8 and 4096 pair, which yields the 4096 entry, and mode 1
// gives the update title.
TEST(RunSelectProductTest, WorkerThreadWaitsForTheChoiceMadeOnTheInterfaceThread)
{
    TestApplication();
    const std::vector<ProductChoice> choices = {{512, 0, 0, "3.1.0.5"}, {8, 0, 0, "2.0"}, {4096, 1, 0, "7.2"}};
    QThread* const uiThread = QThread::currentThread();
    QThread* dialogThread = nullptr;
    QString groupText;
    WhenModal<CSelectProduct>([&](CSelectProduct* shown) {
        dialogThread = shown->thread();
        groupText = shown->findChild<QGroupBox*>()->title();
        shown->productButtons()[1]->click();
        ControlButton(*shown, kSelectProductOk)->click();
    });

    QEventLoop loop;
    SelectProductOutcome outcome;
    std::thread worker([&] {
        outcome = RunSelectProduct(choices, 1);
        // Queued so that quit runs on the loop's thread once the worker has its outcome.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();

    EXPECT_EQ(dialogThread, uiThread);
    EXPECT_EQ(groupText, "Multiple products found on the plug, please select the product to update");
    EXPECT_EQ(outcome.result, QDialog::Accepted);
    EXPECT_EQ(outcome.selectedChoice.productType, 4096);
    EXPECT_EQ(outcome.selectedChoice.FeatureValue, 1);
    EXPECT_EQ(outcome.selectedChoice.version, "7.2");
}

// On the interface thread no extra event loop is needed; cancelling yields Rejected and a cleared
// choice.
TEST(RunSelectProductTest, OnTheInterfaceThreadRunsDirectly)
{
    TestApplication();
    WhenModal<CSelectProduct>([](CSelectProduct* shown) {
        EXPECT_EQ(shown->findChild<QGroupBox*>()->title(), "Please select the product to add to the plug");
        ControlButton(*shown, kSelectProductCancel)->click();
    });
    const SelectProductOutcome outcome = RunSelectProduct({{2048, 0, 0, ""}}, 0);
    EXPECT_EQ(outcome.result, QDialog::Rejected);
    EXPECT_TRUE(IsCleared(outcome.selectedChoice));
}

} // namespace
