/*
 * Drives the main window's product table through WM_PRODUCT_LIST messages and reads back what each
 * row shows. ProductListTest fills g_productList as a scan would, sets g_selectedProductId, sends
 * an action with an optional record, and compares the four visible columns of every row. The tests
 * cover adding the chosen products, applying update answers and written updates to the matching
 * row, appending offered products, finding rows by id text, and an action the handler does not act
 * on.
 */
#include "main_window_fixture.h"
#include "product_fixture.h"

#include "app/window_state.h"
#include "plug/products.h"

#include <QTableWidget>

#include <string>
#include <vector>

namespace {

class ProductListTest : public MainWindowTest {
protected:
    using Row = std::vector<std::string>; // product, version, update, id

    // Reads every row as its product, version, update and id texts, in table order, so a whole
    // table can be compared in one expectation.
    std::vector<Row> Rows()
    {
        std::vector<Row> rows;
        for (int row = 0; row < ProductList()->rowCount(); ++row) {
            rows.push_back({window().RowText(row, kColumnProduct), window().RowText(row, kColumnVersion),
                            window().RowText(row, kColumnUpdate), window().RowText(row, kColumnId)});
        }
        return rows;
    }

    // The action goes as the first message argument and the record, null by default, as the
    // second; the handler's result is returned for the tests that check it is 0.
    LResult List(ProductListAction action, const ProductRecord* record = nullptr)
    {
        return Send(WM_PRODUCT_LIST, action, record);
    }

    // Stands in for a scan that found three products; the 4096 entry has no executable, which the
    // table shows as "App not found" in place of its version.
    void ScanThreeProducts()
    {
        g_productList = {MakeProduct("512", "Tarn-Vex Windows", "2.0.0.1"), MakeProduct("8", "Tarn-Vex", "9.1.0.2"),
                         MakeProduct("4096", "Tarn-Vex UEFI", "3.4", false)};
    }
};

TEST_F(ProductListTest, ChosenPairShowsBothOfItsTypes)
{
    ScanThreeProducts();
    g_selectedProductId = 4096;
    EXPECT_EQ(List(kListAddChosenProducts), 0);
    // Choosing 4096 also brings in the type 8 entry; the rows keep the scan order, 8 before 4096,
    // and 512 is left out.
    EXPECT_EQ(Rows(), (std::vector<Row>{{"Tarn-Vex", "9.1.0.2", "", "8"}, {"Tarn-Vex UEFI", "App not found", "", "4096"}}));
}

TEST_F(ProductListTest, ChosenSingleTypeShowsOneRow)
{
    ScanThreeProducts();
    // Type 512 has no partner, so only its own row is added.
    g_selectedProductId = 512;
    List(kListAddChosenProducts);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"Tarn-Vex Windows", "2.0.0.1", "", "512"}}));
}

TEST_F(ProductListTest, UpdateAnswerChangesOnlyItsRow)
{
    ScanThreeProducts();
    g_selectedProductId = 8;
    List(kListAddChosenProducts);

    struct Case {
        ProductRecord record;
        std::string update;
    };
    // Each answer is applied to the same row in turn: the update column shows "Update available",
    // the error message or "Latest Version" as the record's flags dictate, and the product column
    // takes the record's display name, as the "+ Virtual" case shows, while the version stays
    // 9.1.0.2.
    const std::vector<Case> cases = {
        {WithAnswer(MakeProduct("8", "Tarn-Vex + Virtual", "9.1.0.2"), "9.2.0.0", true), "Update available"},
        {WithAnswer(MakeProduct("8", "Tarn-Vex", "9.1.0.2"), "", false, 3, "Licence expired"), "Licence expired"},
        {WithAnswer(MakeProduct("8", "Tarn-Vex", "9.1.0.2"), "9.1.0.2", false), "Latest Version"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(List(kListUpdateAnswer, &c.record), 0);
        EXPECT_EQ(Rows()[0], (Row{c.record.displayName, "9.1.0.2", c.update, "8"})) << c.update;
    }
    // An answer or a written update for an id with no row, here 512, must leave the table as it
    // was.
    const auto before = Rows();
    const ProductRecord noRow = WithAnswer(MakeProduct("512", "Tarn-Vex Windows", "2.0.0.1"), "3.0", true);
    List(kListUpdateAnswer, &noRow);
    List(kListUpdateWritten, &noRow);
    EXPECT_EQ(Rows(), before);
}

TEST_F(ProductListTest, OfferedProductIsAppended)
{
    ScanThreeProducts();
    g_selectedProductId = 512;
    List(kListAddChosenProducts);
    // An offered product with an update shows "New version available"; the same record sent again
    // under 4096 with UpdateAvailable 0 adds a further row showing "Latest version", lower-case,
    // unlike the update answer's "Latest Version".
    ProductRecord offered = WithAnswer(MakeProduct("2048", "Vastrel Windows", "--", false), "1.5", true);
    List(kListAddOffered, &offered);
    offered.productId = "4096";
    offered.displayName = "Tarn-Vex UEFI";
    offered.UpdateAvailable = 0;
    List(kListAddOffered, &offered);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"Tarn-Vex Windows", "2.0.0.1", "", "512"},
                                        {"Vastrel Windows", "--", "New version available", "2048"},
                                        {"Tarn-Vex UEFI", "--", "Latest version", "4096"}}));
}

TEST_F(ProductListTest, WrittenUpdateShowsTheNewVersion)
{
    const ProductRecord offered = WithAnswer(MakeProduct("2048", "Vastrel Windows", "--", false), "1.5", true);
    List(kListAddOffered, &offered);
    ProductRecord written = offered;
    written.installedVersion = "1.5";
    // UpdateAvailable is still 1 from the offer, yet the written update shows the new installed
    // version and "Latest Version".
    List(kListUpdateWritten, &written);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"Vastrel Windows", "1.5", "Latest Version", "2048"}}));

    // A nonzero error code on a written update puts its message in the update column instead.
    written.ErrorCode = 4;
    written.ErrorMessage = "Not licensed";
    List(kListUpdateWritten, &written);
    EXPECT_EQ(Rows()[0][2], "Not licensed");
}

TEST_F(ProductListTest, RowsAreFoundByTheWholeIdTextFromTheTop)
{
    const ProductRecord first = MakeProduct("8", "First", "1");
    const ProductRecord second = MakeProduct("8", "Second", "1");
    const ProductRecord padded = MakeProduct("08", "Padded", "1");
    // The rows end up as "08" at 0, "8" First at 1 and "8" Second at 2, so the lookup must match
    // the whole id text and take the topmost match.
    List(kListAddOffered, &padded);
    List(kListAddOffered, &first);
    List(kListAddOffered, &second);
    EXPECT_EQ(window().FindProductRow("8"), 1);
    EXPECT_EQ(window().FindProductRow("08"), 0);
    EXPECT_EQ(window().FindProductRow("512"), -1);

    const ProductRecord renamed = MakeProduct("8", "Renamed", "1");
    // The answer changes only the first matching row, row 1, and leaves the duplicate at row 2
    // untouched.
    List(kListUpdateAnswer, &renamed);
    EXPECT_EQ(window().RowText(1, kColumnProduct), "Renamed");
    EXPECT_EQ(window().RowText(2, kColumnProduct), "Second");
}

TEST_F(ProductListTest, UnknownActionChangesNothing)
{
    const ProductRecord record = MakeProduct("8", "Tarn-Vex", "1");
    // Action 3 is not acted on; the handler still returns 0 and adds no row.
    EXPECT_EQ(Send(WM_PRODUCT_LIST, 3, &record), 0);
    EXPECT_EQ(ProductList()->rowCount(), 0);
}

} // namespace
