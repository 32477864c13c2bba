#pragma once

#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/design/UnifiedAccountReadout.h"

#include <array>
#include <optional>
#include <string>

namespace veltrane {

// The five labelled figures of the unified account summary as display texts: ratio, portfolio value,
// unrealized profit and loss, perpetual maintenance margin and leverage. An absent figure is "—".
struct UnifiedAccountSummaryContent {
    // Which palette colour a value takes; `plain` keeps the summary's text colour.
    enum class Tone { plain, positive, negative };

    struct Row {
        std::string title;
        std::optional<std::string> help;
        std::string value;
        Tone tone = Tone::plain;
        bool operator==(const Row&) const = default;
    };

    // A ratio above this is shown as a liquidation risk.
    static constexpr std::string_view riskyRatio = "0.95";

    std::array<Row, 5> rows;

    // `fresh`: the account data behind the readout are current; only then are values coloured. The
    // figures are formatted in the given number style.
    static UnifiedAccountSummaryContent make(const UnifiedAccountReadout& readout, bool fresh,
                                             NumberFormattingStyle style);

    bool operator==(const UnifiedAccountSummaryContent&) const = default;
};

} // namespace veltrane
