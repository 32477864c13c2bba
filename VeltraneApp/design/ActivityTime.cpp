/*
 * Turns a count of milliseconds since the epoch into text by editing the locale's own short
 * patterns and handing the result back to the locale for formatting. The date helper drops the
 * year and pads day and month; the time helpers take seconds out or put them in. The instant
 * carries its zone, so the clock shown is that zone's and not the machine's.
 */
#include "VeltraneApp/design/ActivityTime.h"

#include <QDateTime>

namespace veltrane {

namespace {

QDateTime instant(std::int64_t milliseconds, const QTimeZone& zone) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds, zone);
}

// The locale's short date pattern without its year, month and day as two digits.
QString monthDayPattern(const QLocale& locale) {
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    QString out;
    // Walks the pattern in runs of one repeated letter, since the run length carries the meaning:
    // "M" and "MM" are numbers, "MMM" is a name.
    for (qsizetype i = 0; i < date.size();) {
        const QChar c = date[i];
        qsizetype run = 1;
        while (i + run < date.size() && date[i + run] == c) ++run;
        if (c == QLatin1Char('y')) {
            // Drop the year with the separator that joins it to its neighbour.
            if (!out.isEmpty() && !out.back().isLetter()) {
                // A year after other fields takes the separator before it: "dd.MM.yyyy" has become
                // "dd.MM." here and is cut to "dd.MM".
                out.chop(1);
                i += run;
            } else {
                i += run;
                // A leading year takes the separator after it instead: "yyyy-MM-dd" leaves
                // "MM-dd".
                if (i < date.size() && !date[i].isLetter()) ++i;
            }
            continue;
        }
        if (c == QLatin1Char('M') && run <= 2) {
            out += QStringLiteral("MM");
        } else if (c == QLatin1Char('d') && run <= 2) {
            out += QStringLiteral("dd");
        } else {
            // Separators and longer runs, such as a month name, pass through unchanged.
            out += date.mid(i, run);
        }
        i += run;
    }
    while (!out.isEmpty() && !out.back().isLetter()) out.chop(1);
    return out;
}

QString shortTimePattern(const QLocale& locale) {
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // A short style with seconds (some locales) loses them.
    time.remove(QStringLiteral(":ss"));
    time.remove(QStringLiteral(".ss"));
    return time;
}

QString timeWithSecondsPattern(const QLocale& locale) {
    // Starting from the pattern without seconds keeps them from appearing twice. "h:mm AP" becomes
    // "h:mm:ss AP", with the day-period mark still at the end; a pattern without "mm" stays as it
    // is.
    QString time = shortTimePattern(locale);
    const qsizetype minutes = time.indexOf(QStringLiteral("mm"));
    if (minutes >= 0) time.insert(minutes + 2, QStringLiteral(":ss"));
    return time;
}

} // namespace

QString ActivityTime::gmtOffset(int seconds) {
    if (seconds == 0) return QStringLiteral("GMT");
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    // The sign is split off first so that division and remainder work on a positive number: -12600
    // gives 3 hours and 30 minutes, hence "GMT-3:30".
    const int magnitude = seconds < 0 ? -seconds : seconds;
    const int hours = magnitude / 3600;
    const int minutes = (magnitude % 3600) / 60;
    QString text = QStringLiteral("GMT") + sign + QString::number(hours);
    if (minutes != 0) text += QStringLiteral(":%1").arg(minutes, 2, 10, QLatin1Char('0'));
    return text;
}

QString ActivityTime::journalTime(std::int64_t milliseconds, const QLocale& locale, const QTimeZone& zone) {
    const QDateTime at = instant(milliseconds, zone);
    return locale.toString(at, monthDayPattern(locale) + QLatin1Char(' ') + shortTimePattern(locale));
}

QString ActivityTime::fullInstant(std::int64_t milliseconds, const QLocale& locale, const QTimeZone& zone) {
    const QDateTime at = instant(milliseconds, zone);
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    // The abbreviated month in the locale's order of day and month.
    QString datePattern;
    if (date.startsWith(QLatin1Char('M'))) {
        datePattern = QStringLiteral("MMM d, yyyy");
    } else if (date.contains(QLatin1Char('.'))) {
        datePattern = QStringLiteral("d. MMM yyyy");
    } else {
        datePattern = QStringLiteral("d MMM yyyy");
    }
    const QString separator = date.startsWith(QLatin1Char('M')) ? QStringLiteral(", ") : QStringLiteral(" ");
    // The offset is the zone's at this instant, so daylight saving follows the date shown and not
    // today's. It is appended after formatting because the "M" of "GMT" inside the pattern would
    // be read as a month.
    return locale.toString(at, datePattern + separator + timeWithSecondsPattern(locale)) + QLatin1Char(' ') +
           gmtOffset(zone.offsetFromUtc(at));
}

QString ActivityTime::timeOfDay(std::int64_t milliseconds, const QLocale& locale, const QTimeZone& zone) {
    return locale.toString(instant(milliseconds, zone), shortTimePattern(locale));
}

QString ActivityTime::timeWithSeconds(std::int64_t milliseconds, const QLocale& locale, const QTimeZone& zone) {
    return locale.toString(instant(milliseconds, zone), timeWithSecondsPattern(locale));
}

} // namespace veltrane
