#pragma once

// The time texts of a venue instant in the trader's own style: the locale's order, separators and its
// 12- or 24-hour clock, in the given zone. The activity tables show their times through these, and so
// does every other view that puts a time beside them (the assistant's answers), so that one screen
// never mixes two clocks. Plain functions; the locale and zone come from the caller.

#include <cstdint>

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace veltrane {

struct ActivityTime {
    // Month and day as two digits, hour and minute in the locale's style; no year, no seconds.
    static QString journalTime(std::int64_t milliseconds, const QLocale& locale = QLocale::system(),
                               const QTimeZone& zone = QTimeZone::systemTimeZone());
    // The full instant: year, abbreviated month, day, hour, minute, second and the GMT offset.
    static QString fullInstant(std::int64_t milliseconds, const QLocale& locale = QLocale::system(),
                               const QTimeZone& zone = QTimeZone::systemTimeZone());
    // The time of day in the locale's short style (an open order's time).
    static QString timeOfDay(std::int64_t milliseconds, const QLocale& locale = QLocale::system(),
                             const QTimeZone& zone = QTimeZone::systemTimeZone());
    // Hours, minutes and seconds in the locale's style (a workspace event's time).
    static QString timeWithSeconds(std::int64_t milliseconds, const QLocale& locale = QLocale::system(),
                                   const QTimeZone& zone = QTimeZone::systemTimeZone());
    // "GMT", "GMT+1", "GMT-3:30".
    static QString gmtOffset(int seconds);
};

} // namespace veltrane
