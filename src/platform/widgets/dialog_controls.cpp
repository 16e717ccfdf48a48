/*
 * Builds dialog controls: a button placed at a pixel rectangle and named so it can be looked up,
 * and a table set up to show read-only whole rows.
 */
#include "platform/widgets/dialog_controls.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

QPushButton* MakeDialogButton(QWidget* parent, const char* name, const QString& text, const QRect& rect)
{
    // When a parent is given, Qt deletes the button together with it.
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(rect);
    return button;
}

void SetUpReportList(QTableWidget& list)
{
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setShowGrid(true);
    list.setWordWrap(false);
    list.verticalHeader()->hide();
    list.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list.horizontalHeader()->setHighlightSections(false);
}
