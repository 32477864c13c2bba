#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assistant/AgentTool.h"
#include "venue/Market.h"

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
    // market. The text is held as UTF-16 throughout, lower-cased by the root locale's full mapping (the
    // user's locale never changes a parse) and trimmed of Unicode white space.
    static AgentQuery parse(std::string_view question, std::span<const Market> markets,
                            const std::optional<Market>& selected);

    // Whether `word` (lower case) occurs in `text` as a whole word: not preceded and not followed by an
    // ASCII lower-case letter, digit or underscore. A literal search with a check of both neighbours.
    static bool containsSymbol(std::u16string_view word, std::u16string_view text) noexcept;
    // The same test as an ICU regular expression (the boundary look-arounds around the word with every
    // character quoted), the reference the scanner is held to.
    static bool containsSymbolByPattern(std::u16string_view word, std::u16string_view text);

    bool operator==(const AgentQuery&) const = default;
};

}  // namespace veltrane
