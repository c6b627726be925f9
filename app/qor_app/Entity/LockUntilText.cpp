/*
 * Writes lock-until times as "yyyy-MM-dd HH:mm:ss.zzz" text and reads that form back, accepting
 * optional seconds and fraction.
 */
#include "app/qor_app/Entity/LockUntilText.h"

#include <QRegularExpression>

namespace lumora::app {

std::string LockUntilText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
}

std::optional<QDateTime> ParseLockUntil(const std::string& text)
{
    // Compiled once. Missing seconds capture nothing and parse as 0.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,6}))?)?$)"));
    const auto match = pattern.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Padded to six digits, then cut to milliseconds: ".5" gives 500000, so 500 ms.
    const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
    const QTime clock(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                      fraction.toInt() / 1000);
    // Digits that fit the pattern but not the calendar, such as month 13 or 25:00, are refused
    // here.
    if (!date.isValid() || !clock.isValid())
        return std::nullopt;
    return QDateTime(date, clock);
}

} // namespace lumora::app
