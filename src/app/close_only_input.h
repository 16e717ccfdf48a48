#pragma once

#include <QObject>

class QWidget;

// While it lives, `window` takes from the user only what ends it: the close box, the Escape key
// and the `closeControl` button (as far as that is enabled). Every other input event to the window
// or one of its controls is dropped, as a modal dialog drops input to its parent; other windows
// are left alone. Unlike an event loop that excludes user input, this lets the close box through:
// the window system's close request counts as user input there and would wait with the rest.
class CloseOnlyInput : public QObject {
public:
    CloseOnlyInput(QWidget& window, QWidget* closeControl);
    ~CloseOnlyInput() override;
    CloseOnlyInput(const CloseOnlyInput&) = delete;
    CloseOnlyInput& operator=(const CloseOnlyInput&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    QWidget* closeControl_;
};
