#include "app/select_product.h"

#include "platform/blocking_hop.h"
#include "platform/widgets/dialog_units.h"
#include "plug/products.h"

#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace {

constexpr char kControlId[] = "controlId";
constexpr int kButtonLeft = 25;
constexpr int kButtonRowStep = 25;
constexpr int kButtonHeight = 30;
constexpr int kTallButtonHeight = 55;    // for captions that need a second line
constexpr std::size_t kTallCaptionLength = 75;
constexpr int kGroupBoxBottomMargin = 15;

// Only these types have a name; an entry of another type could not be told apart on its button.
bool IsKnownType(int32_t type)
{
    return IsPairType(type) || type == kProductTarnVexWindows || type == kProductVastrelWindows;
}

// The product a caption stands for; the longer names are tested first, since they contain "Tarn-Vex".
int32_t ProductTypeFromCaption(std::string_view caption)
{
    static constexpr std::array<std::pair<std::string_view, int32_t>, 4> names{{
        {"Vastrel Windows", kProductVastrelWindows},
        {"Tarn-Vex Windows", kProductTarnVexWindows},
        {"Tarn-Vex UEFI", kProductTarnVexUefi},
        {"Tarn-Vex", kProductTarnVex},
    }};
    for (const auto& [name, type] : names)
        if (caption.find(name) != std::string_view::npos)
            return type;
    return 0;
}

// The caption of the button for choices[index]: an entry of the pair whose partner follows it is
// named after that later entry, with both names joined.
std::string ButtonCaption(const std::vector<ProductChoice>& choices, std::size_t index)
{
    const ProductChoice& entry = choices[index];
    if (IsPairType(entry.productType)) {
        const int32_t partner = PairPartner(entry.productType);
        const auto later = std::find_if(choices.begin() + static_cast<std::ptrdiff_t>(index) + 1, choices.end(),
                                        [partner](const ProductChoice& c) { return c.productType == partner; });
        if (later != choices.end())
            return GetProductDisplayName(later->productType, later->FeatureValue, true);
    }
    return GetProductDisplayName(entry.productType, entry.FeatureValue, false);
}

// The band at the top of a row that no later row covers: rows are kButtonRowStep apart, and a
// later button lies on top of an earlier one.
int OpenBand(const QWidget& button)
{
    return std::min(button.height(), kButtonRowStep);
}

QRect IndicatorRect(const QRadioButton& button, const QStyleOptionButton& option)
{
    QRect indicator = button.style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, &button);
    indicator.moveTop((OpenBand(button) - indicator.height()) / 2);
    return indicator;
}

// Where the caption starts: its first line centred in the open band, further lines below it.
QRect CaptionRect(const QRadioButton& button, const QStyleOptionButton& option, const QRect& indicator)
{
    const int spacing = button.style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, &button);
    const int top = std::max(0, (OpenBand(button) - button.fontMetrics().height()) / 2);
    return button.rect().adjusted(indicator.right() + 1 + spacing, top, 0, 0);
}

QStyleOptionButton OptionOf(const QRadioButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.state |= button.isChecked() ? QStyle::State_On : QStyle::State_Off;
    return option;
}

// A radio button whose caption wraps onto further lines. The circle and the first line lie at the
// top of the row, in the band that the next row does not cover, so that both take the row's own
// clicks however tall the row is.
class MultilineRadioButton final : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        QStyleOptionButton indicatorOption = option;
        indicatorOption.rect = IndicatorRect(*this, option);
        painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicatorOption);

        const QRect textRect = CaptionRect(*this, option, indicatorOption.rect);
        painter.drawItemText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, palette(), isEnabled(),
                             text(), QPalette::WindowText);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = textRect;
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }

    // The whole row takes the click, the wrapped lines included.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace

QRect ProductButtonIndicator(const QRadioButton& button)
{
    return IndicatorRect(button, OptionOf(button));
}

QRect ProductButtonFirstLine(const QRadioButton& button)
{
    const QStyleOptionButton option = OptionOf(button);
    const QRect caption = CaptionRect(button, option, IndicatorRect(button, option));
    return QRect(caption.left(), caption.top(), caption.width(), button.fontMetrics().height());
}

CSelectProduct::CSelectProduct(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Select Product");

    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    // Navy text for the group box and the radio buttons; the push buttons draw with ButtonText.
    colours.setColor(QPalette::WindowText, QColor(0, 0, 128));
    setPalette(colours);
    setAutoFillBackground(true);

    setFont(DialogTemplateFont());
    const DialogBaseUnits units = BaseUnitsOf(font());
    groupBox_ = new QGroupBox("Select product to add to the plug", this);
    groupBox_->setProperty(kControlId, kSelectProductGroupBox);
    groupBox_->setGeometry(DialogRect(units, 7, 7, 297, 40));

    auto* ok = new QPushButton("OK", this);
    ok->setProperty(kControlId, kSelectProductOk);
    ok->setGeometry(DialogRect(units, 95, 71, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSelectProduct::OnBnClickedOk);

    auto* cancel = new QPushButton("Cancel", this);
    cancel->setProperty(kControlId, kSelectProductCancel);
    cancel->setGeometry(DialogRect(units, 149, 71, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(DialogRect(units, 0, 0, 311, 92).size());
}

int CSelectProduct::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void CSelectProduct::OnInitDialog()
{
    selectedChoice = ProductChoice{};
    for (QRadioButton* button : productButtons_)
        delete button;
    productButtons_.clear();

    groupBox_->setTitle(selectionMode == 0
                            ? "Please select the product to add to the plug"
                            : "Multiple products found on the plug, please select the product to update");

    if (choices != nullptr) {
        int32_t skipType = 0;
        for (std::size_t i = 0; i < choices->size(); ++i) {
            const int32_t type = (*choices)[i].productType;
            if (type == skipType || !IsKnownType(type))
                continue;
            if (IsPairType(type))
                skipType = PairPartner(type);
            AddProductButton(ButtonCaption(*choices, i));
        }
    }

    // Rows are 25 pixels apart whatever their height, so the last button is not always the lowest one.
    const int height =
        productButtons_.empty() ? 0 : productButtons_.back()->geometry().bottom() + 1 + kGroupBoxBottomMargin;
    groupBox_->setGeometry(12, 0, groupBox_->width(), height);
}

void CSelectProduct::AddProductButton(const std::string& caption)
{
    const int k = static_cast<int>(productButtons_.size()) + 1;
    auto* button = new MultilineRadioButton(QString::fromStdString(caption), this);
    button->setProperty(kControlId, kSelectProductFirstButton + k - 1);
    const int top = kButtonRowStep * k;
    const int height = caption.size() > kTallCaptionLength ? kTallButtonHeight : kButtonHeight;
    button->setGeometry(kButtonLeft, top, width() - 2 * kButtonLeft, height);
    button->show();
    productButtons_.push_back(button);
}

void CSelectProduct::OnBnClickedOk()
{
    const auto checked = std::find_if(productButtons_.begin(), productButtons_.end(),
                                      [](const QRadioButton* b) { return b->isChecked(); });
    if (checked == productButtons_.end()) {
        QMessageBox::critical(this, "Kestrovane", "Product not selected");
        return;
    }
    selectedChoice.productType = ProductTypeFromCaption((*checked)->text().toStdString());
    if (choices != nullptr) {
        const auto first = std::find_if(choices->begin(), choices->end(), [this](const ProductChoice& c) {
            return c.productType == selectedChoice.productType;
        });
        if (first != choices->end()) {
            selectedChoice.FeatureValue = first->FeatureValue;
            selectedChoice.version = first->version;
        }
    }
    accept();
}

SelectProductOutcome RunSelectProduct(const std::vector<ProductChoice>& choices, int32_t selectionMode)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr)
        return SelectProductOutcome{};
    return BlockingHop(app, [&] {
        CSelectProduct dialog;
        dialog.choices = &choices;
        dialog.selectionMode = selectionMode;
        SelectProductOutcome outcome;
        outcome.result = dialog.exec();
        outcome.selectedChoice = dialog.selectedChoice;
        return outcome;
    });
}
