#include "VeltraneApp/session/SessionExpiryText.h"

#include <limits>

#include <QDateTime>
#include <QLocale>

namespace veltrane {

std::string sessionExpiryText(std::uint64_t validUntil) {
    // Whole seconds, as the approval's expiry is read; an instant past what a date holds shows the last.
    const std::uint64_t seconds = validUntil / 1000;
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds < limit ? seconds : limit));
    return QLocale().toString(instant, QLocale::ShortFormat).toStdString();
}

} // namespace veltrane
