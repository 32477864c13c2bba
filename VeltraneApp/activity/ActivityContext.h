#pragma once

// What every activity table reads besides its own records: the activity pieces, the user's number format,
// the colours of the current scheme and the coin index of the current catalog, which is rebuilt only
// when the catalog changes. Main thread only.

#include <QString>

#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

class NumberFormattingPreferences;

class ActivityContext {
public:
    ActivityContext(ActivityPieces pieces, NumberFormattingPreferences& numbers, Palette palette);

    const ActivityPieces& pieces() const { return pieces_; }
    NumberFormattingPreferences& numbers() const { return numbers_; }
    NumberFormattingStyle style() const;
    const Palette& colors() const { return palette_; }
    void setColors(Palette palette) { palette_ = palette; }

    // The index of the catalog the market data service publishes now.
    const MarketNameIndex& names() const;
    // Whether the catalog changed since the index was last built (and rebuilds it).
    bool refreshNames() const;

private:
    ActivityPieces pieces_;
    NumberFormattingPreferences& numbers_;
    Palette palette_;
    mutable SharedList<Market> indexed_;
    mutable MarketNameIndex names_;
    mutable bool built_ = false;
};

// A catalog text with its "%%" shown as one "%".
QString catalogText(const std::string& text);

} // namespace veltrane
