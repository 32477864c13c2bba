/*
 * Reads the current catalog and number format on demand: names() first lets refreshNames() compare
 * the list last indexed with the one published now, and rebuilds the index when they differ.
 */
#include "VeltraneApp/activity/ActivityContext.h"

#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"

namespace veltrane {

ActivityContext::ActivityContext(ActivityPieces pieces, NumberFormattingPreferences& numbers, Palette palette)
    : pieces_(pieces), numbers_(numbers), palette_(palette) {}

NumberFormattingStyle ActivityContext::style() const { return numbers_.selection(); }

bool ActivityContext::refreshNames() const {
    const SharedList<Market>& markets = pieces_.marketDirectory.markets();
    // Storage is compared, not contents, so an equal list in new storage still rebuilds; built_
    // forces the first build.
    if (built_ && indexed_.sharesStorageWith(markets)) return false;
    indexed_ = markets;
    names_ = MarketNameIndex(std::span<const Market>(*markets));
    built_ = true;
    return true;
}

const MarketNameIndex& ActivityContext::names() const {
    refreshNames();
    return names_;
}

QString catalogText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // "5%%" becomes "5%".
    shown.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return shown;
}

} // namespace veltrane
