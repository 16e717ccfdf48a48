#pragma once

#include "service/service_endpoints.h"

#include <QDialog>
#include <QRect>

#include <cstdint>
#include <vector>

class QGroupBox;
class QRadioButton;

// Control ids of the selection dialog; each widget carries its id in the property "controlId".
enum SelectProductControl : int {
    kSelectProductOk = 1,
    kSelectProductCancel = 2,
    kSelectProductGroupBox = 1033,
    kSelectProductFirstButton = 2000, // the radio buttons count up from here
};

// The modal dialog in which the user picks one product: one radio button per entry of
// `choices`, the pair 8 and 4096 sharing one button. Lives on the user-interface thread.
class CSelectProduct : public QDialog {
    Q_OBJECT

public:
    explicit CSelectProduct(QWidget* parent = nullptr);

    // The entries to offer, in the caller's order; not owned, kept alive by the caller until exec returns.
    const std::vector<ProductChoice>* choices = nullptr;
    // After Accepted: productType, FeatureValue and version of the choice, Count 0; all zeros otherwise.
    ProductChoice selectedChoice;
    // 0: add a product to a plug that carries none; any other value: choose among the plug's products.
    int32_t selectionMode = 0;

    // Builds the buttons, then runs modally: Accepted after OK with a product chosen, Rejected after
    // Cancel, Escape or the close box.
    int exec() override;

    // Clears the choice and builds the group box text and the radio buttons from `choices`.
    void OnInitDialog();
    // Accepts the first checked button's product; with none checked says so and stays open.
    void OnBnClickedOk();

    const std::vector<QRadioButton*>& productButtons() const { return productButtons_; }

private:
    void AddProductButton(const std::string& caption);

    QGroupBox* groupBox_ = nullptr;
    std::vector<QRadioButton*> productButtons_;
};

// Where a product button draws its circle and the first line of its caption, in the button's own
// coordinates.
QRect ProductButtonIndicator(const QRadioButton& button);
QRect ProductButtonFirstLine(const QRadioButton& button);

struct SelectProductOutcome {
    int result = QDialog::Rejected; // QDialog::Accepted when the user chose a product
    ProductChoice selectedChoice;   // valid after Accepted
};

// Runs CSelectProduct over `choices` on the user-interface thread and waits for the user's answer.
// From a worker thread it hops over and blocks (so the user-interface thread must not be waiting
// for that worker); on the user-interface thread it runs the dialog directly. Without a
// widget application there is nobody to ask, and the answer is a refusal.
SelectProductOutcome RunSelectProduct(const std::vector<ProductChoice>& choices, int32_t selectionMode);
