#include "app/close_only_input.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace {

// The key that ends a dialog (Escape); QDialog takes it as a reject wherever the focus is.
bool IsCancelKey(const QEvent& event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease &&
        event.type() != QEvent::ShortcutOverride) {
        return false;
    }
    return static_cast<const QKeyEvent&>(event).matches(QKeySequence::Cancel);
}

} // namespace

CloseOnlyInput::CloseOnlyInput(QWidget& window, QWidget* closeControl) : window_(window), closeControl_(closeControl)
{
    // On the application, so that the window's controls are watched too: their input reaches
    // them before it reaches the window.
    QCoreApplication::instance()->installEventFilter(this);
}

CloseOnlyInput::~CloseOnlyInput()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool CloseOnlyInput::eventFilter(QObject* watched, QEvent* event)
{
    // A close request is no input event. Input reaches the native window first, which hands it on
    // to the window's widgets: it is judged there.
    if (!event->isInputEvent() || !watched->isWidgetType()) {
        return false;
    }
    const auto* widget = static_cast<const QWidget*>(watched);
    return widget->window() == &window_ && widget != closeControl_ && !IsCancelKey(*event);
}
