#pragma once

#include <QColor>
#include <QString>

class QLabel;

// The text and colour of a link label. The text is shown as it is, never as markup. The colour
// goes into the link's markup: a rich-text link takes its colour there, not from the label's
// palette. An invalid colour leaves the default link colour.
void SetLinkText(QLabel& link, const QString& text);
void SetLinkColour(QLabel& link, const QColor& colour);
