#include "app/link_text.h"

QString LinkMarkup(const QString& text)
{
    return QString("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped());
}
