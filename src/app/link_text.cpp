/*
 * Keeps a link label's text and colour as properties on the label itself and rebuilds its markup
 * from both, so setting one keeps the other.
 */
#include "app/link_text.h"

#include <QLabel>
#include <QVariant>

namespace {

constexpr char kLinkText[] = "linkText";
constexpr char kLinkColour[] = "linkColour";

void ShowLink(QLabel& link)
{
    const QColor colour = link.property(kLinkColour).value<QColor>();
    const QString style = colour.isValid() ? QString(" style=\"color:%1\"").arg(colour.name()) : QString();
    // With no colour set, the property reads as an invalid QColor and no style attribute is
    // written.
    link.setText(QString("<a href=\"#\"%1>%2</a>").arg(style, link.property(kLinkText).toString().toHtmlEscaped()));
}

} // namespace

void SetLinkText(QLabel& link, const QString& text)
{
    link.setProperty(kLinkText, text);
    ShowLink(link);
}

void SetLinkColour(QLabel& link, const QColor& colour)
{
    link.setProperty(kLinkColour, colour);
    ShowLink(link);
}
