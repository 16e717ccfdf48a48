#include "walk.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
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
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (dialog == nullptr || dialog == mainWindow_ || !dialog->isWindow()) return false;
    if (event->type() == QEvent::Show) {
        ShownDialog shown{dialog->metaObject()->className(), dialog->windowTitle().toStdString(), {}};
        for (const QLabel* label : dialog->findChildren<QLabel*>()) shown.labels.push_back(label->text().toStdString());
        shown_.push_back(shown);
    } else if (event->type() == QEvent::Hide && closingHandler_) {
        closingHandler_(*dialog);
    }
    return false;
}

void Walk::Turn()
{
    if (!handler_) return;
    // A dialog that a handler closes ends its event loop only after this turn, so none of these
    // widgets goes away meanwhile.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog != mainWindow_ && dialog->isVisible()) handler_(*dialog);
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
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog != mainWindow_) {
                    dialog->done(QDialog::Rejected);
                }
            }
            loop.quit();
        }
    });
    turns.start(kTurnMs);
    if (!reached()) loop.exec();
    return reached();
}

std::vector<std::vector<std::string>> Walk::ShownLabels(const std::string& className) const
{
    std::vector<std::vector<std::string>> labels;
    for (const ShownDialog& dialog : shown_) {
        if (dialog.className == className) labels.push_back(dialog.labels);
    }
    return labels;
}
