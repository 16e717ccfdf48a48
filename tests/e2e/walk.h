#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QDialog;

// A dialog as it was shown: its class, window title and the texts of its labels.
struct ShownDialog {
    std::string className;
    std::string title;
    std::vector<std::string> labels;
};

// Drives the application's event loop for a walk and watches the dialogs it opens. The dialogs
// run modally in event loops of their own; the walk's checks and the test's dialog handler run in
// whichever loop is current, so that the test can act on a dialog as a user would.
class Walk : public QObject {
public:
    using DialogHandler = std::function<void(QDialog& dialog)>;

    // `mainWindow` is not taken for a dialog of the walk.
    explicit Walk(QWidget* mainWindow);
    ~Walk() override;

    // Called for every visible dialog at every turn of the loop until the handler is replaced.
    void OnDialog(DialogHandler handler) { handler_ = std::move(handler); }
    // Called when a dialog is about to go: the last look at it.
    void OnDialogClosing(DialogHandler handler) { closingHandler_ = std::move(handler); }

    // Runs the event loop until `reached` holds. The bound only guards against a hang; false
    // when it was hit.
    bool Until(const std::function<bool()>& reached);

    // Every dialog shown so far, in order.
    const std::vector<ShownDialog>& shown() const { return shown_; }
    // The label texts of each dialog of `className` shown so far.
    std::vector<std::vector<std::string>> ShownLabels(const std::string& className) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Turn();

    QWidget* mainWindow_;
    DialogHandler handler_;
    DialogHandler closingHandler_;
    std::vector<ShownDialog> shown_;
};
