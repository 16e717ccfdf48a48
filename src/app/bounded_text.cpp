/*
 * Cuts by UTF-16 code units through QString; text already within the limit comes back exactly as
 * given.
 */
#include "app/bounded_text.h"

#include <QString>

std::string LimitChars(std::string_view text, int maxChars)
{
    QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (wide.size() <= maxChars) {
        return std::string(text);
    }
    wide.truncate(maxChars);
    // A cut between the two halves of a surrogate pair drops the lone high half, so the result may
    // hold one unit less than `maxChars`.
    if (!wide.isEmpty() && wide.back().isHighSurrogate()) {
        wide.chop(1);
    }
    return wide.toStdString();
}
