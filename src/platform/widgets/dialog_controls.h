#pragma once

#include <QRect>
#include <QString>

class QPushButton;
class QTableWidget;
class QWidget;

// A push button of a dialog template at `rect`, found by `name`.
QPushButton* MakeDialogButton(QWidget* parent, const char* name, const QString& text, const QRect& rect);

// A list in report view: whole rows selected, nothing edited, grid lines, headings left aligned,
// no row numbers.
void SetUpReportList(QTableWidget& list);
