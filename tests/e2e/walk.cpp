#include "walk.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kHangBoundMs = 60000;
constexpr int kTurnMs = 2;

} // namespace

Walk::Walk(QWidget* mainWindow) : mainWindow_(mainWindow)
{
    qApp->installEventFilter(this);
}

Walk::~Walk()
{
    qApp->removeEventFilter(this);
}

bool Walk::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched != mainWindow_) {
        if (const auto* dialog = qobject_cast<QDialog*>(watched); dialog != nullptr && dialog->isWindow()) {
            shown_.push_back({dialog->metaObject()->className(), dialog->windowTitle().toStdString()});
        }
    }
    return false;
}

void Walk::Turn()
{
    if (!handler_) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A handler may close a dialog and so end its event loop, which deletes no widget here.
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog != mainWindow_ && dialog->isVisible()) handler_(*dialog);
    }
}

bool Walk::Until(const std::function<bool()>& reached)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer turns;
    // The timer also fires in the event loops of modal dialogs, where the walk goes on.
    QObject::connect(&turns, &QTimer::timeout, [&] {
        Turn();
        if (reached()) loop.quit();
        if (elapsed.elapsed() > kHangBoundMs) {
            // A dialog left open would keep its own loop, and the walk, running for good.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog != mainWindow_) dialog->reject();
            }
            loop.quit();
        }
    });
    turns.start(kTurnMs);
    if (!reached()) loop.exec();
    return reached();
}

std::vector<std::string> Walk::ShownTitles(const std::string& className) const
{
    std::vector<std::string> titles;
    for (const ShownDialog& dialog : shown_) {
        if (dialog.className == className) titles.push_back(dialog.title);
    }
    return titles;
}
