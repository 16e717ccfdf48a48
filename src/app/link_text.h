#pragma once

#include <QString>

// The rich text of a link label whose text is `text`, shown as it is, never as markup.
QString LinkMarkup(const QString& text);
