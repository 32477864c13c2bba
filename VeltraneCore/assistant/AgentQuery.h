#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VeltraneCore/assistant/AgentTool.h"
#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

// One typed question, mapped without any language model to exactly one tool and at most one market by
// fixed keyword lists and regular expressions. Parsing reads nothing but its arguments and keeps no
// state; every rejection is an OrderValidationError whose sentence is shown as the answer.
struct AgentQuery {
    AgentTool tool = AgentTool::plain(AgentTool::Case::help);
    // The market the question is about; absent when none was named or selected, or when a perpetual
    // was needed and none could be found.
    std::optional<Market> market;
    // The question itself named a market (rather than the market coming from the selection).
    bool explicitMarket = false;

    // Parses the question (UTF-8, as typed) against the catalog (in catalog order) and the selected
    // market. The text is first brought to NFKC (full-width digits, letters and "％" become ASCII), then
    // held as UTF-16, lower-cased by the root locale's full mapping (the user's locale never changes a
    // parse) and trimmed of Unicode white space. Prices and percentages are read with the trader's
    // separators (`numbers`): a number the style cannot read whole, or one too long to hold exactly,
    // is refused with a sentence that names it, never read in part.
    static AgentQuery parse(std::string_view question, std::span<const Market> markets,
                            const std::optional<Market>& selected, NumberFormattingStyle numbers);

    // Whether `word` (lower case) occurs in `text` as a whole word: not preceded and not followed by an
    // ASCII lower-case letter, digit or underscore. A literal search with a check of both neighbours.
    static bool containsSymbol(std::u16string_view word, std::u16string_view text) noexcept;
    // The same test as an ICU regular expression (the boundary look-arounds around the word with every
    // character quoted), the reference the scanner is held to.
    static bool containsSymbolByPattern(std::u16string_view word, std::u16string_view text);

    bool operator==(const AgentQuery&) const = default;
};

}  // namespace veltrane
